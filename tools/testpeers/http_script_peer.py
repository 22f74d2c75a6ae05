#!/usr/bin/env python3
"""A small HTTP/1.1 server with odd replies, for the HTTP client and seekable source
tests. Listens on two ephemeral ports of 127.0.0.1 (the second one is "another origin")
and prints "PORT OTHERPORT" on one line. It serves until it is terminated; every
socket wait is bounded.

  http_script_peer.py [--bind ADDR] [--media DIR] [--tls-cert CERT --tls-key KEY [--tls-only-1.0]]

--bind listens on another loopback address. --media serves the files of DIR (their
names only, no subfolders) under /media/NAME. With --tls-cert and --tls-key both ports
speak https (TLS 1.2 or newer; with --tls-only-1.0 TLS 1.0 and nothing else).

Connections are kept alive: requests are read one after another. Each request is
answered by the path (the query string gives parameters):

  /echo                 200, the raw request (head and body) as the body
  /conn                 200, "<connection number> <request number on it>"
  /stats                200, "<connections accepted>"
  /requests             200, "<requests answered>" (every path but this one and /asked)
  /asked                200, a line "NAME START" for each /media request so far, in order
                        (START: the first byte of the range it asked for, 0 without one)
  /location200          200 with a Location header and the body "first"
  /redirect?code=C&to=U C with Location U (empty body); to may be relative
  /chain?n=N            302 to /chain?n=N-1 until N is 0, then 200 "end"
  /chunkext             chunked body "0123456789" sent as one chunk with the size line "a;x=1"
  /chunked?n=N&size=S   N chunks of S bytes ('a'+i), then the last chunk and a trailer field
                        (length=L: a "Content-Length: L" beside the chunked coding)
  /badchunk             a chunk-size line of 17 digits
  /closeafter           Content-Length 5, "hello", then the connection closes
  /huge                 Content-Length 4294967297, then 3 bytes
  /extra                Content-Length 3 "abc" followed at once by "XYZ"
  /stall                Content-Length 10, 3 bytes, then nothing for 30 s
  /stallhead            nothing at all for 30 s
  /cut                  Content-Length 10, 3 bytes, then the connection closes
  /contentrange?v=V     206 with "Content-Range: V" and the body "abc" (size=S: S bytes of
                        the /file pattern in its place; framing=chunked: in one chunk,
                        framing=close: without a length, then the connection closes)
  /http10               HTTP/1.0 200 with Content-Length 2 "ok" (no keep-alive)
  /toclose              200 without length, "until close", then close
  /gzipbad              Content-Encoding gzip with bytes that do not inflate
  /setcookie?v=V        200 with "Set-Cookie: sid=V; Path=/; HttpOnly" (name=N: N in place
                        of sid; secure=1: "; Secure" added)
  /status?code=C        C with a body "status C"
  /file?size=S          S bytes of a fixed pseudo-random pattern; honours "Range: bytes=a-b"
                        (206 with Content-Range, 416 past the end); with ranges=0 no
                        Accept-Ranges and ranges are ignored; ranges=ignore announces
                        them but answers 200 with everything; with chunked=1 chunked
                        (chunks of 1000 bytes); short=N: a 206 covers at most N bytes of
                        the range asked; cut=F (0..1): an answer whose range holds the
                        byte at F sends the bytes before it and closes the connection
                        (chunked: within the chunk that holds it, or with between=1 after
                        the last whole chunk before it; cuts=K: only the first K answers
                        with the same id=X are cut); slow=F&gap=MS: the bytes from F on go
                        one every MS milliseconds; refuse=F: a range that starts before
                        the share F (0..1) of the file is refused with refusal=C (503 by
                        default, or 404, ...) or, with refusal=close, by closing the
                        connection without an answer, or with refusal=reset by resetting it
                        (a request without a range is served); refusefrom=F: the same for a
                        range that starts at or past the share F; answers=K: only the first K
                        requests with the same id=X are served, every later one is refused
                        as by refuse (refusal=close or reset as well)
  /slowfile?size=S&rate=R  like /file at about R bytes a second
  /media/NAME?stall=F   the file NAME of the --media folder, with ranges, chunked, cut, slow
                        and refuse as /file; with stall=F (0..1) an answer whose range
                        holds the byte at F of the file sends the bytes before it and then
                        nothing, the connection kept open until the client closes it (at
                        most hold=S seconds, 300 by default; stalls=K: only the first K
                        answers with the same id=X stall, the later ones go on as without
                        stall); with rate=R every answer's body goes at about R bytes a
                        second
  /dropsend             reads the request and closes without a reply (wait=MS: after MS
                        milliseconds of silence; reset=1: resets the connection; with
                        early=1 as well right after the request line, the rest of the
                        request unread, so that a client still sending it meets the reset)
  /slowhead             "ok" after a head sent in 3-byte pieces with bare line feeds
  /upload?status=C      keeps the raw request (head and body) and answers C (200 unless given)
  /uploads              "<count>" of kept uploads, then a blank line and the last one
"""
import argparse
import os
import select
import socket
import ssl
import struct
import threading
import warnings
import time
import urllib.parse
import zlib

