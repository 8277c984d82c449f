#!/usr/bin/env python3
"""Writes the fuzzers' seed files into tests/fuzz/seeds/{3ds,ase}.

    python3 tests/fuzz/make_seeds.py <build-dir>

Run once by hand; the files it writes are kept in the repository. Two kinds:
cut-down copies of the show's meshes from <build-dir>/data (the same chunk and
keyword layout, a few dozen vertices), and hand-made files that reach the
readers' other paths: every chunk of the table, lists cut short, uv counts
that differ, chunk lengths of 0 or past the end, deep nesting, every keyword
with its values stopping at each place, sparse and absurd counts, long words
and lines. Every seed stays within 4 KB so the fuzzers run fast.
"""
import os
import re
import struct
import sys

LIMIT = 4096
here = os.path.dirname(os.path.abspath(__file__))


def write(kind, name, data):
    if isinstance(data, str):
        data = data.encode("latin-1")
    assert len(data) <= LIMIT, (name, len(data))
    path = os.path.join(here, "seeds", kind, name)
    with open(path, "wb") as f:
        f.write(data)


# ---------------------------------------------------------------- 3DS

def chunk(cid, body=b"", length=None):
    if length is None:
        length = 6 + len(body)
    return struct.pack("<HI", cid, length) + body


def vertices(points):
    return chunk(0x4110, struct.pack("<H", len(points)) + b"".join(struct.pack("<3f", *p) for p in points))


def faces(tris, subs=b"", count=None):
    body = struct.pack("<H", len(tris) if count is None else count)
    body += b"".join(struct.pack("<4H", a, b, c, 7) for a, b, c in tris)
    return chunk(0x4120, body + subs)


def mappings(uvs, count=None):
    body = struct.pack("<H", len(uvs) if count is None else count)
    return chunk(0x4140, body + b"".join(struct.pack("<2f", *uv) for uv in uvs))


def obj(name, parts):
    return chunk(0x4000, name + b"\0" + chunk(0x4100, b"".join(parts)))


def main3ds(*parts):
    return chunk(0x4D4D, chunk(0x3D3D, b"".join(parts)))


quad = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 1)]
quadUv = [(0, 0), (1, 0), (1, 1), (0, 1)]
quadFaces = [(0, 1, 2), (0, 2, 3)]
material = chunk(0x4130, b"Mat\0" + struct.pack("<H", 2) + struct.pack("<2H", 0, 1))
smoothing = chunk(0x4150, struct.pack("<2I", 1, 1))
matrix = chunk(0x4160, struct.pack("<12f", 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0))


