#pragma once
// One open file of the viewer: the file buffer, the Model that points into it, the animation state,
// the pose tables, the chosen set and the pick. The view owns one session; opening another file
// makes a new session and swaps it in, so nothing of the old file survives it.

#include <QMouseEvent>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "formats/anim/animation.h"
#include "pose/pose.h"
#include "formats/model/model.h"

struct ViewerSession {
  std::string path;
  std::unique_ptr<uint8_t[]> fileBuffer;  // the whole file or decompressed Bundle; the Model points into it
  std::unique_ptr<Model> model;
  AnimationState animationState;
  PoseTables poseTables;
  int currentAnimSet = -1;                     // -1 "bind pose", 0..3 the members "1.zva" to "4.zva"
  int currentAnimation = 0;                    // the animation's number within currentAnimSet
  int64_t ticks = 0;                           // ticks played since the animation was chosen
  std::unique_ptr<QMouseEvent> lastMouseMove;  // copy of the last mouse move, null before the first
  char triangleInfoText[128] = "";             // text of the last "Triangle info" box
};

// Reads path (a bare model file or a Bundle) into a new session with the rest pose computed. On a
// failure returns null and sets error to one line naming the file and what failed.
std::unique_ptr<ViewerSession> openViewerSession(const char* path, std::string& error);

// Whether a tick advances the animation (an animation is selected and plays).
bool animationPlays(const AnimationState& state);

// One tick: the animation advances one step (counted in ticks while it plays), then the pose.
void tickSession(ViewerSession& session);

// The state after `ticks` ticks from the choice of currentAnimSet and currentAnimation: the choice
// is made again as the controls make it (selected, playing from its first step) and the ticks
// replayed, so an earlier tick gets exactly the pose it had. Computes the pose.
void replayToTick(ViewerSession& session, int64_t ticks);

// The bounding sphere of the posed model in world coordinates (the view turns the model half about
// X: model (x, y, z) is world (x, -y, -z)): centred on the box around every vertex, reaching the
// farthest one. False for a model without vertices.
bool posedBoundingSphere(const Model& model, std::array<double, 3>& centre, double& radius);

// The session of the view shown last (the viewer has one view), null before any; the design's
// process-wide names reach its state through it.
extern ViewerSession* currentSession;
// Always currentSession's model (null without a session); set only by setCurrentSession.
extern Model* currentModel;
void setCurrentSession(ViewerSession* session);
