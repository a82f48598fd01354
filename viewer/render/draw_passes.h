#pragma once
// The draw passes of the view: per-frame GL state, head light, grid, the one-time texture upload and
// the model passes the display flags select (lit and textured with the picked triangle in red, or the
// skinning display; wireframe, bone and normal overlays). OpenGL 1.x immediate mode, run inside the
// framework's redraw with the view's context current.

struct Model;

// Creates the GL textures of every Texture of model (needs a current context).
void uploadTextures(Model& model);
// Texture upload on first use, then the model passes in their fixed order.
void drawModel(Model& model);
// The lit, textured pass; the triangle named model.selectedName in plain red.
void drawLitMeshes(const Model& model);
// The ground grid at Y = 0, 21 lines each way.
void drawGrid();
// Red lines from each bone's parent joint to its own, green dots at both ends, over the mesh.
void drawBones(const Model& model);
