#!/usr/bin/python3
"""An HTTPS origin for the hostile bench's developer's day: TLS offering only
h2, and every GET on any stream of any connection answered with FILE as a
gzip-coded JavaScript bundle, as a dev server hands out its build. With
"grpc" after FILE every request is answered as a gRPC server-streaming call
whose messages are gzip-compressed: FILE is the body of length-prefixed
messages, and trailers with grpc-status 0 end it.

  h2_bundle_origin.py CERT KEY FILE [grpc]

Prints "port N" once it listens on loopback; runs until killed or its
standard input closes."""

import socket
import ssl
import sys
import threading

import h2.config
import h2.connection
import h2.events
import h2.exceptions


def serve(tls, body, grpc):
    conn = h2.connection.H2Connection(config=h2.config.H2Configuration(client_side=False))
    conn.initiate_connection()
    tls.sendall(conn.data_to_send())
    # Streams still owed part of the body, by id: the offset sent so far.
    owed = {}
    try:
        while True:
            data = tls.recv(65536)
            if not data:
                return
            for event in conn.receive_data(data):
                if isinstance(event, h2.events.RequestReceived):
                    if grpc:
                        conn.send_headers(event.stream_id, [
                            (":status", "200"), ("content-type", "application/grpc"), ("grpc-encoding", "gzip")])
                    else:
                        conn.send_headers(event.stream_id, [
                            (":status", "200"), ("content-type", "application/javascript"),
                            ("content-encoding", "gzip"), ("content-length", str(len(body)))])
                    owed[event.stream_id] = 0
                elif isinstance(event, h2.events.StreamReset):
                    owed.pop(event.stream_id, None)
            # As much as the peer's windows take; a window update brings the rest.
            for stream_id in list(owed):
                offset = owed[stream_id]
                while offset < len(body):
                    n = min(conn.local_flow_control_window(stream_id), conn.max_outbound_frame_size,
                            len(body) - offset)
                    if n <= 0:
                        break
                    conn.send_data(stream_id, body[offset:offset + n],
                                   end_stream=not grpc and offset + n == len(body))
                    offset += n
                if grpc and offset == len(body):
                    conn.send_headers(stream_id, [("grpc-status", "0")], end_stream=True)
                if offset < len(body):
                    owed[stream_id] = offset
                else:
                    del owed[stream_id]
            out = conn.data_to_send()
            if out:
                tls.sendall(out)
    except (OSError, h2.exceptions.H2Error):
        pass
    finally:
        tls.close()


def main():
    cert, key, path = sys.argv[1:4]
    grpc = sys.argv[4:5] == ["grpc"]
    with open(path, "rb") as f:
        body = f.read()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    context.set_alpn_protocols(["h2"])
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    print("port %d" % listener.getsockname()[1], flush=True)

    def stop_when_stdin_closes():
        while sys.stdin.buffer.read(4096):
            pass
        listener.close()

    threading.Thread(target=stop_when_stdin_closes, daemon=True).start()
    while True:
        try:
            raw, _ = listener.accept()
        except OSError:
            return
        try:
            tls = context.wrap_socket(raw, server_side=True)
        except (OSError, ssl.SSLError):
            raw.close()
            continue
        threading.Thread(target=serve, args=(tls, body, grpc), daemon=True).start()


if __name__ == "__main__":
    main()
