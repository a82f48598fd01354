#include "render/draw_passes.h"

#include <GL/gl.h>

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "pose/pose.h"
#include "render/camera.h"
#include "formats/model/model.h"
#include "session/session.h"

namespace {

constexpr double kHeadLightLength = 10000.0;

void setFrameState() {
  static const GLfloat kAmbient[] = {kAmbientLight, kAmbientLight, kAmbientLight, 1.0f};
  static const GLfloat kWhite[] = {1.0f, 1.0f, 1.0f, 1.0f};
  static const GLfloat kNoSpecular[] = {0.0f, 0.0f, 0.0f, 1.0f};
  glShadeModel(GL_SMOOTH);
  glClearColor(kClearGrey, kClearGrey, kClearGrey, 0.0f);
  glClearDepth(1.0);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glCullFace(GL_BACK);
  glFrontFace(GL_CW);
  glDisable(GL_CULL_FACE);
  glMaterialfv(GL_FRONT, GL_SPECULAR, kNoSpecular);
  glMaterialf(GL_FRONT, GL_SHININESS, 0.0f);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, kWhite);
  glLightfv(GL_LIGHT0, GL_SPECULAR, kWhite);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, kAmbient);
  glDisable(GL_NORMALIZE);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
}

// Depth test on, back faces culled with clockwise front faces: the model's triangles face the viewer
// clockwise once the half turn about X has mirrored them.
void cullBackFaces() {
  glEnable(GL_DEPTH_TEST);
  glCullFace(GL_BACK);
  glFrontFace(GL_CW);
  glEnable(GL_CULL_FACE);
}

// Client-side arrays, refilled every frame and kept between frames so that a frame allocates nothing.
// One draw call per run of triangles instead of one glBegin/glEnd each: a software renderer pays for
// every begin/end pair far more than for the vertices. Values are worked out in doubles, as
// immediate mode was given them, and stored as the floats the driver would make of those doubles
// (rounded to nearest): the same pixels, while the driver's fetch of double arrays cost more than
// the whole frame's drawing.
struct VertexArrays {
  std::vector<GLfloat> positions;
  std::vector<GLfloat> normals;
  std::vector<GLfloat> texCoords;
  std::vector<GLfloat> colours;
  void clear() {
    positions.clear();
    normals.clear();
    texCoords.clear();
    colours.clear();
  }
};

// Each thread draws into its own context (the gallery draws on several at once).
VertexArrays& scratchArrays() {
  thread_local VertexArrays arrays;
  return arrays;
}

void addPosition(std::vector<GLfloat>& out, double x, double y, double z) {
  out.insert(out.end(), {static_cast<GLfloat>(x), static_cast<GLfloat>(y), static_cast<GLfloat>(z)});
}
void addPosition(std::vector<GLfloat>& out, const Vec3d& p) { addPosition(out, p[0], p[1], p[2]); }

// Draws what `arrays` holds as `mode` primitives: positions always, the others when they are filled.
void drawArrays(GLenum mode, const VertexArrays& arrays) {
  const auto count = static_cast<GLsizei>(arrays.positions.size() / 3);
  if (count == 0) return;
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, arrays.positions.data());
  if (!arrays.normals.empty()) {
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, 0, arrays.normals.data());
  }
  if (!arrays.texCoords.empty()) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, arrays.texCoords.data());
  }
  if (!arrays.colours.empty()) {
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(3, GL_FLOAT, 0, arrays.colours.data());
  }
  glDrawArrays(mode, 0, count);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

// Every triangle's corners, in the order the triangles are drawn.
void addTrianglePositions(const Model& model, const PosedModel& posed, VertexArrays& arrays) {
  for (size_t m = 0; m < model.meshes.size(); ++m) {
    const std::vector<Vec3d>& vertices = posed.meshes[m].vertices;
    for (const Triangle& t : model.meshes[m].triangles) {
      for (int k = 0; k < 3; ++k) addPosition(arrays.positions, vertices[t.vertex[k]]);
    }
  }
}

void drawWireframe(const Model& model, const PosedModel& posed) {
  glPushAttrib(0xFFFFF);
  // The negative offset pulls the lines toward the viewer, so the filled pass drawn afterwards with
  // GL_LESS does not cover them.
  glEnable(GL_POLYGON_OFFSET_LINE);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(-1.5f, 0.5f);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  glLineWidth(1.0f);
  glColor3f(1.0f, 0.0f, 1.0f);
  cullBackFaces();
  VertexArrays& arrays = scratchArrays();
  arrays.clear();
  addTrianglePositions(model, posed, arrays);
  drawArrays(GL_TRIANGLES, arrays);
  glPopAttrib();
}

