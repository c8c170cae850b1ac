"""Peers for the panes' window tests on real traffic, built on the streaming
tests' peers. A server prints "port N" once it listens and runs until its
standard input closes.

  pane_peers.py ws-steps deflate|plain PROXY_PORT SERVER_PORT [ROOT_PEM]
      a chat in two steps: text, JSON, binary, a fragmented message and a
      ping; "step 1" is printed and a line on standard input starts the
      second step: five more texts and a close with 1000 "bye now"
  pane_peers.py grpc-serve h2c
      Echo/Unary answers "echo:" + the request; Echo/Feed sends three
      messages and ends with status 14 (UNAVAILABLE)
  pane_peers.py grpc-client PROXY_PORT SERVER_PORT h2c
  pane_peers.py picture-serve
      GET /anim.gif: an animated GIF of three frames
  pane_peers.py ws2-serve CERT KEY
      HTTP/2 over TLS with extended CONNECT: a WebSocket with
      permessage-deflate and context takeover sends ten text messages with a
      binary one after the fifth, all compressed, then a close
  pane_peers.py ws2-client PROXY_PORT H2_PORT ROOT_PEM
      opens that WebSocket through the proxy's tunnel and prints the
      messages it decoded as one JSON line
  pane_peers.py grpc-web-serve
      gRPC-Web over HTTP/1.1, in the form the request names (application/
      grpc-web-text or application/grpc-web+proto): /pkg.Echo/Say answers one
      message, /pkg.Feed/Watch three, each gzip-compressed
      (grpc-encoding: gzip) and, in the text form, each frame Base64 on its
      own as a streaming server sends it, in chunks; then the trailer frame
      "grpc-status:0", "grpc-message:all%20sent", "x-served-by:pane-peer"
"""

import asyncio
import http.server
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
import streaming_peers as peers  # noqa: E402


def ws_steps(compression, proxy_port, server_port, root=None):
    import websockets

    async def main():
        sock = peers.connect_tunnel(proxy_port, "127.0.0.1", server_port)
        scheme = "wss" if root else "ws"
        extra = {"ssl": peers.client_tls(root), "server_hostname": "127.0.0.1"} if root else {}
        async with websockets.connect("%s://127.0.0.1:%d/chat" % (scheme, server_port), sock=sock, **extra,
                                      compression="deflate" if compression == "deflate" else None) as ws:
            await ws.send("hello text")
            await ws.recv()
            await ws.send(json.dumps({"who": "client", "n": 1}))
            await ws.recv()
            await ws.send(bytes(range(16)))
            await ws.recv()
            await ws.send(["frag", "ment", "ed message"])
            await ws.recv()
            pong = await ws.ping(b"are you there")
            await asyncio.wait_for(pong, 10)
            print("step 1", flush=True)
            await asyncio.get_running_loop().run_in_executor(None, sys.stdin.readline)
            for i in range(1, 6):
                await ws.send("late %d" % i)
                await ws.recv()
            await ws.close(1000, "bye now")
        print("done", flush=True)

    asyncio.run(main())


def grpc_serve(mode):
    import grpc
    from concurrent import futures

    def unary(request, context):
        context.set_trailing_metadata((("x-unary", "done"),))
        return b"echo:" + request

    def feed(request, context):
        for i in range(1, 4):
            yield b"feed %d" % i
        context.abort(grpc.StatusCode.UNAVAILABLE, "feed gone")

    handlers = grpc.method_handlers_generic_handler("corvane.test.Echo", {
        "Unary": grpc.unary_unary_rpc_method_handler(unary, peers.identity, peers.identity),
        "Feed": grpc.unary_stream_rpc_method_handler(feed, peers.identity, peers.identity),
    })
    server = grpc.server(futures.ThreadPoolExecutor(max_workers=4))
    server.add_generic_rpc_handlers((handlers,))
    port = server.add_insecure_port("127.0.0.1:0")
    server.start()
    peers.announce(port)
    peers.wait_for_stdin_close()
    server.stop(0)


