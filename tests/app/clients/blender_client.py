# Blender, headless, as a rigger opens our files: every glTF binary of make_files.sh's skin and bake
# folders imported by Blender's bundled importer, one Blender process for all of them, and each mesh
# evaluated through the depsgraph (the armature modifier for a skin, the shape keys for a bake) at
# every sampled frame, compared with the module's OBJ frames.
#
# Run as: blender -b --factory-startup --python-exit-code 1 -P blender_client.py -- ROOT
#
# - Imported with import_shading='SMOOTH': the default shading path fails with Debian's numpy 1.24 on
#   any file. Vertices are not merged (the importer's merge_vertices stays off); the test pairs
#   Blender's vertices with the module's points by position at the first sampled frame all the same,
#   so that a split or a reordering on import is no fault but a lost point is.
# - Blender keeps its scene at 24 frames a second and the importer places a key at time t on frame
#   t * 24; frame N of the run is at t = first key + (N - first frame) / 30 s, sampled with subframes.
# - Blender's axes are the host's (z up): the importer turns glTF's y-up back, so the OBJ frames are
#   compared as they are.
# Each form's rows go to ROOT/results/blender_FORM.tsv; the process fails when any file does not open
# or plays off the module's frames by more than its bound.
import json
import math
import os
import re
import struct
import sys
import traceback

import bpy
from mathutils import kdtree

SKIN_BOUND = 1e-5
FLOAT_BAKE_BOUND = 1e-6
FORMS = (("skin", SKIN_BOUND), ("bake", FLOAT_BAKE_BOUND))


def read_obj(path):
    points = []
    with open(path) as f:
        for line in f:
            if line.startswith("v "):
                x, y, z = (float(c) for c in line.split()[1:4])
                points.append((x, y, z))
    return points


def find_files(root, form):
    folder = os.path.join(root, form)
    if not os.path.isdir(folder):
        raise RuntimeError(f"{folder} does not exist: make_files.sh did not run")
    files = []
    for run in sorted(os.listdir(folder)):
        run_dir = os.path.join(folder, run)
        if not os.path.isdir(run_dir):
            continue
        for leaf in sorted(os.listdir(run_dir)):
            if not leaf.endswith(".glb"):
                continue
            stem = leaf[:-4]
            pattern = re.compile(re.escape(stem) + r"_frame(-?[0-9]+)\.obj$")
            frames = []
            for obj in os.listdir(run_dir):
                m = pattern.match(obj)
                if m:
                    frames.append((int(m.group(1)), read_obj(os.path.join(run_dir, obj))))
            frames.sort(key=lambda f: f[0])
            if not frames:
                raise RuntimeError(f"{os.path.join(run_dir, leaf)} has no OBJ frames beside it")
            files.append({"name": f"{run}/{stem}", "glb": os.path.join(run_dir, leaf), "frames": frames})
    if not files:
        raise RuntimeError(f"{folder} holds no glTF binary")
    return files


def size(points):
    return max(max(p[a] for p in points) - min(p[a] for p in points) for a in range(3))


def distance(a, b):
    return max(abs(a[0] - b[0]), abs(a[1] - b[1]), abs(a[2] - b[2]))


def first_key_time(glb):
    """The earliest key time of the file's animations, from the accessors' bounds (glTF requires them
    on a sampler's input)."""
    with open(glb, "rb") as f:
        header = f.read(20)
        length = struct.unpack("<I", header[12:16])[0]
        doc = json.loads(f.read(length))
    times = [doc["accessors"][s["input"]]["min"][0] for a in doc.get("animations", []) for s in a["samplers"]]
    return min(times) if times else None


def positions(objects):
    depsgraph = bpy.context.evaluated_depsgraph_get()
    out = []
    for o in objects:
        e = o.evaluated_get(depsgraph)
        mesh = e.to_mesh()
        m = e.matrix_world
        out.extend(tuple(m @ v.co) for v in mesh.vertices)
        e.to_mesh_clear()
    return out


