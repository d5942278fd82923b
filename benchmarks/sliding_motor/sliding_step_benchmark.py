#!/usr/bin/env python3
"""Whole-job benchmark: the per-step cost of moving a sliding interface.

Writes a quarter of a permanent-magnet machine on a sliding mesh (the model
of examples/sliding-motor: a magnet in the stator's yoke, an iron rotor
with one tooth, air lining the gap on both sides) at the size asked for,
as hexahedra or as tetrahedra (each hexahedron cut into six), and runs
QvexBatch on the magnetostatic job that turns the rotor by one division of
the sliding face per step. The job's "check" file gives the time of the
steps' solves ("Time for Block_ICCG_real_openmp") and of moving the
interface at each step ("Time for sliding interface": the links of the new
position and the interface rows assembled from the kept element matrices).
The script prints both, their ratio (the aim: below 0.10), the element and
unknown counts and the magnetic energy of the first step.

    benchmarks/sliding_motor/sliding_step_benchmark.py --qvex build/batch/QvexBatch \
        [--ndiv 96] [--layers 20] [--radial 44] [--tets] [--steps 3] \
        [--conv 1e-4] [--threads 4] [--scratch DIR]

--radial is the number of cells across each side (stator and rotor), split
over its three bands. The defaults give about one million tetrahedra with
--tets. --conv is ICCG_CONV (at 1e-6 the solve of the million-tetrahedron
model stalls near 4e-5; a looser solve makes the ratio larger, not
smaller). The job's stopwatches count whole seconds; over several steps
their rounding averages out. On a shared machine the times are
indications only.
"""
import argparse
import math
import os
import re
import shutil
import subprocess
import sys
import time

HEIGHT = 0.01
STATOR = [0.040, 0.045, 0.055, 0.065]
ROTOR = [0.015, 0.030, 0.036, 0.040]


def stator_material(band, angle):
    if band == 0:
        return 2
    if band == 1:
        return 3 if 30.0 < angle < 60.0 else 2
    return 1


def rotor_material(band, angle):
    if band == 0:
        return 4
    if band == 1:
        return 4 if 15.0 < angle < 30.0 else 2
    return 2


# Cuts of a hexahedron (nodes 0-3 bottom, 4-7 top) into six tetrahedra
# round its diagonal 0-6; every face of the grid is cut the same way from
# both sides, so neighbours share their triangles.
TETS = [(0, 1, 2, 6), (0, 2, 3, 6), (0, 3, 7, 6), (0, 7, 4, 6), (0, 4, 5, 6), (0, 5, 1, 6)]


