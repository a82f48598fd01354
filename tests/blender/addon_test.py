# The add-on in Blender: installed from its zip and enabled as a user would, it opens every sample
# Bundle with one armature, its meshes and one action per offered animation, and the evaluated
# meshes stand where `zavel info --pose` puts the vertices.
#   blender -b --factory-startup --python addon_test.py -- ADDON_ZIP ZAVEL_BIN_DIR
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest

import bmesh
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


def move_model_vertex(obj, units):
    """Moves the model vertex of the object's first face's first corner by units along X; returns
    its number. Blender holds one vertex for each glTF vertex: a model vertex drawn with several
    normals or texels is several, all of which move. The second texel set holds the model's numbers."""
    mesh = obj.data
    numbers = mesh.uv_layers[1].data
    vertex = round(numbers[mesh.polygons[0].loop_indices[0]].uv[0])
    shift = obj.matrix_world.inverted().to_3x3() @ Vector((units / UNITS_PER_METRE, 0.0, 0.0))
    copies = {loop.vertex_index for loop in mesh.loops if round(numbers[loop.index].uv[0]) == vertex}
    for index in copies:
        mesh.vertices[index].co += shift
    return vertex


def compared(a, b):
    """What `zavel compare --json` names between two files."""
    done = subprocess.run([ZAVEL, "compare", "--json", a, b], capture_output=True, text=True)
    assert done.returncode in (0, 1), done.stderr
    return sorted(((d["kind"], d.get("mesh"), d.get("vertex"), d.get("set"), d.get("animation"), d.get("bone"),
                    d.get("channel"), d.get("ticks")) for d in json.loads(done.stdout)["differences"]), key=repr)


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

    def save(self, name, active=None, **options):
        """Saves the import of the active object (by default the first armature) as name."""
        out = os.path.join(self.scratch.name, name)
        for obj in bpy.context.scene.objects:
            obj.select_set(False)
        if active is None:
            active = next(o for o in bpy.context.scene.objects if o.type == "ARMATURE")
        bpy.context.view_layer.objects.active = active
        return out, bpy.ops.export_scene.zavel(filepath=out, **options)

    def recorded_save(self, name, active=None, **options):
        """save(), recording the reports the add-on makes and the notes zavel import writes."""
        addon = sys.modules["zavel_blender"]
        made, written = [], []
        report_lines, run_zavel = addon._report_lines, addon.run_zavel

        def recording_report(operator, kind, text):
            made.extend((kind, line) for line in text.strip().splitlines() if line.strip())
            report_lines(operator, kind, text)

        def recording_run(zavel, arguments):
            out, err = run_zavel(zavel, arguments)
            written.extend(line for line in err.splitlines() if line.strip())
            return out, err

        addon._report_lines, addon.run_zavel = recording_report, recording_run
        try:
            out, result = self.save(name, active, **options)
        finally:
            addon._report_lines, addon.run_zavel = report_lines, run_zavel
        return out, result, made, written

    def pc_0000(self):
        return next(b for b in self.bundles if b.endswith(os.sep + os.path.join("pc", "0000.zvb")))

    def test_every_note_of_the_import_is_a_report(self):
        # A face taken away: the model has no place in the original's bytes and is written anew,
        # which a modder must see before zavel patch asks for --grow.
        clear_scene()
        self.open(self.pc_0000())
        mesh = bpy.data.objects["mesh 0"].data
        edit = bmesh.new()
        edit.from_mesh(mesh)
        edit.faces.ensure_lookup_table()
        bmesh.ops.delete(edit, geom=[edit.faces[0]], context="FACES_ONLY")
        edit.to_mesh(mesh)
        edit.free()
        out, result, made, written = self.recorded_save("fewer.zvb")
        self.assertEqual(result, {"FINISHED"})
        self.assertTrue(written)
        for line in written:
            # The report is the note without the add-on's temporary file.
            self.assertTrue(any(kind in ("INFO", "WARNING") and ".glb" not in text
                                and line.endswith(text.removeprefix("zavel import: ")) for kind, text in made), (line, made))
        anew = [(kind, text) for kind, text in made if "model.zvm: written anew, not patched into the base: " in text]
        self.assertEqual([kind for kind, _ in anew], ["WARNING"], made)
        os.remove(out)

    def test_another_skeleton_is_refused_unless_asked(self):
        clear_scene()
        self.open(self.pc_0000())
        armature = next(o for o in bpy.context.scene.objects if o.type == "ARMATURE")
        bpy.context.view_layer.objects.active = armature
        bpy.ops.object.mode_set(mode="EDIT")
        parent = armature.data.edit_bones["bone 0"]
        added = armature.data.edit_bones.new("added")
        added.head = parent.tail
        added.tail = parent.tail + Vector((0.0, 0.0, 0.05))
        added.parent = parent
        bpy.ops.object.mode_set(mode="OBJECT")
        bones = zavel_json(self.pc_0000())["model"]["boneCount"]
        with self.assertRaises(RuntimeError) as caught:
            self.save("grown.zvb")
        lines = [line for line in str(caught.exception).splitlines() if line.strip()]
        self.assertEqual(len(lines), 1, lines)
        self.assertIn(f"{bones + 1} bones where the base has {bones}: the export's \"New skeleton\" option keeps the edit's bones",
                      lines[0])
        self.assertNotIn("--new-skeleton", lines[0])
        self.assertFalse(os.path.exists(os.path.join(self.scratch.name, "grown.zvb")))
        out, result, made, _ = self.recorded_save("grown.zvb", new_skeleton=True)
        self.assertEqual(result, {"FINISHED"})
        self.assertIn(("WARNING", f"zavel import: model.zvm: {bones + 1} bones where the base has {bones}: "
                                  "the edit's bones kept (New skeleton)"), made)
        os.remove(out)

    def test_saved_straight_back_is_the_original(self):
        # Blender hands the model back with its noise (bone rest rotations, some normals): with the
        # original as the base, the import takes the original's values for those.
        for bundle in self.bundles:
            with self.subTest(bundle=os.path.relpath(bundle, self.scratch.name)):
                clear_scene()
                self.open(bundle)
                out, result = self.save("back.zvb")
                self.assertEqual(result, {"FINISHED"})
                saved, original = bundle_members(out), bundle_members(bundle)
                self.assertEqual(sorted(saved), sorted(original))
                for name in original:
                    self.assertTrue(saved[name] == original[name], f"{name} is not the original's")
                with open(out, "rb") as a, open(bundle, "rb") as b:
                    self.assertTrue(a.read() == b.read(), "the Bundle is not the original's")
                os.remove(out)

    def test_an_edit_is_all_that_compare_names(self):
        # One vertex of the model 100 units along X, one key of a bone's translation 150 units up.
        bundle = next(b for b in self.bundles if b.endswith(os.sep + os.path.join("pc", "0000.zvb")))
        clear_scene()
        self.open(bundle)
        vertex = move_model_vertex(bpy.data.objects["mesh 0"], 100)
        action = bpy.data.actions["generic 0"]
        curve = next(f for f in action.fcurves if f.data_path == 'pose.bones["bone 2 place"].location' and f.array_index == 0)
        before = [curve.evaluate(frame) for frame in range(int(action.frame_range[1]) + 1)]
        key = next(k for k in curve.keyframe_points if round(k.co[0]) == 5)
        for point in (key.co, key.handle_left, key.handle_right):
            point[1] += 150.0
        curve.update()
        ticks = [frame for frame, was in enumerate(before) if abs(curve.evaluate(frame) - was) > 0.5]
        self.assertEqual(ticks, [5])
        out, result = self.save("edited.zvb")
        self.assertEqual(result, {"FINISHED"})
        self.assertEqual(compared(bundle, out), [("animation", None, None, 0, 0, 2, "translation", ticks),
                                 ("vertex", 0, vertex, None, None, None, None, None)])
        os.remove(out)

    def test_two_imports_of_one_bundle_each_save_on_their_own(self):
        # The original beside the edit, to compare them: each save takes its own import only.
        bundle = self.pc_0000()
        clear_scene()
        first = self.open(bundle)
        second = [o for o in self.open(bundle) if o not in first]
        armatures = [next(o for o in objects if o.type == "ARMATURE") for objects in (first, second)]
        self.assertNotEqual(armatures[0]["zavel_import"], armatures[1]["zavel_import"])
        # The first import's clips keep their names; the second's take the suffix.
        self.assertEqual(armatures[0].animation_data.action.name, "generic 0")
        self.assertEqual(armatures[1].animation_data.action.name, "generic 0.001")
        edited = next(o for o in second if o.type == "MESH" and o.data.get("mesh") == 0)
        vertex = move_model_vertex(edited, 100)
        meshes = [", ".join(sorted(o.name for o in objects if o.type == "MESH")) for objects in (first, second)]

        cases = [("the edited import, from its mesh", edited, 0, [("vertex", 0, vertex, None, None, None, None, None)]),
                 ("the other, from its armature", armatures[0], 1, [])]
        for name, active, other, differences in cases:
            with self.subTest(case=name):
                out, result, made, _ = self.recorded_save("one of two.zvb", active)
                self.assertEqual(result, {"FINISHED"})
                self.assertEqual(compared(bundle, out), differences)
                self.assertEqual([line for _, line in made if "left out" in line],
                                 [f"{armatures[other].name} and its meshes {meshes[other]}: another import of 0000.zvb, left out"])
                os.remove(out)

    def test_a_copied_or_unskinned_mesh_is_named(self):
        # Shift+D keeps the mesh's properties and armature modifier: the copy is saved, as a mesh
        # more; a mesh skinned to nothing is left out.
        bundle = self.pc_0000()
        clear_scene()
        self.open(bundle)
        original = bpy.data.objects["mesh 0"]
        for obj in bpy.context.scene.objects:
            obj.select_set(obj == original)
        bpy.context.view_layer.objects.active = original
        self.assertEqual(bpy.ops.object.duplicate(), {"FINISHED"})
        copy = bpy.context.view_layer.objects.active
        self.assertEqual((copy.name, copy.get("zavel_import")), ("mesh 0.001", original["zavel_import"]))
        loose = bpy.data.objects.new("Cube", bpy.data.meshes.new("Cube"))
        bpy.context.scene.collection.objects.link(loose)
        armature = next(o for o in bpy.context.scene.objects if o.type == "ARMATURE")
        out, result, made, _ = self.recorded_save("copied.zvb")
        self.assertEqual(result, {"FINISHED"})
        self.assertIn(("WARNING", f"mesh 0.001: a copy of mesh 0 (Shift+D keeps its properties and armature modifier), "
                                  f"skinned to {armature.name}: saved as a mesh more, so the model is written anew"), made)
        self.assertIn(("WARNING", f"Cube: a mesh not skinned to {armature.name}, left out"), made)
        self.assertEqual(zavel_json(out)["model"]["meshCount"], zavel_json(bundle)["model"]["meshCount"] + 1)
        os.remove(out)

    def test_saving_over_the_opened_file_saves_beside_it(self):
        # zavel import never writes over its base: the original stays, the save goes beside it
        # under a name of its own, and says so.
        folder = os.path.join(self.scratch.name, "over")
        os.makedirs(folder)
        opened = os.path.join(folder, "0000.zvb")
        shutil.copyfile(self.pc_0000(), opened)
        with open(opened, "rb") as file:
            original = file.read()
        clear_scene()
        self.open(opened)
        for beside in ("0000-edited.zvb", "0000-edited-2.zvb"):
            with self.subTest(beside=beside):
                _, result, made, _ = self.recorded_save(opened)
                self.assertEqual(result, {"FINISHED"})
                self.assertIn(("WARNING", "0000.zvb is the file this model was opened from and stays as it is: "
                                          f"saved beside it as {beside}"), made)
                for path in (opened, os.path.join(folder, beside)):
                    with open(path, "rb") as file:
                        self.assertTrue(file.read() == original, f"{path} is not the original's")
        self.assertEqual(sorted(os.listdir(folder)), ["0000-edited-2.zvb", "0000-edited.zvb", "0000.zvb"])
        shutil.rmtree(folder)

    def test_what_the_formats_cannot_hold_is_one_report_and_no_file(self):
        def morph_target(meshes):
            meshes[0].shape_key_add(name="Basis")
            meshes[0].shape_key_add(name="smile")

        def ninth_image(meshes):
            # Each new image drawn on a face of its own, until Blender's file holds nine.
            used = {node.image for mesh in meshes for material in mesh.data.materials if material.use_nodes
                    for node in material.node_tree.nodes if node.type == "TEX_IMAGE" and node.image}
            mesh = meshes[0]
            for k in range(9 - len(used)):
                image = bpy.data.images.new(f"added {k}", 4, 4)
                image.pixels = [k / 8, 0.5, 1.0 - k / 8, 1.0] * 16
                image.file_format = "PNG"
                material = bpy.data.materials.new(f"added {k}")
                material.use_nodes = True
                nodes = material.node_tree.nodes
                texture = nodes.new("ShaderNodeTexImage")
                texture.image = image
                material.node_tree.links.new(texture.outputs["Color"], nodes["Principled BSDF"].inputs["Base Color"])
                mesh.data.materials.append(material)
                mesh.data.polygons[k].material_index = len(mesh.data.materials) - 1

        cases = [("a morph target", morph_target, "morph"),
                 ("a ninth image", ninth_image, "images: 9, past the 8")]
        for name, edit, said in cases:
            with self.subTest(case=name):
                clear_scene()
                self.open(self.bundles[0])
                edit(sorted((o for o in bpy.context.scene.objects if o.type == "MESH"), key=lambda o: o.name))
                with self.assertRaises(RuntimeError) as caught:
                    self.save("refused.zvb")
                lines = [line for line in str(caught.exception).splitlines() if line.strip()]
                self.assertEqual(len(lines), 1, lines)
                self.assertIn(said, lines[0])
                self.assertNotIn("Traceback", lines[0])
                self.assertNotIn(".glb", lines[0])  # the add-on's temporary file means nothing to the user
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
