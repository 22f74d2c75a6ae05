"""Self-test of the local test TV service (pytest): throwaway instances on 127.0.0.1,
fetched with urllib over http and over https with make_test_ca.sh's authority.

  python3 -m pytest -q tools/testpeers/test_tv_service.py

The live channels are played with velmora_play when VELMORA_PLAY names it (CTest does);
without it, or without Xvfb, that test is skipped on a workstation and fails under CI.
"""

import datetime
import http.cookies
import json
import os
import secrets
import signal
import socket
import ssl
import subprocess
import sys
import time
import urllib.error
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ET
from zoneinfo import ZoneInfo

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE = os.path.join(HERE, "tv_service.py")
FIXTURES = os.path.join(HERE, "tv_fixtures")
ACCOUNT = "viewer@example.test"
# 2026-03-02 12:10 in Moscow (UTC+3): a pinned clock for the guide tests.
PINNED_NOW = int(datetime.datetime(2026, 3, 2, 12, 10, tzinfo=ZoneInfo("Europe/Moscow")).timestamp() * 1000)
CATALOG_IDS = ["vod", "films", "series", "docs", "kids"]


class Instance:
    """One service process; stopped (SIGTERM) by stop() or at the end of its fixture."""

    def __init__(self, tmp, tls=None, live=False, now=None, account=True, env=None, max_seconds=120, extra=()):
        self.tmp = tmp
        self.password = secrets.token_urlsafe(16)
        self.log = os.path.join(tmp, "service-%s.log" % secrets.token_hex(4))
        cmd = [sys.executable, SERVICE, "--port", "0", "--log", self.log, "--max-seconds", str(max_seconds)]
        if account:
            pw = os.path.join(tmp, "password-%s" % secrets.token_hex(4))
            fd = os.open(pw, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
            with os.fdopen(fd, "w") as f:
                f.write(self.password + "\n")
            cmd += ["--account", ACCOUNT, "--password-file", pw]
        if tls:
            cmd += ["--tls-cert", os.path.join(tls, "server.pem"), "--tls-key", os.path.join(tls, "server.key")]
        if not live:
            cmd.append("--no-live")
        if now is not None:
            cmd += ["--now", str(now)]
        cmd += list(extra)
        self.tls = tls
        self.errors = os.path.join(tmp, "service-%s.err" % secrets.token_hex(4))
        with open(self.errors, "w") as err:
            self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=err, text=True,
                                         env=dict(os.environ, **(env or {})))
        line = self.proc.stdout.readline()
        while line.startswith("progress: "):  # it makes or waits for its media first
            line = self.proc.stdout.readline()
        assert line.startswith("PORT "), "no PORT line: %r %s" % (line, open(self.errors).read())
        self.port = int(line.split()[1])
        scheme = "https" if tls else "http"
        self.base = "%s://127.0.0.1:%d" % (scheme, self.port)
        self.context = ssl.create_default_context(cafile=os.path.join(tls, "ca.pem")) if tls else None

    def fetch(self, path, cookie=None, data=None, timeout=20, headers=None):
        """(status, headers, body) of one request; HTTP errors are answers too."""
        req = urllib.request.Request(self.base + path, data=data, headers=dict(headers or {}))
        if cookie:
            req.add_header("Cookie", "sessionid=" + cookie)
        try:
            with urllib.request.urlopen(req, timeout=timeout, context=self.context) as r:
                return r.status, r.headers, r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.headers, e.read()

    def control(self, **switches):
        q = "&".join("%s=%s" % kv for kv in switches.items())
        status, _, body = self.fetch("/_control?" + q)
        assert status == 200
        return json.loads(body)

    def stats(self):
        return json.loads(self.fetch("/_stats")[2])["paths"]

    def login(self, user=ACCOUNT, password=None, extra="", timeout=20):
        password = self.password if password is None else password
        q = "/login?return=playlist.xml&" + urllib.parse.urlencode(
            {"user": user, "pswd": password, "deviceuid": "dev-1", "deviceinfo": "System: Linux", "brand": "Velmora"})
        return self.fetch(q + extra, timeout=timeout)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()



