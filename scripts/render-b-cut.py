"""Renders |B| on a cut plane of an HDF5/XDMF result series to a PNG.

usage (ParaView's Python, offscreen; Debian packages python3-paraview for
pvpython, paraview for pvbatch, xvfb and xauth for a virtual display):
  pvpython --force-offscreen-rendering scripts/render-b-cut.py post.xmf b_cut.png
  pvbatch  --force-offscreen-rendering scripts/render-b-cut.py post.xmf b_cut.png \\
      [--normal 0 0 1] [--origin X Y Z] [--time T] [--array magnetic_magnitude]

The plane goes through the centre of the mesh (or --origin) with the given
normal; the picture shows the last output step unless --time names another.
The colour is the cell array "magnetic_magnitude" (|B| in T) that the HDF5
writer records for every step of the magnetic flux density.

Debian's ParaView draws through X even offscreen. Without a display (no
DISPLAY, on Linux) the script starts a virtual display (Xvfb, with a cookie
of its own in a private folder), waits until a client can connect to it and
runs itself again there; when the display cannot be reached or drops the
connection before the picture is saved, it starts a new one, up to five
times: on a busy machine the server can drop several connections in a row.
When no display let ParaView draw (none let a client in, or each dropped
ParaView's connection) it shows the last server's log, says "no virtual
display could be reached" and ends with exit 3."""
import argparse
import ctypes
import os
import secrets
import select
import shutil
import subprocess
import sys
import tempfile
import time as clock

parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
parser.add_argument("series", help='the time-series description, e.g. "post.xmf"')
parser.add_argument("png", help="the picture to write")
parser.add_argument("--normal", type=float, nargs=3, default=[0.0, 0.0, 1.0])
parser.add_argument("--origin", type=float, nargs=3)
parser.add_argument("--time", type=float)
parser.add_argument("--array", default="magnetic_magnitude")
parser.add_argument("--size", type=int, nargs=2, default=[1200, 900])
args = parser.parse_args()

# What a virtual display that went away leaves in ParaView's output; a fault
# of the script or the files shows none of these and fails at once.
DISPLAY_FAILURES = ("bad X server connection", "XIO:", "cannot open display", "Could not find a decent config")
ATTEMPTS = 5
NO_DISPLAY = 3


