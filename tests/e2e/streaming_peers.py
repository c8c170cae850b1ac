"""Real peers for the streaming end-to-end tests: WebSocket, server-sent events
and gRPC servers and clients. A server prints "port N" once it listens and
runs until its standard input closes; a client prints one JSON line with what
it saw and exits 0 when the exchange went as planned.

  streaming_peers.py ws-serve deflate|plain [CERT KEY]
  streaming_peers.py ws-client deflate|plain PROXY_PORT SERVER_PORT [ROOT_PEM]
  streaming_peers.py ws-abrupt deflate|plain PROXY_PORT SERVER_PORT
  streaming_peers.py ws-repeat PROXY_PORT SERVER_PORT COUNT SIZE [hold] [text]
  streaming_peers.py ws-day PROXY_PORT SERVER_PORT COUNT SIZE
  streaming_peers.py gzip-serve
  streaming_peers.py get-many PROXY_PORT SERVER_PORT PATH... [hold|fresh]
  streaming_peers.py sse-serve COUNT [close|crlf|big]
  streaming_peers.py sse-body COUNT [close|crlf|big]
  streaming_peers.py grpc-serve CERT KEY | grpc-serve h2c
  streaming_peers.py grpc-client PROXY_PORT SERVER_PORT ROOT_PEM | ... h2c
  streaming_peers.py h2c-get PROXY_PORT SERVER_PORT PATH

With CERT and KEY (or ROOT_PEM on the client's side) the peers speak TLS.
A client told "hold" prints its line, then keeps its connection open until
its standard input closes.
"""

import asyncio
import json
import random
import os
import socket
import sys
import threading


def pattern(n):
    """Bytes a misplaced or lost piece shows in: letters with a period of 26."""
    return bytes(97 + (i * 7 + 3) % 26 for i in range(n))