def xmllint_ok(data):
    r = subprocess.run(["xmllint", "--noout", "-"], input=data, capture_output=True)
    return r.returncode == 0


def code_of(body):
    return ET.fromstring(body).get("code")


def session_of(headers):
    cookie = http.cookies.SimpleCookie(headers.get("Set-Cookie", ""))
    return cookie["sessionid"].value if "sessionid" in cookie else None


@pytest.fixture(scope="module")
def ca(tmp_path_factory):
    d = str(tmp_path_factory.mktemp("ca"))
    subprocess.run(["bash", os.path.join(HERE, "make_test_ca.sh"), d], check=True)
    return d


@pytest.fixture(scope="module")
def tmp(tmp_path_factory):
    return str(tmp_path_factory.mktemp("tv"))


@pytest.fixture
def https(ca, tmp):
    s = Instance(tmp, tls=ca)
    yield s
    s.stop()


@pytest.fixture
def plain(tmp):
    s = Instance(tmp)
    yield s
    s.stop()


def test_fixtures_are_well_formed():
    for name in sorted(os.listdir(FIXTURES)):
        if name.endswith(".xml"):
            assert xmllint_ok(open(os.path.join(FIXTURES, name), "rb").read()), name


def test_test_ca_makes_a_private_key_and_a_certificate_for_loopback(ca):
    assert os.stat(os.path.join(ca, "server.key")).st_mode & 0o777 == 0o600
    assert not os.path.exists(os.path.join(ca, "ca.key"))
    text = subprocess.run(["openssl", "x509", "-in", os.path.join(ca, "server.pem"), "-noout", "-ext",
                           "subjectAltName"], capture_output=True, text=True, check=True).stdout
    assert "IP Address:127.0.0.1" in text and "DNS:localhost" in text
    subprocess.run(["openssl", "verify", "-CAfile", os.path.join(ca, "ca.pem"), os.path.join(ca, "server.pem")],
                   check=True, capture_output=True)


@pytest.mark.parametrize("kind", ["https", "plain"])
def test_every_path_answers(kind, request):
    s = request.getfixturevalue(kind)
    s.control(login="off")
    paths = ["/tv/playlist.xml"] + ["/catalog/index?id=%s" % c for c in CATALOG_IDS] + \
        ["/tv/guide.xml?ch=%d" % n for n in range(1, 6)]
    for path in paths:
        status, headers, body = s.fetch(path)
        assert status == 200, path
        assert headers["Content-Type"].startswith("text/xml"), path
        assert int(headers["Content-Length"]) == len(body)
        assert xmllint_ok(body), path
    # Every entry of playlist and catalogs has its logo and thumbnail, as PNG.
    ids = [el.get("id") for name in ("playlist.xml", "catalogs.xml")
           for el in ET.parse(os.path.join(FIXTURES, name)).getroot().iter()
           if el.tag in ("channel", "folder", "podcast")]
    assert len(ids) == 10 + 12
    for ident in ids:
        for folder in ("logos", "thumbs"):
            status, headers, body = s.fetch("/%s/%s.png" % (folder, ident))
            assert status == 200 and headers["Content-Type"] == "image/png" and body[:8] == b"\x89PNG\r\n\x1a\n"
    for name in ("header", "separator", "item"):
        assert s.fetch("/pictures/%s.png" % name)[0] == 200
    status, headers, clip = s.fetch("/media/clip.mp4")
    assert status == 200 and headers["Accept-Ranges"] == "bytes" and clip[4:8] == b"ftyp"
    status, headers, part = s.fetch("/media/clip.mp4", headers={"Range": "bytes=100-199"})
    assert status == 206 and part == clip[100:200]
    assert headers["Content-Range"] == "bytes 100-199/%d" % len(clip)
    assert s.fetch("/media/clip.mp4", headers={"Range": "bytes=%d-" % len(clip)})[0] == 416
    for missing in ("/catalog/index?id=none", "/tv/guide.xml?ch=99", "/logos/../tv_service.py", "/logos/.x.png",
                    "/nothing"):
        assert s.fetch(missing)[0] == 404, missing
    stats = s.stats()
    assert stats["/tv/playlist.xml"] == 1 and stats["/catalog/index"] == 6


