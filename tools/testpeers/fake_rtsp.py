#!/usr/bin/env python3
"""A scripted RTSP server for tests (standard library only): it answers RTSP requests on
127.0.0.1 as a small server would, streams synthetic RTP interleaved on the connection,
and logs every request it reads.

  python3 tools/testpeers/fake_rtsp.py [--port 0] [--log LOG] [--max-seconds 30]
      [--packets 50] [--drop N ...] [--bye] [--script SCRIPT.json]

Prints exactly one line "PORT <n>" on stdout (flushed) once it listens, then serves
until --max-seconds have passed or SIGTERM.

Default answers (CSeq copied from the request):
  OPTIONS   200 with a Public header
  DESCRIBE  200, Content-Base "rtsp://127.0.0.1:<port>/<path>/", an SDP of one PCMU
            audio stream (payload type 0, control "track1")
  SETUP     200 with the request's Transport header and "Session: 12345678;timeout=60"
  PLAY      200 with RTP-Info; then --packets RTP packets on the RTP channel of the last
            SETUP: payload type 0, sequence numbers from 1000, timestamps from 0 in steps
            of 160, SSRC 0x11223344, 160 payload bytes each equal to the packet's index
            (modulo 256). Packets whose index is given with --drop are left out. With
            --bye an RTCP sender report goes first and an RTCP BYE follows the last packet
            on the RTCP channel (RTP channel + 1).
  TEARDOWN  200
  other     501 Not Implemented
An answer of the client (to a request the server wrote, see "request_first") is logged
and not answered.

--script names a JSON list of rules that replace the default answer of a method. Each
rule: {"method": M, "times": n (the first n requests of M; absent: every one),
"raw": text (the whole answer; "{cseq}" and "{port}" are replaced), "before": hex
(bytes written before the answer), "after": hex (bytes written with the answer in the
same send), "request_first": text (a request of the server written before the answer,
"{port}" replaced), "no_answer": true, "close": true (close after the answer)}.

The log (--log LOG): one line per request read, "<c> <hex>", c the number of the
connection it came on and hex the exact request bytes (head and body), flushed at once.
"""

import argparse
import json
import re
import socket
import struct
import sys
import threading
import time

SDP = ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=fake\r\nt=0 0\r\na=control:*\r\n"
       "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:track1\r\n")


