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
DISPLAY, on Linux) the script runs itself again under xvfb-run; when the
virtual display fails to start or drops the connection before the picture is
saved, it starts a new one, up to five times: on a busy machine the server
can drop several connections in a row."""
import argparse
import os
import shutil
import subprocess
import sys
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

# What a virtual display that failed to start or went away leaves in the
# output of xvfb-run and ParaView; a fault of the script or the files shows
# none of these and fails at once.
DISPLAY_FAILURES = ("Xvfb failed to start", "bad X server connection", "XIO:", "cannot open display",
                    "Could not find a decent config")
ATTEMPTS = 5


def render_under_virtual_display():
    """Runs this same command (ParaView's program, its options, the script
    and its arguments) under xvfb-run and ends with its exit code."""
    program = os.readlink("/proc/self/exe")
    with open("/proc/self/cmdline", "rb") as f:
        command = [a.decode() for a in f.read().split(b"\0")[:-1]]
    code = 1
    for attempt in range(1, ATTEMPTS + 1):
        # Parallel runs that start their search for a free server number at
        # the same one race for it; each run and attempt starts elsewhere.
        server = 100 + (os.getpid() * 7 + attempt * 131) % 5000
        run = subprocess.run(["xvfb-run", "-a", "-n", str(server), "-s", "-screen 0 1600x1200x24", program] +
                             command[1:], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        text = run.stdout.decode(errors="replace")
        code = run.returncode
        # A shell reports a program killed by a signal (an X error aborts
        # ParaView) as 128 + the signal number.
        dropped = code > 128 or any(f in text for f in DISPLAY_FAILURES)
        if code == 0 or not dropped or attempt == ATTEMPTS:
            (sys.stdout if code == 0 else sys.stderr).write(text)
            break
        sys.stderr.write(f"render-b-cut: the virtual display failed (attempt {attempt} of {ATTEMPTS}, "
                         f"exit {code}); starting a new one\n")
        clock.sleep(attempt)
    sys.exit(code)


if sys.platform.startswith("linux") and not os.environ.get("DISPLAY") and shutil.which("xvfb-run"):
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
