#!/usr/bin/env python3
"""Loopback peers for the socket tests. Prints the port it listens on (or the reply it
got) on one line, serves one client and exits; every wait is bounded by a time-out.

  socket_peer.py tcp            echo server; the message CLOSE makes it hang up
  socket_peer.py udp            datagram echo; the message QUIT ends it
  socket_peer.py connect PORT   connects to PORT, sends "hello", prints the reply
"""
import socket
import sys

TIMEOUT = 20


def tcp():
    s = socket.socket()
    s.settimeout(TIMEOUT)
    s.bind(("127.0.0.1", 0))
    s.listen(1)
    print(s.getsockname()[1], flush=True)
    c, _ = s.accept()
    c.settimeout(TIMEOUT)
    while True:
        d = c.recv(65536)
        if not d:
            break
        if d == b"CLOSE":
            break
        c.sendall(d)
    c.close()


def udp():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.settimeout(TIMEOUT)
    s.bind(("127.0.0.1", 0))
    print(s.getsockname()[1], flush=True)
    while True:
        d, a = s.recvfrom(65536)
        if d == b"QUIT":
            break
        s.sendto(d, a)


def connect(port):
    c = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
    c.sendall(b"hello")
    print(c.recv(100).decode(), flush=True)
    c.close()


if __name__ == "__main__":
    try:
        if sys.argv[1] == "tcp":
            tcp()
        elif sys.argv[1] == "udp":
            udp()
        else:
            connect(int(sys.argv[2]))
    except socket.timeout:
        sys.exit(2)