def pair(first, obj_first):
    """The partner of each vertex among the module's points (see client_files.h), or why none."""
    tree = kdtree.KDTree(len(obj_first))
    for i, p in enumerate(obj_first):
        tree.insert(p, i)
    tree.balance()
    partner = [tree.find(v)[1] for v in first]
    taken = set(partner)
    shown = {obj_first[i] for i in taken}
    lost = sum(1 for i, p in enumerate(obj_first) if i not in taken and p not in shown)
    if lost:
        return None, f"{lost} of the mesh's {len(obj_first)} points have no vertex ({len(first)} vertices read)"
    return partner, ""


def play(file, form, bound):
    row = {"file": file["name"], "form": form, "opens": False, "error": 0.0, "bound": bound, "note": ""}
    bpy.ops.wm.read_factory_settings(use_empty=True)
    try:
        result = bpy.ops.import_scene.gltf(filepath=file["glb"], import_shading="SMOOTH")
    except Exception as e:  # the importer reports a file it refuses by raising
        row["note"] = "refused: " + str(e).strip().splitlines()[-1]
        return row
    if result != {"FINISHED"}:
        row["note"] = f"the importer returned {result}"
        return row
    scene = bpy.context.scene
    objects = [o for o in scene.objects if o.type == "MESH"]
    if not objects:
        row["note"] = "no mesh"
        return row
    if form == "skin":
        plain = [o.name for o in objects if not any(m.type == "ARMATURE" and m.object for m in o.modifiers)]
        if plain:
            row["note"] = f"no armature on {', '.join(plain)}"
            return row
    elif not all(o.data.shape_keys for o in objects):
        row["note"] = "no shape keys"
        return row
    first = first_key_time(file["glb"])
    if first is None:
        row["note"] = "no animation"
        return row
    fps = scene.render.fps / scene.render.fps_base
    frames = file["frames"]
    obj_size = size(frames[0][1])
    partner = None
    for number, points in frames:
        at = (first + (number - frames[0][0]) / 30.0) * fps
        whole = math.floor(at + 1e-9)
        scene.frame_set(whole, subframe=max(0.0, at - whole))
        p = positions(objects)
        if partner is None:
            partner, why = pair(p, frames[0][1])
            if partner is None:
                row["note"] = why
                return row
        error = max(distance(v, points[partner[i]]) for i, v in enumerate(p))
        row["error"] = max(row["error"], error / obj_size if math.isfinite(error) else math.inf)
    row["opens"] = True
    return row


def write_rows(root, form, rows):
    folder = os.path.join(root, "results")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f"blender_{form}.tsv"), "w") as f:
        for r in rows:
            error = f"{r['error']:.1e}" if r["opens"] else "-"
            f.write(f"Blender\t{r['file']}\t{r['form']}\t{'yes' if r['opens'] else 'no'}\t{error}\t{r['bound']:.1e}\t{r['note']}\n")


def main():
    args = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    if len(args) != 1:
        raise SystemExit("usage: blender -b --factory-startup -P blender_client.py -- ROOT")
    root = args[0]
    problems = []
    for form, bound in FORMS:
        rows = []
        for file in find_files(root, form):
            try:
                row = play(file, form, bound)
            except Exception:
                row = {"file": file["name"], "form": form, "opens": False, "error": 0.0, "bound": bound,
                       "note": "failed: " + traceback.format_exc().strip().splitlines()[-1]}
            rows.append(row)
            if not row["opens"]:
                problems.append(f"{file['glb']}: {row['note']}")
            elif not row["error"] <= bound:
                problems.append(f"{file['glb']}: Blender's positions are off by {row['error']:.3g} of the mesh's size (bound {bound:g})")
        write_rows(root, form, rows)
    for p in problems:
        print("blender_client:", p, file=sys.stderr)
    if problems:
        raise RuntimeError(f"{len(problems)} file(s) do not play right in Blender")
    print("blender_client: every file plays right")


main()