def start_virtual_display(folder, attempt):
    """Starts Xvfb on a display number the server picks itself (it skips
    numbers whose sockets are taken, which a search by lock files cannot see
    across containers) and returns the server, its display name and the
    connection of the client it let in, or (None, reason, None)."""
    cookie = secrets.token_hex(16)
    server_auth = os.path.join(folder, f"server-{attempt}")
    client_auth = os.path.join(folder, f"client-{attempt}")
    # The server takes every cookie of its file whatever display it names;
    # the client looks its cookie up by the display it connects to.
    subprocess.run(["xauth", "-q", "-f", server_auth, "add", ":0", ".", cookie], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ready, write_end = os.pipe()
    log = open(os.path.join(folder, f"xvfb-{attempt}.log"), "w")
    # -noreset: a server that regenerates when its last client leaves can
    # turn away the next one while it does.
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset", "-screen",
                               "0", "1600x1200x24", "-auth", server_auth], pass_fds=(write_end,),
                              stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    os.close(write_end)
    number = b""
    deadline = clock.monotonic() + 60
    while not number.endswith(b"\n") and clock.monotonic() < deadline:
        if not select.select([ready], [], [], 1.0)[0]:
            continue
        chunk = os.read(ready, 16)
        if not chunk:
            break
        number += chunk
    os.close(ready)
    if not number.endswith(b"\n"):
        stop_virtual_display(server)
        return None, "the virtual display did not start", None
    display = ":" + number.decode().strip()
    subprocess.run(["xauth", "-q", "-f", client_auth, "add", display, ".", cookie], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.environ["DISPLAY"] = display
    os.environ["XAUTHORITY"] = client_auth
    for _ in range(20):
        connection = XLIB.XOpenDisplay(display.encode())
        if connection:
            return server, display, connection
        if server.poll() is not None:
            break
        clock.sleep(0.5)
    stop_virtual_display(server)
    return None, f"the virtual display {display} started but let no client in", None


def load_xlib():
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return xlib


def stop_virtual_display(server, connection=None):
    if connection:
        XLIB.XCloseDisplay(connection)
    server.terminate()
    try:
        server.wait(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()


def server_log(folder, attempt):
    try:
        with open(os.path.join(folder, f"xvfb-{attempt}.log"), errors="replace") as f:
            return "render-b-cut: the virtual display's log:\n" + f.read()[-4000:]
    except OSError:
        return ""


def render_under_virtual_display():
    """Runs this same command (ParaView's program, its options, the script
    and its arguments) on a virtual display and ends with its exit code."""
    program = os.readlink("/proc/self/exe")
    with open("/proc/self/cmdline", "rb") as f:
        command = [a.decode() for a in f.read().split(b"\0")[:-1]]
    folder = tempfile.mkdtemp(prefix="render-b-cut.")
    code, drawn_on = 1, False
    try:
        for attempt in range(1, ATTEMPTS + 1):
            server, display, probe = start_virtual_display(folder, attempt)
            if server is None:
                reason = display
                code, text = NO_DISPLAY, f"render-b-cut: {reason}\n"
            else:
                reason = "the virtual display failed"
                # The probe's connection stays open while ParaView draws, so
                # the server never sees its last client leave.
                run = subprocess.run([program] + command[1:], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                stop_virtual_display(server, probe)
                text = run.stdout.decode(errors="replace")
                code = run.returncode
            # A program killed by a signal (an X error aborts ParaView) has a
            # negative code here.
            dropped = server is None or code < 0 or any(f in text for f in DISPLAY_FAILURES)
            drawn_on = drawn_on or (server is not None and not dropped)
            if code == 0 or not dropped or attempt == ATTEMPTS:
                if code < 0:
                    code = 128 - code
                if code != 0 and not drawn_on:
                    # Every display either let no client in or dropped
                    # ParaView's connection: the machine cannot draw, which
                    # is not a fault of the script or the files.
                    if server is not None:
                        text += server_log(folder, attempt)
                    text += "render-b-cut: no virtual display could be reached\n"
                    code = NO_DISPLAY
                (sys.stdout if code == 0 else sys.stderr).write(text)
                break
            sys.stderr.write(f"render-b-cut: {reason} (attempt {attempt} of {ATTEMPTS}, exit {code}); "
                             "starting a new one\n")
            clock.sleep(attempt)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    sys.exit(code)


if sys.platform.startswith("linux") and not os.environ.get("DISPLAY") and shutil.which("Xvfb") \
        and shutil.which("xauth"):
    XLIB = load_xlib()
    render_under_virtual_display()

# Imported only where the picture is drawn: a run that hands the drawing to a
# virtual display does not load ParaView twice.
from paraview.simple import (ColorBy, GetActiveViewOrCreate, GetColorTransferFunction,  # noqa: E402
                             OpenDataFile, Render, ResetCamera, SaveScreenshot, Show, Slice)

# The XDMF reader finds the HDF5 files beside the description only through
# a path that has a folder part.
reader = OpenDataFile(os.path.abspath(args.series))
if reader is None:
    sys.exit(f"cannot open {args.series}")
steps = reader.TimestepValues  # a single step comes as a number
times = [float(t) for t in steps] if hasattr(steps, "__iter__") else ([float(steps)] if steps is not None else [])
time = args.time if args.time is not None else (times[-1] if times else 0.0)
# The reader's own update: paraview.simple.UpdatePipeline takes a time of 0
# (the first phase of an AC run) for no time, and a series updated without a
# time is empty.
reader.UpdatePipeline(time)
bounds = reader.GetDataInformation().GetBounds()
origin = args.origin or [(bounds[0] + bounds[1]) / 2, (bounds[2] + bounds[3]) / 2, (bounds[4] + bounds[5]) / 2]
names = reader.CellData.keys()
if args.array not in names:
    sys.exit(f'no cell array "{args.array}" in {args.series}; it has: {", ".join(names)}')

cut = Slice(Input=reader)
cut.SliceType = "Plane"
cut.SliceType.Origin = origin
cut.SliceType.Normal = args.normal
view = GetActiveViewOrCreate("RenderView")
view.ViewSize = args.size
view.ViewTime = time
view.OrientationAxesVisibility = 1
shown = Show(cut, view)
ColorBy(shown, ("CELLS", args.array))
shown.RescaleTransferFunctionToDataRange(True, False)
shown.SetScalarBarVisibility(view, True)
GetColorTransferFunction(args.array).ApplyPreset("Viridis (matplotlib)", True)
view.CameraPosition = [origin[i] + args.normal[i] for i in range(3)]
view.CameraFocalPoint = origin
view.CameraViewUp = [0.0, 1.0, 0.0] if abs(args.normal[1]) < 0.9 else [0.0, 0.0, 1.0]
ResetCamera(view)
Render(view)
SaveScreenshot(args.png, view, ImageResolution=args.size)
print(f"{args.png}: |B| ({args.array}) at t = {time:g} s on the plane through {origin} normal {args.normal}")