// Influence counts as greys: 255 - 48 n on 8 bits, so 1 gives 207, 2 gives 159 and 6 wraps to 223.
void drawSkinWeights(const Model& model, const PosedModel& posed) {
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  cullBackFaces();
  VertexArrays& arrays = scratchArrays();
  arrays.clear();
  addTrianglePositions(model, posed, arrays);
  for (const Mesh& mesh : model.meshes) {
    for (const Triangle& t : mesh.triangles) {
      for (int k = 0; k < 3; ++k) {
        uint32_t n = static_cast<uint32_t>(mesh.vertexSkins[t.vertex[k]].influenceCount);
        const GLubyte grey = skinWeightGrey(n);
        // As floats the way glColor3ub turns a byte into one: the driver's own conversion of a byte
        // array rounds differently and moves a shade here and there by one.
        const GLfloat level = static_cast<GLfloat>(grey) / 255.0f;
        arrays.colours.insert(arrays.colours.end(), {level, level, level});
      }
    }
  }
  drawArrays(GL_TRIANGLES, arrays);
}

// A corner's normal line is drawn once however many triangles share the corner's vertex and normal:
// with the depth test's GL_LESS a line drawn again over itself fails at every pixel (its depth there
// is no nearer than what its first drawing left), and the lines are all of one colour without
// blending, so the pixels and the depth buffer are those of drawing every corner's line.
void drawNormals(const Model& model, const PosedModel& posed) {
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glDisable(GL_LIGHTING);
  glColor4ub(0, 255, 255, 255);
  VertexArrays& arrays = scratchArrays();
  arrays.clear();
  constexpr uint32_t kNone = UINT32_MAX;
  // Per vertex the first normal seen with it; further pairs of a vertex, rarer, in a set.
  thread_local std::vector<uint32_t> firstNormal;
  thread_local std::unordered_set<uint64_t> otherPairs;
  for (size_t m = 0; m < model.meshes.size(); ++m) {
    const PosedMesh& mesh = posed.meshes[m];
    firstNormal.assign(mesh.vertices.size(), kNone);
    otherPairs.clear();
    for (const Triangle& t : model.meshes[m].triangles) {
      for (int k = 0; k < 3; ++k) {
        const uint32_t v = t.vertex[k];
        const uint32_t normal = t.normal[k];
        if (firstNormal[v] == normal) continue;
        if (firstNormal[v] == kNone) {
          firstNormal[v] = normal;
        } else if (!otherPairs.insert(uint64_t{v} << 32 | normal).second) {
          continue;
        }
        const Vec3d& p = mesh.vertices[v];
        const Vec3d& n = mesh.normals[normal];
        addPosition(arrays.positions, p);
        addPosition(arrays.positions, p[0] + kNormalLength * n[0], p[1] + kNormalLength * n[1],
                    p[2] + kNormalLength * n[2]);
      }
    }
  }
  drawArrays(GL_LINES, arrays);
}

void addLitTriangle(VertexArrays& arrays, const PosedMesh& mesh, const Triangle& t, double width, double height) {
  for (int k = 0; k < 3; ++k) {
    arrays.texCoords.insert(arrays.texCoords.end(),
                            {static_cast<GLfloat>(t.u[k] / width), static_cast<GLfloat>(t.v[k] / height)});
    addPosition(arrays.normals, mesh.normals[t.normal[k]]);
    addPosition(arrays.positions, mesh.vertices[t.vertex[k]]);
  }
}

// How the lit pass draws a triangle: textured, plain (no usable texture) or picked (plain red).
enum class TriangleLook { Textured, Plain, Picked };

}  // namespace

void setContextDefaults() {
  glEnable(GL_LIGHT0);
  glEnable(GL_LIGHTING);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_COLOR_MATERIAL);
}

std::array<float, 3> headLightDirection(const Rotation& cameraOrientation) {
  const CameraVector light = rotate(cameraOrientation, {0.0, 0.0, kHeadLightLength});
  return {static_cast<float>(light[0]), static_cast<float>(light[1]), static_cast<float>(light[2])};
}

void drawFrame(const Model& model, const PosedModel& posed, const PoseTables& pose, TextureCache& textures,
               const DisplayFlags& display, const std::array<float, 3>& lightDirection,
               const FrameOptions& options) {
  setFrameState();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_MODELVIEW);
  glBindTexture(GL_TEXTURE_2D, 0);
  glColor3ub(0, 0, 0);

  // With w = 0 the light is directional; the model-view matrix holds the camera transform here, so it
  // shines along the viewing direction from the viewer's side wherever the camera is.
  const GLfloat position[] = {lightDirection[0], lightDirection[1], lightDirection[2], 0.0f};
  glLightfv(GL_LIGHT0, GL_POSITION, position);

  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  if (options.grid) drawGrid();
  glEnable(GL_LIGHTING);

  // The model's Y and Z axes are reversed relative to the grid's world.
  glRotatef(180.0f, 1.0f, 0.0f, 0.0f);
  glColor3ub(255, 255, 255);
  glEnable(GL_TEXTURE_2D);
  drawModel(model, posed, pose, textures, display);
}

