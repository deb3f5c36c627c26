# Brindle Yard for Blender: CRP models in and out, through brindle-yard-cli.
#
# File > Import > "CRP model (.crp)" has brindle-yard-cli write the model as a
# glb and its texture images as PNG files, and Blender's own glTF importer read
# the glb. The model lands in a collection of its own: one collection per
# object, one per level inside it (the first level shown, the others hidden),
# effects as empties; every texture image comes in under the name the window
# gives it, and each material shows the image picked for it in the window.
#
# File > Export > "CRP model (.crp)" has Blender's glTF exporter write that
# collection (and nothing outside it) as a glb, and brindle-yard-cli bring it
# and the texture images into the model, written to a file of its own.
#
# Nothing here reads or writes CRP bytes: the command-line tool does, with the
# editor's own code. Every failure reaches the user as one sentence, with the
# scene as it was before.

bl_info = {
    "name": "Brindle Yard CRP models",
    "author": "Brindle Yard",
    "version": (0, 2, 13),
    "blender": (3, 4, 0),
    "location": "File > Import > CRP model (.crp); File > Export > CRP model (.crp)",
    "description": "Edit CRP car and track models through brindle-yard-cli and Blender's glTF importer and exporter",
    "category": "Import-Export",
}

import os
import re
import shutil
import struct
import subprocess
import tempfile
import time
import urllib.parse
import zlib

import bpy
import numpy
from bpy.props import BoolProperty, StringProperty
from bpy_extras.io_utils import ExportHelper, ImportHelper

# Custom properties the add-on keeps. The model's path on its collection (and
# on the scene, for scripts); a level's name ("body level 0") on the level's
# collection; an image's file name in the texture folder ("5-body"), its
# model's path and its model's collection on the image.
MODEL_KEY = "brindle_yard_crp"
LEVEL_KEY = "brindle_yard_level"
IMAGE_KEY = "brindle_yard_texture"
OWNER_KEY = "brindle_yard_collection"  # on an image: the model's collection it came in with
# The extras export-model writes on a level's node, a material and an effect,
# which Blender's glTF importer keeps as custom properties.
TAG = "brindle"

# What the last import or export said and how long its steps took, for scripts:
# {"report": [lines], "seconds": {"total", "cli", "blender"}}.
last_run = {"report": [], "seconds": {}}


class Refusal(Exception):
    """One sentence for the user; the scene is put back as it was."""


def last_line(error):
    lines = [line.strip() for line in str(error).splitlines() if line.strip()]
    return lines[-1] if lines else type(error).__name__


def counted(n, word):
    return "%d %s%s" % (n, word, "" if n == 1 else "s")


def sentence(text):
    text = text.strip()
    return text if text.endswith((".", "!", "?")) else text + "."


# ---------------------------------------------------------------- the tool

def cli_program(context):
    addon = context.preferences.addons.get(__name__)
    chosen = bpy.path.abspath(addon.preferences.cli_path) if addon and addon.preferences.cli_path else ""
    if chosen:
        if not os.path.isfile(chosen):
            raise Refusal('There is no brindle-yard-cli at "%s": set its path in the preferences of the add-on '
                          '"Brindle Yard CRP models".' % chosen)
        return chosen
    found = shutil.which("brindle-yard-cli")
    if not found:
        raise Refusal("brindle-yard-cli is not installed or not on PATH: install Brindle Yard, or set the tool's "
                      'path in the preferences of the add-on "Brindle Yard CRP models".')
    return found


# The tool's options and words, as the add-on's user knows them.
WORDS = (
    ("--skip-unmatched", 'the export option "Leave out other meshes"'),
    ("--map-material", 'the export option "Map materials"'),
    ("--add-material", 'the export option "Add materials"'),
    ("mesh nodes", "meshes"),
    ("mesh node", "mesh"),
    ("such nodes", "such meshes"),
    ("no mesh in the file", "no mesh in the scene"),
    ("nothing was imported", "nothing was written"),
    ("map each to a material of the model or add it as a copy of one",
     'map each to a material of the model (the export option "Map materials") or add it as a copy of one '
     '("Add materials")'),
)


