#!/usr/bin/env python3
"""The local test TV service: the channel playlist, video-on-demand catalogs, programme
guides, logos and thumbnails, the login and the live channels the TV application reads,
on 127.0.0.1 only (python3 standard library; Pillow and ffmpeg through tv_media.py).

  python3 tools/testpeers/tv_service.py --port 0 [--tls-cert CERT --tls-key KEY]
      [--fixtures DIR] [--account USER --password-file FILE [--sessions-file FILE]] [--log FILE]
      [--max-seconds N] [--now MS] [--no-live] [--live-seconds N] [--live-pace F [--live-burst S]]
      [--plain-too]

Before it listens it makes its media (or takes it from the shared fixture cache, waiting
for what another service is making) and says so in lines "progress: <what>" on stdout;
then it prints one line "PORT <n>" (flushed) once it listens, and serves until
--max-seconds have passed (600 by default) or SIGTERM; either way it stops the xttp
servers of its live channels and removes its working folder. With --tls-cert and
--tls-key it speaks https (make_test_ca.sh makes a certificate for 127.0.0.1 and
localhost), otherwise http; with --plain-too as well a connection whose first byte opens
no TLS handshake is served as plain http on the same port (so that what a client sends
over plain http to the service's host and port can be seen).
--port N fails (status 3, "tv_service: port N is taken") when N cannot be bound.

Live channels (1 to 5 of 320 x 240 pixels, 9 of 640 x 360, 10 of 480 x 360 pixels of
4:3 that show 16:9; tv_media.py makes them) are --live-seconds long (12 by default) and
end with their last byte; with --live-pace F they are sent at F times their own rate
after a start-up burst of three seconds' worth (--live-burst S: S seconds' worth;
unpaced by default), so that a stopped service is noticed while playing.

The account: --account names the only user; its password is read from --password-file,
a file of the caller's (not readable by group or others; one line). There is no default
password. With an account, the playlist needs a login until a session cookie is shown.
Sessions live in memory; with --sessions-file they are kept in that file as well (one
a line, mode 0600, written anew at each login and read at start), so that a service
started again takes the sessions of the one before, as a real service does.

Paths (documents follow the fixtures under tools/testpeers/tv_fixtures):
  /tv/playlist.xml           the channel playlist (GET, or POST with a body that is read
                             and dropped). Its live channels carry the programme items
                             that overlap the window tvprogramTime1..tvprogramTime2 (ms
                             since 1970; default: now -/+ 30 minutes). With login needed
                             and no valid "sessionid" cookie: <channels code="406"
                             path="login?return=playlist.xml"/>.
  /catalog/index?id=ID       the video-on-demand catalog ID ("vod" and its four folders;
                             "hostile", views that reach for files, see hostile.xml); GET,
                             or POST with the parameters as a form body
  /tv/guide.xml?ch=N         channel N's programme guide: three TV days (05:00 local time
                             to 05:00) from the day before the one holding now, or the
                             items overlapping tvprogramTime1..2 when given
  /logos/ID.png, /thumbs/ID.png, /pictures/NAME.png   pictures (made at start;
                             /pictures/huge.png declares 16384 x 16384 pixels in a few bytes)
  /media/clip.mp4            the progressive clip (byte ranges answered)
  /login                     the login (GET with the parameters in the query, or POST
                             with them as a form body): "user", "pswd", "deviceuid",
                             "deviceinfo", "brand", "reg". Only over https: a login over
                             plain http is answered 400 and counted ("login_plain").
                             Reply <r code="N"/>: 0 success (Set-Cookie "sessionid",
                             Secure, HttpOnly), -1 user or password missing, -3 a user
                             without "@", -6 an unknown user, -7 a wrong password; with
                             reg=true a new user with an "@" is accepted.
  /_to_plain?path=P          302 to P on this service over plain http (same host and port)
  /_stats                    JSON: requests per path, and the counters "login_plain",
                             "login_ok", "login_failed", "plain_cookie" (plain http
                             requests that carried a Cookie), "plain_session" (... one
                             with "sessionid"), "logo_client_gone", "connections" (every
                             connection accepted) and "handshakes_refused" (TLS
                             handshakes that failed, a client that refused the
                             certificate among them) ("paths"); the stalled logos' hold
                             times in ms ("logo_held_ms"), the bytes of the huge
                             playlists sent ("playlist_bytes": one number each); per live channel N
                             ("live" → "N") its xttp server's connections so far, open
                             now and most open at once ("connections", "open", "peak"),
                             and each connection's request path and query as
                             urllib.parse.parse_qs reads it ("requests": [{"path",
                             "query"}]). reset=1 leaves the live counters alone.
  /_control?KEY=VALUE...     sets switches (below) for the requests that follow; answers
                             them as JSON; reset=1 puts switches and counters back;
                             forget_sessions=1 drops every session (and the kept file's),
                             as a service that ended them

Switches (as /_control parameters, or for one request as query parameters "x-KEY" of the
playlist or login request):
  login=required|off         the playlist's login demand (default: required with an
                             account, off without)
  login_path=default|foreign|plain|TEXT   the 406 answer's path: the Part's relative
                             path, a foreign host's https address, a plain-http address
                             of this service, or TEXT as it is
  version=none|required|newer|manual   a version element the program must honour:
                             required (a version above every build), newer (a player of
                             a newer version), manual (required, to be installed by hand)
  rm1=0|1                    an rm1 element in the playlist
  logo=normal|stalled        stalled: every logo answers 200 with Content-Length 5000,
                             sends 20 bytes and holds the connection until the client
                             goes (at most 60 s)
  playlist=normal|huge|huge_chunked|redirect_plain   huge: a playlist of 215 MiB
                             (Content-Length announced), made while it is sent;
                             huge_chunked: the same sent chunked; redirect_plain: a 302
                             to the same playlist over plain http
  login_reply=normal|slow|stalled|nonxml|nocode|code:N|redirect_plain|redirect:URL   how the login
                             answers: after slow_ms (default 3000), a head without the body
                             it announces (held until the client goes, at most 30 s; counted
                             as "login_client_gone" when it goes), a text that is not XML, a
                             root without "code", code N whatever was sent, a 302 to the
                             same login over plain http, or a 302 to URL
  login_cookie=ok|always     when the login sets its session cookie: on success only, or
                             with any code
  slow_ms=N
  preview=live|file|tag:TEXT the channels' preview addresses: their live channels'
                             (default); "file://" and the path of the channel's X file in
                             the service's working folder (a local file a player could
                             play); or the live ones with the query "tag=TEXT" (a list
                             whose preview addresses changed)
  stream_token=TEXT          the channels' stream addresses carry the query "token=TEXT"
                             (a service that signs its streams; default none)
  more_channels=N            N more channels after the live ones, "More 1" ... "More N"
                             (ids "more1" ...): copies of the live channels in turn, with
                             their streams, previews, guides, logos and thumbnails (a list
                             longer than a page of the program's grid; default 0)
  clip=URL                   the "Clip" entry plays URL in place of this service's
                             /media/clip.mp4 (a peer whose server fails; default: empty,
                             the service's own clip)

The log (--log FILE): one line per request, "<ms> <scheme> <method> <target> <status>",
the values of "pswd", "password" and "sessionid" in the target replaced by "***", and
" cookie=***" when a Cookie header came; no body and no password ever reaches it.
"""

