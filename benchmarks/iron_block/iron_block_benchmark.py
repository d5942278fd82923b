#!/usr/bin/env python3
"""Whole-job benchmark: the iron block in a square coil.

Meshes the case with Debian's gmsh at three sizes (about 50k, 400k and 2M
tetrahedra) into a scratch folder, and runs QvexBatch on the magnetostatic
job (block of linear iron, mu_r 1000) and on the 50 Hz AC job (block of
aluminium) at each size. Each job converts its mesh with the program's own
Gmsh converter (INPUT_MESH_FILE "GMSH"). Per phase it prints the wall time
and the peak memory, and per job the magnetic energy, the Joule loss and the
iteration count. The AC job drives the coil through a circuit (a
current-driven supply of 2500 A peak); its energy and loss are the cycle
averages, with the instantaneous values at 0 and 90 degrees beside them.

    benchmarks/iron_block/iron_block_benchmark.py --qvex build/batch/QvexBatch \
        [--case DIR] [--scratch DIR] [--sizes s,m,l] [--jobs static,ac] \
        [--threads 1,4,8,16] [--max-iterations N] [--wait-policy passive]

--threads takes one count or a list; every job runs at each count, and each
row shows its ratios to the aims of the parallel-speed work: iterations over
the one-thread run's (when 1 is in the list), the whole job over its time aim
(static l 10 s, AC m 6 s, AC l 45 s) and the peak memory over 1.5 GB. Each
row also shows the time outside the phase banners (process start, control
input, exit) and the one-minute load average when the job started: on a
shared machine the times are indications only.

The job "coil_vector" (in --jobs by default) adds the rows of the source
vector of a COIL source of 100 coil elements (a square winding of bars round
the block) on a model of the same size (48k, 384k and 2.06M tetrahedra of a
unit cube, not the case's mesh): the program coil_source_vector_benchmark
(--coil-vector; built with the benchmarks) times the vector on one thread and
on each count of --threads, and must get the same bits on both. Its row
shows the vector's time as "wall", the one-thread time and the speed-up over
it in the "wall / aim" column, and exit 1 if the bits differ.

The meshes stay in the scratch folder (default $TMPDIR/qvex-iron-block) and
are made once; a mesh already there is reused.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# The case lives beside the repository (../shared/cases/iron-block), or one
# level further up for a worktree kept in a folder of worktrees.
CASE = next((c for c in (os.path.normpath(os.path.join(HERE, *[".."] * up, "shared", "cases",
                                                        "iron-block")) for up in (3, 4))
             if os.path.isdir(c)),
            os.path.normpath(os.path.join(HERE, "..", "..", "..", "shared", "cases", "iron-block")))

# gmsh -clscale of each size (see the case README).
SIZES = {"s": 1.0, "m": 0.48, "l": 0.28}
# Cubes a side of the coil-vector model of each size (six tetrahedra each).
COIL_VECTOR_CELLS = {"s": 20, "m": 40, "l": 70}

COIL_LEGS = (11, 12, 13, 14)      # +x, +y, -x, -y legs
COIL_FACES = (111, 112, 113, 114)  # inner, outer, bottom, top
AMPERE_TURNS = 2500.0
SIGMA_ALUMINIUM = 3.526e7
FREQUENCY = 50.0


def leg_face_tag(leg, face):
    """Surface id of one coil face set restricted to one leg: 1111..1414."""
    return 100 * leg + (face - 100)


def leg_of(cx, cy):
    """The coil leg whose side holds the point (x, y)."""
    if abs(cx) >= abs(cy):
        return 11 if cx > 0 else 13
    return 12 if cy > 0 else 14


def split_coil_faces(src, dst):
    """Copies a Gmsh 4.1 mesh, giving each coil face its leg's own surface
    id. The case tags the inner, outer, bottom and top faces of all four legs
    together; a surface-defined coil part is one leg (one material), and its
    four face sets must be faces of that leg. Only the $Entities section
    changes: the physical tag of each coil surface entity, chosen from the
    centre of its bounding box."""
    with open(src, "r") as fin, open(dst, "w") as fout:
        line = fin.readline()
        while line and not line.startswith("$Entities"):
            fout.write(line)
            line = fin.readline()
        fout.write(line)
        counts = fin.readline()
        fout.write(counts)
        n_points, n_curves, n_surfaces, n_volumes = (int(v) for v in counts.split())
        for _ in range(n_points + n_curves):
            fout.write(fin.readline())
        for _ in range(n_surfaces):
            fields = fin.readline().split()
            n_phys = int(fields[7])
            phys = [int(v) for v in fields[8:8 + n_phys]]
            if n_phys == 1 and phys[0] in COIL_FACES:
                cx = 0.5 * (float(fields[1]) + float(fields[4]))
                cy = 0.5 * (float(fields[2]) + float(fields[5]))
                fields[8] = str(leg_face_tag(leg_of(cx, cy), phys[0]))
            fout.write(" ".join(fields) + "\n")
        shutil.copyfileobj(fin, fout, 1 << 24)


def make_mesh(case, scratch, size):
    path = os.path.join(scratch, "mesh_%s.msh" % size)
    if not os.path.exists(path):
        geo = os.path.join(case, "iron_block.geo")
        log = open(path + ".log", "w")
        subprocess.run(["gmsh", geo, "-3", "-clscale", str(SIZES[size]), "-format", "msh41",
                        "-o", path], check=True, stdout=log, stderr=subprocess.STDOUT)
    legs = os.path.join(scratch, "mesh_%s_legs.msh" % size)
    if not os.path.exists(legs):
        split_coil_faces(path, legs + ".tmp")
        os.replace(legs + ".tmp", legs)
    return legs


def job_document(kind, threads, max_iterations=0):
    """The control input of the magnetostatic ("static") or AC ("ac") job."""
    if kind == "static":
        block = {"MAT_ID": 1, "MagneticProperty": {"MU": 1000}}
        analysis = {"STATIC": 1}
    else:
        block = {"MAT_ID": 1, "MagneticProperty": {"MU": 1},
                 "ElectricProperty": {"conductivity": {"SIGMA": SIGMA_ALUMINIUM}}}
        analysis = {"AC": 1}
    materials = [block, {"MAT_ID": 2, "MagneticProperty": {"MU": 1}}]
    materials += [{"MAT_ID": leg, "MagneticProperty": {"MU": 1}} for leg in COIL_LEGS]
    # u runs from the inner (face 1) to the outer face (face 3), v from the
    # bottom (face 4) to the top (face 2): J along z x r_out, counter-clockwise
    # seen from +z for a positive current.
    parts = [{"MAT_ID": leg,
              "SMAT_IDS": [leg_face_tag(leg, 111), leg_face_tag(leg, 114),
                           leg_face_tag(leg, 112), leg_face_tag(leg, 113)],
              "CURRENT": AMPERE_TURNS if kind == "static" else 1.0} for leg in COIL_LEGS]
    doc = {
        "0_Release_Number": {"RLS_NO": "R2025.11"},
        "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 1,
                                "SOLVE_EQUATION": 1, "POST_PROCESSING": 1},
        "2_Analysis_Type": analysis,
        # The coil's discrete current density is made divergence-free, so
        # that the curl-curl system without a gauge has a consistent
        # right-hand side.
        "3_Potential_Gauge_Conditions": {"REGULARIZATION": 1},
        # The job's thread count is its input's, not the environment's.
        "4_Shape_Function_Order_Added_Features": {"PARALLEL_NO": threads},
        # Without a gauge the residual first rises (to about 4.5 times its start
        # on these meshes) before it falls; the guard stops a solve only when it
        # stays far above its best.
        "5_Convergence_Conditions": {"ICCG_CONV": 1e-6, "DIV_FACTOR": 1e3,
                                     "DIV_ITERATIONS": 50, "MAX_ITERATIONS": max_iterations},
        "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 1, 1]]},
        # The energy and Joule-loss tables of "output".
        "11_Print_Output": {"MAGNETIC_ENERGY": 1, "HEAT": 1},
        # The case is in metres (UNIT 0; 1 would read it as millimetres).
        "10_1_Input_Files": {"INPUT_MESH_FILE": "GMSH", "UNIT": 0},
        "12_Geometry": {"GEOMETRY": 0},
        # FAR_BOUNDARY_CONDITION 0: n x A = 0, so B.n = 0 on the air box.
        "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-6},
        "16_Material_Properties": {"16_1_3D_Element_Properties": materials},
        "17_Field_Source": [{"SDEFCOIL": {"SERIES_ID": 1, "data": parts}}],
        "18_Time_Function": [],
    }
    if kind == "static":
        doc["8_Calculation_Step"] = {"INITIAL_TIME": 0.0, "NO_STEPS": [1], "DELTA_TIME": [1.0]}
    else:
        # Peak phasors written at 0 and 90 degrees: the real and the
        # imaginary part.
        doc["8_2_Calculation_Frequency"] = {"FREQUENCY": FREQUENCY, "INITIAL_PHASE": 0,
                                            "LAST_PHSE": 90, "PHASE_INTERVAL": 90}
        # At AC a surface-defined coil is driven through a circuit: one
        # current-driven supply (TYPE 0) feeding series 1, its current the
        # sine time function of 2500 A peak at 50 Hz; the parts then carry one
        # turn each.
        doc["17_Field_Source"].append({"CIRCUIT": {
            "SERIES_IDS": [1],
            "CONNECTION_MATRIX": {"IN_CON": 1},
            "POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": 0, "TIME_ID": 1}]}})
        doc["18_Time_Function"] = [{"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": AMPERE_TURNS,
                                    "TCYCLE": 1.0 / FREQUENCY, "PHASE": 0.0}]
    return doc


# Whole-job wall-time aims (s) by (job, size), and the peak-memory aim (MB).
WALL_AIMS = {("static", "l"): 10.0, ("ac", "m"): 6.0, ("ac", "l"): 45.0}
PEAK_AIM_MB = 1500.0


def thread_counts(text):
    counts = [int(v) for v in text.split(",") if v.strip()]
    if not counts or min(counts) < 1:
        raise argparse.ArgumentTypeError("thread counts are positive integers, e.g. 1,4,8,16")
    return counts


def iteration_total(iterations):
    """The sum of the "a+b" iteration counts of a row, or None."""
    try:
        return sum(int(v) for v in iterations.split("+"))
    except ValueError:
        return None


def add_ratios(row, rows):
    """Ratios of a row to the aims: iterations over the one-thread run of the
    same size and job, wall over its aim, peak over 1.5 GB."""
    one = next((r for r in rows if r["size"] == row["size"] and r["job"] == row["job"]
                and r["threads"] == 1), None)
    mine, base = iteration_total(row["iterations"]), one and iteration_total(one["iterations"])
    row["iteration_ratio"] = "%.2f" % (mine / base) if mine is not None and base else "-"
    aim = WALL_AIMS.get((row["job"], row["size"]))
    row["wall_ratio"] = "%.2f (%.0f s)" % (row["wall"] / aim, aim) if aim else "-"
    row["peak_ratio"] = "%.2f" % (row["peak_mb"] / PEAK_AIM_MB)


# Phase banners of "check", in run order, and the names the table shows.
PHASES = [("Pre_processing is completed", "mesh input and definition"),
          ("Make_system_matrices is completed", "matrices"),
          ("Solve_equation is completed", "solve"),
          ("Post_processing is completed", "post-processing"),
          ("Result files are closed", "result files")]


def run_job(qvex, folder, mesh, kind, threads, max_iterations):
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        p = os.path.join(folder, name)
        if os.path.isfile(p) or os.path.islink(p):
            os.remove(p)
    os.symlink(os.path.abspath(mesh), os.path.join(folder, "pre_geom.msh"))
    with open(os.path.join(folder, "job.json"), "w") as f:
        json.dump(job_document(kind, threads, max_iterations), f, indent=1)
    env = dict(os.environ, OMP_NUM_THREADS=str(threads))
    # On a shared machine the times are indications only: the one-minute
    # load average at the start goes with them.
    load = os.getloadavg()[0]
    start = time.monotonic()
    with open(os.path.join(folder, "console_out"), "w") as out, \
            open(os.path.join(folder, "console_err"), "w") as err:
        proc = subprocess.Popen([os.path.abspath(qvex), "-f", "job.json"], cwd=folder, env=env,
                                stdout=out, stderr=err)
        _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    code = os.waitstatus_to_exitcode(status)
    return code, wall, usage.ru_maxrss / 1024.0, load


def run_coil_vector(program, folder, size, threads):
    """One row of the coil source vector: its time on the given threads, the
    one-thread time, and whether both gave the same bits."""
    os.makedirs(folder, exist_ok=True)
    result = os.path.join(folder, "coil_vector_%s_t%d.json" % (size, threads))
    env = dict(os.environ, QVX_COIL_VECTOR_N=str(COIL_VECTOR_CELLS[size]),
               QVX_COIL_VECTOR_THREADS=str(threads))
    load = os.getloadavg()[0]
    start = time.monotonic()
    with open(os.path.join(folder, "console_out"), "w") as out, \
            open(os.path.join(folder, "console_err"), "w") as err:
        proc = subprocess.Popen([os.path.abspath(program), "--benchmark_out=" + result,
                                 "--benchmark_out_format=json"], env=env, stdout=out, stderr=err)
        _, status, usage = os.wait4(proc.pid, 0)
    code = os.waitstatus_to_exitcode(status)
    row = {"size": size, "tets": 6 * COIL_VECTOR_CELLS[size] ** 3, "job": "coil_vector",
           "threads": threads, "exit": code, "wall": time.monotonic() - start,
           "peak_mb": usage.ru_maxrss / 1024.0, "load": load, "phases": {}, "outside": 0.0,
           "iterations": "-", "converged": True, "energy": "-", "joule": "-",
           "iteration_ratio": "-", "wall_ratio": "-", "peak_ratio": "-"}
    try:
        with open(result) as f:
            runs = json.load(f)["benchmarks"]
    except (OSError, ValueError, KeyError):
        runs = []
    if not runs:
        row["exit"] = code or 1
        return row
    # The run on `threads` is the last one (the first is on one thread).
    mine = runs[-1]
    if any(r.get("error_occurred") for r in runs):
        row["exit"] = 1
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[mine.get("time_unit", "ms")]
    row["wall"] = mine["real_time"] * scale
    one = mine.get("one_thread_s")
    if threads == 1 and one:
        # Both runs are on one thread: the row is the reference run's.
        row["wall"] = one
    if one and row["wall"] > 0:
        row["wall_ratio"] = "1 thread %.3f s, speed-up %.2f" % (one, one / row["wall"])
    row["peak_ratio"] = "%.2f" % (row["peak_mb"] / PEAK_AIM_MB)
    return row


def read_text(path):
    try:
        with open(path, "r", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def last_total(text, heading):
    """The "Total" value of the last table under the heading."""
    at = text.rfind(heading)
    if at < 0:
        return "-"
    m = re.search(r"Total\s+([-+0-9.eE]+)", text[at:])
    return m.group(1) if m else "-"


def all_totals(text, heading):
    """The "Total" values of every table under the heading, in order."""
    values = []
    at = text.find(heading)
    while at >= 0:
        m = re.search(r"Total\s+([-+0-9.eE]+)", text[at:])
        if m:
            values.append(float(m.group(1)))
        at = text.find(heading, at + len(heading))
    return values


def phase_mean(text, heading):
    """An AC job prints the instantaneous tables at its phases, 0 and 90
    degrees: a quantity quadratic in the field, a + b cos(2 w t + c), has the
    cycle average a, the mean of two phases 90 degrees apart. Shown as
    "mean (value at 0, value at 90)"."""
    values = all_totals(text, heading)
    if len(values) != 2:
        return last_total(text, heading)
    return "%.4e (%.4e, %.4e)" % (0.5 * (values[0] + values[1]), values[0], values[1])


def job_figures(folder):
    """Phase wall times and peak memory from the banners of "check"; energy,
    Joule loss and iteration counts from "output"."""
    # The closing of the result files is reported on the console, "check"
    # being closed by then.
    check = read_text(os.path.join(folder, "check")) + read_text(os.path.join(folder, "console_out"))
    output = read_text(os.path.join(folder, "output"))
    figures = {"phases": {}}
    for banner, _ in PHASES:
        m = re.search(re.escape(banner) + r"[^\n]*\n(?:[^\n]*utime[^\n]*\n)?\s*wall\s+([0-9.]+)\s+peak memory\s+([0-9.]+)",
                      check)
        if m:
            figures["phases"][banner] = (float(m.group(1)), float(m.group(2)))
    counts = re.findall(r"Total number of \w+ interations:\s*(\d+)", output)
    counts += re.findall(r"Total number of \w+ iterations:\s*(\d+)", output)
    figures["iterations"] = "+".join(counts) if counts else "-"
    figures["converged"] = "doesn't converge" not in output and "does not converge" not in output
    energy = last_total(output, "Average magnetic energy in regions")
    if energy == "-":
        energy = phase_mean(output, "Total magnetic energy in regions")
    figures["energy"] = energy
    joule = last_total(output, "Total Joule heatin loss ( 1 cycle average )")
    if joule == "-":
        joule = phase_mean(output, "Total Joule heatin loss in regions")
    figures["joule"] = joule
    return figures


def tetra_count(mesh):
    with open(mesh + ".count", "a+") as f:
        f.seek(0)
        text = f.read().strip()
        if text:
            return int(text)
    count = 0
    with open(mesh, "r") as f:
        for line in f:
            if line.startswith("$Elements"):
                break
        f.readline()
        for line in f:
            if line.startswith("$EndElements"):
                break
            dim, _, etype, n = (int(v) for v in line.split())
            if etype == 4:
                count += n
            for _ in range(n):
                f.readline()
    with open(mesh + ".count", "w") as f:
        f.write(str(count))
    return count


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--qvex", default="build/batch/QvexBatch")
    parser.add_argument("--case", default=CASE, help="folder of iron_block.geo")
    parser.add_argument("--scratch", default=os.path.join(os.environ.get("TMPDIR", "/tmp"),
                                                          "qvex-iron-block"))
    parser.add_argument("--sizes", default="s,m,l")
    parser.add_argument("--jobs", default="static,ac,coil_vector")
    parser.add_argument("--coil-vector", help="the coil_source_vector_benchmark program (default:"
                        " benchmarks/ of the build that holds --qvex)")
    parser.add_argument("--threads", type=thread_counts, default=[os.cpu_count()],
                        help="thread count or list of counts (1,4,8,16)")
    parser.add_argument("--max-iterations", type=int, default=0,
                        help="iteration limit of the solver (0: the program's own)")
    # The parallel solvers meet at several barriers per iteration. On a
    # machine shared with other work, threads spinning at a barrier take the
    # cores that the descheduled threads they wait for need; waiting asleep
    # ("passive") then costs far less. A dedicated machine wants the default.
    parser.add_argument("--wait-policy", choices=("passive", "active"),
                        help="OMP_WAIT_POLICY of the jobs (default: the environment's)")
    args = parser.parse_args()
    if args.wait_policy:
        os.environ["OMP_WAIT_POLICY"] = args.wait_policy.upper()
    jobs = args.jobs.split(",")
    mesh_jobs = [k for k in jobs if k != "coil_vector"]
    if mesh_jobs and shutil.which("gmsh") is None:
        sys.exit("gmsh is not installed: apt-get install gmsh")
    if mesh_jobs and not os.path.isfile(os.path.join(args.case, "iron_block.geo")):
        sys.exit("no iron_block.geo in %s: give the case folder with --case" % args.case)
    coil_vector = args.coil_vector or os.path.join(
        os.path.dirname(os.path.dirname(os.path.abspath(args.qvex))), "benchmarks",
        "coil_source_vector_benchmark")
    if "coil_vector" in jobs and not os.access(coil_vector, os.X_OK):
        sys.exit("no coil source vector program at %s: build the benchmarks (Google Benchmark"
                 " installed), give it with --coil-vector, or leave coil_vector out of --jobs"
                 % coil_vector)
    os.makedirs(args.scratch, exist_ok=True)
    rows = []
    for size in args.sizes.split(","):
        if "coil_vector" in jobs:
            for threads in args.threads:
                folder = os.path.join(args.scratch, "coil_vector_%s" % size)
                row = run_coil_vector(coil_vector, folder, size, threads)
                rows.append(row)
                print_row(row, folder)
                sys.stdout.flush()
        if not mesh_jobs:
            continue
        mesh = make_mesh(args.case, args.scratch, size)
        tets = tetra_count(mesh)
        for kind in mesh_jobs:
            for threads in args.threads:
                name = "%s_%s" % (kind, size) if len(args.threads) == 1 else \
                    "%s_%s_t%d" % (kind, size, threads)
                folder = os.path.join(args.scratch, name)
                code, wall, peak, load = run_job(args.qvex, folder, mesh, kind, threads,
                                                 args.max_iterations)
                fig = job_figures(folder)
                row = {"size": size, "tets": tets, "job": kind, "threads": threads, "exit": code,
                       "wall": wall, "peak_mb": peak, "load": load, **fig}
                # Process start, control input, the stretches between the
                # phase banners and the exit.
                row["outside"] = wall - sum(w for w, _ in row["phases"].values())
                add_ratios(row, rows)
                rows.append(row)
                print_row(row, folder)
                sys.stdout.flush()
    print_table(rows)


def print_row(row, folder):
    if row["job"] == "coil_vector":
        print("== coil source vector, %d tetrahedra, 100 coil elements, %d threads: exit %d,"
              " %.3f s (%s), peak %.0f MB, load average %.1f"
              % (row["tets"], row["threads"], row["exit"], row["wall"], row["wall_ratio"],
                 row["peak_mb"], row["load"]))
        if row["exit"] != 0:
            err = read_text(os.path.join(folder, "console_err")).strip().splitlines()
            print("   failed: %s" % (" | ".join(err[:4]) if err else
                                     "the vector depends on the thread count, or no result"))
        return
    print("== %s job, mesh %s (%d tetrahedra), %d threads: exit %d, wall %.2f s, peak %.0f MB,"
          " load average %.1f"
          % (row["job"], row["size"], row["tets"], row["threads"], row["exit"], row["wall"],
             row["peak_mb"], row["load"]))
    for key, name in PHASES:
        if key in row["phases"]:
            w, m = row["phases"][key]
            print("   %-28s %8.2f s %8.0f MB" % (name, w, m))
    print("   %-28s %8.2f s" % ("outside the phases", row["outside"]))
    print("   iterations %s%s, magnetic energy %s J, Joule loss %s W"
          % (row["iterations"], "" if row["converged"] else " (NOT CONVERGED)", row["energy"],
             row["joule"]))
    print("   ratios: iterations / one thread %s, wall / aim %s, peak / 1.5 GB %s"
          % (row["iteration_ratio"], row["wall_ratio"], row["peak_ratio"]))
    if row["exit"] != 0:
        stopped = next((name for key, name in PHASES if key not in row["phases"]), "-")
        err = read_text(os.path.join(folder, "console_err")).strip().splitlines()
        print("   failed in phase \"%s\": %s" % (stopped, " | ".join(err[:4]) if err else "(no message)"))


def print_table(rows):
    print()
    head = "| job | mesh | tetrahedra | threads | " + \
        " | ".join(n + " (s / MB)" for _, n in PHASES) + \
        " | outside the phases (s) | wall (s) | peak (MB) | load average | iterations" + \
        " | energy (J) | Joule loss (W) | exit" + \
        " | iterations / 1 thread | wall / aim | peak / 1.5 GB |"
    print(head)
    print("|" + "---|" * (head.count("|") - 1))
    for r in rows:
        cells = []
        for key, _ in PHASES:
            cells.append("%.2f / %.0f" % r["phases"][key] if key in r["phases"] else "-")
        print("| %s | %s | %d | %d | %s | %.2f | %.2f | %.0f | %.1f | %s | %s | %s | %d | %s | %s | %s |"
              % (r["job"], r["size"], r["tets"], r["threads"], " | ".join(cells), r["outside"],
                 r["wall"], r["peak_mb"], r["load"],
                 r["iterations"] + ("" if r["converged"] else " (not converged)"),
                 r["energy"], r["joule"], r["exit"], r["iteration_ratio"], r["wall_ratio"],
                 r["peak_ratio"]))


if __name__ == "__main__":
    main()
