# Run by Blender as a user has it (tests/blender/run: the add-on installed and
# enabled in the preferences, Blender's default scene with its cube, camera and
# light): blender -b --python THIS -- CLI MODEL WORK
#
# Each case starts from the default scene, imports the model through the
# add-on, does what a modder does, exports through the add-on and compares the
# result with the model as `resave` writes it, through `brindle-yard-cli dump`.
# Nothing of Blender or numpy is changed here: whatever the add-on needs, it
# does itself.
import json
import os
import re
import subprocess
import sys
import traceback
import urllib.parse

import bpy

cli, model, work = sys.argv[sys.argv.index("--") + 1:]
model = os.path.realpath(model)
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message)
    return condition


def addon():
    return sys.modules["brindle_yard_crp"]


def fresh():
    """Blender's default scene, as a user starts; the add-on enabled as saved."""
    bpy.ops.wm.read_homefile()
    names = {o.name for o in bpy.data.objects}
    if not {"Cube", "Camera", "Light"} <= names or not hasattr(bpy.ops.import_scene, "brindle_yard_crp"):
        raise SystemExit("FAIL: not Blender's default scene with the add-on enabled: %s" % sorted(names))


def do(operator, **options):
    """Runs an operator of the add-on: (finished, its report lines)."""
    try:
        finished = 'FINISHED' in operator(**options)
    except RuntimeError:  # an operator that reports an error raises it here
        finished = False
    report = list(addon().last_run["report"])
    # The user's words only: no option of the tool, no file of the add-on's own.
    leaks = [l for l in report if re.search(r"(^|[\s(\[])--[a-z]|brindle-yard-(?!cli)|\.glb\b", l)]
    check(not leaks, "the report speaks of the tool's options or the add-on's files: %s" % leaks)
    return finished, report


def import_model(path=model):
    finished, report = do(bpy.ops.import_scene.brindle_yard_crp, filepath=path)
    if not check(finished, "the import of %s did not finish: %s" % (path, report)):
        raise SystemExit(1)
    return report


def export(name, **options):
    out = os.path.join(work, name + ".crp")
    finished, report = do(bpy.ops.export_scene.brindle_yard_crp, filepath=out, **options)
    return (out if finished else None), report


def dump(path):
    return json.loads(subprocess.run([cli, "dump", path], capture_output=True, text=True, check=True).stdout)


def triangles(doc):
    """{(object, level): sorted triangles}, each corner its position rounded."""
    result = {}
    for o, obj in enumerate(doc["objects"], 1):
        subs = obj.get("SubEntries", [])
        lists = {e["Index"]: e["Data"]["items"] for e in subs if e["Id"] == "vt"}
        for e in subs:
            if e["Id"] != "pr":
                continue
            level, part = e["Index"] // 4096, e["Data"]
            positions = lists.get(level, [])
            rows = [r for r in part["InfoRows"] if r["Id"] == 0]
            base = rows[0]["Offs"] // 16 if rows else 0
            for row, blob in zip(part["IndexRows"], part["IndexData"]):
                if row["Id"] != 0x4976:
                    continue
                corners = bytes.fromhex(blob)
                for t in range(0, len(corners) - 2, 3):
                    tri = [tuple(round(x, 3) + 0.0 for x in positions[base + c][:3]) for c in corners[t:t + 3]]
                    first = tri.index(min(tri))
                    result.setdefault((o, level), []).append(tuple(tri[first:] + tri[:first]))
                break
    return {k: sorted(v) for k, v in result.items()}


def entries(doc):
    """Every entry of the document by its place, for comparing all but one."""
    out = {}
    for group in ("objects", "misc"):
        for i, e in enumerate(doc[group], 1):
            out[(group, i)] = json.dumps(e, sort_keys=True)
    return out


def scene_names():
    return {kind: sorted(i.name for i in getattr(bpy.data, kind))
            for kind in ("objects", "meshes", "materials", "images", "collections")}


resaved = os.path.join(work, "resave.crp")
subprocess.run([cli, "resave", model, resaved], check=True)
with open(resaved, "rb") as f:
    resave_bytes = f.read()
resave_doc = dump(resaved)


def case(function):
    print("--- " + function.__name__)
    fresh()
    try:
        function()
    except SystemExit:
        raise
    except Exception:
        traceback.print_exc()
        check(False, function.__name__ + " raised")
    return function


