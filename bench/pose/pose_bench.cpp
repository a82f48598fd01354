// One animation tick of a large model: stepAnimation plus computePose, in nanoseconds per skin
// influence. The model is built with the model writer and read back by loadModel: 60 bones,
// 4 meshes of 1000 vertices and 1000 normals, 1 to 4 influences each, every channel keyed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formats/anim/animation.h"
#include "pose/pose.h"
#include "formats/anim/anim_writer.h"
#include "formats/model/model_writer.h"

namespace {

// Generates a skinned model and a keyed animation set, and times the stepping of the animation
// with and without the pose computation. buildScene writes both to bytes, loads the model back and
// selects animation 0. The resulting Scene is built on first use and shared by both benchmarks, so
// the animation state carries on from one iteration, and one benchmark, to the next.
constexpr int kBones = 60;
constexpr int kMeshes = 4;
constexpr int kPointsPerMesh = 1000;
constexpr int kFrames = 250;

// Influence i of point j of mesh m: 1 + j % 4 influences on distinct bones.
int influenceCountOf(int j) { return 1 + j % 4; }
// The offsets 0, 13, 26 and 39 are all below 60, which keeps a point's bones distinct. Point 10 of
// mesh 1 has three influences, on bones 11, 24 and 37.
int boneOf(int m, int j, int i) { return (j * 7 + m + i * 13) % kBones; }

// The skin entries of one table: first all "first influence" entries, then the "added" ones, so
// that no set discards an earlier append.
std::vector<WriterSkinEntry> skinEntries(const std::vector<std::vector<WriterPoint>>& points) {
  std::vector<WriterSkinEntry> entries;
  for (int pass = 0; pass < 2; ++pass) {
    for (int m = 0; m < kMeshes; ++m) {
      for (int b = 0; b < kBones; ++b) {
        WriterSkinEntry entry;
        entry.bone = static_cast<uint16_t>(b);
        entry.mesh = static_cast<uint16_t>(m);
        entry.wide = true;
        for (int j = 0; j < kPointsPerMesh; ++j) {
          const int n = influenceCountOf(j);
          // Pass 0 takes influence 0 alone and pass 1 the rest; a point with one influence adds
          // nothing in pass 1.
          for (int i = pass == 0 ? 0 : 1; i < (pass == 0 ? 1 : n); ++i) {
            if (boneOf(m, j, i) != b) continue;
            const int share = 10000 / n;
            WriterSkinRecord record;
            record.x = points[m][j][0];
            record.y = points[m][j][1];
            record.z = points[m][j][2];
            record.index = static_cast<uint16_t>(j);
            // The first influence takes what the division leaves over, so the weights of a point
            // sum to 10000: three influences get 3334, 3333 and 3333.
            record.weight = static_cast<uint16_t>(i == 0 ? 10000 - share * (n - 1) : share);
            (pass == 0 ? entry.first : entry.added).push_back(record);
          }
        }
        // A bone that moves no point of this mesh in this pass gets no entry.
        if (!entry.first.empty() || !entry.added.empty()) entries.push_back(entry);
      }
    }
  }
  return entries;
}

struct Scene {
  std::vector<uint8_t> modelBytes;
  std::vector<uint8_t> setBytes;
  Model model;
  std::unique_ptr<AnimationState> state = std::make_unique<AnimationState>();
  std::unique_ptr<PoseTables> pose = std::make_unique<PoseTables>();
  PosedModel posed;
  // Vertex and normal influences together, counted from the loaded model. A mesh's 1000 points
  // carry 2500 influences per table, so the description holds 20 000.
  int64_t influences = 0;
};

std::unique_ptr<Scene> buildScene() {
  auto scene = std::make_unique<Scene>();
  // The fixed seed repeats the same data on each run. Adding or reordering calls to pick changes
  // every value drawn after them.
  std::mt19937 random(7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };

  ModelDescription description;
  for (int b = 0; b < kBones; ++b) {
    WriterBone bone;
    bone.parent = static_cast<uint16_t>(b == 0 ? 0 : (b - 1) / 2);
    bone.rotation = {static_cast<int16_t>(pick(-9000, 9000)), 0, static_cast<int16_t>(pick(-3000, 3000))};
    bone.translation = {static_cast<int16_t>(pick(-50, 50)), static_cast<int16_t>(pick(20, 80)), 0};
    description.bones.push_back(bone);
  }
  std::vector<std::vector<WriterPoint>> vertices(kMeshes), normals(kMeshes);
  for (int m = 0; m < kMeshes; ++m) {
    WriterMesh mesh;
    for (int j = 0; j < kPointsPerMesh; ++j) {
      const auto point = [&](int range) {
        return WriterPoint{static_cast<int16_t>(pick(-range, range)),
                           static_cast<int16_t>(pick(-range, range)),
                           static_cast<int16_t>(pick(-range, range))};
      };
      mesh.vertices.push_back(point(500));
      mesh.normals.push_back(point(4096));
    }
    // Kept because the skin records repeat each point's coordinates for every influence on it.
    vertices[m] = mesh.vertices;
    normals[m] = mesh.normals;
    description.meshes.push_back(mesh);
  }
  description.vertexSkins = skinEntries(vertices);
  description.normalSkins = skinEntries(normals);
  std::string error;
  if (!writeModel(description, scene->modelBytes, error)) {
    std::fprintf(stderr, "pose_bench: model: %s\n", error.c_str());
    std::exit(1);
  }
  if (auto loadError = loadModel(scene->model, scene->modelBytes.data(), scene->modelBytes.size())) {
    std::fprintf(stderr, "%s\n", formatLoadError("bench.zvm", *loadError).c_str());
    std::exit(1);
  }
  for (const Mesh& mesh : scene->model.meshes) {
    scene->influences += static_cast<int64_t>(mesh.vertexSkins.influences.size() + mesh.normalSkins.influences.size());
  }

  AnimationDesc anim;
  anim.frameCount = kFrames;
  anim.boneCount = kBones;
  // Nine channels for each bone, 540 in all; k % 9 tells which component a channel drives.
  for (int k = 0; k < kBones * 9; ++k) {
    const int c = k % 9;
    std::vector<int> deltas;
    for (int s = 0; s < kFrames; ++s) {
      if (c >= static_cast<int>(zva::kScaleX)) {
        // The first delta sets the value to 4096 and the later ones let it drift by at most 3 a
        // frame.
        deltas.push_back(s == 0 ? 4096 : pick(-3, 3));  // scale about 1.0
      } else {
        // Every fifth frame repeats the delta before it, so frame 5 moves as frame 4 did; frame 0
        // has none before it and takes 0.
        deltas.push_back(s % 5 == 0 ? deltas.empty() ? 0 : deltas.back() : pick(-20, 20));
      }
    }
    ChannelDesc channel;
    channel.kind = zva::ChannelKind::Keyed;
    channel.codes = *encodeDeltas(deltas);
    anim.channels.push_back(channel);
  }
  AnimationSetDesc set;
  set.animations.push_back(anim);
  scene->setBytes = writeAnimationSet(set);
  selectAnimation(*scene->state, scene->setBytes, scene->model, 0);
  scene->state->frameCounter = 1;
  return scene;
}

Scene& scene() {
  static std::unique_ptr<Scene> built = buildScene();
  return *built;
}

void BM_Tick(benchmark::State& bench) {
  // Fetched before the loop, so building the scene is never timed.
  Scene& s = scene();
  for (auto _ : bench) {
    stepAnimation(*s.state);
    // Runs after stepAnimation because it poses the model from the state that call has just
    // advanced.
    computePose(*s.pose, s.posed, s.model, *s.state);
    benchmark::DoNotOptimize(s.posed.meshes[0].vertices[0]);
  }
  bench.counters["influences"] = static_cast<double>(s.influences);
  // The rate is influences times iterations over time, and kInvert turns it into seconds per
  // influence: 20 000 influences in 100 microseconds give 5e-9, which is 5 nanoseconds.
  bench.counters["ns_per_influence"] = benchmark::Counter(
      static_cast<double>(s.influences),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Tick)->Unit(benchmark::kMicrosecond);

// The stepping alone; subtracting it from BM_Tick estimates the cost of computePose.
void BM_StepAnimation(benchmark::State& bench) {
  Scene& s = scene();
  for (auto _ : bench) {
    stepAnimation(*s.state);
    benchmark::DoNotOptimize(s.state->channels[0].value);
  }
}
BENCHMARK(BM_StepAnimation)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
