#!/usr/bin/env python3
"""The xttp test server: serves one X file as a live or on-demand xttp stream on
127.0.0.1 and logs every request it reads (python3 asyncio, standard library only).

  python3 tools/testpeers/xttp_server.py --file X.x [--port 0] [--log LOG]
      [--max-seconds 60] [--rate BYTES_PER_S [--burst BYTES]] [--live] [--seeking] [--start-seeking]
      [--troubleshooter] [--duration-ms N] [--stop-after-bytes N]
      [--status CODE] [--hold-open] [--stats FILE]

Prints exactly one line "PORT <n>" on stdout (flushed) once it listens (port 0: an
ephemeral port), then serves until --max-seconds have passed (60 by default) or SIGTERM.

Every GET of any path is answered with the file's bytes as the X stream: "HTTP/1.1 200
OK" and, per option, "Speed-Troubleshooter: on" (--troubleshooter), "X-Seeking: on"
(--seeking), "X-StartSeeking: on" (--start-seeking), "X-Duration: N" (--duration-ms N).
Without --live the answer has a Content-Length and "Accept-Ranges: bytes", and a
"Range: bytes=a-b" or "bytes=a-" request gets 206 with Content-Range and exactly those
bytes (416 past the end); with --live there is no length, ranges are ignored, and the
connection closes after the last byte. --status CODE answers every GET with that status
and an empty body instead.

With --start-seeking, a request carrying "X-Start: <ms>" (and "X-Start-Direction: <d>")
is answered with "X-Start: <ms of the seek point>" and the header phase, a SEGMENTSEEK
chunk with the seek point's time, then the data from that point.

Seek points are the file's INDEX entries, or, without an index, its key packets with a
time. Direction above 0 takes the first point at or after the time (the last one when
none is), otherwise the last one at or before it (the first when none is).

Control requests are read on the same connection while the body is sent (each is a
request head up to its empty line):
  "GET /X-Command-Paused ..."                   sending stops (at a unit boundary)
  "GET /X-Command-Playing ..."                  sending resumes
  "GET /X-Command-Buffer-Full-Notification ..." logged only
  "GET /X-Command-Seek/<ms>/<u|d> ..."          with --seeking: the body goes on (at the
                                                next unit boundary) with a SEGMENTSEEK chunk
                                                and the data from the seek point
The body of a stream is sent unit by unit (chunks, compact packets), so a seek never
cuts a unit; --rate paces it at that many bytes a second (default: unpaced), after the
first --burst bytes of each connection, which go at once (a live server's start-up burst).
--stop-after-bytes N sends at most N bytes of body on a connection, then closes it (a
server that dies mid-way). --hold-open keeps a connection open after the last byte (a
live stream that went quiet) until the client closes it.

The counters (--stats FILE): a JSON object rewritten (whole, by rename) whenever a
connection comes or goes: "connections" accepted so far, "open" now, "peak" the most
open at once, and "targets" the request target of each connection's first request.

The log (--log LOG): one line per request read, "<c> <hex>", c the number of the
connection it came on (1, 2, ... in the order accepted) and hex the exact request bytes
(the head with its final empty line), flushed at once.
"""

import argparse
import asyncio
import json
import os
import re
import signal
import socket
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import xgen  # noqa: E402

MAX_HEAD = 16384
PIECE = 4096


def parse_args():
    p = argparse.ArgumentParser(description="xttp test server")
    p.add_argument("--file", required=True)
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--log")
    p.add_argument("--max-seconds", type=float, default=60.0)
    p.add_argument("--rate", type=int, default=0)
    p.add_argument("--burst", type=int, default=0)
    p.add_argument("--live", action="store_true")
    p.add_argument("--seeking", action="store_true")
    p.add_argument("--start-seeking", action="store_true")
    p.add_argument("--troubleshooter", action="store_true")
    p.add_argument("--duration-ms", type=int)
    p.add_argument("--stop-after-bytes", type=int)
    p.add_argument("--status", type=int)
    p.add_argument("--hold-open", action="store_true")
    p.add_argument("--stats")
    return p.parse_args()


