"""Renders |B| on a cut plane of an HDF5/XDMF result series to a PNG.

usage (ParaView's Python, offscreen):
  pvpython --force-offscreen-rendering scripts/render-b-cut.py post.xmf b_cut.png
  pvbatch  --force-offscreen-rendering scripts/render-b-cut.py post.xmf b_cut.png \\
      [--normal 0 0 1] [--origin X Y Z] [--time T] [--array magnetic_magnitude]

The plane goes through the centre of the mesh (or --origin) with the given
normal; the picture shows the last output step unless --time names another.
The colour is the cell array "magnetic_magnitude" (|B| in T) that the HDF5
writer records for every step of the magnetic flux density."""
import argparse
import os
import sys

from paraview.simple import (ColorBy, GetActiveViewOrCreate, GetColorTransferFunction, OpenDataFile,
                             Render, ResetCamera, SaveScreenshot, Show, Slice, UpdatePipeline)

parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
parser.add_argument("series", help='the time-series description, e.g. "post.xmf"')
parser.add_argument("png", help="the picture to write")
parser.add_argument("--normal", type=float, nargs=3, default=[0.0, 0.0, 1.0])
parser.add_argument("--origin", type=float, nargs=3)
parser.add_argument("--time", type=float)
parser.add_argument("--array", default="magnetic_magnitude")
parser.add_argument("--size", type=int, nargs=2, default=[1200, 900])
args = parser.parse_args()

# The XDMF reader finds the HDF5 files beside the description only through
# a path that has a folder part.
reader = OpenDataFile(os.path.abspath(args.series))
if reader is None:
    sys.exit(f"cannot open {args.series}")
steps = reader.TimestepValues  # a single step comes as a number
times = [float(t) for t in steps] if hasattr(steps, "__iter__") else ([float(steps)] if steps is not None else [])
time = args.time if args.time is not None else (times[-1] if times else 0.0)
UpdatePipeline(time=time, proxy=reader)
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
