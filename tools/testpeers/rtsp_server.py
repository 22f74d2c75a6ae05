#!/usr/bin/python3
"""The RTSP test server: the GStreamer RTSP server (gst-rtsp-server through python3-gi)
serving media files on 127.0.0.1, RTP interleaved on the RTSP connection.

  /usr/bin/python3 tools/testpeers/rtsp_server.py --mount /PATH=KINDS:FILE [...]
      [--port 0] [--max-seconds 60] [--user NAME:PASSWORD] [--auth basic|digest]

Prints exactly one line "PORT <n>" on stdout (flushed) once it listens (port 0: an
ephemeral port), then serves until --max-seconds have passed or SIGTERM.

KINDS is one or more of the following joined with "+", each one RTP stream of FILE:
  h264         the first video track of an MP4 file (rtph264pay, sprop-parameter-sets)
  h264-nosprop the same without sprop-parameter-sets: the parameter sets travel in band
               in front of every key frame
  aac-generic  the first audio track of an MP4 file as MPEG4-GENERIC (rtpmp4gpay)
  aac-latm     the same as MP4A-LATM (rtpmp4apay)
  mpa          an MP3 file as MPA, static payload type 14 (rtpmpapay)
  pcmu         a mu-law WAV file as PCMU, static payload type 0 (rtppcmupay)
Streams are numbered pay0, pay1, ... in the order given. Every client gets its own
media (not shared), played from the start.

With --user the mounts need credentials: --auth basic (the default) or digest.
"""

import argparse
import signal
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

ELEMENTS = {
    "h264": "d.video_0 ! queue ! h264parse ! rtph264pay name=pay{n} pt={pt} config-interval=0",
    "h264-nosprop": "d.video_0 ! queue ! h264parse ! rtph264pay config-interval=-1 ! capssetter replace=true "
                    "caps=\"application/x-rtp,media=(string)video,clock-rate=(int)90000,"
                    "encoding-name=(string)H264,payload=(int){pt}\" name=pay{n}",
    "aac-generic": "d.audio_0 ! queue ! aacparse ! rtpmp4gpay name=pay{n} pt={pt}",
    "aac-latm": "d.audio_0 ! queue ! aacparse ! rtpmp4apay name=pay{n} pt={pt}",
    "mpa": "filesrc location=\"{file}\" ! mpegaudioparse ! rtpmpapay name=pay{n}",
    "pcmu": "filesrc location=\"{file}\" ! wavparse ! rtppcmupay name=pay{n}",
}


def launch_line(kinds, path):
    parts = []
    if any(k in ("h264", "h264-nosprop", "aac-generic", "aac-latm") for k in kinds):
        parts.append("filesrc location=\"%s\" ! qtdemux name=d" % path)
    for n, kind in enumerate(kinds):
        if kind not in ELEMENTS:
            raise SystemExit("unknown stream kind " + kind)
        parts.append(ELEMENTS[kind].format(n=n, pt=96 + n, file=path))
    return "( " + " ".join(parts) + " )"


def main():
    p = argparse.ArgumentParser(description="RTSP test server")
    p.add_argument("--mount", action="append", default=[])
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--max-seconds", type=float, default=60.0)
    p.add_argument("--user")
    p.add_argument("--auth", choices=["basic", "digest"], default="basic")
    args = p.parse_args()

    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(str(args.port))
    mounts = server.get_mount_points()
    for m in args.mount:
        path, spec = m.split("=", 1)
        kinds, file = spec.split(":", 1)
        factory = GstRtspServer.RTSPMediaFactory()
        factory.set_launch(launch_line(kinds.split("+"), file))
        factory.set_shared(False)
        factory.set_protocols(GstRtsp.RTSPLowerTrans.TCP)
        if args.user:
            factory.add_role_from_structure(Gst.Structure.new_from_string(
                "user, media.factory.access=(boolean)true, media.factory.construct=(boolean)true"))
        mounts.add_factory(path, factory)

    if args.user:
        name, password = args.user.split(":", 1)
        auth = GstRtspServer.RTSPAuth()
        token = GstRtspServer.RTSPToken()
        token.set_string(GstRtspServer.RTSP_TOKEN_MEDIA_FACTORY_ROLE, "user")
        if args.auth == "digest":
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
            auth.add_digest(name, password, token)
        else:
            auth.set_supported_methods(GstRtsp.RTSPAuthMethod.BASIC)
            auth.add_basic(GstRtspServer.RTSPAuth.make_basic(name, password), token)
        server.set_auth(auth)

    # A client that reads slowly (a loaded machine) is waited for: by default the server
    # drops what its connection's backlog cannot hold, and the tests compare every frame.
    server.connect("client-connected", lambda _server, client: client.set_property("drop-backlog", False))
    if server.attach(None) == 0:
        raise SystemExit("cannot listen on port %d" % args.port)
    port = server.get_bound_port()
    loop = GLib.MainLoop()
    GLib.timeout_add(int(args.max_seconds * 1000), loop.quit)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    print("PORT %d" % port, flush=True)
    loop.run()
    sys.exit(0)


if __name__ == "__main__":
    main()
