# Blender's side of the round trip as a modder without the add-on takes it, with one setting of
# the README's left at Blender's default: opens each export in an empty scene at FPS frames a
# second with the glTF importer's Bone Dir BONE_DIR ("BLENDER" as the README says, "TEMPERANCE"
# Blender's default), and saves it with the README's export settings.
#   blender -b --factory-startup --python blender_settings.py -- IN.glb OUT.glb FPS BONE_DIR [...]
import sys

import numpy
numpy.bool = bool  # the glTF add-on still names numpy's old alias
import bpy

args = sys.argv[sys.argv.index("--") + 1:]
for source, saved, fps, bone_dir in zip(args[0::4], args[1::4], args[2::4], args[3::4]):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    bpy.context.scene.render.fps = int(fps)
    bpy.ops.import_scene.gltf(filepath=source, bone_heuristic=bone_dir)
    bpy.ops.export_scene.gltf(filepath=saved, export_format="GLB", export_extras=True, export_all_influences=True,
                              export_colors=False)
