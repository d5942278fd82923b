"""Compares the post files of one job written in a native format with those
written in an outside format, read back by the outside format's reader: the
same nodes (number and position), elements (number, property and node set)
and, for each record, the same values per element and per node.

usage: compare_post_formats.py NATIVE_DIR OTHER_DIR FORMAT RECORD...
FORMAT is json, nastran or abaqus; RECORD a native record file name
("magnetic", "current"). Prints one line per checked part; exits 1 with a
message on the first difference."""
import json
import sys

import numpy as np


def fail(text):
    sys.exit(text)


def native_sections(path):
    """The blocks of a native file: (header line, rows) up to each "-1"."""
    sections, header, rows = [], None, []
    with open(path) as f:
        for line in f:
            s = line.split()
            if not s:
                continue
            if s[0].isalpha() or s[0][0].isalpha():
                header, rows = line.strip(), []
                continue
            if s == ["-1"]:
                sections.append((header, rows))
                header, rows = None, []
                continue
            rows.append([float(v) for v in s])
    if header is not None:
        sections.append((header, rows))
    return sections


def native_mesh(folder):
    nodes, elements = {}, {}
    for header, rows in native_sections(folder + "/post_geom"):
        if header.startswith("GRID"):
            for r in rows:
                nodes[int(r[0])] = np.array(r[1:4])
        elif header.startswith("CONC"):
            flat = [int(v) for r in rows for v in r]
            i = 0
            while i < len(flat):
                number, code, prop = flat[i:i + 3]
                count = {304: 4, 305: 5, 306: 6, 308: 8, 310: 10, 313: 13, 315: 15, 320: 20, 203: 3, 204: 4,
                         206: 6, 208: 8}[code]
                elements[number] = (prop, sorted(flat[i + 3:i + 3 + count]))
                i += 3 + count
    return nodes, elements


def native_record(folder, name):
    """Element rows and node rows of the first step of a record."""
    sections = native_sections(folder + "/" + name)
    values = [s for s in sections if not s[0].startswith("STEP")]
    element_rows = {int(r[0]): r[1:] for r in values[0][1]} if values else {}
    node_rows = {int(r[0]): r[1:] for r in values[1][1]} if len(values) > 1 else {}
    return element_rows, node_rows


def same_rows(what, native, other):
    """Every native row equals the other's to the printed digits; the rows
    the native writer leaves out (all zero) are zero in the other file."""
    for key, row in native.items():
        if key not in other:
            fail(f"{what}: {key} missing")
        theirs = other[key][:len(row)]
        if len(theirs) < len(row) or not np.allclose(row, theirs, rtol=2e-5, atol=1e-12 + 2e-5 * max(map(abs, row))):
            fail(f"{what}: {key} native {row} other {other[key]}")
    for key, row in other.items():
        if key not in native and any(abs(v) > 0 for v in row):
            fail(f"{what}: {key} only in the other file: {row}")
    print(what, len(native))


def json_mesh(folder):
    d = json.load(open(folder + "/post_geom.json"))
    n = d["nodeData"]
    nodes = {k: np.array(p) for k, p in zip(n["coordNum"], n["coordinates"])}
    e = d["elementData"]
    blocks = e.get("elements", [])
    if len(blocks) > 1:
        fail("json: the job's mesh should hold one element type")
    lists = [l for block in blocks for l in next(iter(block.values()))]
    if len(lists) != len(e["elemNum"]):
        fail("json: not every element has its node list")
    # With one element type the lists are in the order of the numbers.
    elements = {num: (prop, sorted(l)) for num, prop, l in zip(e["elemNum"], e["propertyNum"], lists)}
    return nodes, elements


def json_rows(section):
    ids = section[("elementID" if "elementID" in section else "nodeID")]
    columns = []
    if "vectorPostData" in section:
        v = section["vectorPostData"][0]
        columns = [list(x) + [a] for x, a in zip(v["vector"], v["absolute"])]
        if "scalarPostData" in section:
            columns = [c + [s] for c, s in zip(columns, section["scalarPostData"][0]["scalar"])]
    else:
        columns = section["scalarPostData"][0]["scalar"]
    return {i: c for i, c in zip(ids, columns)}


def json_record(folder, name):
    d = json.load(open(folder + "/" + name + ".json"))
    step = d["postData"][0]
    element_rows = json_rows(step["elementalData"]) if "elementalData" in step else {}
    node_rows = json_rows(step["nodalData"]) if "nodalData" in step else {}
    return element_rows, node_rows


