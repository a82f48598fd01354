# Blender's side of the round trip as a modder without the add-on does it: opens each export with
# the glTF importer's default settings and saves it straight back with the exporter's defaults,
# the scene at Blender's default frame rate, or at FPS frames a second when a number is given.
#   blender -b --factory-startup --python blender_default_save.py -- IN.glb OUT.glb default|FPS [...]
import sys
import numpy
numpy.bool = bool  # the glTF add-on still names numpy's old alias
import bpy

args = sys.argv[sys.argv.index("--") + 1:]
for src, dst, fps in zip(args[0::3], args[1::3], args[2::3]):
    bpy.ops.wm.read_factory_settings(use_empty=True)
    if fps != "default":
        bpy.context.scene.render.fps = int(fps)
    if "FINISHED" not in bpy.ops.import_scene.gltf(filepath=src):
        raise SystemExit(f"{src}: Blender's glTF importer did not finish")
    if "FINISHED" not in bpy.ops.export_scene.gltf(filepath=dst, export_format="GLB"):
        raise SystemExit(f"{dst}: Blender's glTF exporter did not finish")