@case
def unedited_round_trip_gives_the_resave_bytes():
    report = import_model()
    model_collection = bpy.data.collections.get(os.path.splitext(os.path.basename(model))[0])
    check(model_collection is not None, "no collection of the model")
    levels = {c.name: c for c in model_collection.children_recursive} if model_collection else {}
    check({"body", "spoiler", "headlight", "body level 0", "body level 2", "spoiler level 0"} <= set(levels),
          "collections per object and level: %s" % sorted(levels))
    view = bpy.context.view_layer.layer_collection

    def hidden(name):
        stack = [view]
        while stack:
            layer = stack.pop()
            if layer.name == name:
                return layer.hide_viewport
            stack += list(layer.children)
        return None

    check(hidden("body level 0") is False and hidden("body level 1") is True and hidden("spoiler level 2") is True,
          "level 0 shown, the others hidden")
    twins = [m.name for m in bpy.data.materials if m.name.startswith(("body_paint.", "tyre.", "glass.", "wing."))]
    check(not twins, "one Blender material per model material, not %s" % twins)
    check(sorted(i.name for i in bpy.data.images if i.get("brindle_yard_texture")) ==
          ["Texture 04: body", "Texture 05: glas", "Texture 05: tyre"], "every texture image, named as the window")
    out, report = export("unedited")
    if check(out, "the unedited export did not finish: %s" % report):
        with open(out, "rb") as f:
            check(f.read() == resave_bytes, "the unedited export is not what resave writes")
    check(any(l.startswith("Left out") and "Cube" in l and "Camera" in l and "Light" in l for l in report),
          "the default scene's objects named as left out: %s" % report)


@case
def a_moved_level_changes_that_level_only():
    import_model()
    # Every vertex of one level along x; with shape keys, every key alike, so
    # that the damage offsets and other frames stay what they were.
    mesh = bpy.data.objects["body level 1"].data
    for points in ([k.data for k in mesh.shape_keys.key_blocks] if mesh.shape_keys else [mesh.vertices]):
        for point in points:
            point.co.x += 0.125
    out, report = export("moved-level")
    if check(out, "the export with a moved level did not finish: %s" % report):
        before, after = triangles(resave_doc), triangles(dump(out))
        changed = sorted(k for k in before if before[k] != after.get(k))
        check(changed == [(1, 1)], "only body level 1 changed, not %s" % changed)


def level_entries(doc):
    """Every entry by its place; an object's lists and parts by their level,
    so that the entries of one level can be left out of a comparison."""
    out = {}
    for group in ("objects", "misc"):
        for i, e in enumerate(doc[group], 1):
            for sub in e.get("SubEntries", []):
                kind, index = sub["Id"], sub["Index"]
                level = (index // 4096 if kind == "pr" else (index & 0x7FFF) % 16 if kind == "vt" else
                         index if kind in ("nm", "uv", "dz", "tr", "$n") else None)
                out[(group, i, kind, index, level)] = json.dumps(sub, sort_keys=True)
            out[(group, i)] = json.dumps({k: v for k, v in e.items() if k != "SubEntries"}, sort_keys=True)
    return out


def edit_mesh(name, edit):
    import bmesh
    mesh = bpy.data.objects[name].data
    bm = bmesh.new()
    bm.from_mesh(mesh)
    edit(bm)
    bm.to_mesh(mesh)
    bm.free()


def delete_faces_in_edit_mode():
    # Exported while still in Edit Mode, as a user may.
    import bmesh
    body = bpy.data.objects["body level 0"]
    bpy.context.view_layer.objects.active = body
    bpy.ops.object.mode_set(mode='EDIT')
    bm = bmesh.from_edit_mesh(body.data)
    bmesh.ops.delete(bm, geom=list(bm.faces)[:10], context='FACES')
    bmesh.update_edit_mesh(body.data)


def subdivide_a_part(bm):
    import bmesh
    faces = [f for f in bm.faces if f.material_index == 0]  # body_paint: one part of its own
    edges = list({e for f in faces for e in f.edges})
    bmesh.ops.subdivide_edges(bm, edges=edges, cuts=2, use_grid_fill=True)


def another_material(bm):
    for f in list(bm.faces)[:20]:
        f.material_index = 1