def meshio_mesh(folder, file_format):
    import meshio
    m = meshio.read(folder + "/post_geom", file_format=file_format)
    points = m.points
    ids = m.point_data.get(file_format + ":ref")
    elements = {}
    numbers = m.cell_data.get(file_format + ":ref")
    props = m.cell_data.get(file_format + ":prop")
    for b, block in enumerate(m.cells):
        for c, cell in enumerate(block.data):
            elements[(b, c)] = sorted(tuple(np.round(points[i], 9)) for i in cell)
    return points, elements, numbers, props


def compare_meshio(native_nodes, native_elements, folder, file_format):
    points, elements, _, _ = meshio_mesh(folder, file_format)
    if len(points) != len(native_nodes):
        fail(f"{file_format}: {len(points)} points, native {len(native_nodes)}")
    native_sets = sorted(sorted(tuple(np.round(native_nodes[n], 9)) for n in nodes)
                         for _, nodes in native_elements.values())
    theirs = sorted(elements.values())
    if native_sets != theirs:
        fail(f"{file_format}: the cells differ from the native elements")
    print("cells", len(theirs))


def nastran_heat(folder):
    """QVOL cards of the first load set: element -> [density]; TEMP nodes."""
    loads, temperatures = {}, set()
    for line in open(folder + "/post_geom"):
        if line.startswith("QVOL*"):
            if int(line[8:24]) == 1:
                loads[int(line[56:72])] = [float(line[24:40])]
        elif line.startswith("TEMP*"):
            temperatures.add(int(line[24:40]))
    return loads, temperatures


def abaqus_record(folder, name):
    """Punch cards of the first record: element and node blocks, six values
    per entity on two cards; every card 80 columns."""
    blocks, kind, current, entity = {"element": {}, "node": {}}, None, None, None
    for line in open(folder + "/" + name):
        line = line.rstrip("\n")
        if line == "**":
            continue
        if len(line) != 80:
            fail(f"abaqus {name}: a card of {len(line)} columns: {line!r}")
        if line.startswith("$TITLE"):
            kind = "node"
            if current is not None and kind in blocks and blocks[kind] and blocks["element"] and blocks["node"]:
                break
            current = {}
            continue
        if line.startswith("$ELEMENT TYPE"):
            kind = "element"
            continue
        if line.startswith("$"):
            continue
        if line.startswith("-CONT-"):
            current[entity] += [float(line[24 + 16 * k:40 + 16 * k]) for k in range(3)]
            continue
        entity = int(line[0:12])
        if line[12:24].strip() != "G":
            fail(f"abaqus {name}: no G in {line!r}")
        current[entity] = [float(line[24 + 16 * k:40 + 16 * k]) for k in range(3)]
        if entity in blocks[kind]:
            break  # the next step
        blocks[kind][entity] = current[entity]
    return blocks["element"], blocks["node"]


HYPERVIEW_TYPES = {"magnetic": ("B-elem", "B-node"), "current": ("J-elem", "J-node"), "heat": ("Q-elem", None)}


def hyperview_record(folder, name):
    """The first element and node blocks of a record in "post.hwascii"."""
    element_type, node_type = HYPERVIEW_TYPES[name]
    blocks, rows = {"element": None, "node": None}, None
    lines = open(folder + "/post.hwascii").read().split("\n")
    if lines[0] != "ALTAIR ASCII FILE":
        fail("hyperview: no ALTAIR header")
    for i, line in enumerate(lines):
        if line.startswith("$BINDING = "):
            rows = None
            kind = "element" if line.endswith("ELEMENT") else "node"
            wanted = element_type if kind == "element" else node_type
            if wanted is not None and lines[i + 2].startswith("$RESULT_TYPE = " + wanted) and blocks[kind] is None:
                rows = blocks[kind] = {}
        elif rows is not None and line and not line.startswith("$"):
            v = line.split()
            rows[int(v[0])] = [float(x) for x in v[1:]]
    return blocks["element"] or {}, blocks["node"] or {}


def neutral_blocks(path):
    """The data blocks of a FEMAP neutral file: (block id, lines)."""
    lines = open(path).read().split("\n")
    blocks, i = [], 0
    while i < len(lines):
        if lines[i] == "   -1" and i + 1 < len(lines) and lines[i + 1].strip().isdigit() and lines[i + 1] != "   -1":
            block, j = int(lines[i + 1]), i + 2
            while lines[j] != "   -1":
                j += 1
            blocks.append((block, lines[i + 2:j]))
            i = j + 1
        else:
            i += 1
    return blocks