def grpc_client(proxy_port, server_port):
    import grpc

    options = [("grpc.http_proxy", "http://127.0.0.1:%d" % proxy_port), ("grpc.enable_http_proxy", 1)]
    out = {}
    with grpc.insecure_channel("127.0.0.1:%d" % server_port, options=options) as channel:
        unary = channel.unary_unary("/corvane.test.Echo/Unary", peers.identity, peers.identity)
        out["unary"] = unary(b"unary payload", timeout=30).decode()
        feed = channel.unary_stream("/corvane.test.Echo/Feed", peers.identity, peers.identity)
        got = []
        try:
            for item in feed(b"go", timeout=30):
                got.append(item.decode())
        except grpc.RpcError as e:
            out["feed_code"] = e.code().name
        out["feed"] = got
    print(json.dumps(out, sort_keys=True), flush=True)


def animated_gif():
    """A 1 x 1 GIF89a with a two-colour table and three frames 10 cs apart."""
    head = b"GIF89a" + bytes([1, 0, 1, 0, 0x80, 0, 0]) + bytes([0, 0, 0, 255, 255, 255])
    frame = (bytes([0x21, 0xF9, 4, 0, 10, 0, 0, 0]) + bytes([0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0]) +
             bytes([2, 2, 0x44, 1, 0]))
    return head + frame * 3 + b";"


def picture_serve():
    body = animated_gif()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "image/gif")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    peers.announce(server.server_address[1])
    import threading
    threading.Thread(target=server.serve_forever, daemon=True).start()
    peers.wait_for_stdin_close()
    server.shutdown()


def grpc_web_frame(payload, flag=0):
    return bytes([flag]) + len(payload).to_bytes(4, "big") + payload


def grpc_web_serve():
    import base64
    import gzip
    import threading

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length)
            kind = self.headers.get("Content-Type", "")
            text = kind.startswith("application/grpc-web-text")
            frames = base64.b64decode(body) if text else body
            asked = frames[5:5 + int.from_bytes(frames[1:5], "big")].decode()
            count = 3 if self.path.split("?")[0].endswith("/Watch") else 1
            replies = [grpc_web_frame(gzip.compress(json.dumps(
                {"reply": i + 1, "to": asked, "note": "compressed " * 20}).encode()), 1) for i in range(count)]
            replies.append(grpc_web_frame(b"grpc-status:0\r\ngrpc-message:all%20sent\r\nx-served-by:pane-peer\r\n", 0x80))
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Grpc-Encoding", "gzip")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for frame in replies:
                data = base64.b64encode(frame) if text else frame
                self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
                self.wfile.flush()
            self.wfile.write(b"0\r\n\r\n")

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    peers.announce(server.server_address[1])
    threading.Thread(target=server.serve_forever, daemon=True).start()
    peers.wait_for_stdin_close()
    server.shutdown()


WS2_TEXTS = ["message %d: {\"seq\": %d, \"note\": \"context taken over\"}" % (i, i) for i in range(1, 11)]
WS2_BINARY = bytes(range(64)) * 4


