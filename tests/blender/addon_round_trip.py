# Run by Blender (blender -b --factory-startup --python THIS -- ADDON CLI MODEL OUT):
# the add-on imports the model, one level's vertices move, the add-on exports
# it; then the levels of the result are compared with the model's: the moved
# level differs, every other level has the same triangles and damage offsets.
import numpy
numpy.bool = bool  # Blender 3.4's glTF add-on still names it

import json
import subprocess
import sys

import addon_utils
import bpy

addon, cli, model, out = sys.argv[sys.argv.index("--") + 1:]
MOVED = "body level 1"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


bpy.ops.wm.read_factory_settings(use_empty=True)  # no default cube, camera or light
bpy.ops.preferences.addon_install(filepath=addon)
addon_utils.enable("brindle_yard_crp", default_set=True)
bpy.context.preferences.addons["brindle_yard_crp"].preferences.cli_path = cli

if 'FINISHED' not in bpy.ops.import_scene.brindle_yard_crp(filepath=model):
    fail("the import did not finish")
if bpy.context.scene.get("brindle_yard_crp") != model:
    fail("the scene does not keep the model's path")
names = sorted(o.name for o in bpy.data.objects if o.type == 'MESH')
print("meshes:", names)
if MOVED not in names:
    fail("no mesh " + MOVED)

# Every vertex of one level a little along x; with shape keys, every key alike,
# so the damage offsets stay what they were.
mesh = bpy.data.objects[MOVED].data
if mesh.shape_keys:
    for key in mesh.shape_keys.key_blocks:
        for point in key.data:
            point.co.x += 0.125
else:
    for v in mesh.vertices:
        v.co.x += 0.125

if 'FINISHED' not in bpy.ops.export_scene.brindle_yard_crp(filepath=out):
    fail("the export did not finish")


def levels(path):
    """Every level's triangles, each corner its position and damage offset, rounded."""
    doc = json.loads(subprocess.run([cli, "dump", path], capture_output=True, text=True, check=True).stdout)
    result = {}
    for o, obj in enumerate(doc["objects"], 1):
        subs = obj.get("SubEntries", [])
        lists = {(e["Id"], e["Index"]): e["Data"]["items"] for e in subs if e["Id"] == "vt"}
        for e in subs:
            if e["Id"] != "pr":
                continue
            level, part = e["Index"] // 4096, e["Data"]
            positions = lists.get(("vt", level), [])
            damage = lists.get(("vt", level + 32768), [])
            rows = [r for r in part["InfoRows"] if r["Id"] == 0]
            base = rows[0]["Offs"] // 16 if rows else 0
            for row, blob in zip(part["IndexRows"], part["IndexData"]):
                if row["Id"] != 0x4976:
                    continue
                corners = bytes.fromhex(blob)
                for t in range(0, len(corners) - 2, 3):
                    tri = []
                    for c in corners[t:t + 3]:
                        p = positions[base + c][:3]
                        d = damage[base + c][:3] if damage else [0, 0, 0]
                        tri.append(tuple(round(x, 4) for x in p + d))
                    first = tri.index(min(tri))
                    result.setdefault((o, level), []).append(tuple(tri[first:] + tri[:first]))
                break
    return {k: sorted(v) for k, v in result.items()}


before, after = levels(model), levels(out)
if sorted(before) != sorted(after):
    fail("the levels differ: %s against %s" % (sorted(before), sorted(after)))
for key in sorted(before):
    same = before[key] == after[key]
    print("object %d level %d: %s" % (key[0], key[1], "same" if same else "changed"))
    if (key == (1, 1)) == same:
        fail("object %d level %d should %s" % (key[0], key[1], "have changed" if same else "be the same"))

# A texture chosen for a material travels with the model: Blender shows it.
textured = out.replace(".crp", "-textured.glb")
subprocess.run([cli, "export-model", model, textured, "--texture", "body_paint=5"], check=True)
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.import_scene.gltf(filepath=textured)
paint = bpy.data.materials.get("body_paint")
images = [n.image.name for n in paint.node_tree.nodes if n.type == 'TEX_IMAGE' and n.image] if paint else []
print("body_paint shows:", images)
if images != ["body"]:
    fail("the material body_paint has no image texture node with the body image")
print("PASS")