def handmade3ds():
    seeds = {}
    # Every row of the chunk table, nested as a real file nests them.
    rgbF = chunk(0x0010, struct.pack("<3f", 1.0, 0.5, 0.25))
    rgbB = chunk(0x0011, bytes([255, 128, 0]))
    word = chunk(0x0030, struct.pack("<H", 100))
    camera = chunk(0x4700, struct.pack("<8f", 0, -10, 0, 0, 0, 0, 0, 45))
    seeds["every_chunk.3ds"] = chunk(0x4D4D, rgbF + rgbB + word + chunk(0x3D3D,
        obj(b"box", [vertices(quad), chunk(0x4111, struct.pack("<H4H", 4, 0, 0, 0, 0)),
                     faces(quadFaces, material + smoothing), mappings(quadUv), matrix])
        + chunk(0x4000, b"cam\0" + camera)))
    # Colours inside a material block (not in the table: never reached).
    seeds["material_block.3ds"] = chunk(0x4D4D, chunk(0x3D3D,
        chunk(0xAFFF, chunk(0xA000, b"Mat\0") + chunk(0xA010, rgbB) + chunk(0xA020, rgbF))
        + obj(b"m", [vertices(quad[:3]), faces(quadFaces[:1])])))
    # The uv check: fewer pairs, more pairs, pairs before any vertex list.
    seeds["uv_fewer.3ds"] = main3ds(obj(b"a", [vertices(quad), mappings(quadUv[:2]), faces(quadFaces)]))
    seeds["uv_more.3ds"] = main3ds(obj(b"a", [vertices(quad[:2]), mappings(quadUv), faces(quadFaces)]))
    seeds["uv_first.3ds"] = main3ds(obj(b"a", [mappings(quadUv), vertices(quad), faces(quadFaces)]))
    # Lists whose count promises more than the file holds.
    whole = main3ds(obj(b"a", [vertices(quad), mappings(quadUv), faces(quadFaces)]))
    seeds["short_vertices.3ds"] = main3ds(obj(b"a", [vertices(quad)]))[:-7]
    seeds["short_faces.3ds"] = main3ds(obj(b"a", [vertices(quad), faces(quadFaces)]))[:-5]
    seeds["short_uv.3ds"] = main3ds(obj(b"a", [vertices(quad), mappings(quadUv)]))[:-3]
    seeds["short_header.3ds"] = whole[:3]
    seeds["count_only.3ds"] = main3ds(obj(b"a", [chunk(0x4110, b"\x05")]))
    # Lengths: 0, shorter than a header, past the end of the file, past the parent.
    seeds["zero_length.3ds"] = chunk(0x4D4D, chunk(0x3D3D, vertices(quad) + chunk(0x4120, length=0) + faces(quadFaces)))
    seeds["tiny_length.3ds"] = chunk(0x4D4D, chunk(0x3D3D, chunk(0x1234, b"\1\2\3\4", length=3) + vertices(quad)))
    seeds["past_the_end.3ds"] = chunk(0x4D4D, chunk(0x3D3D, obj(b"a", [vertices(quad)]), length=0x7FFFFFF0))
    seeds["past_parent.3ds"] = chunk(0x4D4D, chunk(0x4100, vertices(quad) + faces(quadFaces), length=20) + mappings(quadUv))
    seeds["huge_length.3ds"] = chunk(0x4D4D, chunk(0x4110, struct.pack("<H", 65535) + b"\0" * 24, length=0xFFFFFFFF))
    # 20 bytes: the second sub-chunk's length, 2^32 - 6, is -6 in a 32-bit
    # offset and would lead the walk back to the first sub-chunk for ever.
    seeds["length_wraps.3ds"] = chunk(0x4D4D, chunk(0xB000) + chunk(0xB000, b"\0\0", length=0xFFFFFFFA))
    # Deeper than the walk goes.
    deep = vertices(quad)
    for _ in range(40):
        deep = chunk(0x4D4D, deep)
    seeds["deep.3ds"] = deep
    # Sub-chunks whose lengths run past their parents' ends.
    rest = vertices(quad) + chunk(0xB000)
    for _ in range(8):
        rest = chunk(0x4D4D, length=12) + chunk(0x4D4D, length=12 + len(rest)) + rest
    seeds["overrun.3ds"] = rest
    # Two objects, the second without uvs; corners outside the vertices.
    seeds["two_meshes.3ds"] = main3ds(obj(b"first", [vertices(quad), mappings(quadUv), faces(quadFaces)]),
                                      obj(b"second", [vertices(quad[:3]), faces([(0, 1, 2), (2, 3, 65535)])]))
    seeds["bad_corners.3ds"] = main3ds(obj(b"a", [vertices(quad[:3]), faces([(0, 1, 3), (65535, 0, 1), (0, 1, 2)])]))
    # A name without its terminating zero; odd bytes after the name.
    seeds["name_runs_out.3ds"] = chunk(0x4D4D, chunk(0x3D3D, chunk(0x4000, b"no-terminator" * 3)))
    seeds["empty_counts.3ds"] = main3ds(obj(b"", [vertices([]), faces([]), mappings([])]))
    # Special floats where numbers go.
    nan = struct.unpack("<f", b"\0\0\xc0\x7f")[0]
    seeds["odd_floats.3ds"] = main3ds(obj(b"f", [vertices([(nan, float("inf"), -0.0), (1e38, -1e-45, 3)]),
                                              mappings([(nan, float("-inf")), (0, 0)]), faces([(0, 1, 1)])]))
    return seeds


def parse3ds(data, start, end):
    out = []
    p = start
    while p + 6 <= end:
        cid, length = struct.unpack_from("<HI", data, p)
        if length < 6 or p + length > end:
            break
        out.append((cid, data[p + 6:p + length]))
        p += length
    return out


