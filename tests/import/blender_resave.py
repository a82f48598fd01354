# Blender's side of the round trip without an edit, set up as a modder's add-on sets it up: opens
# each export and saves it straight back as glTF, then puts back the extras Blender keeps nowhere
# (the asset's, and each image's and clip's, by name).
#   blender -b --factory-startup --python blender_resave.py -- IN.glb OUT.glb [IN.glb OUT.glb ...]
import json
import struct
import sys
import numpy
numpy.bool = bool  # the glTF add-on still names numpy's old alias
import bpy


def read_glb(path):
    with open(path, "rb") as file:
        data = file.read()
    length = struct.unpack_from("<I", data, 12)[0]
    return json.loads(data[20:20 + length]), data[20 + length:]


def write_glb(path, document, rest):
    text = json.dumps(document).encode()
    text += b" " * (-len(text) % 4)
    with open(path, "wb") as file:
        file.write(struct.pack("<4sII", b"glTF", 2, 20 + len(text) + len(rest)))
        file.write(struct.pack("<II", len(text), 0x4E4F534A) + text + rest)


args = sys.argv[sys.argv.index("--") + 1:]
for src, dst in zip(args[0::2], args[1::2]):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    scene = bpy.context.scene
    scene.render.fps = 25  # one frame per tick
    scene.render.fps_base = 1.0
    original, _ = read_glb(src)
    bpy.ops.import_scene.gltf(filepath=src, bone_heuristic="BLENDER", import_pack_images=True, merge_vertices=False)
    armature = next(o for o in scene.objects if o.type == "ARMATURE")
    for clip in original.get("animations", []):
        action = bpy.data.actions.get(f"{clip['name']}_{armature.name}")
        if action is not None:
            action.name = clip["name"]
            action.use_fake_user = True
    if armature.animation_data is not None:
        for track in armature.animation_data.nla_tracks:
            track.mute = True
    for o in scene.objects:
        o.select_set(True)
    bpy.context.view_layer.objects.active = armature
    bpy.ops.export_scene.gltf(
        filepath=dst, export_format="GLB", use_selection=True, export_extras=True, export_yup=True,
        export_apply=False, export_animations=True, export_force_sampling=True, export_frame_step=1,
        export_nla_strips=True, export_all_influences=True, export_skins=True, export_morph=True,
        export_def_bones=False, export_optimize_animation_size=False, export_current_frame=False,
        export_colors=False)
    document, rest = read_glb(dst)
    document["asset"].setdefault("extras", original["asset"].get("extras"))
    for kind in ("images", "animations"):
        kept = {item["name"]: item["extras"] for item in original.get(kind, []) if "extras" in item}
        for item in document.get(kind, []):
            if item.get("name") in kept:
                item.setdefault("extras", kept[item["name"]])
    write_glb(dst, document, rest)
