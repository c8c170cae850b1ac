#!/usr/bin/env python3
"""Loopback origin for the request and response views' window tests.

    views_origin.py FIXTURES_DIR BEACON_PORT

Prints "port N" once it listens on 127.0.0.1. Routes (HTTP/1.1):
  GET  /dup.json     JSON with a duplicate member, as sent
  GET  /big.json     3 MiB of JSON
  GET  /doc.xml      a small XML document
  GET  /page.html    a page whose script changes its title and whose picture,
                     script, style sheet, frame and refresh point at the
                     beacon port
  GET  /red.png /anim.gif /anim.webp   the fixtures
  GET  /hostile.png  a 100-byte PNG that declares 65535 x 65535
  GET  /cookie       Set-Cookie with attributes
  GET  /gzip.json    JSON sent with Content-Encoding: gzip
  GET  /slow.json    JSON in three parts (Content-Length set): the first at
                     once, the rest once /release was asked for (at most
                     two minutes later)
  GET  /release      lets /slow.json finish
  GET  /q            a text (any query)
  POST /form         answers "ok"
"""
import gzip
import http.server
import os
import socketserver
import struct
import sys
import threading
import zlib

FIXTURES = sys.argv[1]
BEACON = "http://127.0.0.1:%s" % sys.argv[2]

DUP = b'{"b":1,"a":2,"a":3}'
BIG = b"[" + b",".join(b'"%07d"' % i for i in range(3 * 1024 * 1024 // 10)) + b"]"
XML = b'<?xml version="1.0"?><root><item id="1">one</item><item id="2">two</item></root>'
PAGE = ("<!DOCTYPE html><html><head><title>Own title</title>"
        "<script>document.title = 'changed by a script';</script>"
        "<script src='%(b)s/s.js'></script><link rel='stylesheet' href='%(b)s/c.css'></head>"
        "<body style='background:#00ff00'><h1>Preview</h1><img src='%(b)s/i.png'>"
        "<iframe src='%(b)s/f.html'></iframe>"
        "<meta http-equiv='refresh' content='0; url=%(b)s/r'></body></html>" % {"b": BEACON}).encode()
SLOW = [b'{"slow":', b'[1,2,3],', b'"done":true}']
RELEASED = threading.Event()
GZIP_JSON = b'{"zipped":true,"n":[1,2]}'


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


HOSTILE = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 65535, 65535, 8, 6, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(b"\0" * 64)) + chunk(b"IEND", b""))


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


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
        if path == "/dup.json":
            self.reply(DUP, "application/json")
        elif path == "/big.json":
            self.reply(BIG, "application/json")
        elif path == "/doc.xml":
            self.reply(XML, "application/xml")
        elif path == "/page.html":
            self.reply(PAGE, "text/html; charset=utf-8")
        elif path == "/red.png":
            self.reply(fixture("red160.png"), "image/png")
        elif path == "/anim.gif":
            self.reply(fixture("delay5.gif"), "image/gif")
        elif path == "/anim.webp":
            self.reply(fixture("steps.webp"), "image/webp")
        elif path == "/hostile.png":
            self.reply(HOSTILE, "image/png")
        elif path == "/cookie":
            self.reply(b"cookie set", "text/plain", [("Set-Cookie", "id=7; Path=/; HttpOnly")])
        elif path == "/gzip.json":
            self.reply(gzip.compress(GZIP_JSON), "application/json", [("Content-Encoding", "gzip")])
        elif path == "/slow.json":
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(sum(len(p) for p in SLOW)))
            self.end_headers()
            self.wfile.write(SLOW[0])
            self.wfile.flush()
            # The test looks at the unfinished row before it lets the body end.
            RELEASED.wait(120)
            for part in SLOW[1:]:
                self.wfile.write(part)
                self.wfile.flush()
        elif path == "/release":
            RELEASED.set()
            self.reply(b"released", "text/plain")
        elif path == "/q":
            self.reply(b"query seen", "text/plain")
        else:
            self.send_error(404)

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        self.reply(b"ok", "text/plain")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print("port %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
