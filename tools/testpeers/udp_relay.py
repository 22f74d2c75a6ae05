#!/usr/bin/env python3
"""An impairing UDP relay on 127.0.0.1 for reliable-UDP tests.

    udp_relay.py TARGET_PORT [--loss P] [--dup P] [--reorder P] [--delay MS] [--seed N]
                 [--seconds S]

Binds an ephemeral port on 127.0.0.1 and prints it on the first line of its output.
Datagrams from a client go to 127.0.0.1:TARGET_PORT; the target's datagrams go back to
the client that spoke last. Each datagram, in either direction, is dropped with
probability --loss, sent twice with --dup, and held back by up to --delay ms with
--reorder (so later ones overtake it); the choices come from --seed, so a run is
repeatable up to timing. The relay stops after --seconds (default 120) or on SIGTERM.
Kernel netem is not needed (nor available on these machines).
"""
import argparse
import heapq
import random
import select
import socket
import sys
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("target", type=int)
    parser.add_argument("--loss", type=float, default=0.0)
    parser.add_argument("--dup", type=float, default=0.0)
    parser.add_argument("--reorder", type=float, default=0.0)
    parser.add_argument("--delay", type=float, default=5.0)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=120.0)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    front = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    front.bind(("127.0.0.1", 0))
    back = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    back.bind(("127.0.0.1", 0))
    for s in (front, back):
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4 << 20)
        s.setblocking(False)
    target = ("127.0.0.1", args.target)
    print(front.getsockname()[1], flush=True)
    client = None
    held = []  # (due, sequence, socket, data, address)
    sequence = 0
    end = time.monotonic() + args.seconds
    counts = {"in": 0, "dropped": 0, "duplicated": 0, "delayed": 0}

    def forward(sock, data, address):
        nonlocal sequence
        counts["in"] += 1
        if rng.random() < args.loss:
            counts["dropped"] += 1
            return
        copies = 2 if rng.random() < args.dup else 1
        counts["duplicated"] += copies - 1
        for _ in range(copies):
            if rng.random() < args.reorder:
                counts["delayed"] += 1
                sequence += 1
                heapq.heappush(held, (time.monotonic() + rng.random() * args.delay / 1000.0, sequence, sock, data,
                                      address))
            else:
                try:
                    sock.sendto(data, address)
                except OSError:
                    pass

    while time.monotonic() < end:
        now = time.monotonic()
        while held and held[0][0] <= now:
            _, _, sock, data, address = heapq.heappop(held)
            try:
                sock.sendto(data, address)
            except OSError:
                pass
        wait = 0.05 if not held else max(0.0, min(0.05, held[0][0] - now))
        ready, _, _ = select.select([front, back], [], [], wait)
        for sock in ready:
            while True:
                try:
                    data, address = sock.recvfrom(65536)
                except (BlockingIOError, OSError):
                    break
                if sock is front:
                    client = address
                    forward(back, data, target)
                elif client is not None:
                    forward(front, data, client)
    sys.stderr.write("relay: %r\n" % counts)


if __name__ == "__main__":
    main()
