#!/usr/bin/env python3
"""Loopback origin for the capture road's end-to-end tests.

Serves the same routes over plain HTTP and, with --cert/--key, over TLS
(ALPN "http/1.1") and an HTTP/2 event stream over TLS (ALPN "h2", where the
h2 module is there), and prints "ports <http> <https> <h2>" once all listen
(0 for what is not served). Routes:
  GET  /hello      a short text (any query)
  GET  /gzip       a text sent with Content-Encoding: gzip
  GET  /big/N      N bytes of the pattern (i * 31 + 7) & 0xFF, streamed
  POST /upload     answers the number of body bytes received
  POST /latin1     answers LATIN1 in ISO-8859-1
  GET  /controls   a text holding the controls 0x0B and 0x0C
  GET  /close      closes the connection without answering (any query)
  GET  /events     server-sent events, EVENT_GAP seconds apart, chunked
  GET  /ws         a WebSocket whose server sends a text frame, a frame with
                   the reserved opcode 3, a text frame and a close frame
  GET  /events/held[?NAME]  the events of /events, the first at once and
                   the rest once /release[?NAME] was asked (or after
                   HELD_LIMIT seconds)
  GET  /ws/held    a WebSocket: a text frame "first" at once; once released,
                   a text frame "last" and a close frame
  GET  /release[?NAME]  lets the answers held under NAME go on (ask it
                   directly)
  GET  /events/ticks?NAME  server-sent events "tick 1" at once, then one
                   more each time /tick?NAME is asked, until /tick?NAME&end
  GET  /ws/ticks?NAME  a WebSocket: a text frame "tick 1" at once, then one
                   more for each /tick?NAME, and a close frame on
                   /tick?NAME&end
  GET  /ws/hmr?NAME  a dev server's hot-reload WebSocket with
                   permessage-deflate and context takeover: its module graph
                   (about 30 KB of JSON, three modules changed each time and
                   a word no message before held) at once, then once more
                   for each /tick?NAME, and a close frame on /tick?NAME&end
  GET  /hmr/sent?NAME  the messages /ws/hmr?NAME sent so far, as a JSON list
                   of texts (ask it directly)
  GET  /tick?NAME[&end]  has the ticking answer of NAME send one more event
                   or frame, or end (ask it directly); answers once sent
  GET  /answer/held?NAME  "late", once /release?NAME was asked
  GET  /echo/PATH  "answered-by: NAME" (--name, default origin) and the
                   request head as received; PATH is noted
  GET  /__seen     the noted PATHs, one per line (ask it directly)
  GET  /data.json  a small JSON document with a header only it sends
  GET  /page.html  a small HTML page
  GET  /logo.png   a 4x4 PNG picture
  GET  /slow       2048 bytes in two halves 0.4 s apart
  GET  /broken     declares 100000 bytes, sends 70 and closes
  GET  /api/users  the JSON document (any query, likewise /api/items)
  GET  /api/fail   a 500 answer in text/plain
  GET  /head-too-large  a 200 whose head holds a 70,000-byte header line
  GET  /bundle/app.js  a JavaScript bundle of BUNDLE_BYTES of code that does
                   not repeat, sent with Content-Encoding: gzip (any query)
  GET  /bundle/held[?NAME]  the bundle of /bundle/app.js, its first half at
                   once and the rest once /release[?NAME] was asked (or after
                   HELD_LIMIT seconds)
  any path on the h2 port: the same events over HTTP/2, or, asked with an
                   extended CONNECT, the WebSocket of /ws

  origin_server.py --ws-client PROXY_PORT ORIGIN_PORT [--ws-path PATH]
      opens /ws (or PATH) through the proxy's tunnel and prints the frames it
      got as JSON [[opcode, payload latin-1], ...], ending with
      ["gave up", why] when no frame came within 10 s (HELD_LIMIT for a held
      path)
  origin_server.py --ws2-client PROXY_PORT H2_PORT ROOT_PEM
      the same over HTTP/2 (extended CONNECT) to the h2 port
  origin_server.py --bundle-client PROXY_PORT ORIGIN_PORT
      reloads /bundle/app.js through the proxy, as a developer's page does,
      for each line "keep N" (over the one connection it keeps alive) or
      "new N" (over a connection of its own) read from its input, asking
      ?v=N; prints "ok STATUS WIRE_BYTES REUSED" once the answer decoded to
      the bundle (REUSED 1 when the kept connection carried an earlier
      reload), else "failed WHY"
"""
import argparse
import base64
import gzip
import hashlib
import http.server
import http.client
import json
import os
import queue
import random
import socket
import socketserver
import ssl
import struct
import sys
import threading
import time
import zlib