def cut3ds(data, keep):
    """The show's mesh with its lists cut to keep vertices and as many faces,
    unknown chunks over 256 bytes left out."""
    def rebuild(cid, body):
        if cid in (0x4D4D, 0x3D3D, 0x4100):
            return chunk(cid, b"".join(rebuild(c, b) for c, b in parse3ds(body, 0, len(body))))
        if cid == 0x4000:
            name, _, rest = body.partition(b"\0")
            return chunk(cid, name + b"\0" + b"".join(rebuild(c, b) for c, b in parse3ds(rest, 0, len(rest))))
        if cid == 0x4110:
            n = min(keep, struct.unpack_from("<H", body)[0])
            return chunk(cid, struct.pack("<H", n) + body[2:2 + 12 * n])
        if cid == 0x4140:
            n = min(keep, struct.unpack_from("<H", body)[0])
            return chunk(cid, struct.pack("<H", n) + body[2:2 + 8 * n])
        if cid == 0x4120:
            total = struct.unpack_from("<H", body)[0]
            n = min(keep, total)
            tris = []
            for i in range(n):
                a, b, c, flags = struct.unpack_from("<4H", body, 2 + 8 * i)
                tris.append(struct.pack("<4H", a % keep, b % keep, c % keep, flags))
            rest = body[2 + 8 * total:]
            subs = b"".join(chunk(c, b) for c, b in parse3ds(rest, 0, len(rest)) if len(b) <= 64)
            return chunk(cid, struct.pack("<H", n) + b"".join(tris) + subs)
        if len(body) > 256:
            return b""
        return chunk(cid, body)
    return b"".join(rebuild(c, b) for c, b in parse3ds(data, 0, len(data)))


# ---------------------------------------------------------------- ASE

def cutAse(text, keep):
    """The show's mesh with every list cut to its first keep entries and the
    counts rewritten to match; header lines over 4 KB in all are dropped."""
    out = []
    counters = {}
    normalFaces = 0
    face = -1
    for line in text.splitlines(keepends=True):
        m = re.match(r"\s*(\*[A-Z_0-9]+)\s*(\S*)", line)
        word = m.group(1) if m else ""
        if word in ("*MESH_NUMVERTEX", "*MESH_NUMFACES", "*MESH_NUMTVERTEX", "*MESH_NUMTVFACES"):
            line = re.sub(r"\d+", str(keep), line, count=1)
        elif word in ("*MESH_VERTEX", "*MESH_TVERT", "*MESH_FACE", "*MESH_TFACE"):
            index = int(m.group(2).rstrip(":"))
            if index >= keep:
                continue
            if word in ("*MESH_FACE", "*MESH_TFACE"):
                head, _, rest = line.partition(m.group(2))
                if word == "*MESH_FACE":
                    rest = re.sub(r"([ABC]:\s*)(\d+)", lambda g: g.group(1) + str(int(g.group(2)) % keep), rest)
                else:
                    rest = re.sub(r"\d+", lambda g: str(int(g.group(0)) % keep), rest)
                line = head + m.group(2) + rest
        elif word == "*MESH_FACENORMAL":
            face = int(m.group(2))
            if face >= 2:
                continue
        elif word == "*MESH_VERTEXNORMAL":
            if face >= 2:
                continue
            line = re.sub(r"(VERTEXNORMAL\s+)(\d+)", lambda g: g.group(1) + str(int(g.group(2)) % keep), line)
        elif word.startswith(("*MATERIAL", "*MAP_", "*UVW_", "*BITMAP", "*SCENE_", "*TM_", "*INHERIT")):
            continue
        out.append(line)
    return "".join(out)