TIMEOUT = 30
TLS_CONTEXT = None
MEDIA_DIR = None
lock = threading.Lock()
connections = 0
uploads = []
asked = []
cut_counts = {}
stall_counts = {}
answer_counts = {}
requests = 0


def pattern(size):
    out = bytearray()
    x = 12345
    while len(out) < size:
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out += x.to_bytes(4, "little")
    return bytes(out[:size])


PATTERN_CACHE = {}


def file_bytes(size):
    b = PATTERN_CACHE.get(size)
    if b is None:
        b = pattern(size)
        PATTERN_CACHE[size] = b
    return b


def read_request(f):
    line = f.readline(65537)
    if not line:
        return None
    parts = line.decode("latin-1").split(" ")
    if len(parts) == 3 and parts[1].startswith("/dropsend?") and "early=1" in parts[1]:
        return parts[0], parts[1], None, line  # the rest of the request is left unread
    head = [line]
    while True:
        h = f.readline(65537)
        if not h:
            return None
        head.append(h)
        if h in (b"\r\n", b"\n"):
            break
    fields = {}
    for h in head[1:-1]:
        if b":" in h:
            k, v = h.split(b":", 1)
            fields[k.strip().lower().decode()] = v.strip().decode("latin-1")
    body = b""
    n = int(fields.get("content-length", "0") or "0")
    if n:
        body = f.read(n)
    method, target, _ = line.decode("latin-1").split(" ", 2)
    return method, target, fields, b"".join(head) + body


def send(c, status, body=b"", headers=(), length=True, version="HTTP/1.1"):
    out = [f"{version} {status}\r\n".encode()]
    for h in headers:
        out.append(h.encode() + b"\r\n")
    if length:
        out.append(f"Content-Length: {len(body)}\r\n".encode())
    out.append(b"\r\n")
    c.sendall(b"".join(out) + body)