from streaming_peers import connect_tunnel, h2_server_connection, h2_tls_listener

HELLO = b"hello from the origin\n"
GZIP_TEXT = b"".join(b"line %d of a compressible body\n" % i for i in range(2000))
PATTERN = bytes(((i * 31 + 7) & 0xFF) for i in range(256)) * 4096
LATIN1 = "Caf\u00e9 cr\u00e8me br\u00fbl\u00e9e \u00a9 \u00bd \u00ff".encode("latin-1")
CONTROLS = b"before\x0bvertical tab\x0cform feed after"
JSON_DOC = b'{"name": "grid", "items": [1, 2, 3]}'
HTML_PAGE = b"<!doctype html><html><body><h1>grids</h1></body></html>"
EVENTS = 5
EVENT_GAP = 0.15
WS_FRAMES = [(1, b"first"), (3, b"reserved"), (1, b"last")]
WS_GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC11B65"
# Held answers wait for /release at most this long, so a test that failed
# before releasing them leaves no stream behind for long.
HELD_LIMIT = 300
RELEASES = {}
RELEASES_LOCK = threading.Lock()
# The size of /bundle/app.js decoded: a few megabytes, as a developer's
# unminified bundle is.
BUNDLE_BYTES = 8 << 20
BUNDLE = {}
BUNDLE_LOCK = threading.Lock()
TICKS = {}


def ticks(name):
    """The queue of the ticking answer of `name`: an Event per tick, set
    once it was sent, or ("end", Event)."""
    with RELEASES_LOCK:
        return TICKS.setdefault(name, queue.Queue())


def released(name):
    """The event that lets the answers held under `name` go on."""
    with RELEASES_LOCK:
        return RELEASES.setdefault(name, threading.Event())


def event(i, prefix="event"):
    return b"id: %d\nevent: tick\ndata: %s %d\n\n" % (i, prefix.encode(), i)


def ws_frame(opcode, payload, mask=None):
    head = bytes([0x80 | opcode])
    if mask is None:
        return head + bytes([len(payload)]) + payload
    masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
    return head + bytes([0x80 | len(payload)]) + mask + masked


def ws_frame_of(opcode, payload, rsv1=False):
    """A server frame of any length; `rsv1` marks a compressed message."""
    head = bytes([0x80 | (0x40 if rsv1 else 0) | opcode])
    if len(payload) <= 125:
        return head + bytes([len(payload)]) + payload
    if len(payload) <= 0xFFFF:
        return head + bytes([126]) + struct.pack(">H", len(payload)) + payload
    return head + bytes([127]) + struct.pack(">Q", len(payload)) + payload


HMR_MODULES = 110
HMR_SENT = {}


def hmr_graph(n, revisions):
    """Message n of a hot-reload socket: every module's name, size, hash and
    imports, three of them changed since message n - 1 (`revisions` carries
    their revisions from message to message), and a word of its own."""
    if n > 0:
        for c in range(3):
            revisions[(n * 37 + c * 41) % HMR_MODULES] += 1
    word, k = "hmr", n + 1
    while k > 0:
        word += chr(ord("a") + k % 26)
        k //= 26
    modules = []
    for m in range(HMR_MODULES):
        r = revisions[m]
        digest = ((m + 1) * 0x9E3779B97F4A7C15 ^ (r * 0xC2B2AE3D27D4EB4F)) & 0xFFFFFFFFFFFFFFFF
        imports = ",".join('"/src/components/module_%d.tsx"' % ((m * 7 + i * 11) % HMR_MODULES) for i in (1, 2, 3))
        modules.append('{"id":"/src/components/module_%d.tsx","size":%d,"hash":"%016x","revision":%d,'
                       '"accept":true,"imports":[%s],"exports":["default","render","useState"],'
                       '"css":"/src/styles/module_%d.css"}' % (m, 1800 + m * 13 + r, digest, r, imports, m))
    return ('{"type":"update","seq":%d,"note":"%sq","modules":[%s]}' % (n, word, ",".join(modules))).encode()


