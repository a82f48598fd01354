# Opens the sample's first Bundle through the add-on in a Blender window and saves a screenshot of
# it at tick 9, textured, then quits. Run by scripts/blender-picture.sh.
import sys

import bpy

addon_zip, zavel, bundle, out = sys.argv[sys.argv.index("--") + 1:]
bpy.ops.preferences.addon_install(filepath=addon_zip)
bpy.ops.preferences.addon_enable(module="zavel_blender")
bpy.context.preferences.addons["zavel_blender"].preferences.zavel_path = zavel


def open_bundle():
    bpy.ops.import_scene.zavel(filepath=bundle)
    bpy.context.scene.frame_set(9)
    window = bpy.context.window_manager.windows[0]
    for obj in bpy.context.scene.objects:
        obj.select_set(True)
    for area in window.screen.areas:
        if area.type != "VIEW_3D":
            continue
        space = area.spaces.active
        space.shading.type = "SOLID"  # textured without waiting for the material shaders
        space.shading.color_type = "TEXTURE"
        region = next(r for r in area.regions if r.type == "WINDOW")
        with bpy.context.temp_override(window=window, area=area, region=region):
            bpy.ops.view3d.view_selected()
    for obj in bpy.context.scene.objects:
        obj.select_set(False)
    bpy.app.timers.register(save, first_interval=4.0)  # a few frames drawn first


def save():
    bpy.ops.screen.screenshot(filepath=out)
    bpy.ops.wm.quit_blender()


bpy.app.timers.register(open_bundle, first_interval=2.0)
