# The walkthrough's Blender step as the README tells a modder to take it without the add-on, and
# nothing more: numpy's old alias, an empty scene at 25 frames a second, Blender's glTF import with
# Bone Dir "Blender", and its glTF export with custom properties, every bone influence and no vertex
# colours; every other setting at Blender's default. The model goes back unedited.
#   blender -b --factory-startup --python blender_step.py -- IN.glb OUT.glb
import sys

import numpy
numpy.bool = numpy.bool_
import bpy

source, saved = sys.argv[sys.argv.index("--") + 1:][:2]
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.context.scene.render.fps = 25
bpy.ops.import_scene.gltf(filepath=source, bone_heuristic="BLENDER")
bpy.ops.export_scene.gltf(filepath=saved, export_format="GLB", export_extras=True, export_all_influences=True,
                          export_colors=False)