def read_ws_frame(rfile):
    head = rfile.read(2)
    if len(head) < 2:
        return None
    opcode, length = head[0] & 0x0F, head[1] & 0x7F
    if length == 126:
        length = struct.unpack(">H", rfile.read(2))[0]
    elif length == 127:
        length = struct.unpack(">Q", rfile.read(8))[0]
    mask = rfile.read(4) if head[1] & 0x80 else None
    payload = rfile.read(length)
    if mask:
        payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
    return opcode, payload


def png_picture():
    """A 4x4 red picture, as small as a valid PNG file gets here."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + b"\xff\x00\x00" * 4 for _ in range(4))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def pattern_chunk(offset, length):
    # The pattern repeats every 256 bytes.
    start = offset % 256
    out = bytearray()
    while len(out) < length:
        take = min(length - len(out), len(PATTERN) - start)
        out += PATTERN[start:start + take]
        start = 0
    return bytes(out)


def bundle():
    """The bundle decoded and gzipped, made once: functions whose names,
    keys and numbers do not repeat, so it gzips about four to one like real
    code does, not a thousandfold like a repeated line."""
    with BUNDLE_LOCK:
        if not BUNDLE:
            rng = random.Random(1217)
            letters = "abcdefghijklmnopqrstuvwxyz"
            kinds = ["state", "props", "event", "node", "value", "items", "error", "route", "store", "theme"]
            out, total, n = [], 0, 0
            while total < BUNDLE_BYTES:
                name = "".join(rng.choice(letters) for _ in range(7))
                a, b = rng.choice(kinds), rng.choice(kinds)
                line = ('export function %s_%d(%s, %s) {\n  const %s%d = %s["%012x"] ?? %d;\n'
                        '  if (%s%d > %d) return render("%s-%x", %s);\n  return %s.map((x) => x * %d + %d);\n}\n'
                        % (name, n, a, b, a, n, b, rng.getrandbits(48), rng.randrange(1000000), a, n,
                           rng.randrange(10000), name, rng.getrandbits(24), a, b, rng.randrange(1000),
                           rng.randrange(100000)))
                out.append(line)
                total += len(line)
                n += 1
            text = "".join(out).encode()[:BUNDLE_BYTES]
            BUNDLE["text"] = text
            BUNDLE["gzip"] = gzip.compress(text, 6, mtime=0)
        return BUNDLE["text"], BUNDLE["gzip"]


ECHO_SEEN = []
ECHO_LOCK = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    name = "origin"

    def log_message(self, *args):
        pass

    def echo(self):
        with ECHO_LOCK:
            if self.path == "/__seen":
                body = "".join(p + "\n" for p in ECHO_SEEN).encode()
            else:
                ECHO_SEEN.append(self.path[len("/echo"):])
                head = self.requestline + "\r\n" + "".join("%s: %s\r\n" % kv for kv in self.headers.items())
                body = ("answered-by: %s\r\n%s" % (Handler.name, head)).encode()
        self.reply(body, [("Content-Type", "text/plain")])

    def reply(self, body, extra=()):
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def send_parts(self, declared, parts, gap=0.0):
        """A text/plain answer declaring `declared` bytes, sent in parts `gap` seconds apart."""
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(declared))
        self.end_headers()
        for i, part in enumerate(parts):
            if i:
                time.sleep(gap)
            self.wfile.write(part)
            self.wfile.flush()

    def send_chunk(self, data):
        self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))

    def read_client_frames(self, q, done):
        """Reads what the client sends until its Close or its end; a client
        that went away without a Close ends the ticking answer."""
        gone = True
        try:
            while True:
                frame = read_ws_frame(self.rfile)
                if frame is None:
                    break
                if frame[0] == 8:
                    gone = False
                    break
        except (OSError, ValueError, struct.error):
            pass
        done.set()
        if gone:
            q.put(("gone", None))

    def tick_along(self, q, send, end):
        """Sends 1, then one more per tick of `q`, then `end`; every tick is
        answered as sent, also when the peer went away. ("gone", None) in
        `q`: the peer went away, the connection just closes."""
        number, sent = 1, None
        try:
            while True:
                send(number)
                self.wfile.flush()
                if sent:
                    sent.set()
                    sent = None
                try:
                    last, sent = q.get(timeout=HELD_LIMIT)
                except queue.Empty:
                    break
                if last == "gone":
                    return
                if last:
                    break
                number += 1
            end()
            self.wfile.flush()
        except OSError:
            self.close_connection = True
        finally:
            if sent:
                sent.set()

    def do_GET(self):
        if self.path.startswith("/echo/") or self.path == "/__seen":
            self.echo()
        elif self.path == "/controls":
            self.reply(CONTROLS, [("Content-Type", "text/plain")])
        elif self.path.split("?")[0] == "/close":
            self.close_connection = True  # not a byte back
        elif self.path.split("?")[0] == "/tick":
            name, _, end = self.path.partition("?")[2].partition("&")
            sent = threading.Event()
            ticks(name).put((end == "end", sent))
            ok = sent.wait(60)
            self.reply(b"sent\n" if ok else b"not sent\n", [("Content-Type", "text/plain")])
        elif self.path.split("?")[0] == "/answer/held":
            released(self.path.partition("?")[2]).wait(HELD_LIMIT)
            self.reply(b"late", [("Content-Type", "text/plain")])
        elif self.path.split("?")[0] == "/events/ticks":
            q = ticks(self.path.partition("?")[2])
            self.send_response(200)
            self.send_header("Content-Type", "text/event-stream")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.tick_along(q, lambda n: self.send_chunk(event(n, "tick")),
                            lambda: self.wfile.write(b"0\r\n\r\n"))
        elif self.path.split("?")[0] == "/ws/ticks":
            q = ticks(self.path.partition("?")[2])
            key = self.headers.get("Sec-WebSocket-Key", "").encode()
            accept = base64.b64encode(hashlib.sha1(key + WS_GUID).digest()).decode()
            self.send_response(101)
            self.send_header("Upgrade", "websocket")
            self.send_header("Connection", "Upgrade")
            self.send_header("Sec-WebSocket-Accept", accept)
            self.end_headers()
            client_done = threading.Event()
            threading.Thread(target=self.read_client_frames, args=(q, client_done), daemon=True).start()

            def close():
                self.wfile.write(ws_frame(8, struct.pack(">H", 1000)))
                self.wfile.flush()
                client_done.wait(10)  # the client's close

            self.tick_along(q, lambda n: self.wfile.write(ws_frame(1, b"tick %d" % n)), close)
            self.close_connection = True
        elif self.path.split("?")[0] == "/ws/hmr":
            name = self.path.partition("?")[2]
            q = ticks(name)
            key = self.headers.get("Sec-WebSocket-Key", "").encode()
            accept = base64.b64encode(hashlib.sha1(key + WS_GUID).digest()).decode()
            self.send_response(101)
            self.send_header("Upgrade", "websocket")
            self.send_header("Connection", "Upgrade")
            self.send_header("Sec-WebSocket-Accept", accept)
            self.send_header("Sec-WebSocket-Extensions", "permessage-deflate")
            self.end_headers()
            client_done = threading.Event()
            threading.Thread(target=self.read_client_frames, args=(q, client_done), daemon=True).start()
            compressor = zlib.compressobj(6, zlib.DEFLATED, -15)
            revisions = [0] * HMR_MODULES
            with RELEASES_LOCK:
                sent = HMR_SENT.setdefault(name, [])

            def send(n):
                plain = hmr_graph(n - 1, revisions)
                wire = compressor.compress(plain) + compressor.flush(zlib.Z_SYNC_FLUSH)
                with RELEASES_LOCK:
                    sent.append(plain.decode())
                self.wfile.write(ws_frame_of(1, wire[:-4], rsv1=True))

            def close():
                self.wfile.write(ws_frame(8, struct.pack(">H", 1000)))
                self.wfile.flush()
                client_done.wait(10)

            self.tick_along(q, send, close)
            self.close_connection = True
        elif self.path.split("?")[0] == "/hmr/sent":
            with RELEASES_LOCK:
                sent = list(HMR_SENT.get(self.path.partition("?")[2], []))
            self.reply(json.dumps(sent).encode(), [("Content-Type", "application/json")])
        elif self.path.split("?")[0] == "/release":
            released(self.path.partition("?")[2]).set()
            self.reply(b"released\n", [("Content-Type", "text/plain")])
        elif self.path.split("?")[0] in ("/events", "/events/held"):
            held = self.path.split("?")[0] == "/events/held"
            self.send_response(200)
            self.send_header("Content-Type", "text/event-stream")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for i in range(1, EVENTS + 1):
                if held and i == 2:
                    released(self.path.partition("?")[2]).wait(HELD_LIMIT)
                else:
                    time.sleep(EVENT_GAP)
                data = event(i)
                self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
                self.wfile.flush()
            self.wfile.write(b"0\r\n\r\n")
        elif self.path in ("/ws", "/ws/held"):
            key = self.headers.get("Sec-WebSocket-Key", "").encode()
            accept = base64.b64encode(hashlib.sha1(key + WS_GUID).digest()).decode()
            self.send_response(101)
            self.send_header("Upgrade", "websocket")
            self.send_header("Connection", "Upgrade")
            self.send_header("Sec-WebSocket-Accept", accept)
            self.end_headers()
            for opcode, payload in WS_FRAMES if self.path == "/ws" else [(1, b"first"), (None, None), (1, b"last")]:
                if opcode is None:
                    released("").wait(HELD_LIMIT)
                    continue
                self.wfile.write(ws_frame(opcode, payload))
                self.wfile.flush()
            self.wfile.write(ws_frame(8, struct.pack(">H", 1000)))
            self.wfile.flush()
            read_ws_frame(self.rfile)  # the client's close
            self.close_connection = True
        elif self.path == "/data.json":
            self.reply(JSON_DOC, [("Content-Type", "application/json"), ("X-Grid-Marker", "only-json")])
        elif self.path.split("?")[0] in ("/api/users", "/api/items"):
            self.reply(JSON_DOC, [("Content-Type", "application/json")])
        elif self.path == "/api/fail":
            body = b"internal trouble\n"
            self.send_response(500)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif self.path == "/head-too-large":
            self.send_response(200)
            self.send_header("X-Big", "a" * 70000)
            self.send_header("Content-Length", "2")
            self.end_headers()
            self.wfile.write(b"ok")
        elif self.path == "/page.html":
            self.reply(HTML_PAGE, [("Content-Type", "text/html")])
        elif self.path == "/logo.png":
            self.reply(png_picture(), [("Content-Type", "image/png")])
        elif self.path == "/slow":
            self.send_parts(2048, [b"s" * 1024, b"s" * 1024], gap=0.4)
        elif self.path == "/broken":
            self.send_parts(100000, [b"partial" * 10])
            self.close_connection = True
        elif self.path.split("?")[0] == "/hello":
            self.reply(HELLO, [("Content-Type", "text/plain")])
        elif self.path.split("?")[0] == "/bundle/app.js":
            self.reply(bundle()[1], [("Content-Type", "application/javascript"), ("Content-Encoding", "gzip")])
        elif self.path.split("?")[0] == "/bundle/held":
            body = bundle()[1]
            half = len(body) // 2
            self.send_response(200)
            self.send_header("Content-Type", "application/javascript")
            self.send_header("Content-Encoding", "gzip")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[:half])
            self.wfile.flush()
            released(self.path.partition("?")[2]).wait(HELD_LIMIT)
            self.wfile.write(body[half:])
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
        if self.path == "/latin1":
            self.rfile.read(int(self.headers.get("Content-Length", "0")))
            self.reply(LATIN1, [("Content-Type", "text/plain; charset=iso-8859-1")])
            return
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


def serve_h2_events(cert, key):
    """Server-sent events over HTTP/2 and TLS; returns the port, 0 without h2."""
    try:
        import h2.config
        import h2.connection
        import h2.events
        import h2.settings
    except ImportError:
        return 0
    context, listener = h2_tls_listener(cert, key)

    def handle(raw):
        with context.wrap_socket(raw, server_side=True) as tls:
            conn = h2_server_connection(tls)
            while True:
                data = tls.recv(65536)
                if not data:
                    return
                for ev in conn.receive_data(data):
                    if isinstance(ev, h2.events.RequestReceived) and dict(ev.headers).get(b":protocol") == b"websocket":
                        stream = ev.stream_id
                        conn.send_headers(stream, [(":status", "200")])
                        for opcode, payload in WS_FRAMES + [(8, struct.pack(">H", 1000))]:
                            conn.send_data(stream, ws_frame(opcode, payload))
                        tls.sendall(conn.data_to_send())
                    elif isinstance(ev, h2.events.DataReceived):
                        conn.acknowledge_received_data(ev.flow_controlled_length, ev.stream_id)
                        if ev.data[:1] == b"\x88":  # the client's close ends the stream
                            conn.end_stream(ev.stream_id)
                    elif isinstance(ev, h2.events.RequestReceived):
                        stream = ev.stream_id
                        conn.send_headers(stream, [(":status", "200"), ("content-type", "text/event-stream"),
                                                   ("cache-control", "no-cache")])
                        tls.sendall(conn.data_to_send())
                        for i in range(1, EVENTS + 1):
                            time.sleep(EVENT_GAP)
                            conn.send_data(stream, event(i, "h2 event"))
                            tls.sendall(conn.data_to_send())
                        conn.end_stream(stream)
                tls.sendall(conn.data_to_send())

    def accept():
        while True:
            raw, _ = listener.accept()
            threading.Thread(target=lambda: guarded(handle, raw), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    return listener.getsockname()[1]


def guarded(fn, *args):
    try:
        fn(*args)
    except (OSError, ssl.SSLError):
        pass


def ws_client(proxy_port, origin_port, path="/ws"):
    sock = connect_tunnel(proxy_port, "127.0.0.1", origin_port)
    sock.settimeout(HELD_LIMIT + 10 if "/held" in path or "/ticks" in path else 10)
    target = "127.0.0.1:%d" % origin_port
    rfile = sock.makefile("rb")
    key = base64.b64encode(b"corvane-test-key").decode()
    sock.sendall(("GET %s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (path, target, key)).encode())
    status = rfile.readline()
    while rfile.readline() not in (b"\r\n", b""):
        pass
    if b" 101" not in status:
        raise RuntimeError("no upgrade: %r" % status)
    got = []
    try:
        while True:
            frame = read_ws_frame(rfile)
            if frame is None:
                break
            got.append([frame[0], frame[1].decode("latin-1")])
            if frame[0] == 8:
                sock.sendall(ws_frame(8, frame[1], mask=b"\x01\x02\x03\x04"))
                break
    except OSError as e:
        got.append(["gave up", str(e)])
    print(json.dumps(got), flush=True)


def ws_frames(buffer):
    """The whole frames at the start of `buffer` (unmasked), and the rest."""
    frames = []
    while len(buffer) >= 2:
        length, at = buffer[1] & 0x7F, 2
        if length == 126:
            if len(buffer) < 4:
                break
            length, at = struct.unpack(">H", buffer[2:4])[0], 4
        if len(buffer) < at + length:
            break
        frames.append((buffer[0] & 0x0F, buffer[at:at + length]))
        buffer = buffer[at + length:]
    return frames, buffer


def ws2_client(proxy_port, origin_port, root):
    """The WebSocket of the h2 port over HTTP/2 (extended CONNECT), through the
    proxy's tunnel; prints the frames like --ws-client."""
    import h2.config
    import h2.connection
    import h2.events
    sock = connect_tunnel(proxy_port, "127.0.0.1", origin_port)
    sock.settimeout(10)
    target = "127.0.0.1:%d" % origin_port
    context = ssl.create_default_context(cafile=root)
    context.set_alpn_protocols(["h2"])
    tls = context.wrap_socket(sock, server_hostname="127.0.0.1")
    conn = h2.connection.H2Connection(config=h2.config.H2Configuration(client_side=True))
    conn.initiate_connection()
    tls.sendall(conn.data_to_send())
    got, buffer, opened = [], b"", False
    try:
        while True:
            data = tls.recv(65536)
            if not data:
                break
            done = False
            for ev in conn.receive_data(data):
                if (isinstance(ev, h2.events.RemoteSettingsChanged) and not opened
                        and conn.remote_settings.enable_connect_protocol):
                    opened = True
                    conn.send_headers(1, [(":method", "CONNECT"), (":protocol", "websocket"), (":scheme", "https"),
                                          (":path", "/ws"), (":authority", target), ("sec-websocket-version", "13")])
                elif isinstance(ev, h2.events.DataReceived):
                    conn.acknowledge_received_data(ev.flow_controlled_length, ev.stream_id)
                    frames, buffer = ws_frames(buffer + ev.data)
                    for opcode, payload in frames:
                        got.append([opcode, payload.decode("latin-1")])
                        if opcode == 8:
                            conn.send_data(1, ws_frame(8, payload, mask=b"\x01\x02\x03\x04"))
                elif isinstance(ev, (h2.events.StreamEnded, h2.events.StreamReset)):
                    done = True
            tls.sendall(conn.data_to_send())
            if done:
                break
    except OSError as e:
        got.append(["gave up", str(e)])
    print(json.dumps(got), flush=True)


