/*
 * Opens a file into a session, moves its animation forward or replays it, and measures the posed
 * model. Opening, ticking and replaying each end in computePose, and posedBoundingSphere reads the
 * vertices as they then stand in the Model.
 */
#include "programs/viewer/view/viewer_session.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "input/input_file.h"

ViewerSession* currentSession = nullptr;
Model* currentModel = nullptr;

// Neither pointer owns the session: call this again, with the new session or null, before the
// current one is destroyed.
void setCurrentSession(ViewerSession* session) {
  currentSession = session;
  currentModel = session != nullptr ? session->model.get() : nullptr;
}

std::unique_ptr<ViewerSession> openViewerSession(const char* path, std::string& error) {
  InputFile input;
  if (!readInputFile(path, input, error)) return nullptr;
  if (input.kind != FileKind::Model && input.kind != FileKind::Bundle) {
    error = std::string(path) + ": not a model file (.zvm) or Bundle (.zvb)";
    return nullptr;
  }
  auto session = std::make_unique<ViewerSession>();
  session->path = path;
  session->model = std::make_unique<Model>();
  if (!loadInputModel(input, *session->model, error)) return nullptr;
  session->model->selectedName = -1;
  // Moving the buffer hands over ownership without moving the bytes, so the Model's pointers into
  // it stay valid.
  session->fileBuffer = std::move(input.buffer);
  // Skinned positions and normals exist before the first frame.
  computePose(session->poseTables, *session->model, session->animationState);
  return session;
}

bool animationPlays(const AnimationState& state) { return state.frameCount != -1 && state.frameCounter != 0; }

void tickSession(ViewerSession& session) {
  // Tested before the step, as in replayToTick's loop, so both count ticks alike.
  if (animationPlays(session.animationState)) ++session.ticks;
  stepAnimation(session.animationState);
  computePose(session.poseTables, *session.model, session.animationState);
}

void replayToTick(ViewerSession& session, int64_t ticks) {
  AnimationState& state = session.animationState;
  session.ticks = 0;
  if (session.currentAnimSet == -1) {
    // Zero means not playing, so the loop below runs no step and ticks stays 0.
    state.frameCounter = 0;
  } else {
    // A set without animations selects nothing and plays nothing, as in the controls.
    selectAnimation(state, animSetBytes(*session.model, session.currentAnimSet), *session.model,
                    session.currentAnimation);
    state.frameCounter = state.animationCount > 0 ? 1 : 0;
  }
  // The pose depends on the channel values alone: one pass at the end.
  for (int64_t t = 0; t < ticks && animationPlays(session.animationState); ++t) {
    // Stops early when the animation does: asked for 5 ticks of one that ends after 3, ticks is 3.
    stepAnimation(session.animationState);
    ++session.ticks;
  }
  computePose(session.poseTables, *session.model, session.animationState);
}

// Vertices (0, 0, 0) and (2, 4, 0) become world (0, 0, 0) and (2, -4, 0): centre (1, -2, 0),
// radius sqrt(5). A single vertex gives radius 0; without vertices centre and radius are left
// untouched.
bool posedBoundingSphere(const Model& model, std::array<double, 3>& centre, double& radius) {
  std::array<double, 3> low;
  std::array<double, 3> high;
  low.fill(std::numeric_limits<double>::infinity());
  high.fill(-std::numeric_limits<double>::infinity());
  bool any = false;
  for (const Mesh& mesh : model.meshes) {
    for (const Vec3d& v : mesh.vertices) {
      const std::array<double, 3> world = {v[0], -v[1], -v[2]};
      for (size_t k = 0; k < 3; ++k) {
        low[k] = std::min(low[k], world[k]);
        high[k] = std::max(high[k], world[k]);
      }
      any = true;
    }
  }
  if (!any) return false;
  for (size_t k = 0; k < 3; ++k) centre[k] = (low[k] + high[k]) / 2;
  double farthest = 0.0;
  for (const Mesh& mesh : model.meshes) {
    for (const Vec3d& v : mesh.vertices) {
      const double dx = v[0] - centre[0], dy = -v[1] - centre[1], dz = -v[2] - centre[2];
      // Squared distances order the same way, so one root at the end is enough.
      farthest = std::max(farthest, dx * dx + dy * dy + dz * dz);
    }
  }
  radius = std::sqrt(farthest);
  return true;
}