class Cli:
    """brindle-yard-cli run with argument lists (no shell sees them), its
    messages told in the user's words: the add-on's temporary files by what
    they stand for, the tool's options by the add-on's."""

    def __init__(self, context, folder):
        self.program = cli_program(context)
        self.folder = folder
        self.names = {}  # a temporary path -> what the user knows it as
        self.seconds = 0.0

    def words(self, text):
        for path in sorted(self.names, key=len, reverse=True):
            text = text.replace(path, self.names[path])
        text = text.replace(self.folder + os.sep, "").replace(self.folder, "the add-on's working folder")
        for theirs, ours in WORDS:
            text = text.replace(theirs, ours)
        return text

    def run(self, args):
        """The tool's standard output and its report lines; a Refusal with its
        own message when it refuses."""
        start = time.perf_counter()
        try:
            done = subprocess.run([self.program] + args, capture_output=True, text=True, errors="replace")
        except OSError as e:
            raise Refusal('Cannot run brindle-yard-cli ("%s"): %s.' % (self.program, e.strerror or e))
        finally:
            self.seconds += time.perf_counter() - start
        lines = [self.words(line.strip()) for line in done.stderr.splitlines() if line.strip()]
        if done.returncode != 0:
            if done.returncode == 2:  # wrong usage: a tool older than the add-on
                raise Refusal("The brindle-yard-cli at %s does not take what the add-on asks of its %s command: "
                              "it is older than the add-on." % (self.program, args[0]))
            if done.returncode < 0:
                raise Refusal("brindle-yard-cli stopped on signal %d while running its %s command."
                              % (-done.returncode, args[0]))
            # Its refusal is its last line; lines before it are reports of what it had done.
            raise Refusal(sentence(lines[-1] if lines else "brindle-yard-cli ended with status %d" % done.returncode))
        return done.stdout, lines


# ---------------------------------------------------- the window's settings

def settings_file():
    """Where the window keeps its per-user settings (QSettings, organisation
    "Brindle Yard", in XDG's configuration folder)."""
    home = os.environ.get("XDG_CONFIG_HOME", "")
    if not os.path.isabs(home):
        home = os.path.join(os.path.expanduser("~"), ".config")
    return os.path.join(home, "Brindle Yard.conf")


def ini_key(text):
    """A key as Qt writes it into an INI file: %XX and %UXXXX escapes, "\\" for "/"."""
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            out.append("/")
        elif c == "%" and text[i + 1:i + 2] == "U" and i + 6 <= len(text):
            out.append(chr(int(text[i + 2:i + 6], 16)))
            i += 5
        elif c == "%" and i + 3 <= len(text):
            out.append(chr(int(text[i + 1:i + 3], 16)))
            i += 2
        else:
            out.append(c)
        i += 1
    return "".join(out)


ESCAPES = {"a": "\a", "b": "\b", "f": "\f", "n": "\n", "r": "\r", "t": "\t", "v": "\v"}


def ini_strings(text):
    """A value as Qt writes a list of strings: items separated by commas, each
    quoted where it needs to be, with C-style escapes."""
    items, item, quoted, i = [], [], False, 0
    started = False
    while i < len(text):
        c = text[i]
        if c == '"':
            quoted, started = not quoted, True
        elif c == "\\" and i + 1 < len(text):
            i += 1
            e = text[i]
            if e == "x":
                digits = re.match(r"[0-9a-fA-F]+", text[i + 1:])
                item.append(chr(int(digits.group(0), 16)) if digits else "x")
                i += len(digits.group(0)) if digits else 0
            else:
                item.append(ESCAPES.get(e, e))
            started = True
        elif c == "," and not quoted:
            items.append("".join(item).strip() if not started else "".join(item))
            item, started = [], False
        elif c in " \t" and not quoted and not item:
            pass
        else:
            item.append(c)
            started = started or quoted
        i += 1
    items.append("".join(item))
    return [s[1:] if s.startswith("@@") else s for s in items]


