#include "offscreen/pictures.h"

#include <algorithm>

bool renderStill(OffscreenContext& context, Scene& scene, const StillOptions& options, RgbaImage& image,
                 std::string& error) {
  if (options.set >= 0 && !selectSceneAnimation(scene, options.set, options.animation, error)) return false;
  advanceScene(scene, options.ticks);
  if (!context.setSize(options.width, options.height, error)) return false;
  const PosedModel& posed = scene.session->posed;
  FitTarget target = fitTarget(options.camera, options.width, options.height);
  addPose(target, posed);
  const FrameCamera camera = sceneCamera(target);
  image = renderScene(context, scene, posed, options.display, camera, options.grid);
  return true;
}

StillOptions thumbnailOptions(int size) {
  StillOptions options;
  options.width = size;
  options.height = size;
  options.camera = {CameraPlacement::Fit, kPictureYaw, kPicturePitch};
  options.grid = false;
  return options;
}

namespace {

// The most memory the poses of one cycle may take (skinned positions and normals of every frame).
constexpr size_t kMaxKeptPoseBytes = size_t{64} << 20;

// Plays one cycle of the animation as the viewer loops it, calling atFrame after each tick of it.
template <typename AtFrame>
bool playCycle(Scene& scene, int set, int animation, std::string& error, AtFrame atFrame) {
  if (!selectSceneAnimation(scene, set, animation, error)) return false;
  // After the selection the first N - 1 ticks show the steps 2 to N; from then on each cycle shows
  // the steps 1 to N - 1. A frame count of 1 or less restarts on every tick.
  // The lead's poses are never seen: only its steps are taken.
  AnimationState& state = scene.session->animationState;
  const int32_t frameCount = state.frameCount;
  const int64_t lead = frameCount >= 2 ? frameCount - 1 : 0;
  const int count = frameCount >= 2 ? std::min(frameCount - 1, kMaxCycleFrames) : 1;
  for (int64_t t = 0; t < lead; ++t) stepAnimation(state);
  for (int i = 0; i < count; ++i) {
    advanceScene(scene, 1);
    atFrame();
  }
  return true;
}

}  // namespace

bool renderCycle(OffscreenContext& context, Scene& scene, int set, int animation, int size,
                 std::vector<RgbaImage>& frames, std::string& error) {
  frames.clear();
  const PosedModel& posed = scene.session->posed;
  // The camera stays still over the cycle, framing all its poses: the cycle is posed first, each
  // pose kept (posing costs as much as drawing), and drawn once all are known. A cycle whose poses
  // would take too much memory is played a second time to draw instead.
  const StillOptions options = thumbnailOptions(size);
  FitTarget target = fitTarget(options.camera, size, size);
  std::vector<PosedModel> poses;
  size_t keptBytes = 0;
  bool kept = true;
  const bool played = playCycle(scene, set, animation, error, [&] {
    addPose(target, posed);
    if (!kept) return;
    for (const PosedMesh& mesh : posed.meshes) {
      keptBytes += (mesh.vertices.size() + mesh.normals.size()) * sizeof(Vec3d);
    }
    kept = keptBytes <= kMaxKeptPoseBytes;
    if (kept) poses.push_back(posed);
  });
  if (!played) return false;
  if (!context.setSize(size, size, error)) return false;
  const FrameCamera camera = sceneCamera(target);
  auto draw = [&](const PosedModel& pose) {
    frames.push_back(renderScene(context, scene, pose, options.display, camera, options.grid));
  };
  if (!kept) return playCycle(scene, set, animation, error, [&] { draw(posed); });
  for (const PosedModel& pose : poses) draw(pose);
  return true;
}
