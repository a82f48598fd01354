#include "offscreen/pictures.h"

#include <algorithm>

bool renderStill(OffscreenContext& context, Scene& scene, const StillOptions& options, RgbaImage& image,
                 std::string& error) {
  if (options.set >= 0 && !selectSceneAnimation(scene, options.set, options.animation, error)) return false;
  advanceTicks(*scene.session, options.ticks);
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
  // The lead's poses are never seen: only its steps are taken.
  AnimationState& state = scene.session->animationState;
  const AnimationCycle cycle = animationCycle(state);
  const int64_t count = std::min<int64_t>(cycle.cycleTicks, kMaxCycleFrames);
  for (int64_t t = 0; t < cycle.leadTicks; ++t) stepAnimation(state);
  for (int64_t i = 0; i < count; ++i) {
    tick(*scene.session);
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
