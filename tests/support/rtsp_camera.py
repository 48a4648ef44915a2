#!/usr/bin/python3
"""A standard IP camera for tests and the demo: GStreamer's RTSP server on loopback.

    rtsp_camera.py --port 0 [--codec h264|h265] [--user U --password P] [--path /cam]

Serves a live test picture (a white ball moving on slate blue, 352 x 288, 25 pictures a second,
a key frame every 50) at rtsp://127.0.0.1:PORT/PATH, encoded with x264 or x265. With --user the
server asks for that account (basic authentication). Prints "ready PORT" on stdout once it listens (with --port 0
the port the system chose) and runs until stdin closes or SIGTERM.
"""

import argparse
import signal
import sys
import threading

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402


def pipeline(codec):
    # A white ball on slate blue: moving, and never mistaken for a black (dead) panel.
    source = ("videotestsrc is-live=true pattern=ball background-color=0xff3c5a78 ! "
              "video/x-raw,width=352,height=288,framerate=25/1 ! videoconvert ! "
              "video/x-raw,format=I420 ! ")
    if codec == "h265":
        enc = ("x265enc speed-preset=ultrafast tune=zerolatency key-int-max=50 bitrate=512 ! "
               "video/x-h265,profile=main ! rtph265pay name=pay0 pt=96 config-interval=1")
    else:
        enc = ("x264enc speed-preset=ultrafast tune=zerolatency key-int-max=50 bitrate=512 "
               "bframes=0 ! video/x-h264,profile=baseline ! rtph264pay name=pay0 pt=96 "
               "config-interval=1")
    return "( " + source + enc + " )"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--codec", choices=("h264", "h265"), default="h264")
    p.add_argument("--user", default="")
    p.add_argument("--password", default="")
    p.add_argument("--path", default="/cam")
    a = p.parse_args()

    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(str(a.port))
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(pipeline(a.codec))
    factory.set_shared(True)
    if a.user:
        auth = GstRtspServer.RTSPAuth()
        token = GstRtspServer.RTSPToken()
        token.set_string(GstRtspServer.RTSP_TOKEN_MEDIA_FACTORY_ROLE, "viewer")
        auth.add_basic(GstRtspServer.RTSPAuth.make_basic(a.user, a.password), token)
        server.set_auth(auth)
        permissions = GstRtspServer.RTSPPermissions()
        permissions.add_permission_for_role("viewer", "media.factory.access", True)
        permissions.add_permission_for_role("viewer", "media.factory.construct", True)
        factory.set_permissions(permissions)
    server.get_mount_points().add_factory(a.path, factory)
    if server.attach(None) == 0:
        print("rtsp_camera: cannot listen", file=sys.stderr)
        return 2
    loop = GLib.MainLoop()
    print(f"ready {server.get_bound_port()}", flush=True)

    def wait_for_stdin():
        try:
            sys.stdin.read()
        finally:
            GLib.idle_add(loop.quit)

    threading.Thread(target=wait_for_stdin, daemon=True).start()
    signal.signal(signal.SIGTERM, lambda *_: GLib.idle_add(loop.quit))
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
