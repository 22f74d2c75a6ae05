#!/usr/bin/env python3
"""TLS peers that misbehave, for the TLS client tests. Listens on an ephemeral port of
127.0.0.1, prints "PORT" on one line and serves until terminated (every wait bounded).

  tls_edge_peer.py stall-handshake          reads the client's hello and answers nothing
                                            (the connection is held for at most 30 s)
  tls_edge_peer.py cut-record CERT KEY      completes the handshake (TLS 1.2 or newer),
                                            reads one request head, answers a head with
                                            Content-Length 5000, then sends half of the
                                            record that carries the body and closes
"""
import os
import socket
import ssl
import sys
import threading
import time

TIMEOUT = 30


def stall(conn):
    conn.recv(65536)
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        try:
            if not conn.recv(1):
                return  # the client went
        except socket.timeout:
            continue


def cut_record(conn, ctx):
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = ctx.wrap_bio(incoming, outgoing, server_side=True)

    def flush():
        data = outgoing.read()
        if data:
            conn.sendall(data)

    def more():
        flush()
        data = conn.recv(65536)
        if not data:
            raise EOFError
        incoming.write(data)

    while True:
        try:
            tls.do_handshake()
            break
        except ssl.SSLWantReadError:
            more()
    flush()
    head = b""
    while b"\r\n\r\n" not in head:
        try:
            head += tls.read(65536)
        except ssl.SSLWantReadError:
            more()
    tls.write(b"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n")
    flush()
    tls.write(b"x" * 5000)
    record = outgoing.read()
    conn.sendall(record[: len(record) // 2])
    time.sleep(0.2)


def serve(conn, mode, ctx):
    conn.settimeout(TIMEOUT)
    try:
        if mode == "stall-handshake":
            stall(conn)
        else:
            cut_record(conn, ctx)
    except (OSError, EOFError, ssl.SSLError):
        pass
    finally:
        conn.close()


def watch_parent():
    parent = os.getppid()
    while True:
        time.sleep(1)
        if os.getppid() != parent:
            os._exit(0)


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else ""
    ctx = None
    if mode == "cut-record" and len(sys.argv) == 4:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.minimum_version = ssl.TLSVersion.TLSv1_2
        ctx.load_cert_chain(sys.argv[2], sys.argv[3])
    elif mode != "stall-handshake":
        print(__doc__, file=sys.stderr)
        return 2
    threading.Thread(target=watch_parent, daemon=True).start()
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(16)
    print(s.getsockname()[1], flush=True)
    while True:
        conn, _ = s.accept()
        threading.Thread(target=serve, args=(conn, mode, ctx), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