def test_catalog_documents_follow_the_vocabulary(plain):
    root = ET.fromstring(plain.fetch("/catalog/index?id=vod")[2])
    assert root.tag == "channels"
    orders = [int(f.find("link").get("order")) for f in root.findall("folder")]
    assert orders == [5, 1, 5, 3]
    assert {s.get("name") for s in root.find("descriptor").findall("skin")} == {"header", "separator", "item"}
    entries = sum(len(ET.fromstring(plain.fetch("/catalog/index?id=" + c)[2]).findall("podcast"))
                  for c in CATALOG_IDS[1:])
    assert len(root.findall("folder")) + entries == 12
    service = root.find("define").get("value")
    assert service == plain.base


def test_the_hostile_catalog_reaches_for_files(plain):
    body = plain.fetch("/catalog/index?id=hostile")[2]
    assert xmllint_ok(body)
    root = ET.fromstring(body)
    defines = {d.get("name"): d.get("value") for d in root.findall("define")}
    assert defines["local"] == "file:///etc/passwd"
    assert defines["d0"] == "%service%/pictures/item.png" and defines["d100000"] == "%d99999%"
    assert all(defines["d%d" % i] == "%%d%d%%" % (i - 1) for i in range(1, 100001))
    assert root.find("define_chain") is None
    views = [b.get("image") for b in root.iter("bitmap")]
    assert {"../../etc/passwd", "file:///etc/passwd", "%local%", "%huge%", "%d100000%", "%good%"} <= set(views)
    assert [b.get("property") for b in root.iter("button")] == ["goweb:file:///etc/passwd"]
    # The catalog id may come as a form body, as a client that posts its query sends it.
    request = urllib.request.Request(plain.base + "/catalog/index", data=b"deviceclass=6&id=hostile", method="POST")
    with urllib.request.urlopen(request, timeout=30) as r:
        assert r.read() == body
    status, headers, png = plain.fetch("/pictures/huge.png")
    assert status == 200 and len(png) < 100
    assert png[12:16] == b"IHDR" and png[16:24] == (16384).to_bytes(4, "big") * 2


def test_login_sequence_over_https(https):
    status, _, body = https.fetch("/tv/playlist.xml")
    assert status == 200 and code_of(body) == "406"
    assert ET.fromstring(body).get("path") == "login?return=playlist.xml"
    status, headers, body = https.login()
    assert status == 200 and code_of(body) == "0"
    cookie = headers["Set-Cookie"]
    assert "Secure" in cookie and "HttpOnly" in cookie
    session = session_of(headers)
    body = https.fetch("/tv/playlist.xml", cookie=session)[2]
    root = ET.fromstring(body)
    assert root.get("code") is None and len(root.findall("channel")) == 9 and len(root.findall("folder")) == 1
    # A made-up session is not one.
    assert code_of(https.fetch("/tv/playlist.xml", cookie="made-up")[2]) == "406"
    # The same with curl and the test authority.
    jar = os.path.join(https.tmp, "jar-" + secrets.token_hex(4))
    curl = ["curl", "-s", "--cacert", os.path.join(https.tls, "ca.pem")]
    out = subprocess.run(curl + ["-c", jar, https.base + "/login?" + urllib.parse.urlencode(
        {"user": ACCOUNT, "pswd": https.password})], capture_output=True, check=True).stdout
    assert code_of(out) == "0"
    out = subprocess.run(curl + ["-b", jar, https.base + "/tv/playlist.xml"], capture_output=True, check=True).stdout
    assert ET.fromstring(out).find("channel") is not None