def texture_picks(model):
    """The window's texture pick of each material of this model, as
    {material name: (misc position, image position)}; none where none is kept."""
    try:
        with open(settings_file(), encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
    except OSError:
        return {}
    wanted = os.path.realpath(model)
    section, picks = "", {}
    for line in lines:
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            section = ini_key(line[1:-1])
            continue
        if "=" not in line or section != "TextureChoices":
            continue
        key, value = line.split("=", 1)
        if urllib.parse.unquote(ini_key(key.strip())) != wanted:
            continue
        for item in ini_strings(value):
            material, _, choice = item.rpartition("=")
            found = re.fullmatch(r"([0-9]+)(?::([0-9]+))?", choice)
            if material and found and int(found.group(1)) >= 1 and int(found.group(2) or 1) >= 1:
                picks.setdefault(material, (int(found.group(1)), int(found.group(2) or 1)))
    return picks


# ------------------------------------------------------------------ images

def texture_images(listing):
    """The `textures` table as {misc: [(caption, name)]}, images in order;
    captions as the window gives them ("Texture 04: body")."""
    out = {}
    for row in listing.splitlines()[1:]:
        cells = row.split("\t")
        if len(cells) < 3 or not cells[0].isdigit() or cells[2] == "-":
            continue
        index = int(cells[1])
        index = (index + 0x8000) % 0x10000 - 0x8000  # the window shows it as a 16-bit number
        number = "%02d" % index if 0 <= index < 100 else str(index)
        out.setdefault(int(cells[0]), []).append(("Texture %s: %s" % (number, cells[2]), cells[2]))
    return out


def file_key(images, position, name):
    """The image's part of its file name in the texture folder: its name where
    that is unique, plain and no number, else its position."""
    plain = re.fullmatch(r"[A-Za-z0-9!_-]+", name) and not (name.isdigit() and 1 <= int(name) <= len(images))
    unique = sum(1 for _, other in images if other == name) == 1
    return name if plain and unique else str(position)


def png_bytes(image):
    """The image's pixels as an 8-bit RGBA PNG, rows top first."""
    width, height = image.size
    channels = image.channels
    pixels = numpy.empty(width * height * channels, dtype=numpy.float32)
    image.pixels.foreach_get(pixels)
    pixels = numpy.rint(numpy.clip(pixels, 0.0, 1.0) * 255.0).astype(numpy.uint8).reshape(height, width, channels)
    if channels != 4:
        full = numpy.full((height, width, 4), 255, dtype=numpy.uint8)
        full[:, :, :min(channels, 3)] = pixels[:, :, :3]
        if channels < 3:
            full[:, :, 1] = full[:, :, 2] = full[:, :, 0]
        pixels = full
    rows = numpy.zeros((height, width * 4 + 1), dtype=numpy.uint8)  # filter byte 0 in front of each row
    rows[:, 1:] = pixels[::-1].reshape(height, width * 4)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows.tobytes(), 6)) + chunk(b"IEND", b""))


def require_gltf(operators, what):
    """Blender's glTF add-on is an add-on a user can turn off."""
    try:
        operators.gltf.get_rna_type()
    except (KeyError, AttributeError, RuntimeError):
        raise Refusal("Blender's glTF %s is not enabled: tick \"Import-Export: glTF 2.0 format\" in "
                      "Preferences > Add-ons." % what)


# ---------------------------------------------------- putting a scene back

DATA_KINDS = ("objects", "meshes", "materials", "images", "collections", "textures", "node_groups", "actions",
              "cameras", "lights", "shape_keys")


class SceneState:
    """What an import may touch, taken before it starts, so that a failure can
    leave nothing half-made."""

    def __init__(self, context):
        self.ids = {kind: set(getattr(bpy.data, kind)) for kind in DATA_KINDS}
        self.active_collection = context.view_layer.active_layer_collection
        self.active = context.view_layer.objects.active
        self.selected = [o for o in context.view_layer.objects if o.select_get()]
        self.scene_model = context.scene.get(MODEL_KEY)

    def new(self, kind):
        return [i for i in getattr(bpy.data, kind) if i not in self.ids[kind]]

    def restore(self, context):
        for kind in DATA_KINDS:
            made = self.new(kind)
            if made:
                try:
                    bpy.data.batch_remove(made)
                except (RuntimeError, TypeError, ReferenceError):
                    pass  # a kind Blender frees with its owner (shape keys)
        try:
            context.view_layer.active_layer_collection = self.active_collection
        except (RuntimeError, ReferenceError, TypeError):
            pass
        for o in context.view_layer.objects:
            o.select_set(o in self.selected)
        context.view_layer.objects.active = self.active if self.active in set(context.view_layer.objects) else None
        if self.scene_model is None:
            context.scene.pop(MODEL_KEY, None)
        else:
            context.scene[MODEL_KEY] = self.scene_model


def layer_collection(root, collection):
    if root.collection == collection:
        return root
    for child in root.children:
        found = layer_collection(child, collection)
        if found:
            return found
    return None


# ------------------------------------------------------------------ import

LEVEL_NAME = re.compile(r"^(?P<object>.*) level (?P<level>[0-9]{1,9})(?: part [0-9]{1,9})?(?:\.[0-9]{3,})?$")


def level_of(obj):
    """(object label, level number) that an imported node stands for, by its
    name as export-model gives it ("body #2 level 0"), else by our extras;
    None for anything else."""
    found = LEVEL_NAME.match(obj.name)
    if found:
        return found.group("object"), int(found.group("level"))
    tag = obj.get(TAG)
    if tag is not None and hasattr(tag, "get") and tag.get("level") is not None and tag.get("object") is not None:
        return str(tag.get("object")), int(tag.get("level"))
    return None