def radii_of(bands, cells):
    per = [max(1, cells // 3)] * 3
    per[0] += cells - sum(per)
    out = [bands[0]]
    for b in range(3):
        for c in range(1, per[b] + 1):
            out.append(bands[b] + (bands[b + 1] - bands[b]) * c / per[b])
    band = []
    for b in range(3):
        band += [b] * per[b]
    return out, band


def write_mesh(path, bands, material, ndiv, layers, cells, tets, line_at_outer):
    radii, band = radii_of(bands, cells)
    nr, na = len(radii) - 1, ndiv + 1

    def node(i, j, k):
        return (k * na + j) * (nr + 1) + i + 1

    count = 0
    with open(path, "w") as out:
        out.write("GRID\n")
        for k in range(layers + 1):
            for j in range(na):
                a = math.pi / 2 * j / ndiv
                for i in range(nr + 1):
                    out.write("%d %.17g %.17g %.17g\n" % (node(i, j, k), radii[i] * math.cos(a),
                                                          radii[i] * math.sin(a),
                                                          HEIGHT * k / layers))
        out.write("-1\nCONC\n")
        e = 0
        for k in range(layers):
            for j in range(ndiv):
                angle = 90.0 * (j + 0.5) / ndiv
                for i in range(nr):
                    m = material(band[i], angle)
                    ids = [node(i + di, j + dj, k + dk) for dk in (0, 1)
                           for di, dj in ((0, 0), (1, 0), (1, 1), (0, 1))]
                    if tets:
                        for t in TETS:
                            e += 1
                            out.write("%d 304 %d %s\n" % (e, m, " ".join(str(ids[x]) for x in t)))
                    else:
                        e += 1
                        out.write("%d 308 %d %s\n" % (e, m, " ".join(map(str, ids))))
        count = e
        if line_at_outer:
            for k in range(layers):
                e += 1
                out.write("%d 102 9 %d %d\n" % (e, node(nr, 0, k), node(nr, 0, k + 1)))
        out.write("-1\n")
    return count


def job_text(ndiv, steps, threads, conv):
    pitch = 90.0 / ndiv
    return """{
  "0_Release_Number": {"RLS_NO": "R2025.11"},
  "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                          "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
  "2_Analysis_Type": {"STATIC": 1},
  "5_Convergence_Conditions": {"ICCG_CONV": %g},
  "4_Shape_Function_Order_Added_Features": {"PARALLEL_NO": %d},
  "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [%d], "DELTA_TIME": [1.0]},
  "9_Output_Step": {"OUTPUT_STEP_SET": [[1, %d, 1]]},
  "10_1_Input_Files": {"INPUT_MESH_FILE": 2, "NO_MESH": 2},
  "11_Print_Output": {"MAGNETIC_ENERGY": 1},
  "12_Geometry": {"GEOMETRY": 0},
  "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-09},
  "14_Periodic_Boundary_Conditions": {"PERIODIC_CONDITION": [
    {"CYCLIC": 2, "ANGLE": 90, "SLIDE_CONDITION": [{"SLIDE_NDIV": %d, "SLIDE_MAT_ID": 9}]}]},
  "16_Material_Properties": {"16_1_3D_Element_Properties": [
    {"MAT_ID": 1, "MagneticProperty": {"MU": 1000}}, {"MAT_ID": 2, "MagneticProperty": {"MU": 1}},
    {"MAT_ID": 3, "MagneticProperty": {"MU": 1.05}}, {"MAT_ID": 4, "MagneticProperty": {"MU": 1000}}]},
  "17_Field_Source": [{"MAGNET": {"SERIES_ID": 1, "TIME_ID": 1, "INPUT_TYPE": 0,
    "data": [{"MAT_ID": 3, "MXYZ": [0.70710678, 0.70710678, 0]}]}}],
  "18_Time_Function": [{"TIME_ID": 1, "OPTION": 0, "C0": 1, "TEXP": 0},
                       {"TIME_ID": 2, "OPTION": 0, "C0": 0, "C1": %.17g, "TEXP": 0}],
  "19_Motion": [{"type": "SLIDE_MOTION", "motion_data": {"MOTION_ID": 1, "PHI_TIME_ID": 2}}]
}
""" % (conv, threads, steps, steps, ndiv, pitch)


def seconds(text, label):
    m = re.search(r"\*\*\* Time for %s\s+([0-9.eE+-]+)" % re.escape(label), text)
    return float(m.group(1)) if m else float("nan")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--qvex", required=True)
    p.add_argument("--ndiv", type=int, default=96)
    p.add_argument("--layers", type=int, default=20)
    p.add_argument("--radial", type=int, default=44)
    p.add_argument("--tets", action="store_true")
    p.add_argument("--steps", type=int, default=3)
    p.add_argument("--conv", type=float, default=1e-4)
    p.add_argument("--threads", type=int, default=4)
    p.add_argument("--scratch", default=os.path.join(os.environ.get("TMPDIR", "/tmp"), "qvex-sliding-step"))
    a = p.parse_args()
    folder = a.scratch
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    n = write_mesh(os.path.join(folder, "pre_geom"), STATOR, stator_material, a.ndiv, a.layers,
                   a.radial, a.tets, False)
    n += write_mesh(os.path.join(folder, "rotor_mesh"), ROTOR, rotor_material, a.ndiv, a.layers,
                    a.radial, a.tets, True)
    with open(os.path.join(folder, "job.json"), "w") as f:
        f.write(job_text(a.ndiv, a.steps, a.threads, a.conv))
    env = dict(os.environ)
    env.setdefault("OMP_WAIT_POLICY", "PASSIVE")
    env["OMP_NUM_THREADS"] = str(a.threads)
    start = time.time()
    r = subprocess.run([os.path.abspath(a.qvex), "-f", "job.json"], cwd=folder, env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    wall = time.time() - start
    if r.returncode != 0:
        sys.stderr.write(r.stderr + "\n")
        with open(os.path.join(folder, "stderr")) if os.path.exists(os.path.join(folder, "stderr")) else open(os.devnull) as f:
            sys.stderr.write(f.read())
        sys.exit("the job ended with exit code %d" % r.returncode)
    check = open(os.path.join(folder, "check")).read()
    output = open(os.path.join(folder, "output")).read()
    solve = seconds(check, "Block_ICCG_real_openmp")
    moving = seconds(check, "sliding interface")
    unknowns = re.findall(r"Number of added unknowns\s*=\s*(\d+)", output)
    energy = re.search(r"\n\s+4\s+([0-9.eE+-]+)", output[output.find("*** Total magnetic energy"):])
    print("elements %d (%s), steps %d, threads %d, sliding unknowns %s" %
          (n, "tetrahedra" if a.tets else "hexahedra", a.steps, a.threads,
           unknowns[0] if unknowns else "?"))
    print("solves %.3f s, moving the interface %.3f s, ratio %.4f (aim below 0.10), job %.1f s" %
          (solve, moving, moving / solve if solve > 0 else float("nan"), wall))
    if energy:
        print("magnetic energy of the rotor iron at step 1: %s J" % energy.group(1))
    print("one-minute load average at the end: %.1f" % os.getloadavg()[0])


if __name__ == "__main__":
    main()