def test_login_refusals(https, plain):
    cases = [
        (dict(password="wrong"), "-7"),
        (dict(user="someone@example.test"), "-6"),
        (dict(user="no-at-sign.example"), "-3"),
        (dict(user=""), "-1"),
    ]
    for kwargs, code in cases:
        status, headers, body = https.login(**kwargs)
        assert status == 200 and code_of(body) == code, kwargs
        assert "Set-Cookie" not in headers
    status, _, body = https.login(user="new@example.test", extra="&reg=true")
    assert code_of(body) == "0"
    # POST with a form body is read the same way.
    form = urllib.parse.urlencode({"user": ACCOUNT, "pswd": "wrong"}).encode()
    assert code_of(https.fetch("/login", data=form)[2]) == "-7"
    assert https.stats()["login_failed"] == 5
    # Over plain http the password never gets an answer beyond 400; it is counted.
    status, _, _ = plain.login()
    assert status == 400
    assert plain.stats()["login_plain"] == 1


def test_switches(https):
    session = session_of(https.login()[1])

    def playlist(**q):
        path = "/tv/playlist.xml" + ("?" + urllib.parse.urlencode(q) if q else "")
        return ET.fromstring(https.fetch(path, cookie=session)[2])

    root = playlist(**{"x-version": "required"})
    assert root.find("version").get("required") == "99999" and root.find("version").get("manual") is None
    root = playlist(**{"x-version": "manual"})
    assert root.find("version").get("manual") == "true"
    root = playlist(**{"x-version": "newer"})
    assert root.find("player").get("version") == "99999" and root.find("version").get("required") == "0"
    assert [c.tag for c in root][:2] == ["player", "version"]
    assert playlist(**{"x-rm1": "1"}).find("rm1") is not None
    assert playlist().find("rm1") is None and playlist().find("version") is None
    for variant, path in [("foreign", "https://login.invalid/login?return=playlist.xml"),
                          ("plain", "http://127.0.0.1:%d/login?return=playlist.xml" % https.port)]:
        root = ET.fromstring(https.fetch("/tv/playlist.xml?x-login_path=" + variant)[2])
        assert root.get("code") == "406" and root.get("path") == path
    # Control requests hold until reset.
    https.control(rm1="1")
    assert playlist().find("rm1") is not None
    https.control(reset="1")
    assert playlist().find("rm1") is None
    https.control(login="off")
    assert playlist().find("channel") is not None and ET.fromstring(https.fetch("/tv/playlist.xml")[2]).get(
        "code") is None
    https.control(reset="1")
    # More channels: copies of the live ones in turn after the last of them, with their
    # originals' pictures.
    live = [c.get("id") for c in playlist().findall("channel") if (c.findtext("url") or "").startswith("xttp")]
    n = len(live) + 1
    root = playlist(**{"x-more_channels": str(n)})
    ids = [c.get("id") for c in root.findall("channel")]
    at = ids.index(live[-1]) + 1
    assert ids[at:at + n] == ["more%d" % k for k in range(1, n + 1)]
    assert len(ids) == len(playlist().findall("channel")) + n
    last = root.find("channel[@id='more%d']" % n)
    assert last.findtext("name") == "More %d" % n
    assert last.findtext("logo").endswith("/logos/%s.png" % live[0])
    assert last.find("url").text == playlist().find("channel[@id='%s']/url" % live[0]).text
    # The clip's address: the service's own, or the one the switch names.
    clip = "channel[name='Clip']/cast"
    assert playlist().find(clip).text == "{vod:%s/media/clip.mp4}A clip over http" % https.base
    elsewhere = "http://127.0.0.1:9/media/clip.mp4?stall=0.5"
    assert playlist(**{"x-clip": elsewhere}).find(clip).text == "{vod:%s}A clip over http" % elsewhere

    for code in ("0", "-62", "-7", "-6", "-3", "-2", "-1", "17"):
        assert code_of(https.login(extra="&x-login_reply=code:" + code)[2]) == code
    assert code_of(https.login(extra="&x-login_reply=nocode")[2]) is None
    status, headers, body = https.login(extra="&x-login_reply=nonxml")
    assert status == 200 and not xmllint_ok(body)
    started = time.monotonic()
    assert code_of(https.login(extra="&x-login_reply=slow&x-slow_ms=700")[2]) == "0"
    assert time.monotonic() - started >= 0.7
    started = time.monotonic()
    with pytest.raises((socket.timeout, TimeoutError, urllib.error.URLError, ConnectionError)):
        https.login(extra="&x-login_reply=stalled", timeout=3)  # the announced body never comes
    assert time.monotonic() - started < 10


