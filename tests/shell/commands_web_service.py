#!/usr/bin/env python3
"""A loopback stand-in for the maker's web service and a JSON origin.

Prints "port N" once listening on 127.0.0.1. Serves the update check, the
feedback form and the shared logs, /data.json and /picture.png (8 x 6); GET
/__received lists what it received as JSON ([method, path, body] each). With
--cert and --key it speaks TLS only.
"""
import argparse
import ssl
import http.server
import json
import socketserver
import threading
import struct
import zlib

def png(width, height, rgb):
    """A plain truecolour PNG of one colour."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    head = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


PICTURE = png(8, 6, (200, 30, 40))
LOCK = threading.Lock()
RECEIVED = []
SHARED = {}
ARGS = argparse.ArgumentParser()
ARGS.add_argument("--latest", default="9.9.9.9")
ARGS.add_argument("--cert")
ARGS.add_argument("--key")
OPTIONS = ARGS.parse_args()
LATEST = OPTIONS.latest


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, body, ctype="text/plain"):
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def note(self, body=b""):
        with LOCK:
            RECEIVED.append([self.command, self.path, body.decode("latin-1")])

    def do_GET(self):
        path = self.path.split("?")[0]
        if path == "/__received":
            with LOCK:
                self.reply(json.dumps(RECEIVED).encode(), "application/json")
            return
        self.note()
        if path == "/data.json":
            self.reply(b'{"fruit": "apple"}', "application/json")
        elif path == "/big.txt":
            # ?mib=N: N MiB of text, more than a small spool budget keeps.
            query = self.path.split("?", 1)[1] if "?" in self.path else ""
            mib = int(dict(p.split("=", 1) for p in query.split("&") if "=" in p).get("mib", "1"))
            self.reply(b"0123456789abcdef" * (65536 * min(mib, 16)), "text/plain")
        elif path == "/api/items":
            # Each answer tells its query, so files of one path stay apart.
            query = self.path.split("?", 1)[1] if "?" in self.path else ""
            self.reply(json.dumps({"query": query}).encode(), "application/json")
        elif path == "/picture.png":
            self.reply(PICTURE, "image/png")
        elif path == "/latin1.txt":
            self.reply(b"caf\xe9 cr\xe8me", "text/plain; charset=iso-8859-1")
        elif path == "/blob.bin":
            self.reply(b"\x00\x01caf\xe9\xff\x00end", "application/octet-stream")
        elif path == "/tools/checkupdate2.ashx":
            self.reply(("755\r\n%s\r\nline three\r\nrest" % LATEST).encode())
        elif path == "/tools/sharelogs.aspx":
            query = self.path.split("?", 1)[1] if "?" in self.path else ""
            ident = dict(p.split("=", 1) for p in query.split("&") if "=" in p).get("id", "")
            with LOCK:
                body = SHARED.get(ident)
            if body is None:
                self.send_error(404)
            else:
                self.reply(body, "application/xml")
        else:
            self.send_error(404)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        self.note(body)
        path = self.path.split("?")[0]
        if path == "/tools/feedback2.aspx":
            self.reply(b"ok")
        elif path == "/tools/sharelogs.aspx":
            with LOCK:
                ident = "LOG-%d" % (len(SHARED) + 1)
                SHARED[ident] = body
            self.reply(ident.encode())
        else:
            self.send_error(404)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server(("127.0.0.1", 0), Handler)
if OPTIONS.cert:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(OPTIONS.cert, OPTIONS.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
print("port %d" % server.server_address[1], flush=True)
server.serve_forever()