def ws2_serve(cert, key):
    import socket
    import ssl
    import threading
    import h2.config
    import h2.connection
    import h2.events
    import h2.settings
    from wsproto.extensions import PerMessageDeflate
    from wsproto.frame_protocol import FrameProtocol

    context, listener = peers.h2_tls_listener(cert, key)

    def handle(raw):
        with context.wrap_socket(raw, server_side=True) as tls:
            conn = peers.h2_server_connection(tls)
            while True:
                data = tls.recv(65536)
                if not data:
                    return
                for ev in conn.receive_data(data):
                    if isinstance(ev, h2.events.RequestReceived) and dict(ev.headers).get(b":protocol") == b"websocket":
                        stream = ev.stream_id
                        conn.send_headers(stream, [(":status", "200"),
                                                   ("sec-websocket-extensions", "permessage-deflate")])
                        deflate = PerMessageDeflate()
                        deflate.accept("permessage-deflate")
                        frames = FrameProtocol(client=False, extensions=[deflate])
                        for i, text in enumerate(WS2_TEXTS):
                            conn.send_data(stream, frames.send_data(text, True))
                            if i == 4:
                                conn.send_data(stream, frames.send_data(WS2_BINARY, True))
                        conn.send_data(stream, frames.close(1000, "done"))
                    elif isinstance(ev, h2.events.DataReceived):
                        conn.acknowledge_received_data(ev.flow_controlled_length, ev.stream_id)
                        if ev.data[:1] == b"\x88":  # the client's close ends the stream
                            conn.end_stream(ev.stream_id)
                tls.sendall(conn.data_to_send())

    def accept():
        while True:
            raw, _ = listener.accept()
            threading.Thread(target=lambda: guarded(handle, raw), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    peers.announce(listener.getsockname()[1])
    peers.wait_for_stdin_close()


def guarded(fn, *args):
    try:
        fn(*args)
    except OSError:
        pass


def ws2_client(proxy_port, origin_port, root):
    import ssl
    import h2.config
    import h2.connection
    import h2.events
    from wsproto.extensions import PerMessageDeflate
    from wsproto.frame_protocol import FrameProtocol, Opcode

    sock = peers.connect_tunnel(proxy_port, "127.0.0.1", origin_port)
    sock.settimeout(10)
    context = ssl.create_default_context(cafile=root)
    context.set_alpn_protocols(["h2"])
    tls = context.wrap_socket(sock, server_hostname="127.0.0.1")
    conn = h2.connection.H2Connection(config=h2.config.H2Configuration(client_side=True))
    conn.initiate_connection()
    tls.sendall(conn.data_to_send())
    deflate = PerMessageDeflate()
    frames = None  # made once the answer says which extension was agreed
    got, opened, done = [], False, False
    while not done:
        data = tls.recv(65536)
        if not data:
            break
        for ev in conn.receive_data(data):
            if (isinstance(ev, h2.events.RemoteSettingsChanged) and not opened
                    and conn.remote_settings.enable_connect_protocol):
                opened = True
                conn.send_headers(1, [(":method", "CONNECT"), (":protocol", "websocket"), (":scheme", "https"),
                                      (":path", "/chat2"), (":authority", "127.0.0.1:%d" % origin_port),
                                      ("sec-websocket-version", "13"),
                                      ("sec-websocket-extensions", "permessage-deflate; " + deflate.offer())])
            elif isinstance(ev, h2.events.ResponseReceived):
                agreed = dict(ev.headers).get(b"sec-websocket-extensions", b"").decode()
                if agreed:
                    deflate.finalize(agreed)
                frames = FrameProtocol(client=True, extensions=[deflate] if agreed else [])
            elif isinstance(ev, h2.events.DataReceived):
                conn.acknowledge_received_data(ev.flow_controlled_length, ev.stream_id)
                frames.receive_bytes(ev.data)
                for frame in frames.received_frames():
                    if frame.opcode == Opcode.CLOSE:
                        conn.send_data(1, frames.close(1000, "done"))
                    elif frame.opcode == Opcode.TEXT:
                        got.append(frame.payload)
                    elif frame.opcode == Opcode.BINARY:
                        got.append(len(frame.payload))
            elif isinstance(ev, (h2.events.StreamEnded, h2.events.StreamReset)):
                done = True
        tls.sendall(conn.data_to_send())
    print(json.dumps(got), flush=True)


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "ws-steps":
        ws_steps(args[0], int(args[1]), int(args[2]), *args[3:])
    elif command == "grpc-serve":
        grpc_serve(*args)
    elif command == "grpc-client":
        grpc_client(int(args[0]), int(args[1]))
    elif command == "picture-serve":
        picture_serve()
    elif command == "grpc-web-serve":
        grpc_web_serve()
    elif command == "ws2-serve":
        ws2_serve(*args)
    elif command == "ws2-client":
        ws2_client(int(args[0]), int(args[1]), args[2])
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
