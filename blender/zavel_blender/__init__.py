# SPDX-License-Identifier: GPL-3.0-or-later
"""Opens Bundles (.zvb) and model files (.zvm) in Blender through `zavel export`, and saves the
edited armature and meshes back through `zavel import --base`, with the glTF settings that keep
every key and every local rotation of the round trip."""

bl_info = {
    "name": "Zavel Bundles and model files",
    "author": "the zavel developers",
    "version": (1, 0, 0),
    "blender": (3, 4, 0),
    "location": "File > Import > Zavel Bundle, File > Export > Zavel Bundle",
    "description": "Open .zvb and .zvm files and save edits back to them through zavel",
    "category": "Import-Export",
}

import json
import os
import shutil
import struct
import subprocess
import tempfile
import uuid

import bpy
from bpy.props import BoolProperty, StringProperty
from bpy_extras.io_utils import ExportHelper, ImportHelper

# One key per viewer tick (40 ms): at any other rate the glTF importer drops or doubles keys.
TICKS_PER_SECOND = 25

# What the import leaves on the armature and every mesh, so the export knows where they came from:
# the opened file, the records Blender drops, an id of the import's own (two imports of one file
# differ by it) and, on a mesh, the name it was given (a copy made with Shift+D keeps the others).
SOURCE_KEY = "zavel_source"
RECORDS_KEY = "zavel_records"
IMPORT_KEY = "zavel_import"
MESH_NAME_KEY = "zavel_imported_as"


def _numpy_alias():
    """Debian's Blender 3.4 glTF add-on still names numpy.bool, which newer numpy dropped."""
    try:
        import numpy
    except ImportError:
        return
    if "bool" not in vars(numpy):  # asking numpy for it would warn
        numpy.bool = numpy.bool_


class ZavelError(Exception):
    """A failure with a message fit for a Blender report."""


def _preferences(context):
    addon = context.preferences.addons.get(__name__)
    return addon.preferences if addon else None


def find_zavel(context):
    prefs = _preferences(context)
    configured = prefs.zavel_path.strip() if prefs else ""
    if configured:
        path = bpy.path.abspath(configured)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
        raise ZavelError(f"zavel was not found at {path}, the path set in the add-on's preferences")
    # The program that came in the add-on's own zip (the Windows one holds zavel.exe), before the PATH.
    beside = os.path.join(os.path.dirname(os.path.abspath(__file__)), "zavel.exe" if os.name == "nt" else "zavel")
    if os.path.isfile(beside):
        return beside
    found = shutil.which("zavel")
    if not found:
        raise ZavelError("zavel was not found: put it on the PATH or set its path in the add-on's preferences")
    return found


def run_zavel(zavel, arguments):
    """Runs zavel with arguments (never through a shell); returns its standard output and the
    notes it wrote on standard error, or raises with the lines it wrote there."""
    try:
        # No console window flashes up on Windows; zavel's text is UTF-8 there too.
        done = subprocess.run([zavel, *arguments], capture_output=True, text=True, encoding="utf-8", errors="replace",
                              creationflags=getattr(subprocess, "CREATE_NO_WINDOW", 0))
    except OSError as error:
        raise ZavelError(f"{zavel}: cannot run: {error.strerror}") from error
    if done.returncode != 0:
        said = done.stderr.strip() or done.stdout.strip() or f"exit status {done.returncode}"
        raise ZavelError(said)
    return done.stdout, done.stderr


def _read_glb(path):
    """The JSON and the rest of a GLB file (its binary chunk, kept as it is)."""
    with open(path, "rb") as file:
        data = file.read()
    if len(data) < 20 or data[:4] != b"glTF":
        raise ZavelError(f"{path}: not a GLB file")
    chunk_length, chunk_type = struct.unpack_from("<II", data, 12)
    if chunk_type != 0x4E4F534A or 20 + chunk_length > len(data):
        raise ZavelError(f"{path}: the first chunk is not JSON")
    return json.loads(data[20:20 + chunk_length]), data[20 + chunk_length:]