def numbers(n):
    """Text that compresses as ordinary text does (about twofold): numbers
    in an order with no short period."""
    return "".join("%d," % (i * 7919 % 100003) for i in range(n // 2 + 1))[:n].encode()


def noise(n):
    """Bytes that do not compress (a linear congruential sequence)."""
    out = bytearray(n)
    x = 12345
    for i in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out[i] = (x >> 16) & 0xFF
    return bytes(out)


WORDS = ["app", "button", "card", "dialog", "form", "grid", "header", "icon", "list", "menu",
         "modal", "nav", "panel", "route", "store", "table", "theme", "toast", "user", "view"]


def ordinary(n, seed):
    """N bytes of JSON such as a dev server sends (a hot-reload update, a
    bundle's manifest): compresses about fourfold, and two seeds share no
    long run, so a window holding the one does not shrink the other."""
    rng = random.Random(seed)
    parts = ['{"seq":%d,"updates":[' % seed]
    size = len(parts[0])
    while size < n:
        part = '{"path":"/src/%s/%s.tsx","hash":"%08x","line":%d,"accepted":%s},' % (
            rng.choice(WORDS), rng.choice(WORDS), rng.getrandbits(32), rng.randrange(5000),
            "true" if rng.getrandbits(1) else "false")
        parts.append(part)
        size += len(part)
    return "".join(parts)[:n].encode()


def announce(port):
    print("port %d" % port, flush=True)


def wait_for_stdin_close():
    try:
        while sys.stdin.buffer.read(4096):
            pass
    except OSError:
        pass


# --- WebSocket -------------------------------------------------------------

def server_tls(cert, key):
    import ssl
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


def h2_tls_listener(cert, key):
    """A TLS context offering only h2 and a loopback listener on a free port."""
    import socket
    context = server_tls(cert, key)
    context.set_alpn_protocols(["h2"])
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    return context, listener


def h2_server_connection(tls):
    """The server side of an HTTP/2 connection that offers extended CONNECT,
    its preface and settings already sent."""
    import h2.config
    import h2.connection
    import h2.settings
    conn = h2.connection.H2Connection(config=h2.config.H2Configuration(client_side=False))
    conn.initiate_connection()
    conn.update_settings({h2.settings.SettingCodes.ENABLE_CONNECT_PROTOCOL: 1})
    tls.sendall(conn.data_to_send())
    return conn


def client_tls(root):
    import ssl
    context = ssl.create_default_context(cafile=root)
    return context


def ws_serve(compression, cert=None, key=None):
    import websockets

    async def echo(ws, path=None):
        if ws.path == "/abrupt":
            # Three messages, then the connection drops without a close frame.
            for i in range(1, 4):
                await ws.send("last words %d" % i)
            # The drop comes once the kernel has every frame: an abort throws
            # away what the transport still holds.
            for _ in range(3000):
                if not ws.transport.get_write_buffer_size():
                    break
                await asyncio.sleep(0.01)
            ws.transport.abort()
            return
        async for msg in ws:
            if isinstance(msg, str) and msg.startswith("frag"):
                # Answered in three fragments: text, continuation, continuation.
                await ws.send([msg[:4], msg[4:8], msg[8:]])
            else:
                await ws.send(msg)

    async def main():
        server = await websockets.serve(echo, "127.0.0.1", 0,
                                        compression="deflate" if compression == "deflate" else None,
                                        max_size=2 ** 24,
                                        ssl=server_tls(cert, key) if cert else None)
        announce(server.sockets[0].getsockname()[1])
        await asyncio.get_running_loop().run_in_executor(None, wait_for_stdin_close)
        server.close()

    asyncio.run(main())


BURST = 1000


def connect_tunnel(proxy_port, host, port):
    sock = socket.create_connection(("127.0.0.1", proxy_port), timeout=30)
    sock.sendall(("CONNECT %s:%d HTTP/1.1\r\nHost: %s:%d\r\n\r\n" % (host, port, host, port)).encode())
    answer = b""
    while b"\r\n\r\n" not in answer:
        chunk = sock.recv(1)
        if not chunk:
            raise RuntimeError("the proxy closed the tunnel: %r" % answer)
        answer += chunk
    if answer.split(b" ")[1] != b"200":
        raise RuntimeError("the proxy refused the tunnel: %r" % answer)
    sock.settimeout(None)
    return sock


def ws_abrupt(compression, proxy_port, server_port):
    import websockets

    async def main():
        sock = connect_tunnel(proxy_port, "127.0.0.1", server_port)
        got = []
        async with websockets.connect("ws://127.0.0.1:%d/abrupt" % server_port, sock=sock,
                                      compression="deflate" if compression == "deflate" else None) as ws:
            try:
                async for msg in ws:
                    got.append(msg)
            except websockets.ConnectionClosed:
                pass
        print(json.dumps(got), flush=True)

    asyncio.run(main())


def ws_client(compression, proxy_port, server_port, root=None):
    import websockets

    async def main():
        sock = connect_tunnel(proxy_port, "127.0.0.1", server_port)
        out = []
        scheme = "wss" if root else "ws"
        extra = {"ssl": client_tls(root), "server_hostname": "127.0.0.1"} if root else {}
        async with websockets.connect("%s://127.0.0.1:%d/chat" % (scheme, server_port), sock=sock, **extra,
                                      compression="deflate" if compression == "deflate" else None,
                                      max_size=2 ** 24) as ws:
            await ws.send("hello text")
            out.append(await ws.recv())
            await ws.send(bytes(range(256)))
            out.append((await ws.recv()).hex())
            big = numbers(300000)
            await ws.send(big)
            out.append(await ws.recv() == big)
            rough = noise(150000)
            await ws.send(rough)
            out.append(await ws.recv() == rough)
            await ws.send(["frag", "ment", "ed message"])
            out.append(await ws.recv())
            # A burst: every message out before any answer is read.
            for i in range(1, BURST + 1):
                await ws.send("burst %d" % i)
            answers = [await ws.recv() for _ in range(BURST)]
            out.append(answers == ["burst %d" % i for i in range(1, BURST + 1)])
            pong = await ws.ping(b"are you there")
            await asyncio.wait_for(pong, 10)
            out.append("pong")
            await ws.close(1000, "bye")
        out.append(ws.close_code)
        print(json.dumps(out), flush=True)

    asyncio.run(main())


def ws_repeat(proxy_port, server_port, count, size, *flags):
    """COUNT deflated messages of SIZE bytes that compress a thousandfold,
    each echoed before the next goes; binary, or text with "text"."""
    hold = "hold" in flags
    text = "text" in flags
    import websockets

    async def main():
        sock = connect_tunnel(proxy_port, "127.0.0.1", server_port)
        async with websockets.connect("ws://127.0.0.1:%d/repeat" % server_port, sock=sock,
                                      compression="deflate", max_size=2 ** 24) as ws:
            echoed = 0
            for i in range(count):
                message = pattern(size).decode() if text else pattern(size)
                await ws.send(message)
                echoed += await ws.recv() == message
            print(json.dumps([echoed]), flush=True)
            if hold:
                await asyncio.get_running_loop().run_in_executor(None, wait_for_stdin_close)

    asyncio.run(main())


def ws_day(proxy_port, server_port, count, size):
    """A hot-reload channel: COUNT deflated messages of SIZE bytes of
    ordinary JSON, then one of a megabyte that compresses a thousandfold,
    then one more ordinary one, each echoed before the next goes."""
    import websockets

    async def main():
        sock = connect_tunnel(proxy_port, "127.0.0.1", server_port)
        async with websockets.connect("ws://127.0.0.1:%d/day" % server_port, sock=sock,
                                      compression="deflate", max_size=2 ** 24) as ws:
            echoed = 0
            messages = [ordinary(size, i).decode() for i in range(count)]
            messages.append(pattern(1 << 20))
            messages.append(ordinary(size, count).decode())
            for message in messages:
                await ws.send(message)
                echoed += await ws.recv() == message
            print(json.dumps([echoed]), flush=True)

    asyncio.run(main())


# --- Compressed bodies over HTTP/1.1 -----------------------------------------

def gzip_serve():
    """GET /gzip/N[?anything]: N bytes of the pattern, gzip-compressed;
    GET /text/N[?anything]: N bytes of ordinary JSON, gzip-compressed."""
    import gzip
    from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

    bodies = {}
    lock = threading.Lock()

    def body_of(path):
        with lock:
            if path not in bodies:
                kind, n = path.rsplit("/", 2)[1:]
                plain = ordinary(int(n), 0) if kind == "text" else pattern(int(n))
                bodies[path] = gzip.compress(plain, mtime=0)
            return bodies[path]

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            body = body_of(self.path.split("?")[0])
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Encoding", "gzip")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    announce(server.server_address[1])
    threading.Thread(target=server.serve_forever, daemon=True).start()
    wait_for_stdin_close()
    server.shutdown()


def get_many(proxy_port, server_port, paths):
    """The paths one after another on one kept-alive connection through the
    proxy (with "fresh", each on a connection of its own); prints the size of
    each body as received."""
    import http.client
    hold = paths[-1:] == ["hold"]
    fresh = paths[-1:] == ["fresh"]
    if hold or fresh:
        paths = paths[:-1]
    conn = http.client.HTTPConnection("127.0.0.1", proxy_port, timeout=60)
    sizes = []
    for path in paths:
        if fresh:
            conn.close()
            conn = http.client.HTTPConnection("127.0.0.1", proxy_port, timeout=60)
        conn.request("GET", "http://127.0.0.1:%d%s" % (server_port, path))
        sizes.append(len(conn.getresponse().read()))
    print(json.dumps(sizes), flush=True)
    if hold:
        wait_for_stdin_close()
    conn.close()


# --- Server-sent events over HTTP/1.1 ---------------------------------------

def sse_body(count, framing="close"):
    """Events "id: N", "event: tick", "data: event N"; the "crlf" framing
    ends lines with CRLF and sends the body chunked."""
    body = "".join("id: %d\nevent: tick\ndata: event %d\n\n" % (i, i) for i in range(1, count + 1))
    return (body.replace("\n", "\r\n") if framing == "crlf" else body).encode()


# The data sizes of the large events "big" puts between groups of small ones:
# one byte past what the desktop program keeps of an event, a line of exactly
# the service's limit, and data of the limit (its line is longer).
BIG_EVENTS = (262145, 1540096 - len("data: "), 1540096)


def sse_big_body(count):
    """Groups of COUNT small events "data: event N" (numbered across groups),
    each group but the first after one large event of BIG_EVENTS."""
    out, n = [], 0
    for group in range(len(BIG_EVENTS) + 1):
        if group:
            out.append("data: " + "xyz"[group - 1] * BIG_EVENTS[group - 1] + "\n\n")
        for _ in range(count):
            n += 1
            out.append("id: %d\nevent: tick\ndata: event %d\n\n" % (n, n))
    return "".join(out).encode()


def sse_serve(count, framing="close"):
    from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

    body = sse_big_body(count) if framing == "big" else sse_body(count, framing)

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            chunked = framing == "crlf"
            self.send_response(200)
            self.send_header("Content-Type", "text/event-stream")
            self.send_header("Cache-Control", "no-cache")
            if chunked:
                self.send_header("Transfer-Encoding", "chunked")
            else:
                self.send_header("Connection", "close")
            self.end_headers()
            # Written in pieces that cut events apart, as a live stream would;
            # a large event goes in large pieces, the small events behind it
            # with its end.
            piece = 777 if chunked else 65536 if framing == "big" else 1000
            for i in range(0, len(body), piece):
                data = body[i:i + piece]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data) if chunked else data)
                self.wfile.flush()
            if chunked:
                self.wfile.write(b"0\r\n\r\n")
            else:
                self.close_connection = True

        def log_message(self, *args):
            pass

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    announce(server.server_address[1])
    threading.Thread(target=server.serve_forever, daemon=True).start()
    wait_for_stdin_close()
    server.shutdown()


