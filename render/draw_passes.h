#pragma once
// The draw passes of the view: per-frame GL state, head light, grid, the one-time texture upload and
// the model passes the display flags select (lit and textured with the picked triangle in red, or the
// skinning display; wireframe, bone and normal overlays). OpenGL 1.x immediate mode. Every function
// takes what it draws and needs a current context with the camera's matrices loaded: the view's,
// inside the framework's redraw, or any other.

#include <array>
#include <vector>

struct Rotation;
struct Model;
struct PoseTables;
struct PosedModel;

// The look of a frame, for whoever draws one without these passes (the web page) as well: the
// clear grey, the ambient light that the head light's white adds to (no specular; a corner's
// colour is ambient + max(0, normal . light), the normal as posed, clamped to 1), the ground grid
// at Y = 0 and the normals' length.
inline constexpr float kClearGrey = 0.5f;
inline constexpr float kAmbientLight = 0.2f;
inline constexpr double kGridExtent = 50000.0;
inline constexpr double kGridSpacing = 5000.0;
inline constexpr int kGridLines = 21;
inline constexpr double kNormalLength = 200.0;

// What the drawer chose to show: the toolbar's toggles and the triangle under the pointer.
struct DisplayFlags {
  bool textures = true;
  bool bones = false;
  bool normals = false;
  bool wireframe = false;
  bool skinning = false;
  int picked = -1;  // pick name of the triangle drawn plain red; -1 none
};

// The GL names of one model's textures in one context, made on the first frame drawn. Whoever owns
// the context owns the cache and releases it while the context is current.
struct TextureCache {
  std::vector<unsigned int> names;  // one per Texture of the model
  bool uploaded = false;
};

// The state the framework's viewer gives a new context before its first frame (lighting, light 0, depth
// test, and material colours following glColor). A context made elsewhere needs it for the same pixels.
void setContextDefaults();

// The head light for a camera of this orientation: along the viewing direction, from the viewer's side.
std::array<float, 3> headLightDirection(const Rotation& cameraOrientation);

// What a frame holds besides the model. The view always draws the ground grid; a picture of the model
// alone (a thumbnail) leaves it out.
struct FrameOptions {
  bool grid = true;
};

// One whole frame: clears, lights from lightDirection (directional, in the world the model-view matrix
// holds), draws the grid, turns the model half about X and draws it at the posed positions, as
// display says.
void drawFrame(const Model& model, const PosedModel& posed, const PoseTables& pose, TextureCache& textures,
               const DisplayFlags& display, const std::array<float, 3>& lightDirection,
               const FrameOptions& options = {});

// Creates the GL textures of every Texture of model into textures.
void uploadTextures(const Model& model, TextureCache& textures);
// Deletes the GL textures of the cache, so that a model can go while its context lives on.
void releaseTextures(TextureCache& textures);
// Texture upload on first use, then the model passes in their fixed order.
void drawModel(const Model& model, const PosedModel& posed, const PoseTables& pose, TextureCache& textures,
               const DisplayFlags& display);
// The lit, textured pass; the triangle named display.picked in plain red.
void drawLitMeshes(const Model& model, const PosedModel& posed, const TextureCache& textures,
                   const DisplayFlags& display);
// The ground grid at Y = 0, 21 lines each way.
void drawGrid();
// Red lines from each bone's parent joint to its own, green dots at both ends, over the mesh.
void drawBones(const Model& model, const PoseTables& pose);
