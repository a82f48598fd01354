#pragma once
// A model file or Bundle drawn without a window: loaded, posed and framed as the viewer does it, and
// drawn by the viewer's own draw passes into an OffscreenContext.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "offscreen/gl_context.h"
#include "render/draw_passes.h"
#include "session/session.h"

// One open file: the session the pictures drive, as the viewer drives its own, and the GL names of
// its model's textures in the context it is drawn into, made on its first frame there. A scene is
// drawn into one context; another scene drawn into the same context has textures of its own.
struct Scene {
  std::unique_ptr<Session> session;
  TextureCache textures;
};

// Opens path (a model file or a Bundle) as a session: the rest pose, nothing chosen, no textures
// made (release those of an earlier file first, or they stay in their context until it goes). False
// with the loader's one-line message.
bool openScene(const std::string& path, Scene& scene, std::string& error);

// Chooses animation `animation` of set `set` (0 to 3) as the viewer's controls do (chooseOffered).
bool selectSceneAnimation(Scene& scene, int set, int animation, std::string& error);

// Where the camera looks from.
//  Viewer: the view's camera at start-up (kStartupSceneRadius, framing a sphere of kStartupFitRadius
//          about the origin) in a view of the picture's size.
//  Fit:    the same orientation, placed so that the posed model fills the picture: centred on its
//          outline as seen, as close as the field of view allows every vertex.
// Either then turns about its centre: yaw degrees about the world's vertical axis (positive: the
// camera moves to the right as the view first shows the model), then pitch degrees up (positive:
// from above).
enum class CameraPlacement { Viewer, Fit };
struct CameraSetup {
  CameraPlacement placement = CameraPlacement::Fit;
  double yaw = 0.0;
  double pitch = 0.0;
};

// What a fit camera of one orientation and picture size must show: the posed model's vertices of one
// or more poses (in the world of the grid, after the model's half turn about X), kept as their box
// and their extremes along the camera's axes, which is all the placement needs.
struct FitTarget {
  CameraSetup setup;
  int width = 1;
  int height = 1;
  // The camera's axes and the tangents of its half fields of view (with a margin).
  std::array<double, 3> right{}, up{}, back{};
  double tanX = 1.0;
  double tanY = 1.0;
  bool empty = true;
  std::array<double, 3> low{}, high{};  // the box
  double minX = 0, maxX = 0, minY = 0, maxY = 0, maxZ = 0;
  double maxZPlusX = 0, maxZMinusX = 0, maxZPlusY = 0, maxZMinusY = 0;
};
FitTarget fitTarget(const CameraSetup& setup, int width, int height);
void addPose(FitTarget& target, const PosedModel& posed);

// What the view's camera loads before its draw(): both matrices column-major, and the head light's
// direction for its orientation.
struct FrameCamera {
  std::array<double, 16> projection{};
  std::array<double, 16> modelView{};
  std::array<float, 3> light{};
};
// The camera of target's setup and size; a fit camera with no vertices to show takes the viewer's place.
FrameCamera sceneCamera(const FitTarget& target);

// Draws posed (a pose of the scene's model) into the context's framebuffer (set to the picture's size
// first) with the camera's matrices and the display toggles, as the view draws a frame, and reads it
// back. Without the grid the background is transparent (the clear colour's alpha is 0). The model's
// textures are uploaded to the context on the scene's first frame; releaseSceneTextures frees them
// (with that context current).
RgbaImage renderScene(OffscreenContext& context, Scene& scene, const PosedModel& posed,
                      const DisplayFlags& display, const FrameCamera& camera, bool grid);
void releaseSceneTextures(Scene& scene);