def effect_of(obj):
    """The effect's fields export-model put on its node, or None."""
    tag = obj.get(TAG)
    effect = tag.get("effect") if tag is not None and hasattr(tag, "get") else None
    return effect if hasattr(effect, "keys") else None


def plain(value):
    value = value.to_list() if hasattr(value, "to_list") else value
    if isinstance(value, (int, float, str)) or (
            isinstance(value, list) and value and all(isinstance(v, (int, float)) for v in value)):
        return value
    return None


# The effect's transform travels as the node's own; its copy in the extras is
# the tool's, to tell a moved node.
TRANSFORM_KEYS = ("tr", "transform")


def show_effect_fields(obj):
    """Each field of an effect as a custom property of its own, where Blender
    lets the user edit it; its transform is the empty's own."""
    for key, value in effect_of(obj).items():
        if key.lower() not in TRANSFORM_KEYS and plain(value) is not None:
            obj[key] = plain(value)


def take_effect_fields(obj):
    """The effect's fields as the user left them, back where the tool reads them."""
    tag = obj[TAG].to_dict()
    for key in tag["effect"]:
        if key.lower() not in TRANSFORM_KEYS and key in obj.keys() and plain(obj[key]) is not None:
            tag["effect"][key] = plain(obj[key])
    obj[TAG] = tag


def subtree(obj):
    return [obj] + [d for c in obj.children for d in subtree(c)]


def move_to(objects, collection):
    for o in objects:
        for c in list(o.users_collection):
            c.objects.unlink(o)
        collection.objects.link(o)


def organise(context, model_collection, objects):
    """The imported nodes into one collection per object and one per level
    inside it; the first level of each object shown, the others hidden.
    Returns the number of objects, levels and effects."""
    counts = {"objects": 0, "levels": 0, "effects": 0}
    view = layer_collection(context.view_layer.layer_collection, model_collection)
    for root in [o for o in objects if o.parent is None]:
        own = bpy.data.collections.new(root.name)
        model_collection.children.link(own)
        move_to(subtree(root), own)
        levels = {}
        for child in root.children:
            at = level_of(child)
            if at is not None:
                levels.setdefault(at[1], []).append(child)
        if levels:
            counts["objects"] += 1
        elif root.type == 'EMPTY':  # an effect: a node of its own, placed by the effect's transform
            counts["effects"] += 1
            root.empty_display_type = 'ARROWS'
            root.empty_display_size = max(root.empty_display_size, 0.25)
        for o in subtree(root):
            if o.type == 'EMPTY' and effect_of(o) is not None:
                show_effect_fields(o)
        own_view = layer_collection(view, own)
        for number in sorted(levels):
            label = "%s level %d" % (level_of(levels[number][0])[0], number)
            level = bpy.data.collections.new(label)
            level[LEVEL_KEY] = label
            own.children.link(level)
            for node in levels[number]:
                move_to(subtree(node), level)
                for o in subtree(node):
                    # Which level these vertices came from: Blender keeps a
                    # vertex group through a join, so a joined level is told.
                    if o.type == 'MESH' and label not in o.vertex_groups:
                        o.vertex_groups.new(name=label).add(range(len(o.data.vertices)), 1.0, 'REPLACE')
            counts["levels"] += 1
            layer = layer_collection(own_view, level)
            if layer and number != min(levels):
                layer.hide_viewport = True
    return counts


def merge_material_twins(materials):
    """Blender's glTF importer makes a second material ("body_paint.001") for
    primitives without vertex colours; one material per model material, as the
    model has it."""
    first = {}
    for m in sorted(materials, key=lambda m: m.name):
        tag = m.get(TAG)
        key = tag.get("material") if tag is not None and hasattr(tag, "get") else None
        if key is None:
            key = re.sub(r"\.[0-9]{3,}$", "", m.name)
        if key in first:
            m.user_remap(first[key])
            bpy.data.materials.remove(m)
        else:
            first[key] = m


def load_images(folder, model, collection, catalogue):
    """Every PNG the tool wrote, as a packed image named as the window names
    it; {(misc, image position): image}."""
    loaded = {}
    for misc, images in sorted(catalogue.items()):
        for position, (caption, name) in enumerate(images, 1):
            stem = "%d-%s" % (misc, file_key(images, position, name))
            path = os.path.join(folder, stem + ".png")
            if not os.path.isfile(path):
                stem = "%d-%d" % (misc, position)
                path = os.path.join(folder, stem + ".png")
                if not os.path.isfile(path):
                    continue  # not decodable: the tool said so
            image = bpy.data.images.load(path)
            image.pack()
            image.name = caption
            image[IMAGE_KEY] = stem
            image[MODEL_KEY] = model
            image[OWNER_KEY] = collection  # the model may be imported twice
            loaded[(misc, position)] = image
    return loaded


