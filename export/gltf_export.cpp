#include "export/gltf_export.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <unordered_map>

#include "export/gltf_document.h"
#include "output/png_encode.h"
#include "formats/anim/animation.h"
#include "pose/pose.h"
#include "formats/bytes/fixed_point.h"

namespace {

// Column-major 4 x 4 in double: the exporter's own evaluation of what it writes.
using Mat = std::array<double, 16>;

constexpr Mat kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// The viewer draws the model turned half about X: (x, y, z) becomes (x, -y, -z).
constexpr std::array<double, 4> kHalfTurnX = {1, 0, 0, 0};

// The root node's transform: the half turn, then model units to metres.
Mat rootMatrix(double unitsPerMetre) {
  const double s = 1.0 / unitsPerMetre;
  return {s, 0, 0, 0, 0, -s, 0, 0, 0, 0, -s, 0, 0, 0, 0, 1};
}

Mat multiply(const Mat& a, const Mat& b) {
  Mat r{};
  for (int c = 0; c < 4; ++c) {
    for (int i = 0; i < 4; ++i) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[4 * k + i] * b[4 * c + k];
      r[4 * c + i] = s;
    }
  }
  return r;
}

std::array<double, 3> apply(const Mat& m, double x, double y, double z) {
  return {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
          m[2] * x + m[6] * y + m[10] * z + m[14]};
}

// The glTF node transform T * R * S from a translation, a unit quaternion (x, y, z, w) and a scale.
Mat trs(const float* t, const float* q, const float* s) {
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  const double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
                       2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                       2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
  Mat m = kIdentity;
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 3; ++i) m[4 * c + i] = r[3 * c + i] * s[c];
    m[12 + c] = t[c];
  }
  return m;
}