def on_air_reference(channel, now_ms, zone):
    """The programme on air, walked here with datetime in the given zone."""
    table = [(int(p.get("minutes")), p.get("title"))
             for p in ET.parse(os.path.join(FIXTURES, "guide.xml")).getroot().find("channel[@id='%s']" % channel)]
    tz = ZoneInfo(zone)
    now = datetime.datetime.fromtimestamp(now_ms / 1000, tz)
    day = now.date() if now.hour >= 5 else now.date() - datetime.timedelta(days=1)
    at = datetime.datetime.combine(day - datetime.timedelta(days=1), datetime.time(5, 0), tz)
    k = 0
    while True:
        minutes, title = table[k % len(table)]
        end = at + datetime.timedelta(minutes=minutes)
        if at <= now < end:
            return title, int(at.timestamp() * 1000), int(end.timestamp() * 1000)
        at, k = end, k + 1


@pytest.mark.parametrize("zone", ["Europe/Moscow", "America/New_York", "UTC"])
def test_guide_is_pinned_and_names_the_programme_on_air(tmp, zone):
    bodies = []
    for _ in range(2):
        s = Instance(tmp, now=PINNED_NOW, env={"TZ": zone}, account=False)
        try:
            bodies.append([s.fetch("/tv/guide.xml?ch=%d" % n)[2] for n in range(1, 6)])
            playlist = ET.fromstring(s.fetch("/tv/playlist.xml")[2])
        finally:
            s.stop()
        for n in range(1, 6):
            title, start, end = on_air_reference(str(n), PINNED_NOW, zone)
            items = [(int(i.get("start")), int(i.get("finish")), i.get("title"))
                     for i in ET.fromstring(bodies[-1][n - 1]).findall("tvprogram")]
            on_air = [i for i in items if i[0] <= PINNED_NOW < i[1]]
            assert on_air == [(start, end, title)], (zone, n)
            assert items[0][0] == items[0][0] // 1800000 * 1800000  # whole half hours
            assert sum(i[1] - i[0] for i in items) >= 3 * 86400000 - 3600000
            # The playlist's items are those overlapping now -/+ 30 minutes.
            chan = playlist.find("channel[@id='%d']" % n)
            window = [(int(i.get("start")), int(i.get("finish")), i.get("title")) for i in chan.findall("tvprogram")]
            assert window == [i for i in items if i[1] > PINNED_NOW - 1800000 and i[0] < PINNED_NOW + 1800000]
    assert bodies[0] == bodies[1]
    if zone == "Europe/Moscow":
        assert on_air_reference("1", PINNED_NOW, zone)[0] == "Evening Magazine"


def test_log_holds_no_secret(https):
    _, headers, _ = https.login()
    session = session_of(headers)
    https.login(password="wrong")
    https.fetch("/tv/playlist.xml", cookie=session)
    https.fetch("/tv/playlist.xml?sessionid=" + session)
    https.stop()
    log = open(https.log, encoding="utf-8").read()
    assert https.password not in log and session not in log
    assert "pswd=***" in log and "sessionid=***" in log and "cookie=***" in log
    assert len(log.splitlines()) == 4


def test_password_file_must_be_private(tmp):
    pw = os.path.join(tmp, "open-password")
    with open(pw, "w") as f:
        f.write("secret\n")
    os.chmod(pw, 0o644)
    r = subprocess.run([sys.executable, SERVICE, "--port", "0", "--no-live", "--account", ACCOUNT,
                        "--password-file", pw, "--max-seconds", "5"], capture_output=True, text=True, timeout=60)
    assert r.returncode != 0 and "PORT" not in r.stdout


def port_closed(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2):
            return False
    except OSError:
        return True


