#!/usr/bin/env python3
"""A catalog server for the XML location tests: serves the files of one folder over
HTTP/1.1 on two ephemeral ports of 127.0.0.1 (printed as "PORT OTHERPORT" on one line)
and records every request. It serves until it is terminated; every socket wait is
bounded.

  catalog_peer.py --root DIR [--max-seconds N]

Paths:
  /f/NAME               the file NAME of the root folder (no folders, no "..": 404)
  /status/CODE          CODE with the body "status CODE"
  /stall                a head announcing 100 bytes, then nothing for 30 s
  /stallhead            nothing at all for 30 s
  /big?size=N           N bytes of "x"
  /_log                 the recorded requests, one a line: "PORT PATH?QUERY"
  /_clear               forgets the recorded requests
  any other path        the file named by the path without its first "/" and with
                        "/" replaced by "_" (/tv/playlist.xml: tv_playlist.xml), or 404

A query string "?status=C" on /f/NAME answers C with the file as the body. Requests for
/_log and /_clear are not recorded.
"""
import argparse
import os
import socket
import threading
import time

TIMEOUT = 30
lock = threading.Lock()
log = []


def reply(conn, code, body, ctype="application/octet-stream"):
    head = ("HTTP/1.1 %d X\r\nContent-Length: %d\r\nContent-Type: %s\r\n\r\n" % (code, len(body), ctype))
    conn.sendall(head.encode() + body)


def handle(conn, port, root):
    conn.settimeout(TIMEOUT)
    data = b""
    try:
        while True:
            while b"\r\n\r\n" not in data:
                chunk = conn.recv(65536)
                if not chunk:
                    return
                data += chunk
            head, data = data.split(b"\r\n\r\n", 1)
            line = head.split(b"\r\n", 1)[0].decode("latin-1")
            parts = line.split(" ")
            if len(parts) < 2:
                return
            target = parts[1]
            path, _, query = target.partition("?")
            if path not in ("/_log", "/_clear"):
                with lock:
                    log.append("%d %s" % (port, target))
            if path == "/_log":
                with lock:
                    body = "".join(x + "\n" for x in log).encode()
                reply(conn, 200, body, "text/plain")
            elif path == "/_clear":
                with lock:
                    log.clear()
                reply(conn, 200, b"")
            elif path.startswith("/f/"):
                name = path[3:]
                full = os.path.join(root, name)
                if "/" in name or name in ("", ".", "..") or not os.path.isfile(full):
                    reply(conn, 404, b"not found")
                else:
                    with open(full, "rb") as f:
                        body = f.read()
                    code = 200
                    for p in query.split("&"):
                        if p.startswith("status="):
                            code = int(p[7:])
                    reply(conn, code, body)
            elif path.startswith("/status/"):
                code = int(path[8:])
                reply(conn, code, ("status %d" % code).encode())
            elif path == "/stall":
                conn.sendall(b"HTTP/1.1 200 X\r\nContent-Length: 100\r\n\r\n")
                time.sleep(TIMEOUT)
                return
            elif path == "/stallhead":
                time.sleep(TIMEOUT)
                return
            elif path == "/big":
                size = 0
                for p in query.split("&"):
                    if p.startswith("size="):
                        size = int(p[5:])
                conn.sendall(("HTTP/1.1 200 X\r\nContent-Length: %d\r\n\r\n" % size).encode())
                block = b"x" * 65536
                left = size
                while left > 0:
                    n = min(left, len(block))
                    conn.sendall(block[:n])
                    left -= n
            else:
                name = path[1:].replace("/", "_")
                full = os.path.join(root, name)
                if name in ("", ".", "..") or not os.path.isfile(full):
                    reply(conn, 404, b"not found")
                else:
                    with open(full, "rb") as f:
                        reply(conn, 200, f.read())
    except OSError:
        pass
    finally:
        conn.close()


def serve(sock, root):
    port = sock.getsockname()[1]
    while True:
        conn, _ = sock.accept()
        threading.Thread(target=handle, args=(conn, port, root), daemon=True).start()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--max-seconds", type=int, default=600)
    args = ap.parse_args()
    socks = []
    for _ in range(2):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("127.0.0.1", 0))
        s.listen(64)
        socks.append(s)
    for s in socks:
        threading.Thread(target=serve, args=(s, args.root), daemon=True).start()
    print("%d %d" % (socks[0].getsockname()[1], socks[1].getsockname()[1]), flush=True)
    time.sleep(args.max_seconds)


if __name__ == "__main__":
    main()