def shape_keys(name):
    mesh = bpy.data.objects[name].data
    for key in ("damage", "anim 1"):
        for point in list(mesh.shape_keys.key_blocks[key].data)[:5]:
            point.co.z += 0.25


def apply_all_transforms():
    levels = [o for o in bpy.data.objects if o.type == 'MESH' and " level " in o.name]
    with bpy.context.temp_override(selected_editable_objects=levels, selected_objects=levels):
        bpy.ops.object.transform_apply(location=True, rotation=True, scale=True)


# (name, the edit, the level it changes or None for none)
EDITS = (
    ("delete faces in Edit Mode", delete_faces_in_edit_mode, (1, 0)),
    ("subdivide a part past 256 vertices", lambda: edit_mesh("body level 0", subdivide_a_part), (1, 0)),
    ("another material on faces", lambda: edit_mesh("body level 1", another_material), (1, 1)),
    ('the "damage" and "anim 1" shape keys', lambda: shape_keys("body level 2"), (1, 2)),
    ("Apply All Transforms", apply_all_transforms, None),
    ("a Subdivision Surface on a level with shape keys",
     lambda: bpy.data.objects["body level 2"].modifiers.new("Subdivision", 'SUBSURF'), (1, 2)),
)


@case
def each_edit_changes_its_level_only_and_passes_check():
    for number, (what, edit, level) in enumerate(EDITS):
        fresh()
        import_model()
        edit()
        out, report = export("edit-%d" % number)
        if not check(out, "%s: the export did not finish: %s" % (what, report)):
            continue
        checked = subprocess.run([cli, "check", out], capture_output=True, text=True)
        check(checked.returncode == 0, "%s: check says %s" % (what, (checked.stdout + checked.stderr).strip()))
        before, after = level_entries(resave_doc), level_entries(dump(out))
        changed = sorted({(k[1], k[4]) for k in set(before) | set(after)
                          if len(k) == 5 and before.get(k) != after.get(k)})
        check(changed == ([level] if level else []), "%s: changed levels %s" % (what, changed))
        others = [k for k in set(before) | set(after) if len(k) != 5 or k[4] is None]
        check(all(before.get(k) == after.get(k) or k[:2] == ("objects", 1) for k in others),
              "%s: something besides the body changed" % what)


def write_texture_picks(path, picks):
    """The window's settings as Qt writes them: the file's key percent-encoded,
    then escaped again as an INI key."""
    key = urllib.parse.quote(os.path.realpath(path), safe="-._~").replace("%", "%25")
    items = ", ".join('"%s"' % p for p in picks)
    folder = os.environ["XDG_CONFIG_HOME"]
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "Brindle Yard.conf"), "w", encoding="utf-8") as f:
        f.write("[Recent]\nfiles=/elsewhere.crp\n\n[TextureChoices]\n%s=%s\n" % (key, items))


# Settings as Qt 6 wrote them for the window's texture picks of two files:
# keys percent-encoded twice, a list item quoted with an escaped quote and a
# comma in a material's name, a list of one written as a plain string.
QT_SETTINGS = r"""[Recent]
files=/x

[TextureChoices]
%252Ftmp%252Fa%2520b%252F%25C3%25BC%252Cx%253D.crp="body_paint=5:1", "ty\"re, x=6:2"
%252Ftmp%252Fone.crp="glass=6:2"
"""


@case
def the_windows_settings_read_as_qt_writes_them():
    folder = os.environ["XDG_CONFIG_HOME"]
    os.makedirs(folder, exist_ok=True)
    settings = os.path.join(folder, "Brindle Yard.conf")
    with open(settings, "w", encoding="utf-8") as f:
        f.write(QT_SETTINGS)
    try:
        for path, expected in (("/tmp/a b/\u00fc,x=.crp", {"body_paint": (5, 1), 'ty"re, x': (6, 2)}),
                               ("/tmp/one.crp", {"glass": (6, 2)}),
                               ("/tmp/other.crp", {})):
            got = addon().texture_picks(path)
            check(got == expected, "the picks of %s: %s" % (path, got))
    finally:
        os.remove(settings)