def import_model(context, model, folder, cli):
    require_gltf(bpy.ops.import_scene, "importer")
    report = []
    name = os.path.basename(model)
    cli.names[model] = name
    listing, _ = cli.run(["textures", model])
    catalogue = texture_images(listing)
    picks = {}
    for material, (misc, position) in sorted(texture_picks(model).items()):
        if misc in catalogue and position <= len(catalogue[misc]):
            picks[material] = (misc, position)
        else:
            report.append('Material "%s": the image picked for it in the window (misc %d, image %d) is not in the '
                          'model; it shows no image' % (material, misc, position))
    glb = os.path.join(folder, "model.glb")
    cli.names[glb] = name
    args = ["export-model", model, glb]
    for material, (misc, position) in sorted(picks.items()):
        args += ["--texture", "%s=%d:%d" % (material, misc, position)]
    cli.run(args)
    pictures = os.path.join(folder, "textures")
    _, lines = cli.run(["export-textures", model, pictures])
    # Its lines about images it could not decode; its count of files written is the add-on's business.
    report += [line for line in lines if not re.match(r"[0-9,]+ pictures? → ", line)]

    # Everything from the tool is in; now the scene changes.
    blender_start = time.perf_counter()
    stem = os.path.splitext(name)[0]
    collection = bpy.data.collections.new(stem)
    context.scene.collection.children.link(collection)
    context.view_layer.active_layer_collection = layer_collection(context.view_layer.layer_collection, collection)
    known_objects = set(bpy.data.objects)
    known_materials = set(bpy.data.materials)
    known_images = set(bpy.data.images)
    try:
        result = bpy.ops.import_scene.gltf(filepath=glb)
    except Exception as e:  # Blender's importer raises whatever went wrong inside it
        raise Refusal("Blender's glTF importer could not read %s: %s" % (name, sentence(last_line(e))))
    if 'FINISHED' not in result:
        raise Refusal("Blender's glTF importer could not read %s." % name)
    blender_seconds = time.perf_counter() - blender_start

    # Blender's importer links what it makes to the scene's own collection.
    counts = organise(context, collection, [o for o in bpy.data.objects if o not in known_objects])
    merge_material_twins([m for m in bpy.data.materials if m not in known_materials])
    gltf_images = [i for i in bpy.data.images if i not in known_images]
    images = load_images(pictures, model, collection, catalogue)
    shown = 0
    for material in [m for m in bpy.data.materials if m not in known_materials]:
        pick = picks.get(re.sub(r"\.[0-9]{3,}$", "", material.name))
        if not pick or not material.node_tree:
            continue
        nodes = [n for n in material.node_tree.nodes if n.type == 'TEX_IMAGE' and n.image in gltf_images]
        for node in nodes:
            node.image = images.get(pick)
        shown += bool(nodes) and pick in images
    for image in gltf_images:
        if image.users == 0:
            bpy.data.images.remove(image)
    collection[MODEL_KEY] = model
    context.scene[MODEL_KEY] = model
    context.view_layer.active_layer_collection = layer_collection(context.view_layer.layer_collection, collection)
    report.insert(0, 'Imported %s into the collection "%s": %s, %s, %s, %s; %s the image picked in the window' % (
        name, collection.name, counted(counts["objects"], "object"), counted(counts["levels"], "level"),
        counted(counts["effects"], "effect"), counted(len(images), "texture image"),
        "no material shows" if not shown else "1 material shows" if shown == 1 else "%d materials show" % shown))
    return report, blender_seconds


# ------------------------------------------------------------------ export

def model_collection(context):
    """The collection of the model in this scene: the one holding the active
    object where there are several."""
    found = [c for c in context.scene.collection.children_recursive if c.get(MODEL_KEY)]
    if len(found) > 1 and context.view_layer.objects.active:
        holding = [c for c in found if context.view_layer.objects.active in set(c.all_objects)]
        found = holding or found
    if len(found) > 1:
        latest = [c for c in found if c.get(MODEL_KEY) == context.scene.get(MODEL_KEY)]
        found = latest or found
    return found[-1] if found else None


def proposal(model):
    stem, _ = os.path.splitext(model)
    return stem + "-edited.crp"


