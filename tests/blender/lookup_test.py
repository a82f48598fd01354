"""The add-on's search for zavel, outside Blender: a stand-in bpy, and a folder laid out as an
unpacked per-platform add-on zip (the program beside __init__.py) with another zavel on the PATH.
The one beside the add-on is found first; without it, the PATH's.
    python3 lookup_test.py ADDON_INIT_PY"""
import importlib.util
import os
import shutil
import stat
import sys
import tempfile
import types


def stand_in_bpy():
    bpy = types.ModuleType("bpy")
    bpy.props = types.ModuleType("bpy.props")
    bpy.props.BoolProperty = bpy.props.StringProperty = lambda **_: None
    bpy.types = types.SimpleNamespace(AddonPreferences=type("AddonPreferences", (), {}),
                                      Operator=type("Operator", (), {}))
    bpy.path = types.SimpleNamespace(abspath=lambda p: p)
    extras = types.ModuleType("bpy_extras")
    extras.io_utils = types.ModuleType("bpy_extras.io_utils")
    extras.io_utils.ExportHelper = type("ExportHelper", (), {})
    extras.io_utils.ImportHelper = type("ImportHelper", (), {})
    sys.modules.update({"bpy": bpy, "bpy.props": bpy.props, "bpy_extras": extras,
                        "bpy_extras.io_utils": extras.io_utils})


def program(path):
    with open(path, "w") as f:
        f.write("#!/bin/sh\n")
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


def main():
    stand_in_bpy()
    with tempfile.TemporaryDirectory() as root:
        addon = os.path.join(root, "addons", "zavel_blender")
        on_path = os.path.join(root, "bin")
        os.makedirs(addon)
        os.makedirs(on_path)
        shutil.copy(sys.argv[1], os.path.join(addon, "__init__.py"))
        program(os.path.join(on_path, "zavel"))
        os.environ["PATH"] = on_path
        found_module = importlib.util.spec_from_file_location("zavel_blender", os.path.join(addon, "__init__.py"))
        module = importlib.util.module_from_spec(found_module)
        found_module.loader.exec_module(module)
        context = types.SimpleNamespace(preferences=types.SimpleNamespace(addons={}))

        found = module.find_zavel(context)
        assert found == os.path.join(on_path, "zavel"), found
        beside = os.path.join(addon, "zavel.exe" if os.name == "nt" else "zavel")
        program(beside)
        found = module.find_zavel(context)
        assert found == beside, found
    print("lookup_test: the program beside the add-on is found before the PATH's")


main()