def handmadeAse():
    seeds = {}
    seeds["sparse.ase"] = ("*MESH_NUMVERTEX 100\n*MESH_NUMFACES 1\n"
                           "*MESH_VERTEX 0 0 0 0\n*MESH_VERTEX 1 1 0 0\n*MESH_VERTEX 2 0 1 0\n"
                           "*MESH_FACE 0: A: 0 B: 1 C: 2\n")
    seeds["every_keyword.ase"] = (
        "*MESH {\n\t*MESH_NUMVERTEX 3\n\t*MESH_NUMFACES 1\n\t*MESH_NUMTVERTEX 3\n"
        "\t*MESH_VERTEX_LIST {\n\t\t*MESH_VERTEX    0\t1.0\t2.0\t3.0\n\t\t*MESH_VERTEX 1 -1e2 +2.5E-1 .5\n"
        "\t\t*MESH_VERTEX 2 4. 5 6\n\t}\n"
        "\t*MESH_FACE_LIST {\n\t\t*MESH_FACE    0:    A:    0 B:    1 C:    2 AB: 1 BC: 1 CA: 0\t *MESH_SMOOTHING 1 \t*MESH_MTLID 0\n\t}\n"
        "\t*MESH_TVERTLIST {\n\t\t*MESH_TVERT 0\t0.0\t0.0\t0.0\n\t\t*MESH_TVERT 1 1 0 0\n\t\t*MESH_TVERT 2 0 1 0\n\t}\n"
        "\t*MESH_NUMTVFACES 1\n\t*MESH_TFACELIST {\n\t\t*MESH_TFACE 0\t2\t1\t0\n\t}\n"
        "\t*MESH_NORMALS {\n\t\t*MESH_FACENORMAL 0 0 0 1\n\t\t\t*MESH_VERTEXNORMAL 0 0 0 1\n"
        "\t\t\t*MESH_VERTEXNORMAL 1 0 1 0\n\t\t\t*MESH_VERTEXNORMAL 2 1 0 0\n\t}\n}\n")
    # Each keyword's values stopping at every place they can.
    partial = ["*MESH_NUMVERTEX 4", "*MESH_NUMFACES 3", "*MESH_NUMTVERTEX 2", "*MESH_NORMALS"]
    partial += ["*MESH_VERTEX", "*MESH_VERTEX 0", "*MESH_VERTEX 1 1", "*MESH_VERTEX 2 1 2", "*MESH_VERTEX x 1 2 3",
                "*MESH_VERTEX 3 1 y 3"]
    partial += ["*MESH_FACE", "*MESH_FACE 0", "*MESH_FACE 0:", "*MESH_FACE 0: A:", "*MESH_FACE 0: A: 1",
                "*MESH_FACE 1: A: 1 B: 2", "*MESH_FACE 1: A: 1 B: 2 C:", "*MESH_FACE 2 A: 1 B: 2 C: 3",
                "*MESH_FACE 2: A 1 B: 2 C: 3", "*MESH_FACE 2:A:3B:2C:1"]
    partial += ["*MESH_TVERT", "*MESH_TVERT 0", "*MESH_TVERT 1 0.5", "*MESH_TFACE", "*MESH_TFACE 0",
                "*MESH_TFACE 0: 1", "*MESH_TFACE 1 1 0", "*MESH_TFACE 2: 1 1 1"]
    partial += ["*MESH_VERTEXNORMAL", "*MESH_VERTEXNORMAL 0 1", "*MESH_VERTEXNORMAL 9 0 0 1"]
    seeds["stops_everywhere.ase"] = "\n".join(partial) + "\n"
    seeds["no_normals_block.ase"] = ("*MESH_NUMVERTEX 1\n*MESH_VERTEX 0 1 2 3\n*MESH_VERTEXNORMAL 0 0 0 1\n"
                                     "*MESH_NUMFACES 1\n*MESH_FACE 0: A: 0 B: 0 C: 0\n")
    seeds["counts_odd.ase"] = ("*MESH_NUMVERTEX -3\n*MESH_NUMFACES +2\n*MESH_NUMTVERTEX 99999999999\n"
                               "*MESH_VERTEX -1 1 1 1\n*MESH_FACE -2147483648: A: 0 B: 0 C: 0\n")
    seeds["counts_absurd.ase"] = "*MESH_NUMVERTEX 2000000000\n*MESH_NUMFACES 2147483647\n*MESH_VERTEX 0 1 2 3\n"
    seeds["counts_large.ase"] = ("*MESH_NUMVERTEX 3000\n*MESH_NUMFACES 2000\n*MESH_NUMTVERTEX 1000\n"
                                 "*MESH_VERTEX 2999 1 2 3\n*MESH_FACE 1999: A: 2999 B: 0 C: 1\n"
                                 "*MESH_TFACE 1999 999 0 1\n*MESH_TVERT 999 1 1\n")
    seeds["counts_twice.ase"] = ("*GEOMOBJECT {\n*MESH_NUMVERTEX 2\n*MESH_NUMFACES 1\n*MESH_VERTEX 0 0 0 0\n}\n"
                                 "*GEOMOBJECT {\n*MESH_NUMVERTEX 4\n*MESH_NUMFACES 2\n*MESH_NUMTVERTEX 1\n"
                                 "*MESH_VERTEX 3 1 1 1\n*MESH_FACE 1: A: 3 B: 2 C: 1\n*MESH_TFACE 1 0 0 0\n"
                                 "*MESH_TVERT 0 0.25 0.75 0\n}\n")
    seeds["indices_outside.ase"] = ("*MESH_NUMVERTEX 2\n*MESH_NUMFACES 2\n*MESH_NUMTVERTEX 1\n*MESH_NORMALS\n"
                                    "*MESH_VERTEX 2 0 0 0\n*MESH_TVERT 1 0 0\n*MESH_FACE 2: A: 0 B: 1 C: 0\n"
                                    "*MESH_FACE 0: A: 0 B: 1 C: 5\n*MESH_FACE 1: A: -1 B: 1 C: 0\n"
                                    "*MESH_TFACE 0 0 0 3\n*MESH_TFACE 5 0 0 0\n*MESH_VERTEXNORMAL 2 0 0 1\n")
    seeds["numbers.ase"] = ("*MESH_NUMVERTEX 6\n*MESH_VERTEX 0 1e38 1e39 -1e-50\n*MESH_VERTEX 1 1e 2E+ 3e-\n"
                            "*MESH_VERTEX 2 - + .\n*MESH_VERTEX 3 00000000000000000000000000000000000001.5 2 3\n"
                            "*MESH_VERTEX 4 " + "9" * 80 + " 1 1\n*MESH_VERTEX 5 nan inf 0x10\n")
    seeds["long_word.ase"] = "*MESH_NUMVERTEX 1\n*" + "MESH_VERTEX" * 30 + " 0 1 2 3\n*MESH_VERTEX 0 4 5 6\n"
    seeds["long_line.ase"] = ("*COMMENT " + "x" * 300 + " *MESH_NUMVERTEX 2\n*MESH_NUMVERTEX 1\n"
                              "*NODE_NAME " + "y" * 246 + " *MESH_VERTEX 0 1 2 3\n")
    seeds["crlf_tabs.ase"] = ("*MESH_NUMVERTEX\t3\r\n*MESH_NUMFACES\t1\r\n*MESH_NUMTVERTEX 3\r\n\t*MESH_VERTEX\t0\t0\t0\t0\r\n"
                              "\t*MESH_VERTEX\t1\t1\t0\t0\r\n\t*MESH_VERTEX\t2\t0\t0\t1\r\n*MESH_FACE\t0:\tA:\t0\tB:\t1\tC:\t2\r\n"
                              "*MESH_TFACE\t0:\t0\t1\t2\r\n*MESH_TVERT 0 0 0 0\r\n*MESH_TVERT 1 1 0 0\r\n*MESH_TVERT 2 1 1")
    seeds["keywords_alike.ase"] = ("*MESH_NUMVERTEX 1\n*mesh_vertex 0 9 9 9\n*MESH_VERTEXX 0 9 9 9\n"
                                   "*MESH_VERTEX_LIST 0 9 9 9\n*MESH_VERTEX 0 1 2 3 *MESH_VERTEX 0 4 5 6\n"
                                   "MESH_VERTEX 0 7 7 7\n*MESH_VERTEX 0 7 8 9 *MESH_FACE 0: A: 0 B: 0 C: 0\n")
    seeds["binary_bytes.ase"] = "*MESH_NUMVERTEX 2\x00\n\x01*MESH_VERTEX 0 1 2 3\n\xff\xfe*MESH_VERTEX 1 \x00 2 3\n\x0b\x0c"
    # A Ctrl-Z byte ends a file read in Windows' text mode; the reader reads
    # in binary, so the vertex after it counts on every system.
    seeds["ctrl_z.ase"] = "*MESH_NUMVERTEX 2\n\x1a\n*MESH_VERTEX 1 4 5 6\r\n"
    return seeds


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    data = os.path.join(build, "data")
    for kind in ("3ds", "ase"):
        os.makedirs(os.path.join(here, "seeds", kind), exist_ok=True)
    for name, body in handmade3ds().items():
        write("3ds", name, body)
    for name, body in handmadeAse().items():
        write("ase", name, body)
    for name in ("pallo", "lumppu", "gridi", "tube"):
        with open(os.path.join(data, name + ".3ds"), "rb") as f:
            whole = f.read()
        for keep in (24, 7):
            cut = cut3ds(whole, keep)
            if len(cut) <= LIMIT:
                write("3ds", "%s_cut%d.3ds" % (name, keep), cut)
                break
    for name in ("pallo", "ratas", "solmu", "putki", "tor"):
        with open(os.path.join(data, name + ".ase"), encoding="latin-1") as f:
            whole = f.read()
        for keep in (12, 8, 5, 3):
            cut = cutAse(whole, keep)
            if len(cut) <= LIMIT:
                write("ase", "%s_cut%d.ase" % (name, keep), cut)
                break
        else:
            raise SystemExit("%s.ase does not cut below %d bytes" % (name, LIMIT))


if __name__ == "__main__":
    main()
