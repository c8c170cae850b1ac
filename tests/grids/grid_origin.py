#!/usr/bin/env python3
"""A loopback origin for the grid window tests: JSON, HTML, PNG, a POST, a
slow body and a response that breaks off. Prints "port N" once it listens."""

import http.server
import socketserver
import sys
import time
import zlib
import struct

JSON = b'{"name": "grid", "items": [1, 2, 3]}'
HTML = b"<!doctype html><html><body><h1>grids</h1></body></html>"


def png():
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + b"\xff\x00\x00" * 4 for _ in range(4))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


PNG = png()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, body, content_type, extra=()):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path.split("?")[0]
        if path == "/data.json":
            self.reply(JSON, "application/json", [("X-Grid-Marker", "only-json")])
        elif path == "/page.html":
            self.reply(HTML, "text/html")
        elif path == "/logo.png":
            self.reply(PNG, "image/png")
        elif path == "/slow":
            body = b"s" * 2048
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[:1024])
            self.wfile.flush()
            time.sleep(0.4)
            self.wfile.write(body[1024:])
        elif path == "/broken":
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"partial" * 10)
            self.wfile.flush()
            self.close_connection = True
        else:
            self.reply(b"plain", "text/plain")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        data = self.rfile.read(length)
        self.reply(b'{"received": %d}' % len(data), "application/json")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print("port %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