def same_file(a, b):
    try:
        return os.path.samefile(a, b)
    except OSError:
        return os.path.realpath(a) == os.path.realpath(b)


def pairs(text, option):
    """"chrome=body_paint, steel=wing" as [(new, existing)]; a Refusal naming
    the option where an item is not of that shape."""
    out = []
    for item in [i.strip() for i in text.replace(";", ",").split(",") if i.strip()]:
        new, _, existing = item.rpartition("=")
        if not new.strip() or not existing.strip():
            raise Refusal('The export option "%s" takes NEW=EXISTING pairs separated by commas, not "%s".'
                          % (option, item))
        out.append((new.strip(), existing.strip()))
    return out


class Staging:
    """The scene as the export needs it for a moment: every level shown (so
    that its modifiers are evaluated), the model's collection active, each new
    mesh of a level named as that level's; all put back afterwards."""

    def __init__(self, context, collection, levels):
        self.context = context
        self.collection = collection
        self.levels = levels  # [(label, level collection)]
        self.hidden = []
        self.names = []
        self.tags = []

    def __enter__(self):
        view = self.context.view_layer
        self.active = view.active_layer_collection
        root = layer_collection(view.layer_collection, self.collection)
        stack = [root] if root else []
        while stack:
            layer = stack.pop()
            if layer.hide_viewport:
                self.hidden.append(layer)
                layer.hide_viewport = False
            stack += list(layer.children)
        view.active_layer_collection = root
        for label, level in self.levels:
            for o in level.all_objects:
                if o.type != 'MESH' or self.belongs(o, label):
                    continue
                tag = o.get(TAG)
                if tag is not None:
                    self.tags.append((o, tag.to_dict() if hasattr(tag, "to_dict") else tag))
                    del o[TAG]
                self.names.append((o, o.name))
                o.name = label  # Blender adds ".001" where the name is taken; the tool ignores it
        return self

    @staticmethod
    def belongs(obj, label):
        at = level_of(obj)
        return at is not None and "%s level %d" % at == label

    def __exit__(self, *exc):
        for o, name in reversed(self.names):
            o.name = name
        for o, tag in self.tags:
            o[TAG] = tag
        for layer in self.hidden:
            layer.hide_viewport = True
        self.context.view_layer.active_layer_collection = self.active
        return False


def level_collections(collection):
    return [(c[LEVEL_KEY], c) for c in collection.children_recursive if c.get(LEVEL_KEY)]


def faces_without_material(levels):
    """(level, object, face count) for each mesh of a level with faces in an
    empty material slot or in none."""
    for label, level in levels:
        for o in level.all_objects:
            if o.type != 'MESH' or not o.data.polygons:
                continue
            slots = numpy.empty(len(o.data.polygons), dtype=numpy.int32)
            o.data.polygons.foreach_get("material_index", slots)
            filled = numpy.array([s.material is not None for s in o.material_slots] + [False], dtype=bool)
            bare = int(numpy.count_nonzero(~filled[numpy.minimum(slots, len(o.material_slots))]))
            if bare:
                yield label, o.name, bare