import argparse
import copy
import ctypes
import http.server
import json
import os
import secrets
import shutil
import signal
import socket
import socketserver
import ssl
import stat
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import tv_media  # noqa: E402

# The live channels by number (the playlist's channel id and "@live:N@"), with their
# pictures' coded size and pixel aspect: five of 4:3, one of 16:9 and one of 16:9 carried
# in 480 x 360 pixels of 4:3, as broadcasters send wide pictures in a 4:3 raster.
LIVE_CHANNELS = {n: tv_media.DEFAULT_SHAPE for n in range(1, 6)}
LIVE_CHANNELS.update({9: (640, 360, tv_media.SQUARE), 10: (480, 360, (4, 3))})
REDACTED = ("pswd", "password", "sessionid")
MAX_BODY = 1 << 20
SOCKET_TIMEOUT = 10
LOGIN_PATH = "login?return=playlist.xml"
DAY_MS = 86400000


def parse_args(argv=None):
    p = argparse.ArgumentParser(description="local test TV service")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--tls-cert")
    p.add_argument("--tls-key")
    p.add_argument("--fixtures", default=os.path.join(HERE, "tv_fixtures"))
    p.add_argument("--account")
    p.add_argument("--password-file")
    p.add_argument("--sessions-file", help="keeps the sessions in this file (0600) across starts")
    p.add_argument("--log")
    p.add_argument("--max-seconds", type=float, default=600.0)
    p.add_argument("--now", type=int, help="pins the service's clock (ms since 1970)")
    p.add_argument("--no-live", action="store_true", help="no xttp servers (channel ports read 0)")
    p.add_argument("--live-seconds", type=int, default=12, help="length of each live channel")
    p.add_argument("--live-pace", type=float, default=0.0, help="live channels at this many times their rate")
    p.add_argument("--live-burst", type=float, default=3.0, help="seconds of a paced channel sent at once")
    p.add_argument("--plain-too", action="store_true", help="plain http on the https port as well")
    a = p.parse_args(argv)
    if bool(a.tls_cert) != bool(a.tls_key):
        p.error("--tls-cert and --tls-key go together")
    if bool(a.account) != bool(a.password_file):
        p.error("--account and --password-file go together")
    if a.sessions_file and not a.account:
        p.error("--sessions-file needs --account")
    return a