void drawGrid() {
  glDisable(GL_LIGHTING);
  glColor3ub(255, 255, 255);
  for (int i = 0; i < kGridLines; ++i) {
    double x = -kGridExtent + kGridSpacing * i;
    glBegin(GL_LINES);
    glVertex3d(x, 0.0, -kGridExtent);
    glVertex3d(x, 0.0, kGridExtent);
    glEnd();
  }
  for (int i = 0; i < kGridLines; ++i) {
    double z = -kGridExtent + kGridSpacing * i;
    glBegin(GL_LINES);
    glVertex3d(-kGridExtent, 0.0, z);
    glVertex3d(kGridExtent, 0.0, z);
    glEnd();
  }
}

void uploadTextures(const Model& model, TextureCache& textures) {
  textures.names.assign(model.textures.size(), 0);
  for (size_t i = 0; i < model.textures.size(); ++i) {
    const Texture& texture = model.textures[i];
    glGenTextures(1, &textures.names[i]);
    glBindTexture(GL_TEXTURE_2D, textures.names[i]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(texture.width),
                 static_cast<GLsizei>(texture.height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 texture.pixels.empty() ? nullptr : texture.pixels.data());
  }
}

void releaseTextures(TextureCache& textures) {
  for (GLuint& name : textures.names) {
    if (name != 0) glDeleteTextures(1, &name);
  }
  textures.names.clear();
  textures.uploaded = false;
}

void drawModel(const Model& model, const PosedModel& posed, const PoseTables& pose, TextureCache& textures,
               const DisplayFlags& display) {
  if (!textures.uploaded) {
    uploadTextures(model, textures);
    textures.uploaded = true;
  }
  if (display.wireframe) drawWireframe(model, posed);
  if (display.skinning) {
    drawSkinWeights(model, posed);
  } else {
    glEnable(GL_LIGHTING);
    drawLitMeshes(model, posed, textures, display);
  }
  if (display.bones && model.boneCount != 0) drawBones(model, pose);
  if (display.normals) drawNormals(model, posed);
}

void drawLitMeshes(const Model& model, const PosedModel& posed, const TextureCache& textures,
                   const DisplayFlags& display) {
  auto setTexturing = [&display](bool textured) {
    if (textured && display.textures) {
      glEnable(GL_TEXTURE_2D);
    } else {
      glDisable(GL_TEXTURE_2D);
    }
  };
  setTexturing(true);
  cullBackFaces();
  // Consecutive triangles that look alike and share the bound texture go in one draw call; between
  // runs the state is what it is between triangles: lit, white, textured as the toggle says.
  VertexArrays& run = scratchArrays();
  run.clear();
  TriangleLook runLook = TriangleLook::Textured;
  auto flush = [&run, &runLook, &setTexturing] {
    if (run.positions.empty()) return;
    if (runLook == TriangleLook::Picked) {
      glColor3ub(255, 0, 0);
      glDisable(GL_LIGHTING);
      glDisable(GL_TEXTURE_2D);
    } else if (runLook == TriangleLook::Plain) {
      glDisable(GL_TEXTURE_2D);
    }
    drawArrays(GL_TRIANGLES, run);
    if (runLook == TriangleLook::Picked) {
      glEnable(GL_LIGHTING);
      glColor3ub(255, 255, 255);
    }
    if (runLook != TriangleLook::Textured) setTexturing(true);
    run.clear();
  };
  // Binding the texture that is already bound changes nothing on the screen, but a software
  // renderer flushes its vertex batch on every bind: bind only when the texture changes.
  bool anyBound = false;
  GLuint bound = 0;
  for (size_t m = 0; m < model.meshes.size(); ++m) {
    const PosedMesh& mesh = posed.meshes[m];
    for (const Triangle& t : model.meshes[m].triangles) {
      // A triangle whose texture index names no texture (or one of no texels) is drawn untextured.
      const bool textured = usableTexture(model, t.textureIndex);
      double width = 1.0;
      double height = 1.0;
      if (textured) {
        const Texture& texture = model.textures[t.textureIndex];
        const GLuint name = textures.names[t.textureIndex];
        if (!anyBound || name != bound) {
          flush();
          glBindTexture(GL_TEXTURE_2D, name);
          anyBound = true;
          bound = name;
        }
        width = texture.width;
        height = texture.height;
      }
      const TriangleLook look = static_cast<int>(t.name) == display.picked ? TriangleLook::Picked
                                : textured                                 ? TriangleLook::Textured
                                                                           : TriangleLook::Plain;
      if (look != runLook) {
        flush();
        runLook = look;
      }
      addLitTriangle(run, mesh, t, width, height);
    }
  }
  flush();
}