class Content:
    """The file, its units and its seek points."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        man = xgen.read_file(self.data)
        self.units = [(u["offset"], u["span"]) for u in man["units"] if u["kind"] != "error"]
        end = len(self.data)
        if man["units"] and man["units"][-1]["kind"] == "error":
            # A broken tail is sent as one piece.
            last = man["units"][-1]["offset"]
            self.units.append((last, end - last))
        self.header_end = 0
        for u in man["units"]:
            if u["kind"] == "segmentstart":
                self.header_end = u["offset"] + u["span"]
                break
        points = []
        for u in man["units"]:
            if u["kind"] == "index":
                points += [(e[1], e[0]) for e in u["entries"]]
        if not points:
            points = [(u["time"] // 10000, u["offset"]) for u in man["units"]
                      if u["kind"] == "packet" and u.get("time") is not None and u["flags"] & xgen.S_KEY]
        self.points = sorted(points)

    def seek_point(self, ms, direction):
        """(time in ms, byte offset) of the seek point, or None."""
        if not self.points:
            return None
        if direction > 0:
            for p in self.points:
                if p[0] >= ms:
                    return p
            return self.points[-1]
        best = self.points[0]
        for p in self.points:
            if p[0] <= ms:
                best = p
        return best

    def units_from(self, offset):
        return [u for u in self.units if u[0] >= offset]


# Linux TCP states (tcp_states.h): the peer has closed its side.
TCP_CLOSE, TCP_CLOSE_WAIT, TCP_LAST_ACK = 7, 8, 9


def segment_seek(time_ms):
    return xgen.make_chunk("segmentseek", struct.pack("<q", time_ms * 10000))


class Server:
    def __init__(self, args):
        self.args = args
        self.content = Content(args.file)
        self.log = open(args.log, "a") if args.log else None
        self.connections = 0
        self.open = 0
        self.peak = 0
        self.targets = []
        self.live = {}  # connection number -> its writer, while counted as open
        self.write_stats()

    def reap_closed(self):
        """Stops counting connections whose client has closed already.

        The event loop may take a new connection before it reads the end of an older one
        that the client closed first; the kernel has that end queued, so a look at each
        open socket tells the order the client kept."""
        for conn, writer in list(self.live.items()):
            sock = writer.get_extra_info("socket")
            if sock is None:
                continue
            try:
                # The connection's TCP state: the client's end (FIN) shows even behind
                # unread control requests.
                state = sock.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 8)[0]
                ended = state in (TCP_CLOSE_WAIT, TCP_CLOSE, TCP_LAST_ACK)
            except OSError:
                ended = True
            if ended:
                del self.live[conn]
                self.open -= 1

    def write_stats(self):
        if not self.args.stats:
            return
        data = json.dumps({"connections": self.connections, "open": self.open, "peak": self.peak,
                           "targets": self.targets})
        tmp = self.args.stats + ".part"
        with open(tmp, "w") as f:
            f.write(data)
        os.replace(tmp, self.args.stats)

    def log_request(self, conn, raw):
        if self.log:
            self.log.write("%d %s\n" % (conn, raw.hex()))
            self.log.flush()

    async def read_head(self, reader):
        try:
            raw = await reader.readuntil(b"\r\n\r\n")
        except (asyncio.IncompleteReadError, asyncio.LimitOverrunError, ConnectionError):
            return None
        return raw

    async def handle(self, reader, writer):
        self.reap_closed()
        self.connections += 1
        self.open += 1
        self.peak = max(self.peak, self.open)
        self.targets.append(None)
        conn = self.connections
        self.live[conn] = writer
        self.write_stats()
        try:
            raw = await self.read_head(reader)
            if raw is None:
                return
            self.log_request(conn, raw)
            first = raw.split(b"\r\n", 1)[0].decode("latin-1").split(" ")
            self.targets[conn - 1] = first[1] if len(first) > 1 else ""
            self.write_stats()
            await self.serve(conn, raw, reader, writer)
        except (ConnectionError, asyncio.CancelledError):
            pass
        finally:
            try:
                writer.close()
            except Exception:
                pass
            if self.live.pop(conn, None) is not None:
                self.open -= 1
            self.write_stats()

    async def serve(self, conn, raw, reader, writer):
        a = self.args
        c = self.content
        lines = raw.decode("latin-1").split("\r\n")
        fields = {}
        for line in lines[1:]:
            if ":" in line:
                k, v = line.split(":", 1)
                fields[k.strip().lower()] = v.strip()
        if a.status:
            writer.write(b"HTTP/1.1 %d Status\r\nContent-Length: 0\r\nConnection: close\r\n\r\n" % a.status)
            await writer.drain()
            return
        head = ["HTTP/1.1 200 OK", "Content-Type: application/octet-stream"]
        if a.troubleshooter:
            head.append("Speed-Troubleshooter: on")
        if a.seeking:
            head.append("X-Seeking: on")
        if a.start_seeking:
            head.append("X-StartSeeking: on")
        if a.duration_ms is not None:
            head.append("X-Duration: %d" % a.duration_ms)

        # The plan of the body: a list of (bytes or (offset, span)) pieces.
        plan = None
        rng = re.match(r"bytes=(\d+)-(\d*)$", fields.get("range", ""))
        if not a.live and rng:
            first = int(rng.group(1))
            last = int(rng.group(2)) if rng.group(2) else len(c.data) - 1
            last = min(last, len(c.data) - 1)
            if first >= len(c.data) or first > last:
                writer.write(b"HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */%d\r\n"
                             b"Content-Length: 0\r\n\r\n" % len(c.data))
                await writer.drain()
                return
            head[0] = "HTTP/1.1 206 Partial Content"
            head.append("Content-Range: bytes %d-%d/%d" % (first, last, len(c.data)))
            plan = [(first, last + 1 - first)]
        elif a.start_seeking and "x-start" in fields:
            try:
                ms = int(fields["x-start"])
                direction = int(fields.get("x-start-direction", "0"))
            except ValueError:
                ms, direction = 0, 0
            point = c.seek_point(ms, direction)
            plan = [u for u in c.units if u[0] < c.header_end]
            if point:
                head.append("X-Start: %d" % point[0])
                plan += [segment_seek(point[0])] + c.units_from(point[1])
            else:
                head.append("X-Start: 0")
                plan += c.units_from(c.header_end)
        else:
            plan = list(c.units)
        if not a.live:
            total = sum(len(p) if isinstance(p, bytes) else p[1] for p in plan)
            head.append("Content-Length: %d" % total)
            head.append("Accept-Ranges: bytes")
        else:
            head.append("Connection: close")
        writer.write(("\r\n".join(head) + "\r\n\r\n").encode("latin-1"))
        await writer.drain()

        state = {"paused": False, "seek": None, "closed": False}
        wake = asyncio.Event()

        async def controls():
            while True:
                req = await self.read_head(reader)
                if req is None:
                    state["closed"] = True
                    wake.set()
                    return
                self.log_request(conn, req)
                first = req.split(b"\r\n", 1)[0].decode("latin-1")
                if first.startswith("GET /X-Command-Paused "):
                    state["paused"] = True
                elif first.startswith("GET /X-Command-Playing "):
                    state["paused"] = False
                m = re.match(r"GET /X-Command-Seek/(-?\d+)/([ud]) ", first)
                if m and a.seeking:
                    state["seek"] = (int(m.group(1)), 1 if m.group(2) == "u" else 0)
                wake.set()

        control_task = asyncio.ensure_future(controls())
        try:
            await self.send_body(plan, writer, state, wake)
            if a.hold_open or not a.live:
                # Control requests may still come; the client closes.
                while not state["closed"]:
                    wake.clear()
                    await wake.wait()
        finally:
            control_task.cancel()

    async def send_body(self, plan, writer, state, wake):
        a = self.args
        c = self.content
        loop = asyncio.get_running_loop()
        start = loop.time()
        sent = 0
        budget = a.stop_after_bytes
        queue = list(plan)
        piece = b""

        async def flush(data):
            nonlocal sent, budget
            if budget is not None:
                if budget <= 0:
                    return False
                data = data[:budget]
                budget -= len(data)
            # Paced output leaves in small writes, so units arrive in parts.
            step = max(16, a.rate // 20) if a.rate > 0 else len(data)
            for at in range(0, len(data), step):
                writer.write(data[at:at + step])
                await writer.drain()
                sent += len(data[at:at + step])
                if a.rate > 0 and sent > a.burst:
                    delay = start + (sent - a.burst) / a.rate - loop.time()
                    if delay > 0:
                        await asyncio.sleep(delay)
            return budget is None or budget > 0

        while queue or piece:
            if state["closed"]:
                return
            if state["seek"] is not None:
                ms, direction = state["seek"]
                state["seek"] = None
                point = c.seek_point(ms, direction)
                if point:
                    if piece and not await flush(piece):
                        raise ConnectionError
                    piece = segment_seek(point[0])
                    queue = c.units_from(point[1])
            if state["paused"]:
                if piece:
                    if not await flush(piece):
                        raise ConnectionError
                    piece = b""
                wake.clear()
                await wake.wait()
                continue
            if queue and len(piece) < PIECE:
                u = queue.pop(0)
                piece += u if isinstance(u, bytes) else c.data[u[0]:u[0] + u[1]]
                if len(piece) < PIECE and queue:
                    continue
            if not await flush(piece):
                raise ConnectionError  # --stop-after-bytes: the server "dies"
            piece = b""
            await asyncio.sleep(0)


async def main():
    args = parse_args()
    server = Server(args)
    srv = await asyncio.start_server(server.handle, "127.0.0.1", args.port, limit=MAX_HEAD)
    port = srv.sockets[0].getsockname()[1]
    print("PORT %d" % port, flush=True)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    loop.call_later(args.max_seconds, stop.set)
    async with srv:
        await stop.wait()
    if server.log:
        server.log.close()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
