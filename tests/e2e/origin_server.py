#!/usr/bin/env python3
"""Loopback origin for the capture road's end-to-end tests.

Serves the same routes over plain HTTP and, with --cert/--key, over TLS, and
prints "ports <http> <https>" once both listen. Routes:
  GET  /hello      a short text
  GET  /gzip       a text sent with Content-Encoding: gzip
  GET  /big/N      N bytes of the pattern (i * 31 + 7) & 0xFF, streamed
  POST /upload     answers the number of body bytes received
"""
import argparse
import gzip
import http.server
import socketserver
import ssl
import sys
import threading

HELLO = b"hello from the origin\n"
GZIP_TEXT = b"".join(b"line %d of a compressible body\n" % i for i in range(2000))
PATTERN = bytes(((i * 31 + 7) & 0xFF) for i in range(256)) * 4096


def pattern_chunk(offset, length):
    # The pattern repeats every 256 bytes.
    start = offset % 256
    out = bytearray()
    while len(out) < length:
        take = min(length - len(out), len(PATTERN) - start)
        out += PATTERN[start:start + take]
        start = 0
    return bytes(out)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, body, extra=()):
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/hello":
            self.reply(HELLO, [("Content-Type", "text/plain")])
        elif self.path == "/gzip":
            self.reply(gzip.compress(GZIP_TEXT, mtime=0), [("Content-Type", "text/plain"), ("Content-Encoding", "gzip")])
        elif self.path.startswith("/big/"):
            total = int(self.path[5:])
            self.send_response(200)
            self.send_header("Content-Length", str(total))
            self.send_header("Content-Type", "application/octet-stream")
            self.end_headers()
            sent = 0
            while sent < total:
                n = min(1 << 20, total - sent)
                self.wfile.write(pattern_chunk(sent, n))
                sent += n
        else:
            self.send_error(404)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        received = 0
        while received < length:
            chunk = self.rfile.read(min(1 << 16, length - received))
            if not chunk:
                break
            received += len(chunk)
        self.reply(str(received).encode(), [("Content-Type", "text/plain")])


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    plain = Server(("127.0.0.1", 0), Handler)
    servers = [plain]
    tls_port = 0
    if args.cert:
        secure = Server(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        secure.socket = context.wrap_socket(secure.socket, server_side=True)
        servers.append(secure)
        tls_port = secure.server_address[1]
    for s in servers:
        threading.Thread(target=s.serve_forever, daemon=True).start()
    print("ports %d %d" % (plain.server_address[1], tls_port), flush=True)
    sys.stdin.read()  # ends when the test closes our standard input


if __name__ == "__main__":
    main()