def glb_json(path):
    return _read_glb(path)[0]


def _write_glb(path, document, rest):
    text = json.dumps(document, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 4)  # chunks are 4-byte aligned; JSON pads with spaces
    header = struct.pack("<4sII", b"glTF", 2, 12 + 8 + len(text) + len(rest))
    with open(path, "wb") as file:
        file.write(header + struct.pack("<II", len(text), 0x4E4F534A) + text + rest)


def _base_name(name):
    """A data-block name without the ".001" Blender adds when the name is taken."""
    head, dot, tail = name.rpartition(".")
    return head if dot and len(tail) == 3 and tail.isdigit() else name


def _records(document, new_images):
    """What zavel export recorded where Blender keeps no custom properties: the asset's, each image's
    and each clip's extras, the last two by name. Images go by the name Blender gave them, which
    has a suffix when another file's image took the name first; Blender's exporter writes that name."""
    def by_name(items):
        return {item["name"]: item["extras"] for item in items if "name" in item and "extras" in item}
    images = by_name(document.get("images", []))
    for image in new_images:
        extras = images.get(_base_name(image.name))
        if extras is not None:
            images[image.name] = extras
    return {"asset": document.get("asset", {}).get("extras"),
            "images": images,
            "animations": by_name(document.get("animations", []))}


def _restore_records(path, records):
    """Puts the records back into Blender's GLB, wherever Blender left the place empty."""
    document, rest = _read_glb(path)
    if records.get("asset") is not None:
        document.setdefault("asset", {}).setdefault("extras", records["asset"])
    for kind in ("images", "animations"):
        for item in document.get(kind, []):
            extras = records.get(kind, {}).get(item.get("name"))
            if extras is not None:
                item.setdefault("extras", extras)
    _write_glb(path, document, rest)


def _free_name(blocks, name):
    """name, or the first of name.001, name.002, ... that no data-block has."""
    free, number = name, 0
    while free in blocks:
        number += 1
        free = f"{name}.{number:03d}"
    return free


def _name_actions(armature, document):
    """Names each clip's action as the clip is named (the importer adds the armature's name)."""
    data = armature.animation_data
    if data is None:
        return []
    names = [animation.get("name", "") for animation in document.get("animations", [])]
    actions = []
    for name in names:
        action = bpy.data.actions.get(f"{name}_{armature.name}")
        if action is None:
            continue
        # A taken name is given to the renamed action and the other one renamed: a second import's
        # clips take the suffix, not the first's.
        action.name = _free_name(bpy.data.actions, name)
        action.use_fake_user = True  # kept when another action is chosen
        actions.append(action)
    # The clips stay stashed one to a track, muted, so choosing one action shows just that clip.
    for track in data.nla_tracks:
        track.mute = True
    if actions:
        data.action = actions[0]
    return actions


def import_model(context, path):
    zavel = find_zavel(context)
    _numpy_alias()
    scene = context.scene
    with tempfile.TemporaryDirectory(prefix="zavel-") as folder:
        glb = os.path.join(folder, "model.glb")
        report, _ = run_zavel(zavel, ["export", path, glb])
        document = glb_json(glb)
        scene.render.fps = TICKS_PER_SECOND
        scene.render.fps_base = 1.0
        before = set(bpy.data.objects)
        images_before = set(bpy.data.images)
        # Bones as the file has them (their local axes unchanged), images packed into the .blend
        # since the temporary GLB goes.
        result = bpy.ops.import_scene.gltf(filepath=glb, bone_heuristic="BLENDER", import_pack_images=True,
                                           merge_vertices=False)
        if "FINISHED" not in result:
            raise ZavelError(f"{path}: Blender's glTF importer did not finish")
    new = [o for o in bpy.data.objects if o not in before]
    records = json.dumps(_records(document, [i for i in bpy.data.images if i not in images_before]))
    token = uuid.uuid4().hex
    for obj in new:
        obj[SOURCE_KEY] = os.path.abspath(path)
        obj[RECORDS_KEY] = records
        obj[IMPORT_KEY] = token
        if obj.type == "MESH":
            obj[MESH_NAME_KEY] = obj.name
    armatures = [o for o in new if o.type == "ARMATURE"]
    actions = _name_actions(armatures[0], document) if armatures else []
    if actions:
        scene.frame_start = 0
        scene.frame_end = max(int(round(a.frame_range[1])) for a in actions)
        scene.frame_set(scene.frame_start)
    return report, new, actions