def live_ports(s):
    s.control(login="off")
    root = ET.fromstring(s.fetch("/tv/playlist.xml")[2])
    urls = [c.find("url").text for c in root.findall("channel") if c.find("url") is not None]
    return [int(u.split("//", 1)[1].split("/", 1)[0].rsplit(":", 1)[1]) for u in urls if u.startswith("xttpt://")]


# Four processes want the same five files at once from an empty cache, as services started
# together do: each file is made once (its maker notes the process that ran it), the
# others wait for it, and every process ends with every file whole.
MAKE_TOGETHER = r"""
import os, sys, time
sys.path.insert(0, sys.argv[1])
import tv_media
out, log = sys.argv[2], sys.argv[3]
def maker(name):
    def make(path):
        with open(log, "a") as f:
            f.write("%s %d\n" % (name, os.getpid()))
        time.sleep(0.4)
        tv_media.write_atomic(path, (name * 1000).encode())
    return make
names = ["f%d" % i for i in range(5)]
said = []
tv_media.make_all_cached([tv_media.Cached("test", [n], os.path.join(out, n + ".bin"), maker(n)) for n in names],
                         said.append)
print(len([t for t in said if t.startswith("making ")]))
"""


def test_files_wanted_together_are_made_once(tmp_path):
    env = dict(os.environ, VELMORA_FIXTURE_CACHE=str(tmp_path / "cache"))
    log = tmp_path / "made.log"
    outs = [tmp_path / ("out%d" % i) for i in range(4)]
    procs = []
    for out in outs:
        out.mkdir()
        procs.append(subprocess.Popen([sys.executable, "-c", MAKE_TOGETHER, HERE, str(out), str(log)], env=env,
                                      stdout=subprocess.PIPE, text=True))
    made_here = [int(p.communicate(timeout=60)[0]) for p in procs]
    assert all(p.returncode == 0 for p in procs)
    assert sorted(line.split()[0] for line in log.read_text().splitlines()) == ["f%d" % i for i in range(5)]
    assert sum(made_here) == 5
    for out in outs:
        for i in range(5):
            assert (out / ("f%d.bin" % i)).read_bytes() == ("f%d" % i).encode() * 1000


def test_live_channels_stop_with_the_service(tmp):
    for how in ("sigterm", "max-seconds"):
        s = Instance(tmp, live=True, max_seconds=(15 if how == "max-seconds" else 120))
        ports = live_ports(s)
        assert len(ports) == 7 and all(p > 0 for p in ports)
        if how == "sigterm":
            s.stop()
        else:
            s.proc.wait(timeout=60)
            s.stop()
        assert s.proc.returncode == 0
        deadline = time.monotonic() + 10
        while not all(port_closed(p) for p in ports) and time.monotonic() < deadline:
            time.sleep(0.2)
        assert all(port_closed(p) for p in ports), how


def test_live_channels_have_their_shapes(tmp):
    # What ffprobe reads of each live channel's video as tv_media.py makes it for the
    # service: its coded size and its pixels' aspect, as the stream itself says them.
    sys.path.insert(0, HERE)
    import tv_service  # noqa: E402
    shapes = {n: (w, h, "%d:%d" % sar) for n, (w, h, sar) in tv_service.LIVE_CHANNELS.items()}
    assert shapes == {1: (320, 240, "1:1"), 2: (320, 240, "1:1"), 3: (320, 240, "1:1"), 4: (320, 240, "1:1"),
                      5: (320, 240, "1:1"), 9: (640, 360, "1:1"), 10: (480, 360, "4:3")}
    for n in (1, 9, 10):
        w, h, sar = shapes[n]
        out = os.path.join(tmp, "shape%d.h264" % n)
        subprocess.run([sys.executable, os.path.join(HERE, "tv_media.py"), "h264", "Shape", str(n), out, "--seconds",
                        "1", "--size", "%dx%d" % (w, h), "--sar", sar], check=True)
        probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                "stream=width,height,sample_aspect_ratio", "-of", "csv=p=0", out],
                               capture_output=True, text=True, check=True).stdout.split()[0]
        assert probe == "%d,%d,%s" % (w, h, sar), (n, probe)