def read_password(path):
    st = os.stat(path)
    if st.st_mode & (stat.S_IRWXG | stat.S_IRWXO):
        raise SystemExit("tv_service: the password file must be readable by its owner only (chmod 600)")
    with open(path, encoding="utf-8") as f:
        password = f.readline().rstrip("\r\n")
    if not password:
        raise SystemExit("tv_service: the password file is empty")
    return password


def read_sessions(path):
    """The sessions a file keeps (none when there is no file yet)."""
    try:
        st = os.stat(path)
    except FileNotFoundError:
        return set()
    if st.st_mode & (stat.S_IRWXG | stat.S_IRWXO):
        raise SystemExit("tv_service: the sessions file must be readable by its owner only (chmod 600)")
    with open(path, encoding="ascii", errors="replace") as f:
        return {line.strip() for line in f if line.strip()}


def write_sessions(path, sessions):
    """Writes the sessions to a new file (0600) that then replaces the old one."""
    temp = path + ".tmp"
    fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w", encoding="ascii") as f:
        f.writelines(token + "\n" for token in sorted(sessions))
    os.chmod(temp, 0o600)
    os.replace(temp, path)


# ---- programme guide ----

def load_guide_table(fixtures):
    root = ET.parse(os.path.join(fixtures, "guide.xml")).getroot()
    table = {}
    for ch in root.findall("channel"):
        table[ch.get("id")] = [(int(p.get("minutes")), p.get("title")) for p in ch.findall("programme")]
    return table