def femap_mesh(folder):
    nodes, elements = {}, {}
    for block, lines in neutral_blocks(folder + "/post_geom"):
        if block == 403:
            for line in lines:
                v = line.split(",")
                nodes[int(v[0])] = np.array([float(x) for x in v[11:14]])
        elif block == 404:
            for r in range(0, len(lines), 7):
                head = lines[r].split(",")
                slots = [int(x) for x in (lines[r + 1] + lines[r + 2]).split(",") if x != ""]
                elements[int(head[0])] = (int(head[2]), sorted(n for n in slots if n != 0))
    return nodes, elements


def femap_record(folder, name, code):
    """Columns of the first output set: element vectors 60000 + code + i,
    node vectors code + i, as rows per id."""
    element_rows, node_rows = {}, {}
    for block, lines in neutral_blocks(folder + "/" + name):
        if block != 451:
            continue
        i = 0
        while i < len(lines):
            vector = int(lines[i].split(",")[1])
            target = element_rows if vector > 60000 else node_rows
            column = vector - 60000 - code if vector > 60000 else vector - code
            i += 7
            while lines[i] != "-1,0.,":
                ident, value = lines[i].split(",")[0:2]
                target.setdefault(int(ident), {})[column] = float(value)
                i += 1
            i += 1
        break
    as_rows = lambda t: {k: [v[c] for c in sorted(v)] for k, v in t.items()}
    return as_rows(element_rows), as_rows(node_rows)


FEMAP_CODES = {"magnetic": 30, "current": 10, "heat": 130}


def main():
    native, other, file_format = sys.argv[1:4]
    nodes, elements = native_mesh(native)
    if file_format == "json":
        their_nodes, their_elements = json_mesh(other)
        if sorted(their_nodes) != sorted(nodes):
            fail("json: other node numbers")
        for k, p in nodes.items():
            if not np.allclose(p, their_nodes[k], atol=1e-5 * max(1e-300, np.abs(p).max()) + 1e-12):
                fail(f"json: node {k} at {their_nodes[k]}, native {p}")
        if their_elements != elements:
            fail("json: other elements, properties or node sets")
        print("nodes", len(nodes))
        print("elements", len(elements))
        for name in sys.argv[4:]:
            e, n = native_record(native, name)
            je, jn = json_record(other, name)
            same_rows(name + " elements", e, je)
            same_rows(name + " nodes", n, jn)
    elif file_format == "femap":
        their_nodes, their_elements = femap_mesh(other)
        if sorted(their_nodes) != sorted(nodes) or their_elements != elements:
            fail("femap: other nodes, elements, properties or node sets")
        for k, p in nodes.items():
            if not np.allclose(p, their_nodes[k], atol=1e-5 * max(1e-300, np.abs(p).max()) + 1e-12):
                fail(f"femap: node {k} at {their_nodes[k]}, native {p}")
        print("nodes", len(nodes))
        print("elements", len(elements))
        for name in sys.argv[4:]:
            e, n = native_record(native, name)
            fe, fn = femap_record(other, name, FEMAP_CODES[name])
            same_rows(name + " elements", e, fe)
            same_rows(name + " nodes", n, fn)
    elif file_format == "hyperview":
        # The mesh is bulk data without "ENDDATA", which meshio needs.
        import shutil
        import tempfile
        with tempfile.TemporaryDirectory() as t:
            shutil.copy(other + "/post_geom", t + "/post_geom")
            if "ENDDATA" in open(t + "/post_geom").read():
                fail("hyperview: the mesh ends with ENDDATA")
            open(t + "/post_geom", "a").write("ENDDATA\n")
            compare_meshio(nodes, elements, t, "nastran")
        for name in sys.argv[4:]:
            e, n = native_record(native, name)
            he, hn = hyperview_record(other, name)
            same_rows(name + " elements", e, he)
            same_rows(name + " nodes", n, hn)
    else:
        compare_meshio(nodes, elements, other, file_format)
        if file_format == "abaqus":
            for name in sys.argv[4:]:
                e, n = native_record(native, name)
                ae, an = abaqus_record(other, name)
                same_rows(name + " elements", e, ae)
                same_rows(name + " nodes", n, an)
        if file_format == "nastran" and "heat" in sys.argv[4:]:
            native_heat, _ = native_record(native, "heat")
            loads, temperatures = nastran_heat(other)
            same_rows("heat elements", {k: v[:1] for k, v in native_heat.items()}, loads)
            heated = {n for e in loads for n in elements[e][1]}
            if heated != temperatures:
                fail("nastran: the TEMP cards are not the nodes of the heated elements")
            print("temperatures", len(temperatures))


main()
