# Blender's side of the import test: opens an export, moves one vertex 0.01 m along the world's
# X, raises one key of bone 0's translation by 200 (the armature's units, the model's), and saves glTF.
#   blender -b --factory-startup --python blender_edit.py -- IN.glb OUT.glb MESH VERTEX CLIP TICK
import sys
import numpy
numpy.bool = bool  # the glTF add-on still names numpy's old alias
import bpy
from mathutils import Vector
src, dst, mesh_name, vertex, clip, tick = sys.argv[sys.argv.index("--") + 1:]
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.context.scene.render.fps = 25  # one frame per tick: the importer keys time t at frame t * fps
bpy.ops.import_scene.gltf(filepath=src)
mesh = bpy.data.objects[mesh_name]
# The vertex goes 0.01 m along the world's X (glTF's X too).
mesh.data.vertices[int(vertex)].co += mesh.matrix_world.inverted().to_3x3() @ Vector((0.01, 0.0, 0.0))
action = next(a for a in bpy.data.actions if a.name.startswith(clip + "_"))
curve = next(f for f in action.fcurves if f.data_path == 'pose.bones["bone 0 place"].location' and f.array_index == 0)
key = next(k for k in curve.keyframe_points if round(k.co[0]) == int(tick))
key.co[1] += 200.0
key.handle_left[1] += 200.0
key.handle_right[1] += 200.0
bpy.ops.export_scene.gltf(filepath=dst, export_format="GLB")
