#!/usr/bin/env python3
"""Loopback origin that records every request it gets, for the HTTP sender's tests.

  composer_origin.py [--cert PEM --key KEY]

Serves HTTP/1.1 (over TLS with ALPN "http/1.1" only when given a certificate)
and prints "ports <main> <control>" once both listen. Every request on the
main port is recorded before it is answered: method, target, header lines as
received (name and value), body (latin-1). The control port is plain HTTP:
  GET  /log    the records as a JSON list
  POST /clear  forgets them
Routes of the main port (any method):
  /redirect?to=URL[&code=N]  answers N (302) with Location: URL
  /setcookie                 sets a cookie and redirects to /after
  /stall                     reads the request and never answers
  /big/N[?pace=MS]           N bytes of body, a 64 KiB piece every MS ms
  anything else              "ok"
The process ends when its standard input closes.
"""
import argparse
import json
import socketserver
import ssl
import sys
import threading
import time
import http.server
from urllib.parse import urlsplit, parse_qs

RECORDS = []
LOCK = threading.Lock()


class Recording(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def __getattr__(self, name):
        if name.startswith("do_"):
            return self.answer
        raise AttributeError(name)

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        with LOCK:
            RECORDS.append({
                "method": self.command,
                "target": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": body.decode("latin-1"),
            })
        parts = urlsplit(self.path)
        query = parse_qs(parts.query)
        if parts.path == "/redirect":
            self.reply(int(query.get("code", ["302"])[0]), b"", [("Location", query["to"][0])])
        elif parts.path == "/setcookie":
            self.reply(302, b"", [("Set-Cookie", "flavour=plain; Path=/"), ("Location", "/after")])
        elif parts.path == "/stall":
            while True:
                time.sleep(3600)
        elif parts.path.startswith("/big/"):
            size = int(parts.path[5:])
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            pace = float(query.get("pace", ["0"])[0]) / 1000
            if self.command != "HEAD":
                chunk = b"x" * 65536
                while size > 0:
                    piece = chunk[:min(size, len(chunk))]
                    self.wfile.write(piece)
                    size -= len(piece)
                    if pace:
                        time.sleep(pace)
        else:
            self.reply(200, b"ok\n", [])

    def reply(self, code, body, headers):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)


class Control(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with LOCK:
            body = json.dumps(RECORDS).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        with LOCK:
            RECORDS.clear()
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    main_server = Server(("127.0.0.1", 0), Recording)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        context.set_alpn_protocols(["http/1.1"])
        main_server.socket = context.wrap_socket(main_server.socket, server_side=True)
    control = Server(("127.0.0.1", 0), Control)
    for server in (main_server, control):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("ports %d %d" % (main_server.server_address[1], control.server_address[1]), flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