def bundle_client(proxy_port, origin_port):
    """Reloads of the bundle through the proxy, one for each line read."""
    text = bundle()[0]
    kept = None
    # The suite's wait scale stretches the bound on a loaded machine.
    timeout = 60 * float(os.environ.get("CORVANE_TEST_WAIT_SCALE") or 1)
    for line in sys.stdin:
        how, _, number = line.strip().partition(" ")
        if how not in ("keep", "new"):
            continue
        reused = 1 if how == "keep" and kept is not None else 0
        conn = kept if reused else http.client.HTTPConnection("127.0.0.1", proxy_port, timeout=timeout)
        try:
            conn.request("GET", "http://127.0.0.1:%d/bundle/app.js?v=%s" % (origin_port, number),
                         headers={"Accept-Encoding": "gzip"})
            answer = conn.getresponse()
            wire = answer.read()
            body = gzip.decompress(wire) if answer.getheader("Content-Encoding") == "gzip" else wire
            if answer.status != 200 or body != text:
                print("failed status %d, %d bytes on the wire, %d decoded" % (answer.status, len(wire), len(body)),
                      flush=True)
            else:
                print("ok %d %d %d" % (answer.status, len(wire), reused), flush=True)
            done = answer.will_close
        except (OSError, http.client.HTTPException, EOFError, zlib.error) as e:
            print("failed %s" % (str(e) or type(e).__name__), flush=True)
            done = True
        if how == "keep" and not done:
            kept = conn
        else:
            conn.close()
            if how == "keep":
                kept = None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--name", default="origin")
    parser.add_argument("--ws-client", nargs=2, type=int, metavar=("PROXY_PORT", "ORIGIN_PORT"))
    parser.add_argument("--ws-path", default="/ws")
    parser.add_argument("--ws2-client", nargs=3, metavar=("PROXY_PORT", "H2_PORT", "ROOT_PEM"))
    parser.add_argument("--bundle-client", nargs=2, type=int, metavar=("PROXY_PORT", "ORIGIN_PORT"))
    args = parser.parse_args()
    if args.bundle_client:
        bundle_client(*args.bundle_client)
        return
    if args.ws_client:
        ws_client(*args.ws_client, args.ws_path)
        return
    if args.ws2_client:
        ws2_client(int(args.ws2_client[0]), int(args.ws2_client[1]), args.ws2_client[2])
        return
    Handler.name = args.name
    plain = Server(("127.0.0.1", 0), Handler)
    servers = [plain]
    tls_port = 0
    if args.cert:
        secure = Server(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        context.set_alpn_protocols(["http/1.1"])
        secure.socket = context.wrap_socket(secure.socket, server_side=True)
        servers.append(secure)
        tls_port = secure.server_address[1]
    h2_port = serve_h2_events(args.cert, args.key) if args.cert else 0
    for s in servers:
        threading.Thread(target=s.serve_forever, daemon=True).start()
    print("ports %d %d %d" % (plain.server_address[1], tls_port, h2_port), flush=True)
    sys.stdin.read()  # ends when the test closes our standard input


if __name__ == "__main__":
    main()