@case
def picked_textures_shown_and_a_painted_image_goes_back():
    write_texture_picks(model, ["body_paint=5:1", "wing=6:2"])
    try:
        import_model()
    finally:
        os.remove(os.path.join(os.environ["XDG_CONFIG_HOME"], "Brindle Yard.conf"))

    def shown(material):
        m = bpy.data.materials[material]
        return sorted(n.image.name for n in m.node_tree.nodes if n.type == 'TEX_IMAGE' and n.image)

    check(shown("body_paint") == ["Texture 04: body"], "body_paint shows %s" % shown("body_paint"))
    check(shown("wing") == ["Texture 05: glas"], "wing shows %s" % shown("wing"))
    check(shown("tyre") == [] and shown("glass") == [], "materials without a pick show no image")

    body = bpy.data.images["Texture 04: body"]
    width, height = body.size
    pixels = list(body.pixels)
    for y in range(8, 24):
        for x in range(10, 40):
            at = (y * width + x) * 4
            pixels[at:at + 4] = [1.0, 0.0, 1.0, 1.0]
    body.pixels = pixels
    out, report = export("painted")
    if check(out, "the painted export did not finish: %s" % report):
        before, after = entries(resave_doc), entries(dump(out))
        changed = sorted(k for k in before if before[k] != after.get(k))
        check(changed == [("misc", 5)], "only the body texture changed, not %s" % changed)
    check(any("re-encoded" in l for l in report), "the report says how the painted image was re-encoded")
    # An image replaced by one of another size goes back at its new size, told by its name.
    body.scale(width // 2, height // 2)
    out, report = export("rescaled")
    check(out and any(l.startswith('the image "Texture 04: body": 64 × 64 → 32 × 32') for l in report),
          "the rescaled image told by its name: %s" % report)


@case
def a_model_imported_twice_exports_the_collection_worked_on():
    import_model()
    import_model()  # the second comes in as "model.001", "body.001", "Texture 04: body.001"
    first = bpy.data.images["Texture 04: body"]
    first.pixels[0:4] = [1.0, 0.0, 1.0, 1.0]
    bpy.context.view_layer.objects.active = bpy.data.objects["body level 0"]
    out, report = export("first-of-two")
    check(out and any(l.startswith('the image "Texture 04: body": re-encoded') for l in report) and
          not any(".001" in l for l in report if l.startswith("the image")),
          "the first model's own images went back: %s" % report)
    check(any(l.startswith("Left out") and "body level 0.001" in l for l in report),
          "the second model left out: %s" % report)


@case
def a_mirror_modifier_is_applied():
    import_model()
    spoiler = bpy.data.objects["spoiler level 0"]
    mirror = spoiler.modifiers.new("Mirror", 'MIRROR')
    mirror.use_axis = (False, True, False)  # across the spoiler's depth, so no vertex lies on the plane
    mirror.use_mirror_merge = False
    # The same on a level that is hidden, as every level but the first is.
    hidden = bpy.data.objects["spoiler level 2"].modifiers.new("Mirror", 'MIRROR')
    hidden.use_axis, hidden.use_mirror_merge = (False, True, False), False
    out, report = export("mirrored")
    check(sum(l.startswith(("spoiler level 0: modifiers applied (Mirror)",
                            "spoiler level 2: modifiers applied (Mirror)")) for l in report) == 2,
          "the report names each level whose modifiers were applied: %s" % report)
    if check(out, "the mirrored export did not finish: %s" % report):
        before, after = triangles(resave_doc), triangles(dump(out))
        for level in (0, 2):
            # Blender's y is the model's -z: the mirror negates the model's z.
            original = [tuple(sorted(tri)) for tri in before[(3, level)]]
            mirrored = [tuple(sorted((x, y, -z + 0.0) for x, y, z in tri)) for tri in original]
            got = sorted(tuple(sorted(tri)) for tri in after.get((3, level), []))
            check(got == sorted(original + mirrored),
                  "spoiler level %d holds its triangles and their mirror images" % level)
        check(all(after.get(k) == v for k, v in before.items() if k[0] != 3), "no other level changed")


def effect_transform(doc):
    for obj in doc["objects"]:
        for e in obj.get("SubEntries", []):
            if e["Id"] == "ef":
                return e["Data"]["Transform"]
    return None


@case
def a_moved_effect_moves_in_the_model():
    import_model()
    light = bpy.data.objects["headlight"]
    effect = addon().effect_of(light)
    check(effect is not None and any(k in light.keys() for k in effect.keys()),
          "the headlight carries its effect's fields as custom properties")
    # The model's (2.0, 0.7, 0.6), with Blender's z up.
    at = tuple(round(v, 4) for v in light.matrix_world.translation)
    check(at == (2.0, -0.6, 0.7), "the headlight placed by its transform, not at %s" % (at,))
    light.location.x += 1.0
    out, report = export("moved-effect")
    if out:
        # A field edited as a custom property goes back too.
        light["glowColor"] = 12345
        edited, report2 = export("edited-effect")
        if check(edited, "the export with the effect's colour edited did not finish: %s" % report2):
            fields = [e["Data"] for o in dump(edited)["objects"] for e in o.get("SubEntries", []) if e["Id"] == "ef"]
            check(fields and fields[0]["GlowColor"] == 12345, "the edited glow colour in the model: %s" % fields)
    if check(out, "the export with the effect moved did not finish: %s" % report):
        doc = dump(out)
        old, new = effect_transform(resave_doc), effect_transform(doc)
        moved = [round(b - a, 4) for a, b in zip(old, new)]
        check(moved.count(1.0) == 1 and moved.count(0.0) == 15, "the effect's transform moved by 1 in x: %s" % moved)
        before, after = entries(resave_doc), entries(doc)
        changed = sorted(k for k in before if before[k] != after.get(k))
        check(changed == [("objects", 2)], "only the effect's object changed, not %s" % changed)


def material_entries(doc):
    return [e["Data"]["Name"] for e in doc["misc"] if e["Id"] == "mt"]


@case
def a_material_the_model_lacks():
    import_model()
    body = bpy.data.objects["body level 0"]
    chrome = bpy.data.materials.new("chrome")
    body.data.materials.append(chrome)
    slot = len(body.data.materials) - 1
    for polygon in list(body.data.polygons)[:10]:
        polygon.material_index = slot
    out, report = export("unknown-material")
    check(out is None and len(report) == 1 and "chrome" in report[0] and "10" in report[0],
          "refused, naming the material and its 10 faces: %s" % report)
    check("--" not in report[0], "the refusal speaks of the add-on's options: %s" % report)
    out, report = export("mapped", map_materials="chrome=body_paint")
    if check(out, "the export mapping chrome to body_paint did not finish: %s" % report):
        check(material_entries(dump(out)) == material_entries(resave_doc), "a mapping adds no material")
    out, report = export("added", add_materials="chrome=body_paint")
    if check(out, "the export adding chrome did not finish: %s" % report):
        check(material_entries(dump(out)) == material_entries(resave_doc) + ["chrome"], "chrome added to the model")


@case
def levels_the_scene_no_longer_has():
    import_model()
    bpy.data.objects.remove(bpy.data.objects["spoiler level 2"])
    out, report = export("deleted-level")
    check(out, "the export without spoiler level 2 did not finish: %s" % report)
    check(any(l.startswith("spoiler level 2: no mesh in the scene, left as it is") for l in report),
          "the deleted level named: %s" % report)
    fresh()
    import_model()
    keep, joined = bpy.data.objects["body level 0"], bpy.data.objects["body level 1"]
    with bpy.context.temp_override(active_object=keep, selected_editable_objects=[keep, joined]):
        bpy.ops.object.join()
    out, report = export("joined-level")
    check(any(l.startswith("body level 1: no mesh in the scene") and "joined into body level 0" in l
              for l in report), "the joined level named and warned about: %s" % report)


@case
def a_new_mesh_in_a_level_collection_joins_that_level():
    import_model()
    bpy.ops.mesh.primitive_cube_add(size=0.1, location=(0, 0, 2))
    added = bpy.context.active_object
    for c in list(added.users_collection):
        c.objects.unlink(added)
    bpy.data.collections["spoiler level 0"].objects.link(added)
    name = added.name
    out, report = export("bare-mesh")
    check(out is None and len(report) == 1 and ('"%s" in spoiler level 0, 6 faces' % name) in report[0],
          "faces without a material refused, naming their mesh: %s" % report)
    added.data.materials.append(bpy.data.materials["wing"])
    # A mesh of the model's collection that is in no level's collection stands
    # for nothing: refused in the add-on's words, unless left out.
    bpy.ops.mesh.primitive_plane_add(size=0.1)
    stray = bpy.context.active_object
    stray.data.materials.append(bpy.data.materials["wing"])
    for c in list(stray.users_collection):
        c.objects.unlink(stray)
    bpy.data.collections["spoiler"].objects.link(stray)
    out, report = export("stray-mesh")
    check(out is None and len(report) == 1 and stray.name in report[0] and "Leave out other meshes" in report[0]
          and "--" not in report[0] and "brindle-yard-" not in report[0],
          "the stray mesh refused in the add-on's words: %s" % report)
    out, report = export("new-mesh", skip_unmatched=True)
    check(added.name == name, "the new mesh keeps its name in the scene (%s)" % added.name)
    if check(out, "the export with a new mesh did not finish: %s" % report):
        before, after = triangles(resave_doc), triangles(dump(out))
        check(len(after.get((3, 0), [])) == len(before[(3, 0)]) + 12, "spoiler level 0 took the cube's 12 triangles")


@case
def the_model_itself_only_on_request():
    target = os.path.join(work, "own.crp")
    subprocess.run([cli, "resave", model, target], check=True)
    import_model(target)
    finished, report = do(bpy.ops.export_scene.brindle_yard_crp, filepath=target)
    check(not finished and "Overwrite the model itself" in report[0], "writing over the model refused: %s" % report)
    finished, report = do(bpy.ops.export_scene.brindle_yard_crp, filepath=target, overwrite_model=True)
    check(finished, "writing over the model with the option: %s" % report)


@case
def a_failing_tool_is_one_sentence_and_leaves_the_scene():
    preferences = bpy.context.preferences.addons["brindle_yard_crp"].preferences
    kept = preferences.cli_path
    missing = os.path.join(work, "no-such-program")
    try:
        before = scene_names()
        preferences.cli_path = missing
        finished, report = do(bpy.ops.import_scene.brindle_yard_crp, filepath=model)
        check(not finished and len(report) == 1 and missing in report[0] and report[0].count(". ") == 0,
              "the missing tool in one sentence: %s" % report)
        check(scene_names() == before, "the scene as it was after the failed import")
        preferences.cli_path = kept
        import_model()
        before = scene_names()
        preferences.cli_path = missing
        finished, report = do(bpy.ops.export_scene.brindle_yard_crp, filepath=os.path.join(work, "never.crp"))
        check(not finished and len(report) == 1 and missing in report[0], "one sentence on export: %s" % report)
        check(scene_names() == before, "the scene as it was after the failed export")
        check(not os.path.exists(os.path.join(work, "never.crp")), "nothing written")
        # A file that is no model: the tool's own words, the scene untouched.
        preferences.cli_path = kept
        fresh()
        before = scene_names()
        finished, report = do(bpy.ops.import_scene.brindle_yard_crp, filepath=os.path.join(work, "resave.crp.nothing"))
        check(not finished and len(report) == 1 and "resave.crp.nothing" in report[0] and
              "brindle-yard-" not in report[0], "a missing model in one sentence of the user's words: %s" % report)
        check(scene_names() == before, "the scene as it was after the refused import")
    finally:
        preferences.cli_path = kept


@case
def what_blenders_importer_made_goes_when_a_later_step_fails():
    # The add-on takes this state before it starts and puts it back on any
    # failure; here the failure comes after Blender's importer ran.
    glb = os.path.join(work, "state.glb")
    subprocess.run([cli, "export-model", model, glb, "--texture", "body_paint=5"], check=True)
    before = scene_names()
    state = addon().SceneState(bpy.context)
    bpy.context.scene.collection.children.link(bpy.data.collections.new("half-made"))
    bpy.ops.import_scene.gltf(filepath=glb)
    check(scene_names() != before, "Blender's importer made something")
    state.restore(bpy.context)
    check(scene_names() == before, "nothing of it left: %s" % {k: sorted(set(v) - set(before[k]))
                                                                for k, v in scene_names().items()})


@case
def blenders_gltf_addon_turned_off_is_one_sentence():
    import addon_utils
    addon_utils.disable("io_scene_gltf2", default_set=True)
    try:
        before = scene_names()
        finished, report = do(bpy.ops.import_scene.brindle_yard_crp, filepath=model)
        check(not finished and len(report) == 1 and "glTF 2.0 format" in report[0],
              "the importer turned off, in one sentence: %s" % report)
        check(scene_names() == before, "the scene as it was")
    finally:
        addon_utils.enable("io_scene_gltf2", default_set=True)


print("\n".join("FAILED: " + f for f in failures) if failures else "PASS")
sys.exit(1 if failures else 0)