# --- gRPC ------------------------------------------------------------------

def identity(b):
    return b


def grpc_serve(cert, key):
    import grpc
    from concurrent import futures

    def unary(request, context):
        context.set_trailing_metadata((("x-unary", "done"),))
        return b"echo:" + request

    def chat(requests, context):
        n = 0
        for request in requests:
            n += 1
            yield b"reply %d to " % n + request
        context.set_code(grpc.StatusCode.FAILED_PRECONDITION)
        context.set_details("chat over after %d" % n)

    def zipped(request, context):
        context.set_compression(grpc.Compression.Gzip)
        return b"zipped:" + request

    def count(request, context):
        for i in range(1, int(request) + 1):
            yield b"item %d" % i

    handlers = grpc.method_handlers_generic_handler("corvane.test.Echo", {
        "Unary": grpc.unary_unary_rpc_method_handler(unary, identity, identity),
        "Count": grpc.unary_stream_rpc_method_handler(count, identity, identity),
        "Zipped": grpc.unary_unary_rpc_method_handler(zipped, identity, identity),
        "Chat": grpc.stream_stream_rpc_method_handler(chat, identity, identity),
    })
    server = grpc.server(futures.ThreadPoolExecutor(max_workers=4))
    server.add_generic_rpc_handlers((handlers,))
    if cert == "h2c":
        port = server.add_insecure_port("127.0.0.1:0")
    else:
        with open(cert, "rb") as c, open(key, "rb") as k:
            creds = grpc.ssl_server_credentials(((k.read(), c.read()),))
        port = server.add_secure_port("127.0.0.1:0", creds)
    server.start()
    announce(port)
    wait_for_stdin_close()
    server.stop(0)


