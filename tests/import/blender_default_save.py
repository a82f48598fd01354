# Blender's side of the round trip as a modder without the add-on does it: opens an export with
# the glTF importer's default settings and saves it straight back with the exporter's defaults.
#   blender -b --factory-startup --python blender_default_save.py -- IN.glb OUT.glb
import sys
import numpy
numpy.bool = bool  # the glTF add-on still names numpy's old alias
import bpy

src, dst = sys.argv[sys.argv.index("--") + 1:][:2]
bpy.ops.wm.read_factory_settings(use_empty=True)
if "FINISHED" not in bpy.ops.import_scene.gltf(filepath=src):
    raise SystemExit(f"{src}: Blender's glTF importer did not finish")
if "FINISHED" not in bpy.ops.export_scene.gltf(filepath=dst, export_format="GLB"):
    raise SystemExit(f"{dst}: Blender's glTF exporter did not finish")
