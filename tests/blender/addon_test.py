# The add-on in Blender: installed from its zip and enabled as a user would, it opens every sample
# Bundle with one armature, its meshes and one action per offered animation, and the evaluated
# meshes stand where `zavel info --pose` puts the vertices.
#   blender -b --factory-startup --python addon_test.py -- ADDON_ZIP ZAVEL_BIN_DIR
import json
import os
import subprocess
import sys
import tarfile
import tempfile
import unittest

import bpy
from mathutils import Vector, kdtree

ADDON_ZIP, BIN_DIR = sys.argv[sys.argv.index("--") + 1:][:2]
ZAVEL = os.path.join(BIN_DIR, "zavel")
SET_NAMES = ["generic", "battle", "water generic", "water battle"]
UNITS_PER_METRE = 10000.0


def zavel_json(*arguments):
    done = subprocess.run([ZAVEL, "info", "--json", *arguments], capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def posed_vertices(bundle, set_index, animation, ticks):
    """zavel's posed vertices, in Blender's frame: the export's half turn about X and metres, then the
    importer's Y-up to Z-up."""
    info = zavel_json("--pose", str(set_index), str(animation), str(ticks), bundle)
    return [Vector((x, z, -y)) / UNITS_PER_METRE for mesh in info["model"]["meshes"] for (x, y, z) in mesh["vertices"]]


def evaluated_vertices(objects):
    graph = bpy.context.evaluated_depsgraph_get()
    points = []
    for obj in objects:
        if obj.type != "MESH":
            continue
        evaluated = obj.evaluated_get(graph)
        mesh = evaluated.to_mesh()
        points += [evaluated.matrix_world @ v.co for v in mesh.vertices]
        evaluated.to_mesh_clear()
    return points


def farthest_miss(have, want):
    """The largest distance from a wanted point to the nearest point had, both ways."""
    def one_way(points, targets):
        tree = kdtree.KDTree(len(targets))
        for i, p in enumerate(targets):
            tree.insert(p, i)
        tree.balance()
        return max(tree.find(p)[2] for p in points)
    return max(one_way(want, have), one_way(have, want))


def bundle_members(path):
    """A Bundle's members by name: a gzip-compressed tar stream."""
    with tarfile.open(path, "r:gz") as bundle:
        return {m.name: bundle.extractfile(m).read() for m in bundle.getmembers() if m.isfile()}


def clear_scene(keep_data=False):
    """An empty scene; unless keep_data, with no data left of earlier files either, as a new .blend."""
    for obj in list(bpy.data.objects):
        bpy.data.objects.remove(obj)
    for action in list(bpy.data.actions):
        bpy.data.actions.remove(action)
    if keep_data:
        return
    for blocks in (bpy.data.meshes, bpy.data.armatures, bpy.data.materials, bpy.data.images):
        for block in list(blocks):
            if block.users == 0 or block.name.startswith("texture "):
                blocks.remove(block)


class AddonTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="zavel-blender-test-")
        folder = cls.scratch.name
        image = os.path.join(folder, "sample.img")
        subprocess.run([ZAVEL, "sample", image], check=True, capture_output=True)
        subprocess.run([os.path.join(BIN_DIR, "zaveldumper"), image], cwd=folder, check=True, capture_output=True)
        cls.bundles = sorted(os.path.join(root, name) for root, _, names in os.walk(folder)
                             for name in names if name.endswith(".zvb"))
        bpy.ops.preferences.addon_install(filepath=ADDON_ZIP)
        bpy.ops.preferences.addon_enable(module="zavel_blender")
        cls.prefs = bpy.context.preferences.addons["zavel_blender"].preferences
        cls.prefs.zavel_path = ZAVEL

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def setUp(self):
        clear_scene()
        self.prefs.zavel_path = ZAVEL

    def open(self, path):
        self.assertEqual(bpy.ops.import_scene.zavel(filepath=path), {"FINISHED"})
        return list(bpy.context.scene.objects)

    def test_every_sample_bundle_opens_posed_as_zavel_poses_it(self):
        self.assertEqual(len(self.bundles), 13)
        for bundle in self.bundles:
            with self.subTest(bundle=os.path.relpath(bundle, self.scratch.name)):
                clear_scene()
                info = zavel_json(bundle)
                objects = self.open(bundle)
                meshes = [o for o in objects if o.type == "MESH"]
                armatures = [o for o in objects if o.type == "ARMATURE"]
                self.assertEqual(len(meshes), info["model"]["meshCount"])
                self.assertEqual(len(armatures), 1)
                armature = armatures[0]
                self.assertTrue(all(o.get("zavel_source") == bundle for o in objects))
                self.assertEqual(bpy.context.scene.render.fps, 25)

                offered = [(s["set"], a) for s in info["animationSets"] if s["offered"]
                           for a in range(s["animationCount"])]
                names = sorted(f"{SET_NAMES[s]} {a}" for s, a in offered)
                self.assertEqual(sorted(a.name for a in bpy.data.actions), names)

                rest = posed_vertices(bundle, -1, 0, 0)
                low = Vector([min(p[i] for p in rest) for i in range(3)])
                high = Vector([max(p[i] for p in rest) for i in range(3)])
                tolerance = 1e-3 * (high - low).length

                armature.data.pose_position = "REST"
                bpy.context.scene.frame_set(0)
                self.assertLess(farthest_miss(evaluated_vertices(meshes), rest), tolerance, "rest")
                armature.data.pose_position = "POSE"
                for s, a in offered:
                    action = bpy.data.actions[f"{SET_NAMES[s]} {a}"]
                    armature.animation_data.action = action
                    last = int(round(action.frame_range[1]))
                    # Tick 0 is the selection, where the viewer still shows the pose before it;
                    # from tick 1 each frame is the tick of the same number.
                    for frame in sorted({1, last // 2, last}):
                        bpy.context.scene.frame_set(frame)
                        miss = farthest_miss(evaluated_vertices(meshes), posed_vertices(bundle, s, a, frame))
                        self.assertLess(miss, tolerance, f"{action.name} frame {frame}")

    def save(self, name, **options):
        out = os.path.join(self.scratch.name, name)
        bpy.context.view_layer.objects.active = next(o for o in bpy.context.scene.objects if o.type == "ARMATURE")
        return out, bpy.ops.export_scene.zavel(filepath=out, **options)

    def test_saved_straight_back_keeps_the_sets(self):
        # Blender hands the model back with its bones' rest rotations and some normals turned, so
        # the model member is not yet the original's; every set is the original's, byte for byte.
        for bundle in self.bundles:
            with self.subTest(bundle=os.path.relpath(bundle, self.scratch.name)):
                clear_scene()
                self.open(bundle)
                out, result = self.save("back.zvb")
                self.assertEqual(result, {"FINISHED"})
                saved, original = bundle_members(out), bundle_members(bundle)
                self.assertEqual(sorted(saved), sorted(original))
                for name in original:
                    if name.endswith(".zva"):
                        self.assertTrue(saved[name] == original[name], f"{name} is not the original's")
                os.remove(out)

    def test_what_the_formats_cannot_hold_is_one_report_and_no_file(self):
        clear_scene()
        self.open(self.bundles[0])
        mesh = next(o for o in bpy.context.scene.objects if o.type == "MESH")
        mesh.shape_key_add(name="Basis")
        mesh.shape_key_add(name="smile")
        with self.assertRaises(RuntimeError) as caught:
            self.save("refused.zvb")
        said = str(caught.exception)
        self.assertIn("morph", said)
        self.assertNotIn("Traceback", said)
        self.assertFalse(os.path.exists(os.path.join(self.scratch.name, "refused.zvb")))

    def test_missing_zavel_is_said_plainly(self):
        cases = [
            ("/nonexistent/zavel", "zavel was not found at /nonexistent/zavel"),
        ]
        for path, said in cases:
            with self.subTest(path=path):
                self.prefs.zavel_path = path
                with self.assertRaises(RuntimeError) as caught:
                    bpy.ops.import_scene.zavel(filepath=self.bundles[0])
                self.assertIn(said, str(caught.exception))
                self.assertEqual(len(bpy.context.scene.objects), 0)
        self.prefs.zavel_path = ""
        saved = os.environ["PATH"]
        os.environ["PATH"] = self.scratch.name
        try:
            with self.assertRaises(RuntimeError) as caught:
                bpy.ops.import_scene.zavel(filepath=self.bundles[0])
            self.assertIn("zavel was not found: put it on the PATH", str(caught.exception))
        finally:
            os.environ["PATH"] = saved

    def test_a_file_zavel_cannot_read_is_one_report(self):
        damaged = os.path.join(self.scratch.name, "damaged.zvb")
        with open(damaged, "wb") as out:
            out.write(b"not a bundle")
        with self.assertRaises(RuntimeError) as caught:
            bpy.ops.import_scene.zavel(filepath=damaged)
        self.assertIn("damaged.zvb", str(caught.exception))
        self.assertNotIn("Traceback", str(caught.exception))
        self.assertEqual(len(bpy.context.scene.objects), 0)


result = unittest.main(argv=["addon_test"], exit=False, verbosity=2).result
if not result.wasSuccessful():
    raise SystemExit(1)
