#pragma once
// The 3D view of zavelviewer: loads the file named on the command line into the one Model, plays the
// chosen animation on the framework's timer, picks the triangle under the pointer once per tick and
// draws the frame (the draw passes live in viewer/render).

#include <QGLViewer/qglviewer.h>

#include <string>

class QKeyEvent;
class QMouseEvent;
struct Model;

// The process-wide state of the view. The Model and the file buffer it points into live until the
// process ends and are never freed.
extern Model* currentModel;
extern QMouseEvent* lastMouseMove;  // heap copy of the last mouse move, null before the first
extern char triangleInfoText[128];  // text of the last "Triangle info" box

// The kind of a path, from its last "." to the end, upper-cased: 1 = ".ZVM" (bare model file),
// 2 = ".ZVA" (animation set, not shown), 3 = ".ZVB" (Bundle), 0 = anything else, an extension longer
// than 100 characters or no "." at all. The last "." is searched in the whole path.
int fileKind(const char* path);

// What loadViewerInput gives: a Model filled from the path, or an error text naming the file and
// what failed. On success the Model and the buffer it points into are never freed.
struct ViewerInput {
  Model* model = nullptr;
  std::string error;
};

// Reads a bare model file or a Bundle, as fileKind classifies the path, into a new Model with its
// four animation set slots (empty for a bare model). Fails for an unsupported kind, a file that cannot
// be read, a Bundle without "model.zvm", and a model that fails the reader's bounds and index tests.
ViewerInput loadViewerInput(const char* path);

class mywidget : public QGLViewer {
  Q_OBJECT

 public:
  // Loads path into currentModel, starts the animation timer and frames the camera. A file that cannot
  // be shown ends the process with status -1 and one line on standard error, before any window exists.
  explicit mywidget(const char* path);

 protected:
  void mouseMoveEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void animate() override;
  void draw() override;
  void drawWithNames() override;
};

// The triangle info of the triangle named name: its mesh index, its index within the mesh and its name,
// written to dest (at least sizeof(triangleInfoText) bytes). dest is left unchanged when no triangle
// has that name.
void triangleInfo(const Model& model, int name, char* dest);