def export_model(operator, context, folder, cli):
    collection = model_collection(context)
    if collection is None:
        raise Refusal("This scene holds no CRP model: import one first (File > Import > CRP model).")
    require_gltf(bpy.ops.export_scene, "exporter")
    model = collection[MODEL_KEY]
    out = os.path.abspath(bpy.path.abspath(operator.filepath))
    if same_file(out, model) and not operator.overwrite_model:
        raise Refusal('The file chosen is the model itself: tick "Overwrite the model itself" to write over it, or '
                      'choose another file.')
    maps = pairs(operator.map_materials, "Map materials")
    additions = pairs(operator.add_materials, "Add materials")
    name = os.path.basename(model)
    cli.names[model] = name
    cli.names[out] = os.path.basename(out)
    report = []

    for o in getattr(context, "objects_in_mode", None) or []:
        if o.mode == 'EDIT':
            o.update_from_editmode()  # what the user sees in Edit Mode, not the mesh as it was before it
    inside = set(collection.all_objects)
    outside = [o.name for o in context.scene.objects if o not in inside]
    if outside:
        report.append('Left out, being outside the model\'s collection "%s": %s'
                      % (collection.name, ", ".join(sorted(outside))))
    levels = level_collections(collection)
    missing = {}
    for label, level in levels:
        if any(o.type == 'MESH' for o in level.all_objects):
            continue
        joined = sorted(l for l, c in levels for o in c.all_objects
                        if l != label and o.type == 'MESH' and label in o.vertex_groups)
        missing[label] = "%s: no mesh in the scene, left as it is" % label
        if joined:
            missing[label] += ("; warning: it was joined into %s, whose triangles now include its own, so the model "
                               "holds them twice" % " and ".join(joined))
    bare = sorted(faces_without_material(levels))
    if bare:
        raise Refusal("Some faces have no material, which the model needs for each: %s; give them one of the "
                      "model's materials." % "; ".join('"%s" in %s, %s' % (o, l, counted(n, "face"))
                                                       for l, o, n in bare))
    if operator.apply_modifiers:
        for label, level in levels:
            modified = [o for o in level.all_objects if o.type == 'MESH' and any(m.show_viewport for m in o.modifiers)]
            if not modified:
                continue
            applied = sorted({m.name for o in modified for m in o.modifiers if m.show_viewport})
            line = "%s: modifiers applied (%s)" % (label, ", ".join(applied))
            if any(o.data.shape_keys for o in modified):
                # Blender's exporter writes no shape keys for a mesh whose modifiers it applies.
                line += "; its shape keys do not travel with them, so its vertices keep the damage and frames " \
                        "they had"
            report.append(line)

    for o in collection.all_objects:
        if o.type == 'EMPTY' and effect_of(o) is not None:
            take_effect_fields(o)

    glb = os.path.join(folder, "scene.glb")
    cli.names[glb] = "the scene"
    cli.names["Cannot import " + glb] = "Cannot bring the scene into " + name
    blender_start = time.perf_counter()
    with Staging(context, collection, levels):
        try:
            result = bpy.ops.export_scene.gltf(
                filepath=glb, export_format='GLB', use_active_collection=True,
                use_active_collection_with_nested=True, export_extras=True, export_yup=True,
                export_apply=operator.apply_modifiers, export_image_format='NONE', export_cameras=False,
                export_lights=False, export_animations=False)
        except Exception as e:
            raise Refusal("Blender's glTF exporter could not write the scene: %s" % sentence(last_line(e)))
    if 'FINISHED' not in result:
        raise Refusal("Blender's glTF exporter could not write the scene.")
    blender_seconds = time.perf_counter() - blender_start

    pictures = os.path.join(folder, "textures")
    images = [i for i in bpy.data.images if i.get(IMAGE_KEY) and i.get(OWNER_KEY) == collection]
    if images:
        os.makedirs(pictures)
        for image in images:
            if not image.has_data and image.size[0] == 0:
                raise Refusal('The image "%s" holds no pixels Blender can read.' % image.name)
            path = os.path.join(pictures, image[IMAGE_KEY] + ".png")
            cli.names[path] = 'the image "%s"' % image.name
            cli.names[image[IMAGE_KEY] + ".png"] = 'the image "%s"' % image.name
            with open(path, "wb") as f:
                f.write(png_bytes(image))

    staged = os.path.join(folder, "model.crp") if images else out
    cli.names[staged] = os.path.basename(out)
    args = ["import-model", model, glb, staged]
    if operator.skip_unmatched:
        args.append("--skip-unmatched")
    for new, existing in maps:
        args += ["--map-material", "%s=%s" % (new, existing)]
    for new, existing in additions:
        args += ["--add-material", "%s=%s" % (new, existing)]
    _, lines = cli.run(args)
    for line in lines:
        label = line.split(":", 1)[0]
        report.append(missing.pop(label) if label in missing and "no mesh" in line else line)
    report += [missing[label] for label in sorted(missing)]
    if images:
        _, lines = cli.run(["import-textures", staged, pictures, out])
        report += lines
    report.append("Written %s" % out)
    return report, blender_seconds


# --------------------------------------------------------------- operators

def run_reported(operator, context, work, failing):
    """Runs work(context, folder, cli) -> (report lines, Blender's seconds);
    its lines go to Blender's report area, a failure as one sentence."""
    start = time.perf_counter()
    state = SceneState(context)
    cli = None
    try:
        with tempfile.TemporaryDirectory(prefix="brindle-yard-") as folder:
            cli = Cli(context, folder)
            lines, blender_seconds = work(context, folder, cli)
    except Exception as e:
        state.restore(context)
        text = str(e) if isinstance(e, Refusal) else "%s: %s" % (failing, sentence(last_line(e)))
        if cli is not None:
            text = cli.words(text)
        last_run.update(report=[text], seconds={"total": time.perf_counter() - start})
        operator.report({'ERROR'}, text)
        return {'CANCELLED'}
    for line in lines:
        operator.report({'INFO'}, line)
    last_run.update(report=lines, seconds={"total": time.perf_counter() - start, "cli": cli.seconds,
                                           "blender": blender_seconds})
    return {'FINISHED'}


