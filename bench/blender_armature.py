# Blender's Armature modifier as a peer of the evaluation: the benchmark's evaluation case (n points
# spread through a cube 20 units wide, B bones, every point weighted by every bone) rebuilt in Blender
# and its frames timed as Blender evaluates them.
#
#   blender -b --factory-startup [-t THREADS] -P bench/blender_armature.py -- [--points N] [--bones B]
#                                                                             [--frames F] [--repeat R]
#
# bench/blender_peer.sh runs it on every thread and on one. The mesh is a point cloud with no faces, as
# the benchmark's own (bench/bench_scene.cpp), so that the frame step holds no normals. Each bone is
# keyed at frames 0 and 10 (a move and a turn, as the benchmark's bones are), and every point belongs
# to every bone's vertex group with a weight that falls with its distance from the bone (the inverse
# fourth power, normalised, never zero: the weights are dense, as the module's are). The weights are
# rounded to 1/256 so that each group is filled with a call per distinct weight; the cost of the
# modifier does not depend on their values.
#
# What is timed: scene.frame_set(f) for frames 1 to 9 in turn, each a new frame, which evaluates the
# dependency graph: the armature's pose (B bones), the mesh's copy for evaluation and the modifier
# itself, on the threads Blender was started with (-t; by default every core). The median of the
# frames is printed, with the first frame's points before and after as a check that the modifier ran.
import statistics
import sys
import time

import bpy
import numpy as np


def arguments():
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    wanted = {"--points": 1000000, "--bones": 16, "--frames": 9, "--repeat": 5}
    i = 0
    while i < len(argv):
        if argv[i] not in wanted or i + 1 >= len(argv):
            raise SystemExit("blender_armature.py: unknown argument " + argv[i])
        wanted[argv[i]] = int(argv[i + 1])
        i += 2
    return wanted["--points"], wanted["--bones"], wanted["--frames"], wanted["--repeat"]


def build(points, bones):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    scene = bpy.context.scene
    random = np.random.default_rng(points * 131 + bones)
    cloud = random.uniform(-10.0, 10.0, size=(points, 3)).astype(np.float32)

    mesh = bpy.data.meshes.new("cloud")
    mesh.vertices.add(points)
    mesh.vertices.foreach_set("co", cloud.ravel())
    mesh.update()
    skin = bpy.data.objects.new("skin", mesh)
    scene.collection.objects.link(skin)

    armature = bpy.data.armatures.new("rig")
    rig = bpy.data.objects.new("rig", armature)
    scene.collection.objects.link(rig)
    bpy.context.view_layer.objects.active = rig
    bpy.ops.object.mode_set(mode="EDIT")
    heads = random.uniform(-8.0, 8.0, size=(bones, 3))
    for b in range(bones):
        bone = armature.edit_bones.new("bone%d" % b)
        bone.head = heads[b]
        bone.tail = heads[b] + np.array([0.0, 0.0, 1.0])
    bpy.ops.object.mode_set(mode="OBJECT")

    # A move and a turn between frames 0 and 10.
    for b, pose in enumerate(rig.pose.bones):
        pose.rotation_mode = "XYZ"
        scene.frame_set(0)
        pose.location = (0.0, 0.0, 0.0)
        pose.rotation_euler = (0.0, 0.0, 0.0)
        pose.keyframe_insert("location", frame=0)
        pose.keyframe_insert("rotation_euler", frame=0)
        pose.location = tuple(random.uniform(-1.0, 1.0, size=2)) + (2.0,)
        pose.rotation_euler = tuple(random.uniform(-1.0, 1.0, size=3))
        pose.keyframe_insert("location", frame=10)
        pose.keyframe_insert("rotation_euler", frame=10)

    # Dense weights: every point in every group.
    distance = np.linalg.norm(cloud[:, None, :] - heads[None, :, :].astype(np.float32), axis=2) + 0.1
    raw = 1.0 / distance ** 4
    weights = raw / raw.sum(axis=1, keepdims=True)
    levels = np.clip(np.rint(weights * 256.0), 1, 256).astype(np.int32)
    for b in range(bones):
        group = skin.vertex_groups.new(name="bone%d" % b)
        column = levels[:, b]
        order = np.argsort(column, kind="stable")
        ends = np.flatnonzero(np.diff(column[order])) + 1
        for part in np.split(order, ends):
            group.add(part.tolist(), float(column[part[0]]) / 256.0, "REPLACE")

    modifier = skin.modifiers.new("armature", "ARMATURE")
    modifier.object = rig
    modifier.use_vertex_groups = True
    modifier.use_bone_envelopes = False
    modifier.use_deform_preserve_volume = False
    return scene, skin


def first_point(skin):
    evaluated = skin.evaluated_get(bpy.context.evaluated_depsgraph_get())
    return tuple(round(c, 4) for c in evaluated.data.vertices[0].co)


def main():
    points, bones, frames, repeat = arguments()
    start = time.perf_counter()
    scene, skin = build(points, bones)
    built = time.perf_counter() - start
    scene.frame_set(0)
    rest = first_point(skin)
    times = []
    for _ in range(repeat):
        for f in range(1, frames + 1):
            t = time.perf_counter()
            scene.frame_set(f)
            times.append(time.perf_counter() - t)
    moved = first_point(skin)
    # Blender's own count of the threads it runs on: -t's, or every core.
    print("blender_armature: Blender %s, points %d, bones %d, threads %d, built in %.1f s"
          % (bpy.app.version_string, points, bones, bpy.context.scene.render.threads, built))
    print("blender_armature: frame step median %.2f ms, fastest %.2f ms, slowest %.2f ms over %d frames"
          % (1e3 * statistics.median(times), 1e3 * min(times), 1e3 * max(times), len(times)))
    print("blender_armature: first point %s at frame 0, %s at frame %d" % (rest, moved, frames))
    if rest == moved:
        raise SystemExit("blender_armature.py: the modifier moved nothing")


main()