def settled_live(s, channel, connections):
    """The live counters once the channel has seen that many connections and none is
    open (or after 10 s)."""
    deadline = time.monotonic() + 10
    live = {}
    while time.monotonic() < deadline:
        live = json.loads(s.fetch("/_stats")[2])["live"]
        if live[channel]["connections"] == connections and live[channel]["open"] == 0:
            break
        time.sleep(0.1)
    return live


def test_live_counters_and_the_preview_switch(tmp):
    # Sent at their own pace, so that a connection is still open when the next one comes
    # (sent at once, a channel fits in the socket buffers and its connection ends at once).
    s = Instance(tmp, live=True, account=False, extra=("--live-pace", "1"))
    try:
        root = ET.fromstring(s.fetch("/tv/playlist.xml")[2])
        previews = [u.text for c in root.findall("channel") for u in c.findall("url") if u.get("comment") == "preview"]
        assert len(previews) >= 5 and all(p.startswith("xttpo://127.0.0.1:") for p in previews[:5])
        assert set(json.loads(s.fetch("/_stats")[2])["live"]) == {"1", "2", "3", "4", "5", "9", "10"}
        # Two connections to channel 2, the first held open while the second comes and goes.
        host, port = previews[1][len("xttpo://"):].split("/", 1)[0].split(":")
        first = socket.create_connection((host, int(port)), timeout=10)
        first.sendall(b"GET /preview?brand=Velmora&comment=View%3A+Browser.+x HTTP/1.1\r\nHost: h\r\n\r\n")
        first.recv(64)
        with socket.create_connection((host, int(port)), timeout=10) as second:
            second.sendall(b"GET /live HTTP/1.1\r\nHost: h\r\n\r\n")
            second.recv(64)
        first.close()
        live = settled_live(s, "2", 2)
        assert live["2"]["connections"] == 2 and live["2"]["open"] == 0 and live["2"]["peak"] == 2, live["2"]
        assert live["2"]["requests"] == [
            {"path": "/preview", "query": {"brand": ["Velmora"], "comment": ["View: Browser. x"]}},
            {"path": "/live", "query": {}}]
        assert live["1"]["connections"] == 0
        # Connections each closed before the next opens never count as two at once, even
        # when the server reads a close late or a control request is still unread.
        host3, port3 = previews[2][len("xttpo://"):].split("/", 1)[0].split(":")
        for _ in range(20):
            with socket.create_connection((host3, int(port3)), timeout=10) as c:
                c.sendall(b"GET /preview HTTP/1.1\r\nHost: h\r\n\r\n")
                c.recv(64)
                c.sendall(b"GET /X-Command-Paused HTTP/1.1\r\n\r\n")
        live = settled_live(s, "3", 20)
        assert live["3"]["connections"] == 20 and live["3"]["open"] == 0 and live["3"]["peak"] == 1, live["3"]
        # Local files in place of the preview addresses, for the requests that follow.
        s.control(preview="file")
        root = ET.fromstring(s.fetch("/tv/playlist.xml")[2])
        chan = root.findall("channel")[0]
        path = [u.text for u in chan.findall("url") if u.get("comment") == "preview"][0]
        assert path.startswith("file:///") and os.path.getsize(path[len("file://"):]) > 10000
        assert chan.find("url").text.startswith("xttpt://")
        s.control(preview="tag:7+b")
        root = ET.fromstring(s.fetch("/tv/playlist.xml")[2])
        tagged = [u.text for u in root.findall("channel")[0].findall("url") if u.get("comment") == "preview"][0]
        assert tagged == previews[0] + "?tag=7+b"
        # Signed streams: the stream address carries the token, the preview does not gain one.
        s.control(stream_token="t0k/en")
        urls = [u.text for u in ET.fromstring(s.fetch("/tv/playlist.xml")[2]).findall("channel")[0].findall("url")]
        assert urls[0].startswith("xttpt://") and urls[0].endswith("/live?token=t0k%2Fen"), urls
        assert urls[1] == tagged
        s.control(reset="1")
        root = ET.fromstring(s.fetch("/tv/playlist.xml")[2])
        assert [u.text for u in root.findall("channel")[0].findall("url")][1].startswith("xttpo://")
        assert "?" not in root.findall("channel")[0].find("url").text
    finally:
        s.stop()