COUNT = 1000


def grpc_client(proxy_port, server_port, root):
    import grpc

    options = [("grpc.http_proxy", "http://127.0.0.1:%d" % proxy_port), ("grpc.enable_http_proxy", 1)]
    target = "127.0.0.1:%d" % server_port
    if root == "h2c":
        channel = grpc.insecure_channel(target, options=options)
    else:
        with open(root, "rb") as f:
            creds = grpc.ssl_channel_credentials(root_certificates=f.read())
        channel = grpc.secure_channel(target, creds, options=options)
    out = {}
    with channel:
        unary = channel.unary_unary("/corvane.test.Echo/Unary", identity, identity)
        answer, call = unary.with_call(b"unary payload", timeout=30)
        out["unary"] = answer.decode()
        out["unary_code"] = call.code().name
        chat = channel.stream_stream("/corvane.test.Echo/Chat", identity, identity)
        replies = []
        big = pattern(100000)
        try:
            for reply in chat(iter([b"first", big, b"third"]), timeout=30):
                replies.append(reply.decode() if len(reply) < 100 else
                               "%s %d %s" % (reply[:11].decode(), len(reply), reply[11:] == big))
        except grpc.RpcError as e:
            out["chat_code"] = e.code().name
            out["chat_details"] = e.details()
        out["chat"] = replies
        counted = channel.unary_stream("/corvane.test.Echo/Count", identity, identity)
        items = [item.decode() for item in counted(b"%d" % COUNT, timeout=30)]
        out["count"] = items == ["item %d" % i for i in range(1, COUNT + 1)]
        zipped = channel.unary_unary("/corvane.test.Echo/Zipped", identity, identity)
        # Ordinary text: a repeated pattern inflates past what capture keeps
        # decoded, and this call is the ordinary compressed one.
        answer = zipped(numbers(50000), timeout=30, compression=grpc.Compression.Gzip)
        out["zipped"] = answer == b"zipped:" + numbers(50000)
    print(json.dumps(out), flush=True)


