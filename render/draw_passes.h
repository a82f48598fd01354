#pragma once
// The draw passes of the view: per-frame GL state, head light, grid, the one-time texture upload and
// the model passes the display flags select (lit and textured with the picked triangle in red, or the
// skinning display; wireframe, bone and normal overlays). OpenGL 1.x immediate mode. Every function
// takes what it draws and needs a current context with the camera's matrices loaded: the view's,
// inside the framework's redraw, or any other.

#include <array>

struct Rotation;
struct Model;
struct PoseTables;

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
// holds), draws the grid, turns the model half about X and draws it posed as pose holds it.
void drawFrame(Model& model, const PoseTables& pose, const std::array<float, 3>& lightDirection,
               const FrameOptions& options = {});

// Creates the GL textures of every Texture of model.
void uploadTextures(Model& model);
// Deletes the GL textures of model, so that a model can go while its context lives on.
void releaseModelTextures(Model& model);
// Texture upload on first use, then the model passes in their fixed order.
void drawModel(Model& model, const PoseTables& pose);
// The lit, textured pass; the triangle named model.selectedName in plain red.
void drawLitMeshes(const Model& model);
// The ground grid at Y = 0, 21 lines each way.
void drawGrid();
// Red lines from each bone's parent joint to its own, green dots at both ends, over the mesh.
void drawBones(const Model& model, const PoseTables& pose);
