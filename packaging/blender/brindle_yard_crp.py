# Brindle Yard for Blender: CRP models in and out, through brindle-yard-cli.
#
# File > Import > "CRP model (.crp)" has brindle-yard-cli write the model as a
# glb and Blender's own glTF importer read it; the model's path is kept on the
# scene. File > Export > "CRP model (.crp)" has Blender's glTF exporter write
# the scene as a glb and brindle-yard-cli's import-model bring it into that
# model, written to the file chosen (never over the model itself unless that is
# the file chosen). Nothing here reads or writes CRP bytes: the command-line
# tool does, with the editor's own code.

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
import shutil
import subprocess
import tempfile

import bpy
from bpy.props import BoolProperty, StringProperty
from bpy_extras.io_utils import ExportHelper, ImportHelper

# The scene property that keeps the path of the model imported into it.
SCENE_KEY = "brindle_yard_crp"


def cli_path(context):
    addon = context.preferences.addons.get(__name__)
    chosen = addon.preferences.cli_path if addon else ""
    return bpy.path.abspath(chosen) if chosen else (shutil.which("brindle-yard-cli") or "brindle-yard-cli")


def run_cli(operator, context, args):
    """Runs brindle-yard-cli with an argument list (no shell sees it); its
    report lines, or None after reporting its refusal as an error."""
    program = cli_path(context)
    try:
        done = subprocess.run([program] + args, capture_output=True, text=True)
    except OSError as e:
        operator.report({'ERROR'}, "Cannot run %s: %s (set its path in the add-on's preferences)" % (program, e))
        return None
    if done.returncode != 0:
        message = done.stderr.strip() or "%s ended with status %d" % (program, done.returncode)
        operator.report({'ERROR'}, message)
        return None
    return [line for line in done.stderr.splitlines() if line.strip()]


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
    """Import a CRP model: every object with every level"""
    bl_idname = "import_scene.brindle_yard_crp"
    bl_label = "Import CRP model"
    bl_options = {'REGISTER', 'UNDO'}

    filename_ext = ".crp"
    filter_glob: StringProperty(default="*.crp", options={'HIDDEN'})

    def execute(self, context):
        model = os.path.abspath(self.filepath)
        with tempfile.TemporaryDirectory(prefix="brindle-yard-") as folder:
            glb = os.path.join(folder, "model.glb")
            if run_cli(self, context, ["export-model", model, glb]) is None:
                return {'CANCELLED'}
            result = bpy.ops.import_scene.gltf(filepath=glb)
            if 'FINISHED' not in result:
                self.report({'ERROR'}, "Blender's glTF importer could not read the model")
                return {'CANCELLED'}
        context.scene[SCENE_KEY] = model
        self.report({'INFO'}, "Imported %s" % model)
        return {'FINISHED'}


class EXPORT_SCENE_OT_brindle_yard_crp(bpy.types.Operator, ExportHelper):
    """Bring the scene's levels back into a CRP model, written to a file of its own"""
    bl_idname = "export_scene.brindle_yard_crp"
    bl_label = "Export CRP model"

    filename_ext = ".crp"
    filter_glob: StringProperty(default="*.crp", options={'HIDDEN'})
    source: StringProperty(
        name="Model",
        description="The CRP model the levels go into; the one imported into this scene when left empty",
        subtype='FILE_PATH',
        default="",
    )
    skip_unmatched: BoolProperty(
        name="Leave out other meshes",
        description="Leave out meshes that stand for no level of the model, instead of refusing the export",
        default=False,
    )

    def invoke(self, context, event):
        model = self.source or context.scene.get(SCENE_KEY, "")
        if model and not self.filepath:
            # Beside the model under a name of its own: the model itself is
            # written over only when the user picks it.
            stem, _ = os.path.splitext(model)
            self.filepath = stem + "-edited.crp"
        return ExportHelper.invoke(self, context, event)

    def execute(self, context):
        model = bpy.path.abspath(self.source) if self.source else context.scene.get(SCENE_KEY, "")
        if not model:
            self.report({'ERROR'}, "No CRP model to bring the levels into: import one first, or pick it as Model")
            return {'CANCELLED'}
        with tempfile.TemporaryDirectory(prefix="brindle-yard-") as folder:
            glb = os.path.join(folder, "model.glb")
            # Custom properties travel as extras: they say which level each mesh is.
            result = bpy.ops.export_scene.gltf(filepath=glb, export_format='GLB', export_extras=True,
                                               export_yup=True, export_apply=False)
            if 'FINISHED' not in result:
                self.report({'ERROR'}, "Blender's glTF exporter could not write the scene")
                return {'CANCELLED'}
            args = ["import-model", model, glb, os.path.abspath(self.filepath)]
            if self.skip_unmatched:
                args.append("--skip-unmatched")
            lines = run_cli(self, context, args)
        if lines is None:
            return {'CANCELLED'}
        for line in lines:
            self.report({'INFO'}, line)
        return {'FINISHED'}


def menu_import(self, context):
    self.layout.operator(IMPORT_SCENE_OT_brindle_yard_crp.bl_idname, text="CRP model (.crp)")


def menu_export(self, context):
    self.layout.operator(EXPORT_SCENE_OT_brindle_yard_crp.bl_idname, text="CRP model (.crp)")


classes = (BrindleYardPreferences, IMPORT_SCENE_OT_brindle_yard_crp, EXPORT_SCENE_OT_brindle_yard_crp)


def register():
    for c in classes:
        bpy.utils.register_class(c)
    bpy.types.TOPBAR_MT_file_import.append(menu_import)
    bpy.types.TOPBAR_MT_file_export.append(menu_export)


def unregister():
    bpy.types.TOPBAR_MT_file_export.remove(menu_export)
    bpy.types.TOPBAR_MT_file_import.remove(menu_import)
    for c in reversed(classes):
        bpy.utils.unregister_class(c)


if __name__ == "__main__":
    register()