def tv_day_start(now_ms):
    """05:00 local time of the TV day that holds now (ms)."""
    t = time.localtime(now_ms // 1000)
    start = int(time.mktime((t.tm_year, t.tm_mon, t.tm_mday, 5, 0, 0, 0, 0, -1))) * 1000
    if start > now_ms:
        t = time.localtime((now_ms - DAY_MS) // 1000)
        start = int(time.mktime((t.tm_year, t.tm_mon, t.tm_mday, 5, 0, 0, 0, 0, -1))) * 1000
    return start


def schedule(programmes, now_ms):
    """(start, end, title) of three TV days from the day before the one holding now."""
    if not programmes:
        return []
    begin = tv_day_start(tv_day_start(now_ms) - 1)
    t = time.localtime(begin // 1000)
    end = int(time.mktime((t.tm_year, t.tm_mon, t.tm_mday + 3, 5, 0, 0, 0, 0, -1))) * 1000
    items = []
    at = begin
    k = 0
    while at < end:
        minutes, title = programmes[k % len(programmes)]
        items.append((at, at + minutes * 60000, title))
        at += minutes * 60000
        k += 1
    return items


# ---- the service ----

class Service:
    def __init__(self, args):
        self.args = args
        self.fixtures = args.fixtures
        self.tls = bool(args.tls_cert)
        self.account = args.account
        self.password = read_password(args.password_file) if args.password_file else None
        self.guide = load_guide_table(self.fixtures)
        self.lock = threading.Lock()
        self.stop = threading.Event()
        self.sessions = read_sessions(args.sessions_file) if args.sessions_file else set()
        self.counts = {}
        self.switches = self.default_switches()
        self.log = open(args.log, "a", encoding="utf-8") if args.log else None
        self.work = tempfile.mkdtemp(prefix="velmora-tv-")
        self.children = []
        self.live_ports = {}
        self.port = 0
        self.logo_held = []
        self.playlist_bytes = []

    def default_switches(self):
        return {"login": "required" if self.account else "off", "login_path": "default", "version": "none",
                "rm1": "0", "login_reply": "normal", "slow_ms": "3000", "login_cookie": "ok", "preview": "live",
                "logo": "normal", "playlist": "normal", "stream_token": "", "more_channels": "0",
                "clip": ""}

    def now_ms(self):
        return self.args.now if self.args.now is not None else int(time.time() * 1000)

    # -- start and stop --

    def prepare_media(self, progress=tv_media.quiet):
        """Makes (or takes from the shared cache) the clip, the pictures and the live
        channels, and starts the channels' servers; progress(text) hears what it makes and
        what it waits for."""
        files = [tv_media.Cached("clip", [6], os.path.join(self.work, "clip.mp4"), lambda p: tv_media.make_clip(p, 6))]
        ids, posters = [], []
        for name in ("playlist.xml", "catalogs.xml"):
            for el in ET.parse(os.path.join(self.fixtures, name)).getroot().iter():
                if el.tag in ("channel", "folder", "podcast") and el.get("id"):
                    ids.append((el.get("id"), el.findtext("name") or el.get("id")))
                    if name == "catalogs.xml":
                        posters.append(el.get("id"))
        tv_media.make_pictures(self.work, ids, posters)
        live = {}
        if not self.args.no_live:
            names = {}
            for el in ET.parse(os.path.join(self.fixtures, "playlist.xml")).getroot().findall("channel"):
                names[el.get("id")] = el.findtext("name")
            seconds = self.args.live_seconds
            for n, shape in LIVE_CHANNELS.items():
                name = names.get(str(n), "Channel %d" % n)
                live[n] = os.path.join(self.work, "live%d.x" % n)
                files.append(tv_media.Cached("channel", [name, n, seconds] + tv_media.shape_key(shape), live[n],
                                             lambda p, name=name, n=n, shape=shape:
                                             tv_media.make_channel(name, n, p, seconds=seconds, shape=shape)))
        tv_media.make_all_cached(files, progress)
        for n, x in live.items():
            self.live_ports[n] = self.start_live(x, self.live_stats_path(n))

    def live_stats_path(self, n):
        return os.path.join(self.work, "live%d.json" % n)

    def live_stats(self):
        """The live channels' connection counters, their queries read by parse_qs."""
        out = {}
        for n in sorted(self.live_ports):
            try:
                with open(self.live_stats_path(n), encoding="utf-8") as f:
                    data = json.load(f)
            except (OSError, ValueError):
                continue
            requests = []
            for target in data.get("targets", []):
                if target is None:
                    continue
                parts = urllib.parse.urlsplit(target)
                requests.append({"path": parts.path, "query": urllib.parse.parse_qs(parts.query)})
            out[str(n)] = {"connections": data.get("connections", 0), "open": data.get("open", 0),
                           "peak": data.get("peak", 0), "requests": requests}
        return out

    def start_live(self, path, stats):
        libc = ctypes.CDLL(None, use_errno=True)

        def die_with_parent():
            libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG

        cmd = [sys.executable, os.path.join(HERE, "xttp_server.py"), "--file", path, "--port", "0", "--live",
               "--max-seconds", str(int(self.args.max_seconds) + 5), "--stats", stats]
        if self.args.live_pace > 0:
            per_second = os.path.getsize(path) / max(1, self.args.live_seconds)
            cmd += ["--rate", str(int(per_second * self.args.live_pace)), "--burst", str(int(per_second * self.args.live_burst))]
        child = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                 preexec_fn=die_with_parent)
        self.children.append(child)
        line = child.stdout.readline()
        if not line.startswith("PORT "):
            raise SystemExit("tv_service: a live channel did not start")
        return int(line.split()[1])

    def shutdown(self):
        self.stop.set()
        for child in self.children:
            if child.poll() is None:
                child.terminate()
        for child in self.children:
            try:
                child.wait(timeout=5)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()
        self.children = []
        shutil.rmtree(self.work, ignore_errors=True)
        if self.log:
            self.log.close()
            self.log = None

    # -- bookkeeping --

    def count(self, key):
        with self.lock:
            self.counts[key] = self.counts.get(key, 0) + 1

    def note(self, scheme, method, target, status, cookie):
        if not self.log:
            return
        line = "%d %s %s %s %d%s\n" % (int(time.time() * 1000), scheme, method, redact(target), status,
                                       " cookie=***" if cookie else "")
        with self.lock:
            self.log.write(line)
            self.log.flush()

    def switch(self, name, query):
        over = query.get("x-" + name)
        if over:
            return over[0]
        with self.lock:
            return self.switches[name]

    def add_session(self, session):
        with self.lock:
            self.sessions.add(session)
            if self.args.sessions_file:
                write_sessions(self.args.sessions_file, self.sessions)

    def control(self, query):
        with self.lock:
            if query.get("forget_sessions", ["0"])[0] == "1":
                self.sessions = set()
                if self.args.sessions_file:
                    write_sessions(self.args.sessions_file, self.sessions)
            if query.get("reset", ["0"])[0] == "1":
                self.switches = self.default_switches()
                self.counts = {}
                self.logo_held = []
                self.playlist_bytes = []
            for k, v in query.items():
                if k in self.switches:
                    self.switches[k] = v[0]
            return dict(self.switches)

    # -- documents --

    def base(self):
        return "%s://127.0.0.1:%d" % ("https" if self.tls else "http", self.port)

    def fill(self, root):
        """Replaces the placeholders in every attribute and text."""
        def sub(text):
            if not text or "@" not in text:
                return text
            text = text.replace("@service@", self.base())
            for n in LIVE_CHANNELS:
                text = text.replace("@live:%d@" % n, "127.0.0.1:%d" % self.live_ports.get(n, 0))
            return text
        for el in root.iter():
            el.text = sub(el.text)
            for k, v in el.attrib.items():
                el.attrib[k] = sub(v)
        return root

    def window(self, query):
        now = self.now_ms()
        try:
            t1 = int(query.get("tvprogramTime1", [now - 1800000])[0])
            t2 = int(query.get("tvprogramTime2", [now + 1800000])[0])
        except ValueError:
            t1, t2 = now - 1800000, now + 1800000
        return t1, t2

    def playlist(self, query, cookie_session):
        if self.switch("login", query) == "required" and cookie_session not in self.sessions:
            path = self.switch("login_path", query)
            path = {"default": LOGIN_PATH, "foreign": "https://login.invalid/" + LOGIN_PATH,
                    "plain": "http://127.0.0.1:%d/%s" % (self.port, LOGIN_PATH)}.get(path, path)
            return document(ET.Element("channels", {"code": "406", "path": path}))
        root = self.fill(ET.parse(os.path.join(self.fixtures, "playlist.xml")).getroot())
        self.add_copies(root, self.switch("more_channels", query))
        clip = self.switch("clip", query)
        if clip:
            for cast in root.iterfind("channel[name='Clip']/cast"):
                cast.text = cast.text.replace(self.base() + "/media/clip.mp4", clip)
        preview = self.switch("preview", query)
        token = self.switch("stream_token", query)
        for ch in root.findall("channel"):
            for url in ch.findall("url"):
                if url.get("comment") != "preview":
                    if token:
                        url.text += "?" + urllib.parse.urlencode({"token": token})
                    continue
                if preview == "file":
                    url.text = "file://" + os.path.join(self.work, "live%s.x" % ch.get("id"))
                elif preview.startswith("tag:"):
                    url.text += "?" + urllib.parse.urlencode({"tag": preview[4:]})
        t1, t2 = self.window(query)
        for ch in root.findall("channel"):
            table = self.guide.get(ch.get("id"))
            if table is None:
                continue
            for start, end, title in schedule(table, self.now_ms()):
                if end > t1 and start < t2:
                    ET.SubElement(ch, "tvprogram", {"start": str(start), "finish": str(end), "title": title})
        version = self.switch("version", query)
        controls = []
        if version == "newer":
            controls.append(ET.Element("player", {"version": "99999", "url": self.base() + "/player"}))
            controls.append(ET.Element("version", {"required": "0"}))
        elif version in ("required", "manual"):
            controls.append(ET.Element("player", {"version": "99999", "url": self.base() + "/player"}))
            attrs = {"required": "99999"}
            if version == "manual":
                attrs["manual"] = "true"
            controls.append(ET.Element("version", attrs))
        if self.switch("rm1", query) == "1":
            controls.append(ET.Element("rm1"))
        for k, el in enumerate(controls):
            root.insert(k, el)
        return document(root)

    @staticmethod
    def add_copies(root, count):
        """Copies of the live channels in turn after the last of them, each with its
        original's logo and thumbnail."""
        try:
            count = max(0, min(int(count), 500))
        except ValueError:
            count = 0
        live = [ch for ch in root.findall("channel")
                if any((url.text or "").startswith("xttp") for url in ch.findall("url"))]
        if not live or not count:
            return
        at = list(root).index(live[-1]) + 1
        for k in range(count):
            original = live[k % len(live)]
            ch = copy.deepcopy(original)
            ch.set("id", "more%d" % (k + 1))
            ch.find("name").text = "More %d" % (k + 1)
            ET.SubElement(ch, "logo").text = "%%service%%/logos/%s.png" % original.get("id")
            ET.SubElement(ch, "preview").text = "%%service%%/thumbs/%s.png" % original.get("id")
            root.insert(at + k, ch)

    def catalog(self, ident):
        for name in ("catalogs.xml", "hostile.xml"):
            path = os.path.join(self.fixtures, name)
            if not os.path.exists(path):
                continue
            for doc in ET.parse(path).getroot().findall("channels"):
                if doc.get("id") == ident:
                    return document(self.fill(define_chains(doc)))
        return None

    def guide_document(self, query):
        ch = query.get("ch", [""])[0]
        table = self.guide.get(ch)
        if table is None:
            return None
        root = ET.Element("tvguide", {"ch": ch})
        items = schedule(table, self.now_ms())
        if "tvprogramTime1" in query or "tvprogramTime2" in query:
            t1, t2 = self.window(query)
            items = [i for i in items if i[1] > t1 and i[0] < t2]
        for start, end, title in items:
            ET.SubElement(root, "tvprogram", {"start": str(start), "finish": str(end), "title": title})
        return document(root)

    def login_code(self, params):
        user = params.get("user", [""])[0]
        password = params.get("pswd", [None])[0]
        register = params.get("reg", [""])[0] == "true"
        if not user or password is None:
            return -1
        if "@" not in user:
            return -3
        if register and user != self.account:
            return 0
        if user != self.account:
            return -6
        if not secrets.compare_digest(password.encode(), (self.password or "").encode()):
            return -7
        return 0


def form_of(body):
    """A form body's parameters ({} for a body that is no UTF-8 form)."""
    try:
        return urllib.parse.parse_qs(body.decode("utf-8"), keep_blank_values=True) if body else {}
    except (UnicodeDecodeError, ValueError):
        return {}


def define_chains(root):
    """Writes the defines of each "define_chain" in its place: PREFIX0 = FIRST, then
    PREFIXk = %PREFIX(k-1)% up to PREFIX<depth>."""
    for k, el in enumerate(list(root)):
        if el.tag != "define_chain":
            continue
        prefix, depth = el.get("prefix", "d"), int(el.get("depth", "0"))
        chain = [ET.Element("define", {"name": prefix + "0", "value": el.get("first", "")})]
        chain += [ET.Element("define", {"name": "%s%d" % (prefix, i), "value": "%%%s%d%%" % (prefix, i - 1)})
                  for i in range(1, depth + 1)]
        root.remove(el)
        for i, d in enumerate(chain):
            root.insert(k + i, d)
    return root


def document(root):
    ET.indent(root)
    return b'<?xml version="1.0" encoding="UTF-8"?>\n' + ET.tostring(root, encoding="utf-8") + b"\n"


def redact(target):
    parts = urllib.parse.urlsplit(target)
    if not parts.query:
        return target
    pairs = urllib.parse.parse_qsl(parts.query, keep_blank_values=True)
    safe = [(k, "***" if k.lower() in REDACTED else v) for k, v in pairs]
    return urllib.parse.urlunsplit(("", "", parts.path, urllib.parse.urlencode(safe, safe="*"), ""))


def session_from(cookie_header):
    for part in (cookie_header or "").split(";"):
        name, _, value = part.strip().partition("=")
        if name == "sessionid":
            return value
    return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VelmoraTestTV/1"
    service = None  # set by main

    def setup(self):
        self.request.settimeout(SOCKET_TIMEOUT)
        context = self.server.context
        if context is not None:
            first = b"\x16"
            if self.server.plain_too:
                try:
                    first = self.request.recv(1, socket.MSG_PEEK)
                except OSError:
                    first = b""
            if first[:1] == b"\x16":  # a TLS handshake record
                # The handshake itself runs in handle(), on this connection's own thread.
                self.request = context.wrap_socket(self.request, server_side=True, do_handshake_on_connect=False)
        super().setup()

    def handle(self):
        self.service.count("connections")
        try:
            if isinstance(self.request, ssl.SSLSocket):
                try:
                    self.request.do_handshake()
                except ssl.SSLError:
                    self.service.count("handshakes_refused")
                    raise
            super().handle()
        except (OSError, ssl.SSLError):
            pass  # a client that went away or spoke no TLS

    def log_message(self, *args):
        pass  # our own log only

    def scheme(self):
        return "https" if isinstance(self.request, ssl.SSLSocket) else "http"

    def answer(self, status, body=b"", ctype="text/xml; charset=utf-8", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)
        self.done(status)

    def done(self, status):
        s = self.service
        s.note(self.scheme(), self.command, self.path, status, self.headers.get("Cookie"))

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length < 0 or length > MAX_BODY:
            raise ValueError("body too large")
        return self.rfile.read(length) if length else b""

    def do_GET(self):
        self.route(b"")

    def do_HEAD(self):
        self.route(b"")

    def do_POST(self):
        try:
            body = self.read_body()
        except ValueError:
            self.close_connection = True
            return self.answer(413, b"")
        self.route(body)

    def route(self, body):
        s = self.service
        parts = urllib.parse.urlsplit(self.path)
        path = parts.path
        query = urllib.parse.parse_qs(parts.query, keep_blank_values=True)
        s.count(path)
        if self.scheme() == "http" and self.headers.get("Cookie"):
            s.count("plain_cookie")
            if session_from(self.headers.get("Cookie")):
                s.count("plain_session")
        if path == "/tv/playlist.xml":
            mode = s.switch("playlist", query)
            if mode in ("huge", "huge_chunked"):
                return self.huge_playlist(mode == "huge_chunked")
            if mode == "redirect_plain" and self.scheme() == "https":
                target = "http://%s%s" % (self.headers.get("Host", "127.0.0.1"), self.path)
                return self.answer(302, b"", "text/plain", [("Location", target)])
            return self.answer(200, s.playlist(query, session_from(self.headers.get("Cookie"))))
        if path == "/_to_plain":
            target = "http://%s%s" % (self.headers.get("Host", "127.0.0.1"), query.get("path", ["/"])[0])
            return self.answer(302, b"", "text/plain", [("Location", target)])
        if path == "/catalog/index":
            # The parameters come in the query, or in a form body when the client posts them.
            form = form_of(body)
            doc = s.catalog((query.get("id") or form.get("id") or [""])[0])
            return self.answer(200, doc) if doc else self.answer(404, b"")
        if path == "/tv/guide.xml":
            doc = s.guide_document(query)
            return self.answer(200, doc) if doc else self.answer(404, b"")
        if path == "/login":
            return self.login(query, body)
        if path == "/_stats":
            with s.lock:
                paths = dict(s.counts)
                held, sent = list(s.logo_held), list(s.playlist_bytes)
            data = json.dumps({"paths": paths, "live": s.live_stats(), "logo_held_ms": held, "playlist_bytes": sent},
                              sort_keys=True).encode()
            return self.answer(200, data, "application/json")
        if path == "/_control":
            return self.answer(200, json.dumps(s.control(query), sort_keys=True).encode(), "application/json")
        if path == "/media/clip.mp4":
            return self.file(os.path.join(s.work, "clip.mp4"), "video/mp4")
        if path.startswith("/logos/") and s.switch("logo", query) == "stalled":
            return self.stalled_logo()
        for folder in ("logos", "thumbs", "pictures"):
            prefix = "/%s/" % folder
            if path.startswith(prefix):
                name = path[len(prefix):]
                # Names come from the request: only plain file names of our own folder.
                if not name.endswith(".png") or "/" in name or name.startswith("."):
                    return self.answer(404, b"")
                return self.file(os.path.join(s.work, folder, name), "image/png")
        return self.answer(404, b"")

    def hold_until_gone(self, seconds):
        """Waits until the client closes the connection (True) or seconds pass."""
        s = self.service
        self.request.settimeout(0.2)
        deadline = time.monotonic() + seconds
        while not s.stop.is_set() and time.monotonic() < deadline:
            try:
                if not self.request.recv(1):
                    return True
            except socket.timeout:
                continue
            except OSError:
                return True
        return False

    def stalled_logo(self):
        s = self.service
        self.send_response(200)
        self.send_header("Content-Type", "image/png")
        self.send_header("Content-Length", "5000")
        self.end_headers()
        self.wfile.write(b"\x89PNG\r\n\x1a\n" + b"\0" * 12)
        self.wfile.flush()
        self.done(200)
        start = time.monotonic()
        if self.hold_until_gone(60):
            s.count("logo_client_gone")
        with s.lock:
            s.logo_held.append(int((time.monotonic() - start) * 1000))
        self.close_connection = True

    def huge_playlist(self, chunked):
        """215 MiB of playlist, made while it is sent: a head, one long comment, a tail;
        announced by Content-Length, or chunked (no length known before the end)."""
        s = self.service
        total = 215 << 20
        head = b'<?xml version="1.0" encoding="UTF-8"?>\n<channels id="tv"><!-- '
        tail = b" --><channel id=\"1\"><name>Huge</name></channel></channels>\n"
        self.send_response(200)
        self.send_header("Content-Type", "text/xml; charset=utf-8")
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(total))
        self.end_headers()
        self.done(200)

        def put(data):
            self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data) if chunked else data)

        block = b"x" * (64 << 10)
        sent = 0
        try:
            put(head)
            sent += len(head)
            while sent < total - len(tail):
                piece = block[:total - len(tail) - sent]
                put(piece)
                sent += len(piece)
            put(tail)
            sent += len(tail)
            if chunked:
                self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
        except OSError:
            pass  # the client went
        with s.lock:
            s.playlist_bytes.append(sent)
        self.close_connection = True

    def file(self, path, ctype):
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            return self.answer(404, b"")
        rng = self.headers.get("Range")
        if rng and rng.startswith("bytes="):
            first, _, last = rng[6:].partition("-")
            try:
                a = int(first)
                b = int(last) if last else len(data) - 1
            except ValueError:
                a, b = -1, -1
            if a < 0 or a >= len(data) or b < a:
                return self.answer(416, b"", ctype, [("Content-Range", "bytes */%d" % len(data))])
            b = min(b, len(data) - 1)
            return self.answer(206, data[a:b + 1], ctype,
                               [("Content-Range", "bytes %d-%d/%d" % (a, b, len(data))), ("Accept-Ranges", "bytes")])
        return self.answer(200, data, ctype, [("Accept-Ranges", "bytes")])

    def login(self, query, body):
        s = self.service
        if self.scheme() != "https":
            s.count("login_plain")
            return self.answer(400, b"login only over https\n", "text/plain")
        params = dict(query)
        if body:
            params.update(urllib.parse.parse_qs(body.decode("utf-8", "replace"), keep_blank_values=True))
        mode = s.switch("login_reply", params)
        if mode == "slow":
            s.stop.wait(int(s.switch("slow_ms", params)) / 1000.0)
        elif mode == "stalled":
            self.send_response(200)
            self.send_header("Content-Type", "text/xml")
            self.send_header("Content-Length", "64")
            self.end_headers()
            self.wfile.flush()
            self.done(200)
            self.request.settimeout(0.5)
            deadline = time.monotonic() + 30
            while not s.stop.is_set() and time.monotonic() < deadline:
                try:
                    if not self.request.recv(1):
                        s.count("login_client_gone")
                        break  # the client went
                except socket.timeout:
                    continue
                except OSError:
                    break
            self.close_connection = True
            return None
        elif mode == "nonxml":
            return self.answer(200, b"Service unavailable <<\n", "text/plain")
        elif mode == "nocode":
            return self.answer(200, document(ET.Element("r")))
        elif mode == "redirect_plain":
            target = "http://%s%s" % (self.headers.get("Host", "127.0.0.1"), self.path)
            return self.answer(302, b"", "text/plain", [("Location", target)])
        elif mode.startswith("redirect:"):
            return self.answer(302, b"", "text/plain", [("Location", mode[9:])])
        if mode.startswith("code:"):
            code = int(mode[5:])
        else:
            code = s.login_code(params)
        headers = []
        if code == 0 or s.switch("login_cookie", params) == "always":
            session = secrets.token_urlsafe(24)
            s.add_session(session)
            headers.append(("Set-Cookie", "sessionid=%s; Path=/; Secure; HttpOnly" % session))
        s.count("login_ok" if code == 0 else "login_failed")
        return self.answer(200, document(ET.Element("r", {"code": str(code)})), headers=headers)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, context, plain_too=False):
        self.context = context
        self.plain_too = plain_too
        super().__init__(("127.0.0.1", port), Handler)

    def handle_error(self, request, client_address):
        pass  # a broken client connection is the client's business; the log shows requests



def main(argv=None):
    args = parse_args(argv)
    service = Service(args)
    Handler.service = service
    context = None
    if args.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        context.load_cert_chain(args.tls_cert, args.tls_key)
    try:
        server = Server(args.port, context, args.plain_too)
    except OSError:
        print("tv_service: port %d is taken" % args.port, file=sys.stderr)
        return 3
    service.port = server.server_address[1]
    stopping = threading.Event()

    def stop(*_):
        if not stopping.is_set():
            stopping.set()
            threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    try:
        # What it makes before it listens can take a while on a cold cache: the lines
        # before PORT tell a waiting test that it is getting on.
        service.prepare_media(lambda text: print("progress: %s" % text, flush=True))
    except BaseException:
        service.shutdown()
        raise
    timer = threading.Timer(args.max_seconds, stop)
    timer.daemon = True
    timer.start()
    print("PORT %d" % service.port, flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        timer.cancel()
        service.shutdown()
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