def start_xvfb():
    if not os.path.exists("/usr/bin/Xvfb"):
        return None, None
    r, w = os.pipe()
    proc = subprocess.Popen(["/usr/bin/Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    with os.fdopen(r, "rb") as f:
        while not number.endswith(b"\n"):
            c = f.read(1)
            if not c:
                break
            number += c
    return proc, ":" + number.decode().strip() if number.strip() else None


def sanitizer_problem(err):
    """The first thing in a sanitized player's standard error that counts, or None.

    Memory errors and undefined behaviour always count; a leak counts unless every frame of
    its allocation is the allocator's or lies in a library unloaded by exit (a GL driver's,
    "<unknown module>"), which no suppression can name."""
    leak, ours = None, False
    for line in err.splitlines() + [""]:
        if "runtime error" in line or "ERROR: AddressSanitizer" in line:
            return line
        if line.startswith(("Direct leak", "Indirect leak")):
            leak, ours = line, False
            continue
        if leak is None:
            continue
        if line.startswith("    #"):
            leak += "\n" + line
            ours = ours or not any(m in line for m in ("<unknown module>", "/libsanitizer/", "libasan.so"))
            continue
        if ours:
            return leak
        leak = None
    return None


def test_sanitizer_problem_counts_only_leaks_of_our_own():
    ours = "Direct leak of 8 byte(s)\n    #0 0x1 in malloc /libsanitizer/asan.cpp:1\n    #1 0x2 in Open Engine/a.cpp:3\n\n"
    driver = "Indirect leak of 56 byte(s)\n    #0 0x1 in malloc libasan.so\n    #1 0x2  (<unknown module>)\n\n"
    assert sanitizer_problem(ours).startswith("Direct leak")
    assert sanitizer_problem(driver) is None
    assert sanitizer_problem("x.cpp:3:5: runtime error: shift") is not None
    assert sanitizer_problem("") is None


def test_live_channels_play(tmp):
    player = os.environ.get("VELMORA_PLAY")
    xvfb, display = start_xvfb() if player else (None, None)
    if not player or not os.path.exists(player) or not display:
        if xvfb:
            xvfb.terminate()
        message = "needs VELMORA_PLAY (the built velmora_play) and Xvfb"
        if os.environ.get("CI"):
            pytest.fail(message)
        pytest.skip(message)
    s = Instance(tmp, live=True, account=False, max_seconds=300)
    supp = os.path.join(tmp, "lsan.supp")
    with open(supp, "w") as f:
        f.write("leak:libdbus-1.so\nleak:libX11.so\nleak:libGLX_mesa.so\nleak:swrast_dri.so\n"
                "leak:libLLVM\nleak:libSDL2\nleak:libfontconfig.so\n")
    env = {k: v for k, v in os.environ.items() if not k.startswith(("SDL_", "DISPLAY", "WAYLAND_DISPLAY"))}
    env.update(DISPLAY=display, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="disk",
               SDL_DISKAUDIOFILE=os.path.join(tmp, "audio.raw"),
               LSAN_OPTIONS="suppressions=%s:exitcode=0" % supp)
    try:
        root = ET.fromstring(s.fetch("/tv/playlist.xml")[2])
        for chan in root.findall("channel")[:5]:
            url = chan.find("url").text
            r = subprocess.run([player, url], env=env, capture_output=True, text=True, timeout=120)
            lines = r.stdout.splitlines()
            assert r.returncode == 0, (url, r.stdout, r.stderr[-2000:])
            problem = sanitizer_problem(r.stderr)
            assert problem is None, (url, problem)
            assert any(line.startswith("playing:") for line in lines), lines
            ended = [line for line in lines if line.startswith("ended:")]
            assert ended, lines
            media_ms = int(ended[-1].split("media time ")[1].split(" ")[0])
            assert media_ms >= 10000, ended
    finally:
        s.stop()
        xvfb.terminate()
        xvfb.wait(timeout=10)