// Inverse of an affine matrix; false when it has none.
bool invertAffine(const Matrix4& f, Mat& out) {
  double a[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) a[r][c] = f.m[4 * c + r];
  }
  const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                     a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  if (det == 0 || !std::isfinite(det)) return false;
  double inv[3][3];
  inv[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det;
  inv[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
  inv[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
  inv[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) / det;
  inv[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
  inv[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
  inv[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det;
  inv[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
  inv[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
  out = kIdentity;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out[4 * c + r] = inv[r][c];
    out[12 + r] = -(inv[r][0] * f.m[12] + inv[r][1] * f.m[13] + inv[r][2] * f.m[14]);
  }
  // Stored as floats: a matrix too large for them is as good as none.
  for (double v : out) {
    if (!std::isfinite(static_cast<float>(v))) return false;
  }
  return true;
}

// Rz * Ry * Rx as a unit quaternion (x, y, z, w).
std::array<double, 4> eulerQuaternion(double rx, double ry, double rz) {
  const double cx = std::cos(rx / 2), sx = std::sin(rx / 2);
  const double cy = std::cos(ry / 2), sy = std::sin(ry / 2);
  const double cz = std::cos(rz / 2), sz = std::sin(rz / 2);
  return {sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz, cx * cy * sz - sx * sy * cz,
          cx * cy * cz + sx * sy * sz};
}

// One bone's local values as the file stores them: translation, rotation (x, y, z, w), scale.
struct LocalPose {
  std::array<float, 3> t{};
  std::array<float, 4> q{0, 0, 0, 1};
  std::array<float, 3> s{1, 1, 1};
};

// The values the pose pass builds bone b from: the channels of the playing animation for the
// bones it drives, else (and without a state) the rest values; turned into units as the pose
// pass does, then floats.
LocalPose localPose(const Model& model, const AnimationState* state, uint32_t b) {
  double r[3], t[3], s[3];
  const bool animated = state != nullptr && state->frameCounter != 0 && b < state->animatedBoneCount;
  for (uint32_t axis = 0; axis < 3; ++axis) {
    if (animated) {
      const auto rv = static_cast<int16_t>(channelValue(*state, b, zva::kRotationX + axis));
      r[axis] = rv * 90.0 * (1.0 / 1024.0) * kDegreesToRadians;
      t[axis] = static_cast<int16_t>(channelValue(*state, b, zva::kTranslationX + axis)) * 10.0;
      s[axis] = fixed12ToReal(channelValue(*state, b, zva::kScaleX + axis));
    } else {
      r[axis] = model.bones[b].rotation[axis];
      t[axis] = model.bones[b].translation[axis];
      s[axis] = model.bones[b].scale[axis];
    }
  }
  LocalPose p;
  for (int k = 0; k < 3; ++k) {
    p.t[k] = static_cast<float>(t[k]);
    p.s[k] = static_cast<float>(s[k]);
  }
  // The angles as the pose pass takes them: rounded to float first.
  const auto q = eulerQuaternion(static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2]));
  for (int k = 0; k < 4; ++k) p.q[k] = static_cast<float>(q[k]);
  return p;
}

// How the skin carries one vertex: up to eight joints with weights that sum to one.
struct Carry {
  int count = 0;
  std::array<uint16_t, kMaxExportInfluences> joints{};
  std::array<float, kMaxExportInfluences> weights{};
};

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

// One glTF primitive under construction.
struct Primitive {
  int material = -1;
  bool textured = false;
  double width = 1, height = 1;
  std::vector<uint32_t> cornerVertex;  // the model vertex of each glTF vertex
  std::vector<float> positions, normals, texcoords;
  std::vector<uint32_t> indices;
  std::unordered_map<std::string, uint32_t> corners;  // (vertex, normal, u, v) -> glTF vertex
};

std::string cornerKey(const Triangle& t, int k, bool textured) {
  char key[8 + 2 * sizeof(double)];
  std::memcpy(key, &t.vertex[k], 4);
  std::memcpy(key + 4, &t.normal[k], 4);
  double u = textured ? t.u[k] : 0.0, v = textured ? t.v[k] : 0.0;
  std::memcpy(key + 8, &u, sizeof u);
  std::memcpy(key + 8 + sizeof u, &v, sizeof v);
  return std::string(key, sizeof key);
}

std::array<double, 3> unitOr(const Vec3d& n, const std::array<double, 3>& fallback, bool& replaced) {
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (length > 0 && std::isfinite(length)) return {n[0] / length, n[1] / length, n[2] / length};
  replaced = true;
  return fallback;
}

bool hasTranslucentTexel(const Texture& texture) {
  for (size_t i = 3; i < texture.pixels.size(); i += 4) {
    if (texture.pixels[i] != 255) return true;
  }
  return false;
}

bool usableTexture(const Model& model, uint32_t index) {
  return index < model.textures.size() && model.textures[index].width > 0 && model.textures[index].height > 0;
}

// Everything one export builds, shared by its steps.
struct Exporter {
  const Model& model;
  const ExportOptions& options;
  ExportReport& report;
  gltf::Document doc;
  const AnimSetMembers& sets;
  PosedModel posed;  // the pose pass's output
  PoseParts poseParts = PoseParts::PositionsAndNormals;
  std::unique_ptr<AnimationState> state = std::make_unique<AnimationState>();
  std::unique_ptr<PoseTables> pose = std::make_unique<PoseTables>();
  bool skinned = false;
  std::vector<Matrix4> rest;
  std::vector<bool> singular;
  std::vector<Mat> inverseBind;  // as stored (floats), per bone
  std::vector<int> parentNode;   // glTF node each bone's outer node hangs from
  std::vector<std::vector<Vec3d>> bind;  // per mesh, per vertex: the rest position in model units
  // What POSITION holds: the rest position turned and scaled as the root does, as floats. The
  // bind pose is then where it shows, for programs that frame a model by its POSITION bounds.
  std::vector<std::vector<Vec3d>> stored;
  Mat root = kIdentity;
  std::vector<std::vector<uint8_t>> used;
  std::vector<std::vector<VertexCheck>> checks;
  std::vector<std::vector<double>> vertexDistance;  // largest over every key so far
  double tolerance = 0;  // kExactTolerance of the model's size, in units
  int rootNode = 0;
  std::vector<int> textureMaterial;
  int plainMaterial = -1;
  // Per clip, per vertex (meshes one after the other): the largest distance in that clip.
  std::vector<std::vector<double>> clipVertexDistance;

  Exporter(const Model& m, const AnimSetMembers& s, const ExportOptions& o, ExportReport& r)
      : model(m), options(o), report(r), sets(s) {}

  static int outerNode(uint32_t b) { return 1 + 2 * static_cast<int>(b); }
  static int innerNode(uint32_t b) { return 2 + 2 * static_cast<int>(b); }

  void restPose();
  void carryVertices();
  void nodes();
  void materials();
  void meshes();
  void animations();
  // The file's skinned positions for these local poses against the pose pass's in posed; updates
  // the clip's figures and the per-vertex distances.
  void compare(const std::vector<LocalPose>& locals, ClipReport& clip, std::vector<double>& perVertex);
  std::vector<LocalPose> restLocals() const;
};

void Exporter::restPose() {
  computePose(*pose, posed, model, *state);
  skinned = model.boneCount > 0;
  used.resize(model.meshes.size());
  bind.resize(model.meshes.size());
  stored.resize(model.meshes.size());
  root = rootMatrix(options.unitsPerMetre);
  for (size_t m = 0; m < model.meshes.size(); ++m) {
    const Mesh& mesh = model.meshes[m];
    used[m].assign(mesh.vertexCount, 0);
    for (const Triangle& t : mesh.triangles) {
      for (uint32_t v : t.vertex) used[m][v] = 1;
    }
    // A model without bones has nothing to skin with: the file's own positions, unskinned.
    const std::vector<Vec3d>& source = skinned ? posed.meshes[m].vertices : mesh.vertices;
    bind[m].resize(mesh.vertexCount);
    stored[m].resize(mesh.vertexCount);
    for (uint32_t j = 0; j < mesh.vertexCount; ++j) {
      for (int k = 0; k < 3; ++k) bind[m][j][k] = static_cast<float>(source[j][k]);
      const auto turned = apply(root, bind[m][j][0], bind[m][j][1], bind[m][j][2]);
      // Unskinned meshes hang under the root node, which turns them itself.
      for (int k = 0; k < 3; ++k) stored[m][j][k] = static_cast<float>(skinned ? turned[k] : bind[m][j][k]);
    }
  }
  double low[3] = {INFINITY, INFINITY, INFINITY}, high[3] = {-INFINITY, -INFINITY, -INFINITY};
  bool any = false;
  for (size_t m = 0; m < bind.size(); ++m) {
    for (size_t j = 0; j < bind[m].size(); ++j) {
      if (!used[m][j]) continue;
      any = true;
      for (int k = 0; k < 3; ++k) {
        low[k] = std::min(low[k], bind[m][j][k]);
        high[k] = std::max(high[k], bind[m][j][k]);
      }
    }
  }
  report.modelSize = any ? std::sqrt((high[0] - low[0]) * (high[0] - low[0]) + (high[1] - low[1]) * (high[1] - low[1]) +
                                     (high[2] - low[2]) * (high[2] - low[2]))
                         : 0.0;
  tolerance = kExactTolerance * (report.modelSize > 0 ? report.modelSize : 1.0);
  rest.assign(pose->poseMatrices.begin(), pose->poseMatrices.begin() + model.boneCount);
  singular.assign(model.boneCount, false);
  inverseBind.assign(model.boneCount, kIdentity);
  // The joints' rest matrices in the file include the root: inverse bind = rest^-1 * root^-1.
  const double k = options.unitsPerMetre;
  const Mat unroot = {k, 0, 0, 0, 0, -k, 0, 0, 0, 0, -k, 0, 0, 0, 0, 1};
  for (uint32_t b = 0; b < model.boneCount; ++b) {
    Mat inverse;
    if (invertAffine(rest[b], inverse)) {
      inverse = multiply(inverse, unroot);
      for (int i = 0; i < 16; ++i) inverseBind[b][i] = static_cast<float>(inverse[i]);
      // The bottom row is exactly (0, 0, 0, 1), as glTF requires of inverse bind matrices.
      inverseBind[b][3] = inverseBind[b][7] = inverseBind[b][11] = 0;
      inverseBind[b][15] = 1;
    } else {
      singular[b] = true;
      report.leftOut.push_back("bone " + std::to_string(b) +
                               ": its rest matrix has no inverse (a scale of 0); its inverse bind matrix is the identity");
    }
  }
}

void Exporter::carryVertices() {
  checks.resize(model.meshes.size());
  vertexDistance.resize(model.meshes.size());
  for (size_t m = 0; m < model.meshes.size(); ++m) {
    const Mesh& mesh = model.meshes[m];
    checks[m].resize(mesh.vertexCount);
    vertexDistance[m].assign(mesh.vertexCount, 0.0);
    if (!skinned) continue;
    for (uint32_t j = 0; j < mesh.vertexCount; ++j) {
      if (!used[m][j]) continue;
      checks[m][j] = carryVertex(model, rest, singular, mesh.vertexSkins.influencesOf(j), bind[m][j], options.maxInfluences,
                                 tolerance);
      checks[m][j].note.mesh = static_cast<uint32_t>(m);
      checks[m][j].note.vertex = j;
    }
  }
}

void Exporter::nodes() {
  const double scale = 1.0 / options.unitsPerMetre;
  rootNode = gltf::append(doc, "nodes", {{"name", "model"}, {"rotation", kHalfTurnX}, {"scale", {scale, scale, scale}}});
  parentNode.assign(model.boneCount, rootNode);
  const std::vector<LocalPose> locals = restLocals();
  for (uint32_t b = 0; b < model.boneCount; ++b) {
    const LocalPose& p = locals[b];
    const uint32_t parent = model.bones[b].parent;
    if (b > 0 && parent < b) {
      parentNode[b] = innerNode(parent);
    } else if (b > 0) {
      report.leftOut.push_back("bone " + std::to_string(b) + ": parent " + std::to_string(parent) +
                               " is not an earlier bone (the pose pass reads whatever its table entry holds); "
                               "exported under the root");
    }
    nlohmann::json outer = {{"name", "bone " + std::to_string(b) + " place"},
                            {"translation", std::vector<double>(p.t.begin(), p.t.end())},
                            {"scale", std::vector<double>(p.s.begin(), p.s.end())},
                            {"children", {innerNode(b)}}};
    gltf::append(doc, "nodes", std::move(outer));
    gltf::append(doc, "nodes", {{"name", "bone " + std::to_string(b)}, {"rotation", std::vector<double>(p.q.begin(), p.q.end())}});
  }
  nlohmann::json& all = doc.json["nodes"];
  for (uint32_t b = 0; b < model.boneCount; ++b) {
    nlohmann::json& children = all[parentNode[b]]["children"];
    if (children.is_null()) children = nlohmann::json::array();
    children.push_back(outerNode(b));
  }
}

void Exporter::materials() {
  textureMaterial.assign(model.textures.size(), -1);
  for (size_t t = 0; t < model.textures.size(); ++t) {
    const Texture& texture = model.textures[t];
    if (!usableTexture(model, static_cast<uint32_t>(t))) {
      report.leftOut.push_back("texture " + std::to_string(t) + ": size " + std::to_string(texture.width) + " x " +
                               std::to_string(texture.height) + " has no texels; its triangles are untextured, "
                               "as the viewer draws them");
      continue;
    }
    std::vector<uint8_t> png;
    std::string error;
    if (!encodePng(texture.pixels.data(), texture.width, texture.height, png, error)) {
      report.leftOut.push_back("texture " + std::to_string(t) + ": " + error);
      continue;
    }
    const int view = gltf::addView(doc, png, 0);
    const std::string name = "texture " + std::to_string(t);
    const int image = gltf::append(doc, "images", {{"name", name}, {"bufferView", view}, {"mimeType", "image/png"}});
    if (!doc.json.contains("samplers")) {
      // As the viewer uploads: linear both ways, no mipmaps, repeat.
      gltf::append(doc, "samplers", {{"magFilter", 9729}, {"minFilter", 9729}, {"wrapS", 10497}, {"wrapT", 10497}});
    }
    const int gltfTexture = gltf::append(doc, "textures", {{"name", name}, {"sampler", 0}, {"source", image}});
    nlohmann::json material = {{"name", name},
                               {"pbrMetallicRoughness",
                                {{"baseColorTexture", {{"index", gltfTexture}}}, {"metallicFactor", 0.0}, {"roughnessFactor", 1.0}}}};
    // The viewer blends every texel by its alpha; only textures that have such texels need it.
    if (hasTranslucentTexel(texture)) material["alphaMode"] = "BLEND";
    textureMaterial[t] = gltf::append(doc, "materials", std::move(material));
    ++report.counts.images;
  }
}

void Exporter::meshes() {
  int setCount = 1;
  if (skinned) {
    int most = 1;
    for (const auto& meshChecks : checks) {
      for (const VertexCheck& c : meshChecks) most = std::max(most, c.carry.count);
    }
    setCount = (most + 3) / 4;
  }
  int skin = -1;
  if (skinned) {
    std::vector<float> matrices;
    nlohmann::json joints = nlohmann::json::array();
    for (uint32_t b = 0; b < model.boneCount; ++b) {
      for (double v : inverseBind[b]) matrices.push_back(static_cast<float>(v));
      joints.push_back(innerNode(b));
    }
    const int accessor = gltf::addFloatAccessor(doc, matrices, 16, "MAT4", 0, false);
    skin = gltf::append(doc, "skins", {{"name", "skeleton"}, {"inverseBindMatrices", accessor}, {"joints", joints}, {"skeleton", rootNode}});
  }

  uint32_t zeroNormals = 0;
  for (size_t m = 0; m < model.meshes.size(); ++m) {
    const Mesh& mesh = model.meshes[m];
    if (mesh.triangles.empty()) {
      if (mesh.vertexCount > 0) report.leftOut.push_back("mesh " + std::to_string(m) + ": no triangles");
      continue;
    }
    // Rest normals: posed holds the rest pose until the animations run.
    const std::vector<Vec3d>& restNormals = skinned ? posed.meshes[m].normals : mesh.normals;
    std::vector<Primitive> primitives;  // in order of first use
    std::map<uint32_t, size_t> byTexture;  // texture number -> primitive
    for (const Triangle& t : mesh.triangles) {
      const bool textured = usableTexture(model, t.textureIndex) && textureMaterial[t.textureIndex] >= 0;
      // Triangles of every texture number that names no texture share the untextured primitive.
      const uint32_t key = textured ? t.textureIndex : UINT32_MAX;
      auto [it, fresh] = byTexture.try_emplace(key, primitives.size());
      if (fresh) {
        Primitive p;
        p.textured = textured;
        if (textured) {
          p.material = textureMaterial[key];
          p.width = model.textures[key].width;
          p.height = model.textures[key].height;
        } else {
          if (plainMaterial < 0) {
            plainMaterial = gltf::append(doc, "materials", {{"name", "untextured"},
                                                            {"pbrMetallicRoughness", {{"baseColorFactor", {1.0, 1.0, 1.0, 1.0}},
                                                                                      {"metallicFactor", 0.0},
                                                                                      {"roughnessFactor", 1.0}}}});
          }
          p.material = plainMaterial;
        }
        primitives.push_back(std::move(p));
      }
      Primitive& p = primitives[it->second];
      // Face normal for corners whose normal has no direction.
      const Vec3d& a = bind[m][t.vertex[0]];
      const Vec3d& b = bind[m][t.vertex[1]];
      const Vec3d& c = bind[m][t.vertex[2]];
      const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
      // The viewer's front faces are clockwise; glTF's counter-clockwise, hence slots 0, 2, 1.
      Vec3d face = {e2[1] * e1[2] - e2[2] * e1[1], e2[2] * e1[0] - e2[0] * e1[2], e2[0] * e1[1] - e2[1] * e1[0]};
      bool unused = false;
      const std::array<double, 3> faceUnit = unitOr(face, {0, 1, 0}, unused);
      for (int k : {0, 2, 1}) {
        const std::string cornerId = cornerKey(t, k, p.textured);
        auto [slot, added] = p.corners.try_emplace(cornerId, static_cast<uint32_t>(p.cornerVertex.size()));
        if (added) {
          const uint32_t v = t.vertex[k];
          p.cornerVertex.push_back(v);
          for (int i = 0; i < 3; ++i) p.positions.push_back(static_cast<float>(stored[m][v][i]));
          bool replaced = false;
          std::array<double, 3> n = unitOr(restNormals[t.normal[k]], faceUnit, replaced);
          zeroNormals += replaced ? 1 : 0;
          if (skinned) n = {n[0], -n[1], -n[2]};  // turned as the positions
          for (int i = 0; i < 3; ++i) p.normals.push_back(static_cast<float>(n[i]));
          if (p.textured) {
            p.texcoords.push_back(static_cast<float>(t.u[k] / p.width));
            p.texcoords.push_back(static_cast<float>(t.v[k] / p.height));
          }
        }
        p.indices.push_back(slot->second);
      }
    }

    nlohmann::json gltfPrimitives = nlohmann::json::array();
    for (Primitive& p : primitives) {
      nlohmann::json attributes;
      attributes["POSITION"] = gltf::addFloatAccessor(doc, p.positions, 3, "VEC3", gltf::kArrayBuffer, true);
      attributes["NORMAL"] = gltf::addFloatAccessor(doc, p.normals, 3, "VEC3", gltf::kArrayBuffer, false);
      if (p.textured) attributes["TEXCOORD_0"] = gltf::addFloatAccessor(doc, p.texcoords, 2, "VEC2", gltf::kArrayBuffer, false);
      const size_t count = p.cornerVertex.size();
      if (skinned) {
        for (int set = 0; set < setCount; ++set) {
          std::vector<uint16_t> joints(4 * count, 0);
          std::vector<float> weights(4 * count, 0.0f);
          for (size_t i = 0; i < count; ++i) {
            const Carry& c = checks[m][p.cornerVertex[i]].carry;
            for (int k = 0; k < 4; ++k) {
              const int slot = 4 * set + k;
              if (slot >= c.count) continue;
              joints[4 * i + k] = c.joints[slot];
              weights[4 * i + k] = c.weights[slot];
            }
          }
          const int jointView = gltf::addView(doc, {reinterpret_cast<const uint8_t*>(joints.data()), joints.size() * 2}, gltf::kArrayBuffer);
          attributes["JOINTS_" + std::to_string(set)] = gltf::addAccessor(doc, jointView, gltf::kUnsignedShort, count, "VEC4");
          attributes["WEIGHTS_" + std::to_string(set)] = gltf::addFloatAccessor(doc, weights, 4, "VEC4", gltf::kArrayBuffer, false);
        }
      }
      int indices = -1;
      if (count <= 65535) {
        std::vector<uint16_t> small(p.indices.begin(), p.indices.end());
        const int view = gltf::addView(doc, {reinterpret_cast<const uint8_t*>(small.data()), small.size() * 2}, gltf::kElementArrayBuffer);
        indices = gltf::addAccessor(doc, view, gltf::kUnsignedShort, small.size(), "SCALAR");
      } else {
        const int view = gltf::addView(doc, {reinterpret_cast<const uint8_t*>(p.indices.data()), p.indices.size() * 4}, gltf::kElementArrayBuffer);
        indices = gltf::addAccessor(doc, view, gltf::kUnsignedInt, p.indices.size(), "SCALAR");
      }
      gltfPrimitives.push_back({{"attributes", attributes}, {"indices", indices}, {"material", p.material}, {"mode", 4}});
      report.counts.vertices += static_cast<uint32_t>(count);
      ++report.counts.primitives;
    }
    const int gltfMesh = gltf::append(doc, "meshes", {{"name", "mesh " + std::to_string(m)}, {"primitives", gltfPrimitives}});
    ++report.counts.meshes;
    nlohmann::json node = {{"name", "mesh " + std::to_string(m)}, {"mesh", gltfMesh}};
    if (skinned) {
      // A skinned mesh's node stays at the scene's root with no transform of its own: glTF
      // ignores both, the joints (under the turned root) place it.
      node["skin"] = skin;
      const int index = gltf::append(doc, "nodes", std::move(node));
      doc.json["scenes"][0]["nodes"].push_back(index);
    } else {
      const int index = gltf::append(doc, "nodes", std::move(node));
      nlohmann::json& children = doc.json["nodes"][rootNode]["children"];
      if (children.is_null()) children = nlohmann::json::array();
      children.push_back(index);
    }
  }
  if (zeroNormals > 0) {
    report.leftOut.push_back(std::to_string(zeroNormals) + " corners whose normal has no direction: given their "
                             "triangle's face normal");
  }
  if (skinned) {
    report.leftOut.push_back("normals: skinned with their vertex's joints and weights; the viewer skins each normal "
                             "by its own skin record, normalising after each influence");
  }
}

std::vector<LocalPose> Exporter::restLocals() const {
  std::vector<LocalPose> locals(model.boneCount);
  for (uint32_t b = 0; b < model.boneCount; ++b) locals[b] = localPose(model, nullptr, b);
  return locals;
}

void Exporter::compare(const std::vector<LocalPose>& locals, ClipReport& clip, std::vector<double>& perVertex) {
  std::vector<Mat> joint(model.boneCount);
  std::vector<Mat> world(model.boneCount);
  for (uint32_t b = 0; b < model.boneCount; ++b) {
    const LocalPose& p = locals[b];
    const float zero[3] = {0, 0, 0}, one[3] = {1, 1, 1}, noTurn[4] = {0, 0, 0, 1};
    const Mat local = multiply(trs(p.t.data(), noTurn, p.s.data()), trs(zero, p.q.data(), one));
    world[b] = parentNode[b] == rootNode ? local : multiply(world[model.bones[b].parent], local);
    joint[b] = multiply(root, multiply(world[b], inverseBind[b]));
  }
  const double unitsPerStoredUnit = options.unitsPerMetre;
  size_t flat = 0;
  for (size_t m = 0; m < model.meshes.size(); ++m) {
    const std::vector<Vec3d>& viewer = posed.meshes[m].vertices;
    for (size_t j = 0; j < bind[m].size(); ++j, ++flat) {
      if (!used[m][j]) continue;
      std::array<double, 3> p = {stored[m][j][0], stored[m][j][1], stored[m][j][2]};
      if (!skinned) {
        p = apply(root, p[0], p[1], p[2]);
      } else {
        const Carry& c = checks[m][j].carry;
        std::array<double, 3> sum = {0, 0, 0};
        for (int k = 0; k < c.count; ++k) {
          const auto q = apply(joint[c.joints[k]], p[0], p[1], p[2]);
          for (int i = 0; i < 3; ++i) sum[i] += static_cast<double>(c.weights[k]) * q[i];
        }
        p = sum;
      }
      // Both in the file's world (turned, in metres), the distance back in model units.
      const auto expected = apply(root, viewer[j][0], viewer[j][1], viewer[j][2]);
      const double d = distance(p, {expected[0], expected[1], expected[2]}) * unitsPerStoredUnit;
      clip.maxDistance = std::max(clip.maxDistance, d);
      vertexDistance[m][j] = std::max(vertexDistance[m][j], d);
      perVertex[flat] = std::max(perVertex[flat], d);
    }
  }
}

void Exporter::animations() {
  // Only positions are compared from here on: the pose pass skips the normals' skinning,
  // a third of its work.
  poseParts = PoseParts::PositionsOnly;
  size_t vertexTotal = 0;
  for (const auto& b : bind) vertexTotal += b.size();

  // The bind pose: what the viewer shows before any set is chosen.
  ClipReport restClip{"bind pose", -1, 0, 1, 0.0, 0.0};
  clipVertexDistance.emplace_back(vertexTotal, 0.0);
  compare(restLocals(), restClip, clipVertexDistance.back());
  report.clips.push_back(restClip);

  const char* interpolation = options.step ? "STEP" : "LINEAR";
  for (int s = 0; s < 4; ++s) {
    if (options.onlySet >= 0 && s != options.onlySet) continue;
    const std::span<const uint8_t> bytes = sets[static_cast<size_t>(s)];
    if (bytes.data() == nullptr) continue;
    const std::string member = setMemberName(s);
    AnimationSet set;
    if (const auto refusal = readOfferedSet(model, bytes, member, set)) {
      report.leftOut.push_back(refusal->error ? formatAnimSetError(*refusal->error) + " (the viewer does not offer the set)"
                                              : member + ": " + std::to_string(bytes.size()) +
                                                    " bytes, too small to hold animations (the viewer does not offer it)");
      continue;
    }
    if (!skinned) {
      if (set.animationCount > 0) {
        report.leftOut.push_back(member + ": " + std::to_string(set.animationCount) +
                                 " animations, but the model has no bones to move");
      }
      continue;
    }
    for (int a = 0; a < set.animationCount; ++a) {
      const std::string name = std::string(kAnimationSetNames[s]) + " " + std::to_string(a);
      selectAnimation(*state, bytes, model, a);
      state->frameCounter = 1;
      if (state->frameCount < 0) {
        report.leftOut.push_back(name + ": the animation cannot be selected");
        continue;
      }
      // One key per tick from the selection: step 1 to step N, key k being the animation k ticks
      // after the selection (the viewer poses on ticks only, so step 1 first shows at the restart,
      // tick N). Its later cycles show steps 1 to N - 1 and restart, so a looping player that
      // wraps at the last key matches them.
      const uint32_t keys = static_cast<uint32_t>(std::max(state->frameCount, 1));
      ClipReport clip{name, s, a, keys, 0.0, 0.0};
      clipVertexDistance.emplace_back(vertexTotal, 0.0);
      std::vector<float> times(keys);
      std::vector<std::vector<float>> translation(model.boneCount), rotation(model.boneCount), scale(model.boneCount);
      std::vector<std::array<float, 4>> previous(model.boneCount);
      for (uint32_t k = 0; k < keys; ++k) {
        if (k > 0) stepAnimation(*state);
        computePose(*pose, posed, model, *state, poseParts);
        times[k] = static_cast<float>(k * kSecondsPerTick);
        std::vector<LocalPose> locals(model.boneCount);
        for (uint32_t b = 0; b < model.boneCount; ++b) {
          LocalPose& p = locals[b];
          p = localPose(model, state.get(), b);
          // q and -q turn alike; keep each key in the previous key's hemisphere so the
          // interpolation takes the short way.
          if (k > 0) {
            const auto& q0 = previous[b];
            if (q0[0] * p.q[0] + q0[1] * p.q[1] + q0[2] * p.q[2] + q0[3] * p.q[3] < 0) {
              for (float& c : p.q) c = -c;
            }
          }
          previous[b] = p.q;
          translation[b].insert(translation[b].end(), p.t.begin(), p.t.end());
          rotation[b].insert(rotation[b].end(), p.q.begin(), p.q.end());
          scale[b].insert(scale[b].end(), p.s.begin(), p.s.end());
        }
        compare(locals, clip, clipVertexDistance.back());
      }
      const int input = gltf::addFloatAccessor(doc, times, 1, "SCALAR", 0, true);
      nlohmann::json samplers = nlohmann::json::array(), channels = nlohmann::json::array();
      auto channel = [&](const std::vector<float>& values, int components, const char* type, int node, const char* path) {
        const int output = gltf::addFloatAccessor(doc, values, components, type, 0, false);
        samplers.push_back({{"input", input}, {"output", output}, {"interpolation", interpolation}});
        channels.push_back({{"sampler", samplers.size() - 1}, {"target", {{"node", node}, {"path", path}}}});
      };
      for (uint32_t b = 0; b < model.boneCount; ++b) {
        channel(translation[b], 3, "VEC3", outerNode(b), "translation");
        channel(scale[b], 3, "VEC3", outerNode(b), "scale");
        channel(rotation[b], 4, "VEC4", innerNode(b), "rotation");
      }
      gltf::append(doc, "animations", {{"name", name}, {"samplers", samplers}, {"channels", channels}});
      report.clips.push_back(clip);
      ++report.counts.clips;
      report.counts.keys += keys;
    }
  }
}

}  // namespace

void exportGltf(const Model& model, const AnimSetMembers& sets, const ExportOptions& options,
                std::vector<uint8_t>& glb, ExportReport& report) {
  report = ExportReport{};
  Exporter e(model, sets, options, report);
  e.doc.json["asset"] = {{"version", "2.0"}, {"generator", "zavel export"}};
  e.doc.json["scene"] = 0;
  e.doc.json["scenes"] = nlohmann::json::array({{{"name", "model"}, {"nodes", nlohmann::json::array()}}});
  e.restPose();
  e.carryVertices();
  e.nodes();
  e.doc.json["scenes"][0]["nodes"].push_back(e.rootNode);
  e.materials();
  e.meshes();
  report.counts.joints = e.skinned ? model.boneCount : 0;
  e.animations();

  // The vertices the skin cannot carry exactly: for a reason found in their skin record, or
  // because they strayed beyond the tolerance in some clip.
  std::vector<uint8_t> listed;
  for (size_t m = 0; m < e.checks.size(); ++m) {
    for (size_t j = 0; j < e.checks[m].size(); ++j) {
      VertexCheck& c = e.checks[m][j];
      const bool noted = e.used[m][j] && (c.noted || e.vertexDistance[m][j] > e.tolerance);
      listed.push_back(noted ? 1 : 0);
      if (!noted) continue;
      c.note.mesh = static_cast<uint32_t>(m);
      c.note.vertex = static_cast<uint32_t>(j);
      if (!e.skinned) c.note.influences = model.meshes[m].vertexSkins[j].influenceCount;
      c.note.maxDistance = e.vertexDistance[m][j];
      report.vertices.push_back(c.note);
    }
  }
  for (size_t c = 0; c < report.clips.size(); ++c) {
    double exactOnly = 0;
    for (size_t i = 0; i < listed.size(); ++i) {
      if (!listed[i]) exactOnly = std::max(exactOnly, e.clipVertexDistance[c][i]);
    }
    report.clips[c].maxDistanceExactVertices = exactOnly;
    if (report.clips[c].maxDistance > e.tolerance) report.exact = false;
  }
  if (!e.skinned && !model.meshes.empty()) {
    report.leftOut.push_back("the model has no bones: the viewer draws every vertex at the origin; the file's "
                             "stored positions are exported, unskinned");
  }
  glb = gltf::assembleGlb(e.doc);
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