def _skinned_to(obj, armature):
    """Whether a mesh moves with the armature: by an armature modifier, or as its child."""
    return obj.type == "MESH" and (obj.parent == armature or any(
        modifier.type == "ARMATURE" and modifier.object == armature for modifier in obj.modifiers))


def _imported_armature(obj):
    """The armature of the import an object belongs to, or None."""
    if obj is None:
        return None
    if obj.type == "ARMATURE":
        return obj if SOURCE_KEY in obj else None
    armatures = [modifier.object for modifier in obj.modifiers if modifier.type == "ARMATURE" and modifier.object]
    if obj.parent is not None and obj.parent.type == "ARMATURE":
        armatures.append(obj.parent)
    return next((a for a in armatures if SOURCE_KEY in a), None)


def _chosen_import(context):
    """The armature of the import to save, found from the active or a selected object."""
    for obj in [context.active_object] + list(context.selected_objects):
        armature = _imported_armature(obj)
        if armature is not None:
            return armature
    raise ZavelError("select an object opened by File > Import > Zavel Bundle")


def _members(context, armature):
    """What the save takes: the armature and the meshes skinned to it, and a line for each
    armature or mesh of the scene it leaves out, and for each mesh it takes that the import did not
    make (a copy of one of its meshes, or another import's)."""
    objects = list(context.scene.objects)
    meshes = [o for o in objects if _skinned_to(o, armature)]
    token = armature.get(IMPORT_KEY)
    lines = []
    names = {o.name for o in meshes}
    for obj in meshes:
        theirs, first = obj.get(IMPORT_KEY), obj.get(MESH_NAME_KEY)
        if token is None:
            continue  # imported by an add-on that gave no ids: nothing to tell the meshes apart by
        if theirs is None:
            what = "a mesh the import did not make"
        elif theirs != token:
            what = f"a mesh of another import of {os.path.basename(obj.get(SOURCE_KEY, '?'))}"
        elif first != obj.name and first in names:
            what = f"a copy of {first} (Shift+D keeps its properties and armature modifier)"
        else:
            continue
        lines.append(f"{obj.name}: {what}, skinned to {armature.name}: saved as a mesh more, so the model is written anew")
    taken = set(meshes) | {armature}
    for other in objects:
        if other in taken or other.type != "ARMATURE":
            continue
        own = [o for o in objects if o not in taken and _skinned_to(o, other)]
        taken |= set(own) | {other}
        if SOURCE_KEY not in other:
            what = "another armature"
        elif token is not None and other.get(IMPORT_KEY) == token:
            what = f"the same import as {armature.name} (one of them a copy)"
        else:
            what = f"another import of {os.path.basename(other[SOURCE_KEY])}"
        with_meshes = f" and its meshes {', '.join(o.name for o in own)}" if own else ""
        lines.append(f"{other.name}{with_meshes}: {what}, left out")
    for other in objects:
        if other not in taken and other.type == "MESH":
            lines.append(f"{other.name}: a mesh not skinned to {armature.name}, left out")
    # The exporter takes the armature's action and its NLA tracks' actions: a bone's action that
    # no object of the scene holds is not the armature's.
    held = set()
    for obj in objects:
        data = obj.animation_data
        if data is not None:
            held.add(data.action)
            held |= {strip.action for track in data.nla_tracks for strip in track.strips}
    for action in bpy.data.actions:
        if action not in held and any(curve.data_path.startswith("pose.bones[") for curve in action.fcurves):
            lines.append(f"action {action.name}: not the action of {armature.name} nor on its NLA tracks, left out")
    return [armature] + meshes, lines


