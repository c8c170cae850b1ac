#!/usr/bin/env python3
"""Loopback origin for the rules road's end-to-end tests.

Answers every request with the request head it received (so a test sees what
the proxy changed) and keeps the paths it was asked for; GET /__seen, asked
directly, lists them one per line. Serves plain HTTP/1.1 and, with
--cert/--key, TLS; prints "ports <http> <https>" once both listen.
"""
import argparse
import http.server
import socketserver
import ssl
import sys
import threading

SEEN = []
SEEN_LOCK = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "corvane-origin"
    sys_version = ""
    name = "origin"

    def log_message(self, *args):
        pass

    def answer(self):
        if self.path == "/__seen":
            with SEEN_LOCK:
                body = "".join(p + "\n" for p in SEEN).encode()
        else:
            with SEEN_LOCK:
                SEEN.append(self.path)
            length = int(self.headers.get("Content-Length", "0") or "0")
            if length:
                self.rfile.read(length)
            head = self.requestline + "\r\n" + "".join("%s: %s\r\n" % (k, v) for k, v in self.headers.items())
            body = ("answered-by: %s\r\n" % Handler.name + head).encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    do_GET = answer
    do_POST = answer


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--name", default="origin")
    args = parser.parse_args()
    Handler.name = args.name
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