class BrindleYardPreferences(bpy.types.AddonPreferences):
    bl_idname = __name__

    cli_path: StringProperty(
        name="brindle-yard-cli",
        description="The command-line tool of Brindle Yard; found on PATH when left empty",
        subtype='FILE_PATH',
        default="",
    )

    def draw(self, context):
        self.layout.prop(self, "cli_path")


class IMPORT_SCENE_OT_brindle_yard_crp(bpy.types.Operator, ImportHelper):
    """Import a CRP model: every object with every level, its effects and its texture images"""
    bl_idname = "import_scene.brindle_yard_crp"
    bl_label = "Import CRP model"
    bl_options = {'REGISTER', 'UNDO'}

    filename_ext = ".crp"
    filter_glob: StringProperty(default="*.crp", options={'HIDDEN'})

    def execute(self, context):
        model = os.path.abspath(bpy.path.abspath(self.filepath))
        return run_reported(self, context, lambda c, folder, cli: import_model(c, model, folder, cli),
                            "Cannot import %s" % os.path.basename(model))


class EXPORT_SCENE_OT_brindle_yard_crp(bpy.types.Operator, ExportHelper):
    """Bring the model's collection back into its CRP model, written to a file of its own"""
    bl_idname = "export_scene.brindle_yard_crp"
    bl_label = "Export CRP model"
    bl_options = {'REGISTER', 'UNDO'}

    filename_ext = ".crp"
    filter_glob: StringProperty(default="*.crp", options={'HIDDEN'})
    apply_modifiers: BoolProperty(
        name="Apply Modifiers",
        description="Export each level as the viewport shows it, its modifiers applied",
        default=True,
    )
    skip_unmatched: BoolProperty(
        name="Leave out other meshes",
        description="Leave out meshes of the model's collection that stand for no level, instead of refusing "
                    "the export",
        default=False,
    )
    map_materials: StringProperty(
        name="Map materials",
        description="Materials the model lacks, each given to one it has: NEW=EXISTING, separated by commas "
                    "(chrome=body_paint)",
        default="",
    )
    add_materials: StringProperty(
        name="Add materials",
        description="Materials the model lacks, each added to it as a copy of one it has: NEW=EXISTING, "
                    "separated by commas (chrome=body_paint)",
        default="",
    )
    overwrite_model: BoolProperty(
        name="Overwrite the model itself",
        description="Allow the file written to be the imported model itself",
        default=False,
        options={'SKIP_SAVE'},
    )

    def invoke(self, context, event):
        # Proposed anew at every export, beside the scene's model under a name
        # of its own: the model itself is written over only on request.
        collection = model_collection(context)
        if collection is not None:
            self.filepath = proposal(collection[MODEL_KEY])
            context.window_manager.fileselect_add(self)
            return {'RUNNING_MODAL'}
        return ExportHelper.invoke(self, context, event)

    def execute(self, context):
        return run_reported(self, context, lambda c, folder, cli: export_model(self, c, folder, cli),
                            "Cannot export the model")


def menu_import(self, context):
    self.layout.operator(IMPORT_SCENE_OT_brindle_yard_crp.bl_idname, text="CRP model (.crp)")


def menu_export(self, context):
    self.layout.operator(EXPORT_SCENE_OT_brindle_yard_crp.bl_idname, text="CRP model (.crp)")


classes = (BrindleYardPreferences, IMPORT_SCENE_OT_brindle_yard_crp, EXPORT_SCENE_OT_brindle_yard_crp)

# Blender 3.4's glTF importer still names numpy.bool, which numpy 1.24 took
# away; the alias is what older numpy had (and numpy 2 has again).
numpy_alias_set = False


def register():
    global numpy_alias_set
    if "bool" not in numpy.__dict__:
        numpy.bool = bool
        numpy_alias_set = True
    for c in classes:
        bpy.utils.register_class(c)
    bpy.types.TOPBAR_MT_file_import.append(menu_import)
    bpy.types.TOPBAR_MT_file_export.append(menu_export)


def unregister():
    global numpy_alias_set
    bpy.types.TOPBAR_MT_file_export.remove(menu_export)
    bpy.types.TOPBAR_MT_file_import.remove(menu_import)
    for c in reversed(classes):
        bpy.utils.unregister_class(c)
    if numpy_alias_set:
        del numpy.bool
        numpy_alias_set = False


if __name__ == "__main__":
    register()