def _same_file(a, b):
    try:
        return os.path.samefile(a, b)
    except OSError:
        return os.path.realpath(a) == os.path.realpath(b)


def beside_name(source):
    """A name beside the opened file for its edit: NAME-edited.zvb, or -edited-2 and so on when taken."""
    stem, extension = os.path.splitext(source)
    candidate, number = f"{stem}-edited{extension}", 1
    while os.path.exists(candidate):
        number += 1
        candidate = f"{stem}-edited-{number}{extension}"
    return candidate


def export_model(context, path, base, new_skeleton=False):
    """Saves the selected import through zavel import; returns its summary, and the add-on's lines
    and zavel's notes, a line each."""
    zavel = find_zavel(context)
    armature = _chosen_import(context)
    source = armature[SOURCE_KEY]
    members, said = _members(context, armature)
    _numpy_alias()
    if base and not os.path.isfile(source):
        raise ZavelError(f"{source}: the file this model was opened from is gone; export without keeping its bytes")
    if _same_file(path, source):
        # zavel import never writes over its base, and the opened file is what the next save
        # compares with: the edit goes beside it.
        path = beside_name(source)
        said.insert(0, f"{os.path.basename(source)} is the file this model was opened from and stays as it is: "
                       f"saved beside it as {os.path.basename(path)}")
    with tempfile.TemporaryDirectory(prefix="zavel-") as folder:
        glb = os.path.join(folder, "edited.glb")
        for obj in context.scene.objects:
            obj.select_set(obj in members)
        context.view_layer.objects.active = armature
        # Every frame sampled, every influence, custom properties as extras: what the import
        # reads back; morph targets go out too, so that the import can refuse them by name. Only
        # the armature's own actions: the exporter would otherwise take every bone action of the
        # file, another import's too.
        result = bpy.ops.export_scene.gltf(
            filepath=glb, export_format="GLB", use_selection=True, export_extras=True, export_yup=True,
            export_apply=False, export_animations=True, export_force_sampling=True, export_frame_step=1,
            export_nla_strips=True, export_all_influences=True, export_skins=True, export_morph=True,
            export_def_bones=False, export_optimize_animation_size=False, export_current_frame=False,
            export_colors=False, export_anim_single_armature=False)
        if "FINISHED" not in result:
            raise ZavelError("Blender's glTF exporter did not finish")
        try:
            records = json.loads(armature.get(RECORDS_KEY, "{}"))
        except ValueError:
            records = {}
        _restore_records(glb, records)
        arguments = ["import", glb, path]
        if base:
            arguments += ["--base", source]
        if base and new_skeleton:
            arguments.append("--new-skeleton")
        try:
            summary, notes = run_zavel(zavel, arguments)
            # The notes name the temporary GLB too.
            return summary, said + [_in_addon_words(line.replace(f"{glb}: ", "")) for line in notes.splitlines() if line.strip()]
        except ZavelError as error:
            # zavel names the temporary GLB, which the user never saw: the refusal is the point.
            raise ZavelError(_in_addon_words(str(error).replace(f"{glb}: ", ""))) from None


# zavel's lines about another skeleton name its command line and guess at a glTF saved with
# Blender's own exporter; here the add-on saved it with the bones' numbers, so the change is the
# user's, and the way out is the export's option.
_SKELETON_GUESS = ", most likely a glTF saved by Blender"


def _in_addon_words(text):
    lines = []
    for line in text.splitlines():
        if _SKELETON_GUESS in line and "--new-skeleton" in line:
            line = line[:line.index(_SKELETON_GUESS)] + ": the export's \"New skeleton\" option keeps the edit's bones"
        lines.append(line.replace("(--new-skeleton)", "(New skeleton)"))
    return "\n".join(lines)


