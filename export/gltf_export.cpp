#include "export/gltf_export.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>

#include <zlib.h>

#include "export/gltf_writer.h"
#include "export/matrix4d.h"
#include "output/png_encode.h"
#include "pose/pose.h"

namespace {

// The exporter's own evaluation of what it writes.
using gltf::Mat;
using gltf::kIdentity;
using gltf::multiply;
using gltf::rootMatrix;

// Inverse of a pose pass matrix; false when it has none. Stored as floats: a matrix too large for
// them is as good as none.
bool invertAffine(const Matrix4& f, Mat& out) {
  if (!gltf::invertAffine(gltf::fromFloats(f), out)) return false;
  for (double v : out) {
    if (!std::isfinite(static_cast<float>(v))) return false;
  }
  return true;
}

// How the skin carries one vertex, and what the report says of it.
struct VertexCheck {
  Carry carry;
  VertexNote note;
  bool noted = false;
};

double distance(const std::array<double, 3>& a, const Vec3d& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Weights that sum to one as floats, the largest taking what rounding leaves.
void normalizeWeights(Carry& c) {
  double sum = 0;
  for (int i = 0; i < c.count; ++i) sum += c.weights[i];
  for (int i = 0; i < c.count; ++i) c.weights[i] = static_cast<float>(c.weights[i] / sum);
  float rest = 1.0f;
  for (int i = 1; i < c.count; ++i) rest -= c.weights[i];
  c.weights[0] = rest;
}

VertexCheck carryVertex(const Model& model, const std::vector<Matrix4>& rest, const std::vector<bool>& singular,
                        std::span<const Influence> skin, const Vec3d& bind, int maxInfluences, double tolerance) {
  VertexCheck v;
  v.note.influences = static_cast<int>(skin.size());
  struct Joint {
    int bone;
    double weight;
  };
  std::vector<Joint> merged;
  double weightSum = 0;
  for (const Influence& influence : skin) {
    // The pose pass ignores the weight of a record of one influence, and rounds the others so.
    const double w = skin.size() == 1 ? 1.0 : static_cast<float>(influence.weight) / 10000.0f;
    weightSum += w;
    if (w == 0) continue;
    const int bone = influence.boneIndex;
    if (bone < 0 || static_cast<uint32_t>(bone) >= model.boneCount) {
      v.note.missingBones.push_back(bone);
      continue;
    }
    if (singular[bone]) v.note.singularBone = true;
    const Vec3f q = transformPoint(rest[bone], influence.offsetX, influence.offsetY, influence.offsetZ);
    v.note.bindSpread = std::max(v.note.bindSpread, distance({q.x, q.y, q.z}, bind));
    // Two influences of one bone are one joint: w1 M o1 + w2 M o2 = (w1 + w2) M o, o their mean.
    auto same = std::find_if(merged.begin(), merged.end(), [&](const Joint& m) { return m.bone == bone; });
    if (same != merged.end()) {
      same->weight += w;
    } else {
      merged.push_back({bone, w});
    }
  }
  v.note.weightSum = weightSum;
  std::stable_sort(merged.begin(), merged.end(), [](const Joint& a, const Joint& b) { return a.weight > b.weight; });
  double total = 0, kept = 0;
  for (size_t i = 0; i < merged.size(); ++i) {
    total += merged[i].weight;
    if (static_cast<int>(i) < maxInfluences) {
      kept += merged[i].weight;
      v.carry.joints[v.carry.count] = static_cast<uint16_t>(merged[i].bone);
      v.carry.weights[v.carry.count] = static_cast<float>(merged[i].weight);
      ++v.carry.count;
    }
  }
  v.note.kept = v.carry.count;
  if (v.carry.count == 0) {
    // Nothing to follow: the first joint holds it, as glTF wants a weight somewhere.
    v.carry.count = 1;
    v.carry.joints[0] = 0;
    v.carry.weights[0] = 1.0f;
    v.note.droppedWeight = 1.0;
  } else {
    v.note.droppedWeight = total > 0 ? (total - kept) / total : 0.0;
    normalizeWeights(v.carry);
  }
  v.noted = v.note.droppedWeight > 0 || v.note.bindSpread > tolerance || std::fabs(weightSum - 1.0) > 1e-6 ||
            !v.note.missingBones.empty() || v.note.singularBone;
  return v;
}

bool hasTranslucentTexel(const Texture& texture) {
  for (size_t i = 3; i < texture.pixels.size(); i += 4) {
    if (texture.pixels[i] != 255) return true;
  }
  return false;
}

// The model at rest, what every later step builds on.
struct Rest {
  bool skinned = false;
  std::vector<std::vector<uint8_t>> used;  // per mesh, per vertex: a triangle uses it
  std::vector<std::vector<Vec3d>> bind;    // per mesh, per vertex: the rest position in model units
  // What POSITION holds: the rest position turned and scaled as the root does, as floats. The
  // bind pose is then where it shows, for programs that frame a model by its POSITION bounds.
  std::vector<std::vector<Vec3d>> stored;
  std::vector<std::vector<Vec3d>> normals;  // per mesh, per normal
  std::vector<Matrix4> matrices;            // per bone
  std::vector<BoneLocal> locals;            // per bone
  std::vector<std::vector<Vec3d>> viewer;   // per mesh, per vertex: where the viewer shows it
  double modelSize = 0;
  double tolerance = 0;  // kExactTolerance of the model's size, in units
};

Rest restOf(const Model& model, const Mat& root) {
  Rest r;
  r.skinned = model.boneCount > 0;
  sampleClip(model, {}, true, [&](const TickPose& pose) {
    r.matrices.assign(pose.boneMatrices.begin(), pose.boneMatrices.end());
    r.locals.assign(pose.bones.begin(), pose.bones.end());
    for (size_t m = 0; m < model.meshes.size(); ++m) {
      r.viewer.emplace_back(pose.positions[m].begin(), pose.positions[m].end());
      // A model without bones has nothing to skin with: the file's own positions and normals.
      const std::span<const Vec3d> normals = r.skinned ? pose.normals[m] : std::span<const Vec3d>(model.meshes[m].normals);
      r.normals.emplace_back(normals.begin(), normals.end());
    }
  });
  const size_t meshCount = model.meshes.size();
  r.used.resize(meshCount);
  r.bind.resize(meshCount);
  r.stored.resize(meshCount);
  for (size_t m = 0; m < meshCount; ++m) {
    const Mesh& mesh = model.meshes[m];
    r.used[m].assign(mesh.vertexCount, 0);
    for (const Triangle& t : mesh.triangles) {
      for (uint32_t v : t.vertex) r.used[m][v] = 1;
    }
    const std::vector<Vec3d>& source = r.skinned ? r.viewer[m] : mesh.vertices;
    r.bind[m].resize(mesh.vertexCount);
    r.stored[m].resize(mesh.vertexCount);
    for (uint32_t j = 0; j < mesh.vertexCount; ++j) {
      for (int k = 0; k < 3; ++k) r.bind[m][j][k] = static_cast<float>(source[j][k]);
      const auto turned = gltf::applyPoint(root, r.bind[m][j]);
      // Unskinned meshes hang under the root node, which turns them itself.
      for (int k = 0; k < 3; ++k) r.stored[m][j][k] = static_cast<float>(r.skinned ? turned[k] : r.bind[m][j][k]);
    }
  }
  double low[3] = {INFINITY, INFINITY, INFINITY}, high[3] = {-INFINITY, -INFINITY, -INFINITY};
  bool any = false;
  for (size_t m = 0; m < meshCount; ++m) {
    for (size_t j = 0; j < r.bind[m].size(); ++j) {
      if (!r.used[m][j]) continue;
      any = true;
      for (int k = 0; k < 3; ++k) {
        low[k] = std::min(low[k], r.bind[m][j][k]);
        high[k] = std::max(high[k], r.bind[m][j][k]);
      }
    }
  }
  r.modelSize = any ? std::sqrt((high[0] - low[0]) * (high[0] - low[0]) + (high[1] - low[1]) * (high[1] - low[1]) +
                                (high[2] - low[2]) * (high[2] - low[2]))
                    : 0.0;
  r.tolerance = kExactTolerance * (r.modelSize > 0 ? r.modelSize : 1.0);
  return r;
}

// The skeleton as the file holds it, for evaluating the file the way a glTF reader does.
struct FileSkeleton {
  Mat root = kIdentity;
  std::vector<int> parent;        // per bone: an earlier bone, or -1 for the root node
  std::vector<bool> singular;     // per bone: its rest matrix has no inverse
  std::vector<Mat> inverseBind;   // per bone, as stored (floats)
};

FileSkeleton skeletonOf(const Model& model, const Rest& rest, double unitsPerMetre, std::vector<std::string>& leftOut) {
  FileSkeleton s;
  s.root = rootMatrix(unitsPerMetre);
  s.singular.assign(model.boneCount, false);
  s.inverseBind.assign(model.boneCount, kIdentity);
  // The joints' rest matrices in the file include the root: inverse bind = rest^-1 * root^-1.
  const Mat unroot = gltf::unrootMatrix(unitsPerMetre);
  for (uint32_t b = 0; b < model.boneCount; ++b) {
    Mat inverse;
    if (invertAffine(rest.matrices[b], inverse)) {
      inverse = multiply(inverse, unroot);
      for (int i = 0; i < 16; ++i) s.inverseBind[b][i] = static_cast<float>(inverse[i]);
      // The bottom row is exactly (0, 0, 0, 1), as glTF requires of inverse bind matrices.
      s.inverseBind[b][3] = s.inverseBind[b][7] = s.inverseBind[b][11] = 0;
      s.inverseBind[b][15] = 1;
    } else {
      s.singular[b] = true;
      leftOut.push_back("bone " + std::to_string(b) +
                        ": its rest matrix has no inverse (a scale of 0); its inverse bind matrix is the identity");
    }
  }
  return s;
}

// Each bone's parent in the file; a parent that is not an earlier bone cannot be a node above it.
std::vector<int> boneParents(const Model& model, std::vector<std::string>& leftOut) {
  std::vector<int> parent(model.boneCount, -1);
  for (uint32_t b = 1; b < model.boneCount; ++b) {
    const uint32_t p = model.bones[b].parent;
    if (p < b) {
      parent[b] = static_cast<int>(p);
    } else {
      leftOut.push_back("bone " + std::to_string(b) + ": parent " + std::to_string(p) +
                        " is not an earlier bone (the pose pass reads whatever its table entry holds); "
                        "exported under the root");
    }
  }
  return parent;
}

// Per mesh, per vertex: how the skin carries it (default, carrying nothing, for unskinned models
// and unused vertices).
std::vector<std::vector<VertexCheck>> carryVertices(const Model& model, const Rest& rest, const FileSkeleton& skeleton,
                                                    int maxInfluences) {
  std::vector<std::vector<VertexCheck>> checks(model.meshes.size());
  for (size_t m = 0; m < model.meshes.size(); ++m) {
    const Mesh& mesh = model.meshes[m];
    checks[m].resize(mesh.vertexCount);
    if (!rest.skinned) continue;
    for (uint32_t j = 0; j < mesh.vertexCount; ++j) {
      if (!rest.used[m][j]) continue;
      checks[m][j] = carryVertex(model, rest.matrices, skeleton.singular, mesh.vertexSkins.influencesOf(j), rest.bind[m][j],
                                 maxInfluences, rest.tolerance);
      checks[m][j].note.mesh = static_cast<uint32_t>(m);
      checks[m][j].note.vertex = j;
    }
  }
  return checks;
}

// Every drawable texture as a PNG; a texture without one draws untextured (size 0 x 0).
std::vector<gltf::Image> encodeImages(const Model& model, std::vector<TextureSize>& sizes, std::vector<std::string>& leftOut) {
  std::vector<gltf::Image> images;
  sizes.assign(model.textures.size(), {});
  for (size_t t = 0; t < model.textures.size(); ++t) {
    const Texture& texture = model.textures[t];
    if (!usableTexture(model, static_cast<uint32_t>(t))) {
      leftOut.push_back("texture " + std::to_string(t) + ": size " + std::to_string(texture.width) + " x " +
                        std::to_string(texture.height) + " has no texels; its triangles are untextured, "
                        "as the viewer draws them");
      continue;
    }
    gltf::Image image;
    image.texture = static_cast<uint32_t>(t);
    std::string error;
    if (!encodePng(texture.pixels.data(), texture.width, texture.height, image.png, error)) {
      leftOut.push_back("texture " + std::to_string(t) + ": " + error);
      continue;
    }
    image.translucent = hasTranslucentTexel(texture);
    images.push_back(std::move(image));
    sizes[t] = {texture.width, texture.height};
  }
  return images;
}

// How far the file strays from the viewer in one pose: the file's skinned positions for these
// bone locals against the pose pass's (viewer, per mesh). Raises the clip's largest distance and
// the per-vertex ones (perVertex over the meshes one after the other; vertexDistance per mesh).
struct Stray {
  const Model& model;
  const Rest& rest;
  const FileSkeleton& skeleton;
  const std::vector<std::vector<VertexCheck>>& checks;
  double unitsPerMetre;

  void measure(std::span<const BoneLocal> locals, const std::vector<std::span<const Vec3d>>& viewer, ClipReport& clip,
               std::vector<double>& perVertex, std::vector<std::vector<double>>& vertexDistance) const {
    std::vector<Mat> joint(model.boneCount);
    std::vector<Mat> world(model.boneCount);
    for (uint32_t b = 0; b < model.boneCount; ++b) {
      const BoneLocal& p = locals[b];
      const std::array<double, 3> move = {p.t[0], p.t[1], p.t[2]}, scale = {p.s[0], p.s[1], p.s[2]};
      const std::array<double, 4> turn = {p.q[0], p.q[1], p.q[2], p.q[3]};
      const Mat local = multiply(gltf::trs(move, {0, 0, 0, 1}, scale), gltf::trs({0, 0, 0}, turn, {1, 1, 1}));
      const int parent = skeleton.parent[b];
      world[b] = parent < 0 ? local : multiply(world[static_cast<uint32_t>(parent)], local);
      joint[b] = multiply(skeleton.root, multiply(world[b], skeleton.inverseBind[b]));
    }
    size_t flat = 0;
    for (size_t m = 0; m < model.meshes.size(); ++m) {
      const std::vector<Vec3d>& stored = rest.stored[m];
      for (size_t j = 0; j < stored.size(); ++j, ++flat) {
        if (!rest.used[m][j]) continue;
        std::array<double, 3> p = {stored[j][0], stored[j][1], stored[j][2]};
        if (!rest.skinned) {
          p = gltf::applyPoint(skeleton.root, p);
        } else {
          const Carry& c = checks[m][j].carry;
          std::array<double, 3> sum = {0, 0, 0};
          for (int k = 0; k < c.count; ++k) {
            const auto q = gltf::applyPoint(joint[c.joints[k]], p);
            for (int i = 0; i < 3; ++i) sum[i] += static_cast<double>(c.weights[k]) * q[i];
          }
          p = sum;
        }
        // Both in the file's world (turned, in metres), the distance back in model units.
        const auto expected = gltf::applyPoint(skeleton.root, viewer[m][j]);
        const double d = distance(p, {expected[0], expected[1], expected[2]}) * unitsPerMetre;
        clip.maxDistance = std::max(clip.maxDistance, d);
        vertexDistance[m][j] = std::max(vertexDistance[m][j], d);
        perVertex[flat] = std::max(perVertex[flat], d);
      }
    }
  }
};

// The primitives of every mesh with triangles, and the report's counts of them.
void addMeshes(const Model& model, const Rest& rest, const std::vector<std::vector<VertexCheck>>& checks,
               std::span<const TextureSize> textureSizes, gltf::Scene& scene, ExportReport& report) {
  if (rest.skinned) {
    int most = 1;
    for (const auto& meshChecks : checks) {
      for (const VertexCheck& c : meshChecks) most = std::max(most, c.carry.count);
    }
    scene.influenceSets = (most + 3) / 4;
  }
  uint32_t zeroNormals = 0;
  for (size_t m = 0; m < model.meshes.size(); ++m) {
    const Mesh& mesh = model.meshes[m];
    if (mesh.triangles.empty()) {
      if (mesh.vertexCount > 0) report.leftOut.push_back("mesh " + std::to_string(m) + ": no triangles");
      continue;
    }
    std::vector<Carry> carry;
    if (rest.skinned) {
      for (const VertexCheck& c : checks[m]) carry.push_back(c.carry);
    }
    const PrimitiveSource source{mesh.triangles, rest.stored[m], rest.bind[m], rest.normals[m], rest.skinned, carry,
                                 rest.skinned ? 4 * scene.influenceSets : 0, textureSizes};
    MeshPrimitives built = buildPrimitives(source);
    zeroNormals += built.zeroNormals;
    for (const Primitive& p : built.primitives) report.counts.vertices += static_cast<uint32_t>(p.vertex.size());
    report.counts.primitives += static_cast<uint32_t>(built.primitives.size());
    ++report.counts.meshes;
    scene.meshes.push_back({static_cast<uint32_t>(m), std::move(built.primitives)});
  }
  if (zeroNormals > 0) {
    report.leftOut.push_back(std::to_string(zeroNormals) + " corners whose normal has no direction: given their "
                             "triangle's face normal");
  }
  if (rest.skinned) {
    report.leftOut.push_back("normals: skinned with their vertex's joints and weights; the viewer skins each normal "
                             "by its own skin record, normalising after each influence");
  }
}

// What the clips' measures add up to: per mesh, per vertex the largest distance over every key,
// and per clip (the bind pose first) per vertex over all meshes.
struct Distances {
  std::vector<std::vector<double>> vertex;
  std::vector<std::vector<double>> clipVertex;
  size_t vertexTotal = 0;
};

// One key per tick of the clip, measured at each against the pose pass; false (and no keys) when
// the animation cannot be selected.
bool sampleKeys(const Model& model, std::span<const uint8_t> set, const Stray& stray, gltf::Clip& clip,
                ClipReport& measured, Distances& distances) {
  clip.bones.resize(model.boneCount);
  std::vector<double> perVertex(distances.vertexTotal, 0.0);
  std::vector<BoneLocal> locals;
  const uint32_t keys = sampleClip(model, {set, measured.animation}, false, [&](const TickPose& pose) {
    clip.times.push_back(static_cast<float>(pose.tick * kSecondsPerTick));
    const std::vector<BoneLocal> previous = std::move(locals);
    locals.assign(pose.bones.begin(), pose.bones.end());
    for (uint32_t b = 0; b < model.boneCount; ++b) {
      BoneLocal& p = locals[b];
      // q and -q turn alike; keep each key in the previous key's hemisphere so the
      // interpolation takes the short way.
      if (!previous.empty()) {
        const auto& q0 = previous[b].q;
        if (q0[0] * p.q[0] + q0[1] * p.q[1] + q0[2] * p.q[2] + q0[3] * p.q[3] < 0) {
          for (float& c : p.q) c = -c;
        }
      }
      gltf::BoneTrack& track = clip.bones[b];
      track.translation.insert(track.translation.end(), p.t.begin(), p.t.end());
      track.rotation.insert(track.rotation.end(), p.q.begin(), p.q.end());
      track.scale.insert(track.scale.end(), p.s.begin(), p.s.end());
    }
    stray.measure(locals, pose.positions, measured, perVertex, distances.vertex);
  });
  if (keys == 0) return false;
  measured.keys = keys;
  distances.clipVertex.push_back(std::move(perVertex));
  return true;
}

// The bind pose and every animation of the sets the viewer offers, as clips.
void addClips(const Model& model, const AnimSetMembers& sets, const ExportOptions& options, const Rest& rest,
              const Stray& stray, gltf::Scene& scene,
              ExportReport& report, Distances& distances) {
  // The bind pose: what the viewer shows before any set is chosen.
  ClipReport restClip{kBindPoseName, -1, 0, 1, 0.0, 0.0};
  distances.clipVertex.emplace_back(distances.vertexTotal, 0.0);
  const std::vector<std::span<const Vec3d>> restViewer(rest.viewer.begin(), rest.viewer.end());
  stray.measure(rest.locals, restViewer, restClip, distances.clipVertex.back(), distances.vertex);
  report.clips.push_back(restClip);

  for (int s = 0; s < 4; ++s) {
    if (options.onlySet >= 0 && s != options.onlySet) continue;
    const std::span<const uint8_t> bytes = sets[static_cast<size_t>(s)];
    int animationCount = 0;
    std::string why;
    if (!offeredSet(model, bytes, s, animationCount, why)) {
      if (!why.empty()) report.leftOut.push_back(why);
      continue;
    }
    if (!rest.skinned) {
      if (animationCount > 0) {
        report.leftOut.push_back("set " + std::to_string(s) + " (" + setMemberName(s) + "): " + std::to_string(animationCount) +
                                 " animations, but the model has no bones to move");
      }
      continue;
    }
    for (int a = 0; a < animationCount; ++a) {
      gltf::Clip clip;
      clip.name = std::string(kAnimationSetNames[s]) + " " + std::to_string(a);
      clip.set = s;
      clip.animation = a;
      ClipReport measured{clip.name, s, a, 0, 0.0, 0.0};
      if (!sampleKeys(model, bytes, stray, clip, measured, distances)) {
        report.leftOut.push_back(clip.name + ": the animation cannot be selected");
        continue;
      }
      report.clips.push_back(measured);
      ++report.counts.clips;
      report.counts.keys += measured.keys;
      scene.clips.push_back(std::move(clip));
    }
  }
}

// The vertices the skin cannot carry exactly: for a reason found in their skin record, or
// because they strayed beyond the tolerance in some clip. Then each clip's figure over the others.
void noteVertices(const Model& model, const Rest& rest, std::vector<std::vector<VertexCheck>>& checks,
                  const Distances& distances, ExportReport& report) {
  std::vector<uint8_t> listed;
  for (size_t m = 0; m < checks.size(); ++m) {
    for (size_t j = 0; j < checks[m].size(); ++j) {
      VertexCheck& c = checks[m][j];
      const bool noted = rest.used[m][j] && (c.noted || distances.vertex[m][j] > rest.tolerance);
      listed.push_back(noted ? 1 : 0);
      if (!noted) continue;
      c.note.mesh = static_cast<uint32_t>(m);
      c.note.vertex = static_cast<uint32_t>(j);
      if (!rest.skinned) c.note.influences = model.meshes[m].vertexSkins[j].influenceCount;
      c.note.maxDistance = distances.vertex[m][j];
      report.vertices.push_back(c.note);
    }
  }
  for (size_t c = 0; c < report.clips.size(); ++c) {
    double exactOnly = 0;
    for (size_t i = 0; i < listed.size(); ++i) {
      if (!listed[i]) exactOnly = std::max(exactOnly, distances.clipVertex[c][i]);
    }
    report.clips[c].maxDistanceExactVertices = exactOnly;
    if (report.clips[c].maxDistance > rest.tolerance) report.exact = false;
  }
}

// What an import needs beyond what glTF says: the scale, the members the export came from, and
// each texture's image and palette. An import checks these against what it reads and is given.
nlohmann::json recordedExtras(const Model& model, const ExportOptions& options) {
  nlohmann::json sources = nlohmann::json::array();
  for (const SourceMember& m : options.sources) {
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", m.crc32);
    sources.push_back({{"name", m.name}, {"size", m.size}, {"crc32", crc}});
  }
  nlohmann::json textures = nlohmann::json::array();
  for (const Texture& t : model.textures) {
    textures.push_back({{"image", t.imageIndex}, {"palette", t.paletteIndex}, {"width", t.width}, {"height", t.height}});
  }
  return {{kExtrasKey,
           {{"unitsPerMetre", options.unitsPerMetre},
            {"influences", options.maxInfluences},
            {"step", options.step},
            {"onlySet", options.onlySet},
            {"sources", sources},
            {"textures", textures}}}};
}

gltf::Scene sceneOf(const Model& model, const AnimSetMembers& sets, const ExportOptions& options, ExportReport& report) {
  report = ExportReport{};
  // The steps push what they leave out in the order the report lists it.
  const Rest rest = restOf(model, rootMatrix(options.unitsPerMetre));
  report.modelSize = rest.modelSize;
  FileSkeleton skeleton = skeletonOf(model, rest, options.unitsPerMetre, report.leftOut);
  std::vector<std::vector<VertexCheck>> checks = carryVertices(model, rest, skeleton, options.maxInfluences);
  skeleton.parent = boneParents(model, report.leftOut);

  gltf::Scene scene;
  scene.unitsPerMetre = options.unitsPerMetre;
  scene.step = options.step;
  for (uint32_t b = 0; b < model.boneCount; ++b) scene.bones.push_back({rest.locals[b], skeleton.parent[b]});
  if (rest.skinned) {
    for (const Mat& m : skeleton.inverseBind) {
      auto& stored = scene.inverseBind.emplace_back();
      for (int i = 0; i < 16; ++i) stored[i] = static_cast<float>(m[i]);
    }
  }
  std::vector<TextureSize> textureSizes;
  scene.images = encodeImages(model, textureSizes, report.leftOut);
  report.counts.images = static_cast<uint32_t>(scene.images.size());
  addMeshes(model, rest, checks, textureSizes, scene, report);
  report.counts.joints = rest.skinned ? model.boneCount : 0;

  Distances distances;
  for (const auto& b : rest.bind) {
    distances.vertexTotal += b.size();
    distances.vertex.emplace_back(b.size(), 0.0);
  }
  addClips(model, sets, options, rest, Stray{model, rest, skeleton, checks, options.unitsPerMetre}, scene, report, distances);
  noteVertices(model, rest, checks, distances, report);
  if (!rest.skinned && !model.meshes.empty()) {
    report.leftOut.push_back("the model has no bones: the viewer draws every vertex at the origin; the file's "
                             "stored positions are exported, unskinned");
  }
  scene.extras = recordedExtras(model, options);
  return scene;
}

}  // namespace

void exportGltf(const Model& model, const AnimSetMembers& sets, const ExportOptions& options,
                std::vector<uint8_t>& glb, ExportReport& report) {
  glb = gltf::writeGlb(sceneOf(model, sets, options, report));
}

void exportGltfFiles(const Model& model, const AnimSetMembers& sets, const ExportOptions& options,
                     const std::string& stem, std::vector<gltf::File>& files, ExportReport& report) {
  files = gltf::writeGltf(sceneOf(model, sets, options, report), stem);
}

SourceMember stampMember(std::string name, std::span<const uint8_t> bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes at most 4 GiB a call; the members are far smaller, but stay correct anyway.
  for (size_t at = 0; at < bytes.size();) {
    const size_t n = std::min<size_t>(bytes.size() - at, 1u << 30);
    crc = crc32(crc, bytes.data() + at, static_cast<uInt>(n));
    at += n;
  }
  return {std::move(name), bytes.size(), static_cast<uint32_t>(crc)};
}

bool texturePngs(const Model& model, std::vector<std::vector<uint8_t>>& pngs, std::string& error) {
  pngs.assign(model.textures.size(), {});
  for (size_t t = 0; t < model.textures.size(); ++t) {
    if (!usableTexture(model, static_cast<uint32_t>(t))) continue;
    const Texture& texture = model.textures[t];
    if (!encodePng(texture.pixels.data(), texture.width, texture.height, pngs[t], error)) {
      error = "texture " + std::to_string(t) + ": " + error;
      return false;
    }
  }
  return true;
}