def hold_open(c, seconds):
    """Sends nothing, until the client closes the connection or the time is up."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        ready, _, _ = select.select([c], [], [], min(1.0, max(0.0, end - time.monotonic())))
        if ready and not c.recv(4096):
            return


def reset(c):
    """Makes the close that follows a reset (RST) in place of an orderly end."""
    c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))


def refuse(c, refusal):
    """Refuses a request by a status, or by a close (refusal=close) or a reset
    (refusal=reset) with no answer."""
    if refusal in ("close", "reset"):
        if refusal == "reset":
            reset(c)
        raise OSError("refused")
    send(c, f"{refusal} Refused", f"status {refusal}".encode())


def counted(counts, q, limit_name):
    """Whether this answer is among the first K (q[limit_name], all without it) of its id."""
    key, limit = q.get("id", [""])[0], int(q.get(limit_name, ["-1"])[0])
    with lock:
        done = counts.get(key, 0)
        if 0 <= limit <= done:
            return False
        counts[key] = done + 1
        return True


def serve_file(c, q, fields, size, rate=0, content=None):
    data = file_bytes(size) if content is None else content
    ranges = q.get("ranges", ["1"])[0] != "0"
    ignore = q.get("ranges", ["1"])[0] == "ignore"
    chunked = q.get("chunked", ["0"])[0] == "1"
    status, headers = "200 OK", []
    if ranges:
        headers.append("Accept-Ranges: bytes")
    rng = fields.get("range", "")
    refused = "answers" in q and not counted(answer_counts, q, "answers")
    start = int(rng[6:].partition("-")[0] or "0") if rng.startswith("bytes=") else None
    if start is not None and (("refuse" in q and start < float(q["refuse"][0]) * size) or
                              ("refusefrom" in q and start >= float(q["refusefrom"][0]) * size)):
        refused = True  # a later request for a place before the share (or from refusefrom on)
    if refused:
        refuse(c, q.get("refusal", ["503"])[0])
        return
    if ranges and not ignore and rng.startswith("bytes="):
        a, _, b = rng[6:].partition("-")
        first = int(a)
        last = int(b) if b else size - 1
        if first >= size:
            send(c, "416 Range Not Satisfiable", b"", [f"Content-Range: bytes */{size}"])
            return
        last = min(last, size - 1)
        if "short" in q:
            last = min(last, first + int(q["short"][0]) - 1)
        data = data[first:last + 1]
        status = "206 Partial Content"
        headers.append(f"Content-Range: bytes {first}-{last}/{size}")
    else:
        first = 0
    if "stall" in q:
        # The byte at the stall point is never sent: what lies before it goes, then nothing.
        at = int(float(q["stall"][0]) * size)
        if first <= at < first + len(data) and counted(stall_counts, q, "stalls"):
            c.sendall(f"HTTP/1.1 {status}\r\nContent-Length: {len(data)}\r\n".encode() +
                      "".join(h + "\r\n" for h in headers).encode() + b"\r\n" + data[:at - first])
            hold_open(c, float(q.get("hold", ["300"])[0]))
            raise OSError("held")
    cut = None
    if "cut" in q:
        at = int(float(q["cut"][0]) * size)
        if first <= at < first + len(data) and counted(cut_counts, q, "cuts"):
            cut = at - first
    if chunked:
        c.sendall(f"HTTP/1.1 {status}\r\nTransfer-Encoding: chunked\r\n".encode() +
                  "".join(h + "\r\n" for h in headers).encode() + b"\r\n")
        step = 1000
        for i in range(0, len(data), step):
            part = data[i:i + step]
            if cut is not None and i + len(part) > cut:
                # The connection ends inside this chunk, or before it: no last chunk.
                if q.get("between", ["0"])[0] != "1":
                    c.sendall(b"%x\r\n" % len(part) + part[:cut - i])
                raise OSError("cut")
            c.sendall(b"%x\r\n" % len(part) + part + b"\r\n")
        c.sendall(b"0\r\n\r\n")
        return
    if cut is not None:
        c.sendall(f"HTTP/1.1 {status}\r\nContent-Length: {len(data)}\r\n".encode() +
                  "".join(h + "\r\n" for h in headers).encode() + b"\r\n" + data[:cut])
        raise OSError("cut")
    if "slow" in q:
        # What lies before the slow point goes at once, then a byte every gap.
        at = max(int(float(q["slow"][0]) * size) - first, 0)
        gap = float(q.get("gap", ["2000"])[0]) / 1000
        c.sendall(f"HTTP/1.1 {status}\r\nContent-Length: {len(data)}\r\n".encode() +
                  "".join(h + "\r\n" for h in headers).encode() + b"\r\n" + data[:at])
        for i in range(at, len(data)):
            time.sleep(gap)
            c.sendall(data[i:i + 1])
        return
    if not rate:
        send(c, status, data, headers)
        return
    c.sendall(f"HTTP/1.1 {status}\r\nContent-Length: {len(data)}\r\n".encode() +
              "".join(h + "\r\n" for h in headers).encode() + b"\r\n")
    step = max(1, rate // 50)
    for i in range(0, len(data), step):
        c.sendall(data[i:i + step])
        time.sleep(step / rate)


def handle(c, number, port, other):
    global connections
    c.settimeout(TIMEOUT)
    if TLS_CONTEXT is not None:
        try:
            c = TLS_CONTEXT.wrap_socket(c, server_side=True)
        except (OSError, ssl.SSLError):
            c.close()
            return  # a client that refused the handshake
    f = c.makefile("rb")
    count = 0
    try:
        while True:
            req = read_request(f)
            if req is None:
                return
            count += 1
            method, target, fields, raw = req
            url = urllib.parse.urlsplit(target)
            q = urllib.parse.parse_qs(url.query)
            path = url.path
            global requests
            with lock:
                if path not in ("/requests", "/asked"):
                    requests += 1
                answered = requests
            if path == "/echo":
                send(c, "200 OK", raw)
            elif path == "/conn":
                send(c, "200 OK", f"{number} {count}".encode())
            elif path == "/requests":
                send(c, "200 OK", str(answered).encode())
            elif path == "/asked":
                with lock:
                    out = "".join(line + "\n" for line in asked)
                send(c, "200 OK", out.encode())
            elif path == "/stats":
                with lock:
                    n = connections
                send(c, "200 OK", str(n).encode())
            elif path == "/location200":
                send(c, "200 OK", b"first", ["Location: /echo"])
            elif path == "/redirect":
                to = q.get("to", ["/echo"])[0].replace("OTHER", str(other)).replace("PORT", str(port))
                send(c, f"{q['code'][0]} Moved", b"", [f"Location: {to}"])
            elif path == "/chain":
                n = int(q["n"][0])
                if n > 0:
                    send(c, "302 Found", b"", [f"Location: /chain?n={n - 1}"])
                else:
                    send(c, "200 OK", b"end")
            elif path == "/chunkext":
                c.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                          b"a;x=1\r\n0123456789\r\n0\r\n\r\n")
            elif path == "/chunked":
                n, size = int(q["n"][0]), int(q["size"][0])
                length = "".join(f"Content-Length: {v}\r\n" for v in q.get("length", []))
                out = b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n" + length.encode() + b"\r\n"
                for i in range(n):
                    out += b"%X\r\n" % size + bytes([97 + i % 26]) * size + b"\r\n"
                out += b"0\r\nX-Trailer: 1\r\n\r\n"
                c.sendall(out)
            elif path == "/badchunk":
                c.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                          b"10000000000000001\r\nxx\r\n0\r\n\r\n")
                return
            elif path == "/closeafter":
                send(c, "200 OK", b"hello")
                return
            elif path == "/huge":
                c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 4294967297\r\n\r\nabc")
            elif path == "/extra":
                c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcXYZ")
            elif path == "/stall":
                c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc")
                time.sleep(TIMEOUT)
                return
            elif path == "/cut":
                c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc")
                return
            elif path == "/contentrange":
                body = file_bytes(int(q["size"][0])) if "size" in q else b"abc"
                framing = q.get("framing", ["length"])[0]
                head = f"HTTP/1.1 206 Partial Content\r\nContent-Range: {q['v'][0]}\r\n".encode()
                if framing == "chunked":
                    c.sendall(head + b"Transfer-Encoding: chunked\r\n\r\n%x\r\n" % len(body) + body +
                              b"\r\n0\r\n\r\n")
                elif framing == "close":
                    c.sendall(head + b"\r\n" + body)
                    return
                else:
                    send(c, "206 Partial Content", body, [f"Content-Range: {q['v'][0]}"])
            elif path == "/stallhead":
                time.sleep(TIMEOUT)
                return
            elif path == "/http10":
                send(c, "200 OK", b"ok", version="HTTP/1.0")
            elif path == "/toclose":
                c.sendall(b"HTTP/1.1 200 OK\r\n\r\nuntil close")
                return
            elif path == "/gzipbad":
                good = zlib.compress(b"x" * 1000)
                send(c, "200 OK", b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03" + good[2:40],
                     ["Content-Encoding: gzip"])
            elif path == "/setcookie":
                secure = "; Secure" if q.get("secure", ["0"])[0] == "1" else ""
                name = q.get("name", ["sid"])[0]
                send(c, "200 OK", b"set", [f"Set-Cookie: {name}={q['v'][0]}; Path=/; HttpOnly{secure}"])
            elif path == "/status":
                code = q["code"][0]
                send(c, f"{code} Status", f"status {code}".encode())
            elif path == "/file":
                serve_file(c, q, fields, int(q["size"][0]))
            elif path == "/slowfile":
                serve_file(c, q, fields, int(q["size"][0]), int(q["rate"][0]))
            elif path.startswith("/media/") and MEDIA_DIR:
                name = os.path.basename(urllib.parse.unquote(path[len("/media/"):]))
                rng = fields.get("range", "")
                with lock:
                    asked.append(f"{name} {int(rng[6:].partition('-')[0] or '0') if rng.startswith('bytes=') else 0}")
                try:
                    with open(os.path.join(MEDIA_DIR, name), "rb") as media:
                        content = media.read()
                except OSError:
                    send(c, "404 Not Found", b"no such file")
                    continue
                serve_file(c, q, fields, len(content), int(q.get("rate", ["0"])[0]), content=content)
            elif path == "/dropsend":
                time.sleep(float(q.get("wait", ["0"])[0]) / 1000)
                if q.get("reset", ["0"])[0] == "1":
                    reset(c)
                return
            elif path == "/slowhead":
                out = b"HTTP/1.1 200 OK\nContent-Length: 2\nX-Slow: yes\n\nok"
                for i in range(0, len(out), 3):
                    c.sendall(out[i:i + 3])
                    time.sleep(0.01)
            elif path == "/upload":
                with lock:
                    uploads.append(raw)
                code = q.get("status", ["200"])[0]
                send(c, f"{code} Upload", b"kept")
            elif path == "/uploads":
                with lock:
                    out = str(len(uploads)).encode() + b"\n\n" + (uploads[-1] if uploads else b"")
                send(c, "200 OK", out)
            else:
                send(c, "404 Not Found", b"no such script")
    except (OSError, ValueError, KeyError):
        pass
    finally:
        try:
            c.close()
        except OSError:
            pass


def accept_loop(s, port, other):
    global connections
    while True:
        c, _ = s.accept()
        with lock:
            connections += 1
            number = connections
        threading.Thread(target=handle, args=(c, number, port, other), daemon=True).start()


def watch_parent():
    parent = os.getppid()
    while True:
        time.sleep(1)
        if os.getppid() != parent:
            os._exit(0)


def tls_context(args):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    if args.tls_only_10:
        # An old server: TLS 1.0 alone, with the ciphers it had.
        warnings.simplefilter("ignore", DeprecationWarning)
        context.set_ciphers("DEFAULT:@SECLEVEL=0")
        context.minimum_version = ssl.TLSVersion.TLSv1
        context.maximum_version = ssl.TLSVersion.TLSv1
    else:
        context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(args.tls_cert, args.tls_key)
    return context


def main():
    global TLS_CONTEXT, MEDIA_DIR
    p = argparse.ArgumentParser(description="scripted HTTP peer")
    p.add_argument("--bind", default="127.0.0.1")
    p.add_argument("--media")
    p.add_argument("--tls-cert")
    p.add_argument("--tls-key")
    p.add_argument("--tls-only-1.0", dest="tls_only_10", action="store_true")
    args = p.parse_args()
    if bool(args.tls_cert) != bool(args.tls_key):
        p.error("--tls-cert and --tls-key go together")
    if args.tls_cert:
        TLS_CONTEXT = tls_context(args)
    MEDIA_DIR = args.media
    threading.Thread(target=watch_parent, daemon=True).start()
    socks = []
    for _ in range(2):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((args.bind, 0))
        s.listen(64)
        socks.append(s)
    ports = [s.getsockname()[1] for s in socks]
    print(f"{ports[0]} {ports[1]}", flush=True)
    threading.Thread(target=accept_loop, args=(socks[1], ports[1], ports[0]), daemon=True).start()
    accept_loop(socks[0], ports[0], ports[1])


if __name__ == "__main__":
    main()