class ZavelPreferences(bpy.types.AddonPreferences):
    bl_idname = __name__

    zavel_path: StringProperty(
        name="zavel program", subtype="FILE_PATH",
        description="The zavel program to run; empty to find it on the PATH")

    def draw(self, context):
        self.layout.prop(self, "zavel_path")


def _report_lines(operator, kind, text):
    for line in text.strip().splitlines():
        if line.strip():
            operator.report({kind}, line)


# Notes that say the file is not what a modder may take it for: the original's bytes not kept
# (and why), parts left out, another skeleton.
WARNING_NOTES = ("written anew", "left out", "the edit's bones kept", "stays as it is")


def note_kind(line):
    return "WARNING" if any(words in line for words in WARNING_NOTES) else "INFO"


class ImportZavel(bpy.types.Operator, ImportHelper):
    """Open a Bundle or model file with its animations"""
    bl_idname = "import_scene.zavel"
    bl_label = "Import Zavel Bundle"
    bl_options = {"REGISTER", "UNDO"}

    filename_ext = ".zvb"
    filter_glob: StringProperty(default="*.zvb;*.zvm", options={"HIDDEN"})

    def execute(self, context):
        try:
            report, objects, actions = import_model(context, self.filepath)
        except ZavelError as error:
            _report_lines(self, "ERROR", str(error))
            return {"CANCELLED"}
        self.report({"INFO"}, f"{os.path.basename(self.filepath)}: {len(objects)} objects, {len(actions)} animations")
        return {"FINISHED"}


class ExportZavel(bpy.types.Operator, ExportHelper):
    """Save the selected import's armature and meshes as a Bundle (.zvb) or model file (.zvm)"""
    bl_idname = "export_scene.zavel"
    bl_label = "Export Zavel Bundle"

    filename_ext = ".zvb"
    check_extension = None  # .zvb or .zvm, as the name says
    filter_glob: StringProperty(default="*.zvb;*.zvm", options={"HIDDEN"})
    keep_original: BoolProperty(
        name="Keep the original's bytes", default=True,
        description="Give the opened file to zavel import as --base: what was not edited stays byte for byte")
    new_skeleton: BoolProperty(
        name="New skeleton", default=False,
        description="Keep the edit's bones where they differ from the original's in number or parents "
                    "(zavel import --new-skeleton); otherwise such a save is refused")

    def invoke(self, context, event):
        # The browser offers a name beside the opened file: saving over it keeps the original anyway.
        try:
            self.filepath = beside_name(_chosen_import(context)[SOURCE_KEY])
        except ZavelError:
            pass  # execute says what to select
        return ExportHelper.invoke(self, context, event)

    def execute(self, context):
        path = self.filepath
        if not path.lower().endswith((".zvb", ".zvm")):
            path += ".zvb"
        try:
            said, notes = export_model(context, path, self.keep_original, self.new_skeleton)
        except ZavelError as error:
            _report_lines(self, "ERROR", str(error))
            return {"CANCELLED"}
        _report_lines(self, "INFO", said or f"{path} written")
        for note in notes:
            _report_lines(self, note_kind(note), note)
        return {"FINISHED"}


def _menu_import(self, context):
    self.layout.operator(ImportZavel.bl_idname, text="Zavel Bundle (.zvb, .zvm)")


def _menu_export(self, context):
    self.layout.operator(ExportZavel.bl_idname, text="Zavel Bundle (.zvb, .zvm)")


_classes = (ZavelPreferences, ImportZavel, ExportZavel)


def register():
    for cls in _classes:
        bpy.utils.register_class(cls)
    bpy.types.TOPBAR_MT_file_import.append(_menu_import)
    bpy.types.TOPBAR_MT_file_export.append(_menu_export)


def unregister():
    bpy.types.TOPBAR_MT_file_export.remove(_menu_export)
    bpy.types.TOPBAR_MT_file_import.remove(_menu_import)
    for cls in reversed(_classes):
        bpy.utils.unregister_class(cls)
