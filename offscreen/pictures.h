#pragma once
// The pictures zavel draws without a window, on top of the scene: one still of a chosen pose, the
// file manager's square thumbnail, and the frames of one cycle of an animation for a preview.

#include <cstdint>
#include <string>
#include <vector>

#include "offscreen/gl_context.h"
#include "offscreen/scene.h"

// A still: the pose of `ticks` ticks of animation `animation` of set `set` (set -1: the bind pose,
// nothing selected), seen by `camera` (a fit camera frames that pose) in a picture of width x
// height, with the display toggles of `display`. With `grid` off nothing but the model is drawn and
// the background is transparent.
struct StillOptions {
  int width = 640;
  int height = 480;
  CameraSetup camera;
  DisplayFlags display;
  bool grid = true;
  int set = -1;
  int animation = 0;
  int64_t ticks = 0;
};
bool renderStill(OffscreenContext& context, Scene& scene, const StillOptions& options, RgbaImage& image,
                 std::string& error);

// Thumbnails and previews look at the model a little from above and from its side, which shows a
// figure better than the view's start, straight from the front at the height of its middle.
inline constexpr double kPictureYaw = 30.0;
inline constexpr double kPicturePitch = 15.0;

// The file manager's thumbnail: size x size, the bind pose framed by a fit camera from the side,
// textured, no grid, transparent around the model.
StillOptions thumbnailOptions(int size);

// A preview shows one frame per tick (kTickMilliseconds). A longer cycle is cut there (8 seconds at one frame a tick).
inline constexpr int kMaxCycleFrames = 200;

// The frames of one cycle of animation `animation` of set `set`, one per tick, as the viewer plays it
// once it has looped: the steps 1 to N - 1 of an animation of N frames (a single frame when N is 1 or
// less). All frames share one fit camera that frames every pose of the cycle; the rest as a
// thumbnail of size x size. False with a message when the viewer would not offer the animation.
bool renderCycle(OffscreenContext& context, Scene& scene, int set, int animation, int size,
                 std::vector<RgbaImage>& frames, std::string& error);