class Server:
    def __init__(self, args):
        self.args = args
        self.rules = json.load(open(args.script)) if args.script else []
        self.used = {}
        self.lock = threading.Lock()
        self.log = open(args.log, "a") if args.log else None
        self.connections = 0
        self.port = 0

    def rule_for(self, method):
        with self.lock:
            for i, r in enumerate(self.rules):
                if r.get("method") != method:
                    continue
                times = r.get("times")
                if times is not None and self.used.get(i, 0) >= times:
                    continue
                self.used[i] = self.used.get(i, 0) + 1
                return r
        return None

    def note(self, conn_no, data):
        if self.log:
            with self.lock:
                self.log.write("%d %s\n" % (conn_no, data.hex()))
                self.log.flush()

    def serve(self, conn, conn_no):
        buf = b""
        rtp_channel = 0
        conn.settimeout(self.args.max_seconds)
        try:
            while True:
                while b"\r\n\r\n" not in buf:
                    chunk = conn.recv(65536)
                    if not chunk:
                        return
                    buf += chunk
                    while buf.startswith(b"$") and len(buf) >= 4:  # interleaved RTCP of the client
                        n = struct.unpack(">H", buf[2:4])[0]
                        if len(buf) < 4 + n:
                            break
                        buf = buf[4 + n:]
                buf = buf.lstrip(b"\r\n")  # line ends past a body's Content-Length
                if b"\r\n\r\n" not in buf:
                    continue
                head, _, rest = buf.partition(b"\r\n\r\n")
                m = re.search(rb"(?im)^content-length:\s*(\d+)", head)
                length = int(m.group(1)) if m else 0
                while len(rest) < length:
                    chunk = conn.recv(65536)
                    if not chunk:
                        return
                    rest += chunk
                request = head + b"\r\n\r\n" + rest[:length]
                buf = rest[length:]
                self.note(conn_no, request)
                text = head.decode("latin-1")
                if text.startswith("RTSP/"):
                    continue  # the client's answer to a request of ours: logged only
                parts = text.split(" ", 2)
                if len(parts) < 2:
                    continue
                method, url = parts[:2]
                cm = re.search(r"(?im)^cseq:\s*(\d+)", text)
                cseq = cm.group(1) if cm else "0"
                rule = self.rule_for(method)
                if method == "SETUP":
                    im = re.search(r"interleaved=(\d+)", text)
                    if im:
                        rtp_channel = int(im.group(1))
                if rule:
                    if not self.apply(conn, rule, cseq):
                        return
                    continue
                answer = self.default_answer(method, url, text, cseq)
                conn.sendall(answer.encode("latin-1"))
                if method == "PLAY":
                    self.stream(conn, rtp_channel)
        except (OSError, ValueError):
            return
        finally:
            conn.close()

    def apply(self, conn, rule, cseq):
        def fill(s):
            return s.replace("{cseq}", cseq).replace("{port}", str(self.port))
        if "before" in rule:
            conn.sendall(bytes.fromhex(rule["before"]))
        if "request_first" in rule:
            conn.sendall(fill(rule["request_first"]).encode("latin-1"))
        if not rule.get("no_answer"):
            data = fill(rule.get("raw", "")).encode("latin-1")
            if "after" in rule:
                data += bytes.fromhex(rule["after"])
            conn.sendall(data)
        return not rule.get("close")

    def default_answer(self, method, url, text, cseq):
        if method == "OPTIONS":
            return ("RTSP/1.0 200 OK\r\nCSeq: %s\r\nPublic: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n\r\n" % cseq)
        if method == "DESCRIBE":
            base = url.rstrip("/") + "/"
            return ("RTSP/1.0 200 OK\r\nCSeq: %s\r\nContent-Base: %s\r\nContent-Type: application/sdp\r\n"
                    "Content-Length: %d\r\n\r\n%s" % (cseq, base, len(SDP), SDP))
        if method == "SETUP":
            tm = re.search(r"(?im)^transport:\s*(.*)$", text)
            transport = tm.group(1).strip() if tm else "RTP/AVP/TCP;unicast;interleaved=0-1"
            return ("RTSP/1.0 200 OK\r\nCSeq: %s\r\nTransport: %s\r\nSession: 12345678;timeout=60\r\n\r\n"
                    % (cseq, transport))
        if method == "PLAY":
            return ("RTSP/1.0 200 OK\r\nCSeq: %s\r\nSession: 12345678\r\nRange: npt=0.000-\r\n"
                    "RTP-Info: url=%s/track1;seq=1000;rtptime=0\r\n\r\n" % (cseq, url.rstrip("/")))
        if method == "TEARDOWN":
            return "RTSP/1.0 200 OK\r\nCSeq: %s\r\n\r\n" % cseq
        return "RTSP/1.0 501 Not Implemented\r\nCSeq: %s\r\n\r\n" % cseq

    def stream(self, conn, channel):
        ssrc = 0x11223344
        drop = set(self.args.drop)
        if self.args.bye:
            ntp = int(time.time()) + 2208988800
            sr = struct.pack(">BBHIIIIII", 0x80, 200, 6, ssrc, ntp, 0, 0, 0, 0)
            conn.sendall(b"$" + bytes([channel + 1]) + struct.pack(">H", len(sr)) + sr)
        for i in range(self.args.packets):
            if i in drop:
                continue
            header = struct.pack(">BBHII", 0x80, 0, (1000 + i) & 0xFFFF, 160 * i, ssrc)
            packet = header + bytes([i & 0xFF]) * 160
            conn.sendall(b"$" + bytes([channel]) + struct.pack(">H", len(packet)) + packet)
            if i % 10 == 9:
                time.sleep(0.002)
        if self.args.bye:
            bye = struct.pack(">BBHI", 0x81, 203, 1, ssrc)
            conn.sendall(b"$" + bytes([channel + 1]) + struct.pack(">H", len(bye)) + bye)


def main():
    p = argparse.ArgumentParser(description="scripted RTSP test server")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--log")
    p.add_argument("--max-seconds", type=float, default=30.0)
    p.add_argument("--packets", type=int, default=50)
    p.add_argument("--drop", type=int, action="append", default=[])
    p.add_argument("--bye", action="store_true")
    p.add_argument("--script")
    args = p.parse_args()
    server = Server(args)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(8)
    server.port = listener.getsockname()[1]
    print("PORT %d" % server.port, flush=True)
    deadline = time.time() + args.max_seconds
    listener.settimeout(0.2)
    while time.time() < deadline:
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            continue
        server.connections += 1
        threading.Thread(target=server.serve, args=(conn, server.connections), daemon=True).start()
    sys.exit(0)


if __name__ == "__main__":
    main()