def h2c_get(proxy_port, server_port, path):
    """One GET over h2c with prior knowledge in a CONNECT tunnel through the
    proxy: the status, the response headers and the trailers the client saw."""
    import h2.config
    import h2.connection
    import h2.events

    sock = connect_tunnel(proxy_port, "127.0.0.1", server_port)
    sock.settimeout(30)
    conn = h2.connection.H2Connection(config=h2.config.H2Configuration(client_side=True))
    conn.initiate_connection()
    conn.send_headers(1, [(":method", "GET"), (":scheme", "http"), (":authority", "127.0.0.1:%d" % server_port),
                          (":path", path)], end_stream=True)
    sock.sendall(conn.data_to_send())
    out = {"headers": {}, "trailers": {}, "body_bytes": 0}
    ended = False
    while not ended:
        data = sock.recv(65536)
        if not data:
            break
        for event in conn.receive_data(data):
            if isinstance(event, h2.events.ResponseReceived):
                out["headers"] = {k.decode(): v.decode() for k, v in event.headers}
            elif isinstance(event, h2.events.TrailersReceived):
                out["trailers"] = {k.decode(): v.decode() for k, v in event.headers}
            elif isinstance(event, h2.events.DataReceived):
                out["body_bytes"] += len(event.data)
                conn.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
            elif isinstance(event, (h2.events.StreamEnded, h2.events.StreamReset)):
                ended = True
        sock.sendall(conn.data_to_send())
    sock.close()
    print(json.dumps(out, sort_keys=True), flush=True)

def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "ws-serve":
        ws_serve(*args)
    elif command == "ws-client":
        ws_client(args[0], int(args[1]), int(args[2]), *args[3:])
    elif command == "ws-abrupt":
        ws_abrupt(args[0], int(args[1]), int(args[2]))
    elif command == "ws-repeat":
        ws_repeat(int(args[0]), int(args[1]), int(args[2]), int(args[3]), *args[4:])
    elif command == "ws-day":
        ws_day(int(args[0]), int(args[1]), int(args[2]), int(args[3]))
    elif command == "gzip-serve":
        gzip_serve()
    elif command == "get-many":
        get_many(int(args[0]), int(args[1]), args[2:])
    elif command == "sse-serve":
        sse_serve(int(args[0]), *args[1:])
    elif command == "sse-body":
        if args[1:] == ["big"]:
            sys.stdout.buffer.write(sse_big_body(int(args[0])))
        else:
            sys.stdout.buffer.write(sse_body(int(args[0]), *args[1:]))
    elif command == "grpc-serve":
        grpc_serve(args[0], args[1] if len(args) > 1 else None)
    elif command == "grpc-client":
        grpc_client(int(args[0]), int(args[1]), args[2])
    elif command == "h2c-get":
        h2c_get(int(args[0]), int(args[1]), args[2])
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
