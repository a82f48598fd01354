#include "import/gltf_import.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <set>
#include <unordered_map>

#include <libimagequant.h>
#include <meshoptimizer.h>
#include <tiny_gltf.h>

#include "export/clip_sampling.h"
#include "export/gltf_export.h"
#include "formats/anim/anim_patch.h"
#include "formats/anim/anim_writer.h"
#include "export/matrix4d.h"
#include "formats/bytes/fixed_point.h"
#include "formats/model/model_format.h"
#include "formats/model/model_patch.h"
#include "formats/model/model_sections.h"
#include "formats/model/model_writer.h"
#include "pose/pose.h"

namespace mf = model_format;

namespace {

using gltf::Mat;
using gltf::multiply;
constexpr Mat kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

Vec3d applyPoint(const Mat& m, const Vec3d& p) {
  return {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
          m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
}

Vec3d applyLinear(const Mat& m, const Vec3d& p) {
  return {m[0] * p[0] + m[4] * p[1] + m[8] * p[2], m[1] * p[0] + m[5] * p[1] + m[9] * p[2],
          m[2] * p[0] + m[6] * p[1] + m[10] * p[2]};
}

double det3(const Mat& f) {
  return f[0] * (f[5] * f[10] - f[9] * f[6]) - f[4] * (f[1] * f[10] - f[9] * f[2]) + f[8] * (f[1] * f[6] - f[5] * f[2]);
}

// Inverse of an affine matrix; false when it has none.
bool invertAffine(const Mat& f, Mat& out) {
  const double det = det3(f);
  if (det == 0 || !std::isfinite(det)) return false;
  auto at = [&](int r, int c) { return f[4 * c + r]; };
  double inv[3][3];
  inv[0][0] = (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1)) / det;
  inv[0][1] = (at(0, 2) * at(2, 1) - at(0, 1) * at(2, 2)) / det;
  inv[0][2] = (at(0, 1) * at(1, 2) - at(0, 2) * at(1, 1)) / det;
  inv[1][0] = (at(1, 2) * at(2, 0) - at(1, 0) * at(2, 2)) / det;
  inv[1][1] = (at(0, 0) * at(2, 2) - at(0, 2) * at(2, 0)) / det;
  inv[1][2] = (at(0, 2) * at(1, 0) - at(0, 0) * at(1, 2)) / det;
  inv[2][0] = (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0)) / det;
  inv[2][1] = (at(0, 1) * at(2, 0) - at(0, 0) * at(2, 1)) / det;
  inv[2][2] = (at(0, 0) * at(1, 1) - at(0, 1) * at(1, 0)) / det;
  out = kIdentity;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out[4 * c + r] = inv[r][c];
    out[12 + r] = -(inv[r][0] * f[12] + inv[r][1] * f[13] + inv[r][2] * f[14]);
  }
  return true;
}

Mat trs(const std::array<double, 3>& t, const std::array<double, 4>& q, const std::array<double, 3>& s) {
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

Mat fromFloats(const Matrix4& f) {
  Mat m;
  for (int i = 0; i < 16; ++i) m[i] = f.m[i];
  return m;
}

// A failure: one line naming the element and the limit. Thrown inside the import only.
struct Refusal {
  std::string line;
};
[[noreturn]] void refuse(std::string line) { throw Refusal{std::move(line)}; }

// One node's local transform, as glTF gives it.
struct NodeTrs {
  std::array<double, 3> t{0, 0, 0};
  std::array<double, 4> q{0, 0, 0, 1};
  std::array<double, 3> s{1, 1, 1};
  std::optional<Mat> matrix;
  Mat local() const { return matrix ? *matrix : trs(t, q, s); }
};

// The file as read: tinygltf's model, and the node tree checked to be a tree.
struct Source {
  tinygltf::Model g;
  std::vector<int> parent;  // per node, -1 at a root
  std::vector<int> order;   // every node after its parent
  std::vector<NodeTrs> rest;
};

// The values of an accessor as doubles, `components` per element, every byte checked to lie in
// its buffer view and buffer. Normalised integers become 0..1 (or -1..1).
std::vector<double> readAccessor(const tinygltf::Model& g, int index, int components, const std::string& what) {
  if (index < 0 || static_cast<size_t>(index) >= g.accessors.size()) refuse(what + ": accessor " + std::to_string(index) + " is not there");
  const tinygltf::Accessor& a = g.accessors[static_cast<size_t>(index)];
  const int have = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(a.type));
  if (have != components) refuse(what + ": accessor " + std::to_string(index) + " has " + std::to_string(have) + " components, not " + std::to_string(components));
  if (a.sparse.isSparse) refuse(what + ": accessor " + std::to_string(index) + " is sparse, which the import does not read");
  const int size = tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(a.componentType));
  if (size <= 0) refuse(what + ": accessor " + std::to_string(index) + " has an unknown component type");
  std::vector<double> out;
  if (a.count == 0) return out;
  if (a.bufferView < 0 || static_cast<size_t>(a.bufferView) >= g.bufferViews.size()) {
    refuse(what + ": accessor " + std::to_string(index) + " has no buffer view");
  }
  const tinygltf::BufferView& v = g.bufferViews[static_cast<size_t>(a.bufferView)];
  if (v.buffer < 0 || static_cast<size_t>(v.buffer) >= g.buffers.size()) refuse(what + ": buffer view " + std::to_string(a.bufferView) + " has no buffer");
  const std::vector<unsigned char>& data = g.buffers[static_cast<size_t>(v.buffer)].data;
  const uint64_t element = static_cast<uint64_t>(size) * static_cast<uint64_t>(components);
  const uint64_t stride = v.byteStride != 0 ? v.byteStride : element;
  const uint64_t first = static_cast<uint64_t>(v.byteOffset) + a.byteOffset;
  const uint64_t end = first + stride * (static_cast<uint64_t>(a.count) - 1) + element;
  if (a.count > (uint64_t{1} << 31) || stride < element || end > static_cast<uint64_t>(v.byteOffset) + v.byteLength ||
      end > data.size()) {
    refuse(what + ": accessor " + std::to_string(index) + " reads past its buffer (" + std::to_string(data.size()) + " bytes)");
  }
  out.reserve(a.count * static_cast<size_t>(components));
  for (size_t i = 0; i < a.count; ++i) {
    const uint8_t* e = data.data() + first + stride * i;
    for (int c = 0; c < components; ++c) {
      const uint8_t* p = e + size * c;
      double value = 0;
      switch (a.componentType) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: { float f; std::memcpy(&f, p, 4); value = f; break; }
        case TINYGLTF_COMPONENT_TYPE_DOUBLE: { double d; std::memcpy(&d, p, 8); value = d; break; }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: value = a.normalized ? p[0] / 255.0 : p[0]; break;
        case TINYGLTF_COMPONENT_TYPE_BYTE: { const auto b = static_cast<int8_t>(p[0]); value = a.normalized ? std::max(b / 127.0, -1.0) : b; break; }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: { uint16_t u; std::memcpy(&u, p, 2); value = a.normalized ? u / 65535.0 : u; break; }
        case TINYGLTF_COMPONENT_TYPE_SHORT: { int16_t s; std::memcpy(&s, p, 2); value = a.normalized ? std::max(s / 32767.0, -1.0) : s; break; }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: { uint32_t u; std::memcpy(&u, p, 4); value = u; break; }
        case TINYGLTF_COMPONENT_TYPE_INT: { int32_t s; std::memcpy(&s, p, 4); value = s; break; }
        default: refuse(what + ": accessor " + std::to_string(index) + " has an unknown component type");
      }
      out.push_back(value);
    }
  }
  return out;
}

// File system access for a text glTF: reads inside its folder only, writes nothing.
bool fsExists(const std::string& path, void* user) {
  const auto* dir = static_cast<const std::string*>(user);
  return !dir->empty() && std::filesystem::is_regular_file(path);
}
std::string fsExpand(const std::string& path, void*) { return path; }
bool fsRead(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
  const auto* dir = static_cast<const std::string*>(user);
  if (dir->empty()) {
    if (err) *err += path + ": separate files are not read here\n";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (err) *err += path + ": cannot be opened\n";
    return false;
  }
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}
bool fsWrite(std::string*, const std::string&, const std::vector<unsigned char>&, void*) { return false; }

// An image's size from its PNG or JPEG header, read before anything is decoded: a damaged
// header must not make the decoder ask for gigabytes.
bool imageSize(const unsigned char* b, size_t n, uint32_t& width, uint32_t& height) {
  auto be16 = [&](size_t at) { return uint32_t{b[at]} << 8 | b[at + 1]; };
  static constexpr unsigned char kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (n >= 24 && std::memcmp(b, kPng, 8) == 0 && std::memcmp(b + 12, "IHDR", 4) == 0) {
    width = be16(16) << 16 | be16(18);
    height = be16(20) << 16 | be16(22);
    return true;
  }
  if (n < 4 || b[0] != 0xFF || b[1] != 0xD8) return false;
  // JPEG: segments up to the first frame header, which holds the size.
  for (size_t at = 2; at + 9 <= n;) {
    if (b[at] != 0xFF) return false;
    const unsigned marker = b[at + 1];
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      width = be16(at + 7);
      height = be16(at + 5);
      return true;
    }
    at += 2 + be16(at + 2);
  }
  return false;
}

bool loadImage(tinygltf::Image* image, const int index, std::string* err, std::string* warn, int width, int height,
               const unsigned char* bytes, int size, void* user) {
  uint32_t w = 0, h = 0;
  const std::string what = "image " + std::to_string(index);
  if (size <= 0 || !imageSize(bytes, static_cast<size_t>(size), w, h)) {
    if (err) *err += what + ": neither PNG nor JPEG\n";
    return false;
  }
  if (w == 0 || h == 0 || w > 32767 || h > 32767 || uint64_t{4} * w * h > kMaxTextureBytes) {
    if (err) *err += what + ": " + std::to_string(w) + " x " + std::to_string(h) + ", past the file's 32767 texels a side or the 64 MiB the model's textures may take\n";
    return false;
  }
  return tinygltf::LoadImageData(image, index, err, warn, width, height, bytes, size, user);
}

void loadSource(std::span<const uint8_t> bytes, const std::string& baseDir, Source& s) {
  tinygltf::TinyGLTF loader;
  loader.SetImageLoader(&loadImage, nullptr);
  std::string dir = baseDir;
  loader.SetFsCallbacks({&fsExists, &fsExpand, &fsRead, &fsWrite, &dir});
  std::string err, warn;
  bool ok = false;
  if (bytes.size() > std::numeric_limits<unsigned int>::max()) refuse("the file is larger than 4 GiB");
  const auto length = static_cast<unsigned int>(bytes.size());
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0) {
    ok = loader.LoadBinaryFromMemory(&s.g, &err, &warn, bytes.data(), length, baseDir);
  } else {
    ok = loader.LoadASCIIFromString(&s.g, &err, &warn, reinterpret_cast<const char*>(bytes.data()), length, baseDir);
  }
  if (!ok) {
    std::string line = err.empty() ? std::string("not a glTF file") : err;
    std::replace(line.begin(), line.end(), '\n', ' ');
    while (!line.empty() && line.back() == ' ') line.pop_back();
    refuse("glTF: " + line);
  }
  const size_t n = s.g.nodes.size();
  s.parent.assign(n, -1);
  for (size_t i = 0; i < n; ++i) {
    for (int c : s.g.nodes[i].children) {
      if (c < 0 || static_cast<size_t>(c) >= n) refuse("node " + std::to_string(i) + ": child " + std::to_string(c) + " is not there");
      if (s.parent[static_cast<size_t>(c)] >= 0 || static_cast<size_t>(c) == i) refuse("node " + std::to_string(c) + ": more than one parent");
      s.parent[static_cast<size_t>(c)] = static_cast<int>(i);
    }
  }
  // Every node after its parent; a cycle leaves nodes that never get a turn.
  std::vector<int> depthOrder;
  std::vector<std::vector<int>> children(n);
  for (size_t i = 0; i < n; ++i) {
    if (s.parent[i] < 0) depthOrder.push_back(static_cast<int>(i));
    else children[static_cast<size_t>(s.parent[i])].push_back(static_cast<int>(i));
  }
  for (size_t k = 0; k < depthOrder.size(); ++k) {
    for (int c : children[static_cast<size_t>(depthOrder[k])]) depthOrder.push_back(c);
  }
  if (depthOrder.size() != n) refuse("nodes: the node tree has a cycle");
  s.order = std::move(depthOrder);
  s.rest.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const tinygltf::Node& node = s.g.nodes[i];
    NodeTrs& r = s.rest[i];
    if (node.matrix.size() == 16) {
      Mat m;
      for (int k = 0; k < 16; ++k) m[k] = node.matrix[static_cast<size_t>(k)];
      r.matrix = m;
    }
    if (node.translation.size() == 3) std::copy_n(node.translation.begin(), 3, r.t.begin());
    if (node.rotation.size() == 4) std::copy_n(node.rotation.begin(), 4, r.q.begin());
    if (node.scale.size() == 3) std::copy_n(node.scale.begin(), 3, r.s.begin());
  }
}

// World matrices of every node for these local transforms.
std::vector<Mat> worlds(const Source& s, const std::vector<NodeTrs>& local) {
  std::vector<Mat> w(s.g.nodes.size(), kIdentity);
  for (int i : s.order) {
    const auto k = static_cast<size_t>(i);
    const Mat l = local[k].local();
    w[k] = s.parent[k] < 0 ? l : multiply(w[static_cast<size_t>(s.parent[k])], l);
  }
  return w;
}

// An integer of the extras, when it is there and one.
std::optional<int64_t> extrasInt(const tinygltf::Value& extras, const char* key) {
  if (!extras.IsObject() || !extras.Has(key)) return std::nullopt;
  const tinygltf::Value& v = extras.Get(key);
  if (!v.IsNumber()) return std::nullopt;
  const double d = v.GetNumberAsDouble();
  if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 1e15) return std::nullopt;
  return static_cast<int64_t>(d);
}

std::optional<std::vector<int64_t>> extrasInts(const tinygltf::Value& extras, const char* key, size_t count) {
  if (!extras.IsObject() || !extras.Has(key)) return std::nullopt;
  const tinygltf::Value& v = extras.Get(key);
  if (!v.IsArray() || v.ArrayLen() != count) return std::nullopt;
  std::vector<int64_t> out(count);
  for (size_t i = 0; i < count; ++i) {
    const tinygltf::Value& e = v.Get(static_cast<int>(i));
    if (!e.IsNumber()) return std::nullopt;
    const double d = e.GetNumberAsDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < 0 || d > 1e9) return std::nullopt;
    out[i] = static_cast<int64_t>(d);
  }
  return out;
}

// What the export recorded in the asset's extras.
const tinygltf::Value* recorded(const tinygltf::Model& g) {
  const tinygltf::Value& extras = g.asset.extras;
  if (!extras.IsObject() || !extras.Has(kExtrasKey)) return nullptr;
  const tinygltf::Value& r = extras.Get(kExtrasKey);
  return r.IsObject() ? &r : nullptr;
}

int16_t fitShort(double v, const std::string& what) {
  const double r = std::nearbyint(v);
  if (!(r >= -32768 && r <= 32767)) {
    refuse(what + ": " + std::to_string(v) + " does not fit the file's 16-bit range (-32768 to 32767) at this scale");
  }
  return static_cast<int16_t>(r);
}

// A bone's local values in file terms: rotation (hundredths of a degree), translation (units),
// scale (4.12); or in channel terms, as the caller asks.
struct Decomposed {
  std::array<double, 3> angle{};  // radians about X, Y, Z: R = Rz * Ry * Rx
  std::array<double, 3> t{};
  std::array<double, 3> s{};
};

Decomposed decompose(const Mat& local, const std::string& what) {
  for (double e : local) {
    if (!std::isfinite(e)) refuse(what + ": a transform that is not finite");
  }
  Decomposed d;
  for (int i = 0; i < 3; ++i) d.t[i] = local[12 + i];
  // local = T * S * R: row i of the linear part is s_i times row i of R.
  double r[3][3];
  for (int i = 0; i < 3; ++i) {
    const double len = std::sqrt(local[i] * local[i] + local[4 + i] * local[4 + i] + local[8 + i] * local[8 + i]);
    d.s[i] = len;
    if (!(len > 0) || !std::isfinite(len)) refuse(what + ": a scale of 0, which the bone transform cannot turn back");
    for (int c = 0; c < 3; ++c) r[i][c] = local[4 * c + i] / len;
  }
  if (det3(local) < 0) refuse(what + ": a negative scale, which the file's scales (0 to 16) cannot hold");
  for (int i = 0; i < 3; ++i) {
    if (d.s[i] >= 16.0) refuse(what + ": a scale of " + std::to_string(d.s[i]) + ", past the file's largest (under 16)");
    for (int j = 0; j < 3; ++j) {
      const double dot = r[i][0] * r[j][0] + r[i][1] * r[j][1] + r[i][2] * r[j][2];
      if (std::fabs(dot - (i == j ? 1.0 : 0.0)) > 1e-3) refuse(what + ": a shear, which the bone transform (translate, scale, rotate) cannot hold");
    }
  }
  d.angle[1] = std::asin(std::clamp(-r[2][0], -1.0, 1.0));
  if (std::fabs(r[2][0]) < 1 - 1e-12) {
    d.angle[0] = std::atan2(r[2][1], r[2][2]);
    d.angle[2] = std::atan2(r[1][0], r[0][0]);
  } else {
    // Gimbal lock: only angle X - Z (or X + Z) is fixed; put it all on X.
    d.angle[2] = 0;
    d.angle[0] = std::atan2(-r[1][2], r[1][1]);
  }
  return d;
}

// The skeleton: bone b is joint jointOf[b] of the skin, each parent before its child.
struct Skeleton {
  int skin = -1;
  std::vector<int> jointNode;    // per bone, the joint's node
  std::vector<uint16_t> parent;  // per bone
  std::vector<Mat> inverseBind;  // per bone, as the skin stores them
  std::vector<int> boneOfJoint;  // per skin joint
  std::vector<Mat> jointInverseBind;  // per skin joint
  std::vector<WriterBone> bones;
  std::vector<Mat> restMatrix;   // per bone, the pose pass's rest matrix of the written values
  std::vector<Mat> restInverse;
  PoseTables rest;               // the same matrices as the pose pass holds them
};

// The model frame from glTF's world: the root's half turn about X and its scale undone.
Mat unrootMatrix(double k) { return {k, 0, 0, 0, 0, -k, 0, 0, 0, 0, -k, 0, 0, 0, 0, 1}; }

// One welded mesh vertex or normal: its value and influences.
struct Influences {
  std::vector<std::pair<uint16_t, double>> list;  // bone, weight (summing to one)
};

struct Point {
  Vec3d value{};
  Influences skin;
  int64_t identity = -1;  // what the export recorded, or -1
};

// Blender's round trip of an unedited file, measured on every sample Bundle through the add-on
// (File > Import, then File > Export), hands back values a little off those the import reads from
// the export itself:
// - a bone's rest rotation turned by up to 0.0103 degrees and its translation moved by up to 0.22
//   units: Blender makes a bone's matrix from its head, tail and roll, and snaps a direction
//   within 2.5e-4 of the armature's -Y axis, along which the export's bones lie, onto that axis;
//   scales come back exact;
// - bind positions moved by up to 0.009 units; weights exact;
// - normals turned by up to 0.046 degrees (a custom normal is two 16-bit angles in a frame made of
//   its corner's edges), except at a corner of a triangle with two corners at one place: an edge of
//   no length gives no frame, and Blender hands back a direction of its own making (anything up to
//   a half turn off), which no edit in Blender can set either.
// With a base, a value the import reads within a few times that noise of what it reads from the
// base's own export is the base's value, so that an unedited save gives the base back. Rounding to
// the file's units would not do: noise of 0.0103 degrees crosses half of the rotation unit (0.01
// degrees), and a rest value rounded to a neighbour moves every vertex bound through it. The
// thresholds lie far below any edit a modder makes: a tenth of a degree on a bone, a unit (0.1 mm
// at the game's scale) on a vertex, a file unit on a weight (1 / 10000), a degree on a normal.
constexpr double kRestRotationNoise = 0.05 * kDegreesToRadians;  // radians between the rotations
constexpr double kRestTranslationNoise = 1.0;                    // units, each axis
constexpr double kRestScaleNoise = 1e-4;                         // each axis; the file's unit is 1 / 4096
constexpr double kPositionNoise = 0.1;                           // units, each axis
constexpr double kWeightNoise = 0.5e-4;                          // each bone's share; the file's unit is 1e-4
constexpr double kNormalNoise = 0.25 * kDegreesToRadians;        // radians

// The base's values as the import reads them from the base's own export, before rounding: per
// bone, and per mesh by the recorded vertex and normal numbers.
struct BaseValues {
  std::vector<std::pair<Decomposed, WriterBone>> bones;
  std::vector<std::map<int64_t, Point>> vertices, normals;
};

// Records the base's values while its export is imported, then, while the editor's file is
// imported, takes the base's value for each value within the noise above of it.
struct BaseSnap {
  bool recording = true;
  BaseValues base;
  size_t taken = 0;  // values taken from the base

  void bone(size_t b, const Decomposed& d, WriterBone& bone) {
    if (recording) {
      if (base.bones.size() <= b) base.bones.resize(b + 1);
      base.bones[b] = {d, bone};
      return;
    }
    if (b >= base.bones.size() || base.bones[b].second.parent != bone.parent) return;
    const Decomposed& was = base.bones[b].first;
    for (size_t i = 0; i < 3; ++i) {
      if (!(std::fabs(d.t[i] - was.t[i]) <= kRestTranslationNoise) || !(std::fabs(d.s[i] - was.s[i]) <= kRestScaleNoise)) return;
    }
    if (!(turnBetween(d.angle, was.angle) <= kRestRotationNoise)) return;
    bone = base.bones[b].second;
    ++taken;
  }

  // `anywhere`: a normal whose direction Blender could not hold.
  void point(size_t mesh, bool normal, bool anywhere, Point& p) {
    auto& table = normal ? base.normals : base.vertices;
    if (recording) {
      if (table.size() <= mesh) table.resize(mesh + 1);
      if (p.identity >= 0) table[mesh].try_emplace(p.identity, p);
      return;
    }
    if (mesh >= table.size() || p.identity < 0) return;
    const auto it = table[mesh].find(p.identity);
    if (it == table[mesh].end()) return;
    const Point& was = it->second;
    if (was.skin.list.size() != p.skin.list.size()) return;
    for (size_t k = 0; k < was.skin.list.size(); ++k) {
      if (was.skin.list[k].first != p.skin.list[k].first || !(std::fabs(was.skin.list[k].second - p.skin.list[k].second) <= kWeightNoise)) return;
    }
    if (normal) {
      if (!anywhere && !(directionBetween(was.value, p.value) <= kNormalNoise)) return;
    } else {
      for (size_t i = 0; i < 3; ++i) {
        if (!(std::fabs(was.value[i] - p.value[i]) <= kPositionNoise)) return;
      }
    }
    p.value = was.value;
    p.skin = was.skin;
    ++taken;
  }

 private:
  // The angle of the turn from one rotation to another, each given as Euler angles (R = Rz Ry Rx):
  // from the distance of their matrices, exact for small angles where acos of the trace is not.
  static double turnBetween(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    const Mat ra = eulerMatrix(a), rb = eulerMatrix(b);
    double sum = 0;
    for (size_t e = 0; e < 16; ++e) sum += (ra[e] - rb[e]) * (ra[e] - rb[e]);
    return 2 * std::asin(std::min(1.0, std::sqrt(sum) / (2 * std::numbers::sqrt2)));
  }
  static Mat eulerMatrix(const std::array<double, 3>& angle) {
    const double cx = std::cos(angle[0]), sx = std::sin(angle[0]), cy = std::cos(angle[1]), sy = std::sin(angle[1]);
    const double cz = std::cos(angle[2]), sz = std::sin(angle[2]);
    return {cz * cy, sz * cy, -sy, 0, cz * sy * sx - sz * cx, sz * sy * sx + cz * cx, cy * sx, 0,
            cz * sy * cx + sz * sx, sz * sy * cx - cz * sx, cy * cx, 0, 0, 0, 0, 1};
  }
  static double directionBetween(const Vec3d& a, const Vec3d& b) {
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return 2 * std::asin(std::min(1.0, std::sqrt(dx * dx + dy * dy + dz * dz) / 2));  // unit vectors
  }
};

Skeleton readSkeleton(const Source& s, const Mat& unroot, BaseSnap* snap) {
  Skeleton k;
  if (s.g.skins.empty()) return k;
  if (s.g.skins.size() > 1) {
    // Meshes may share one skin only; more would need bones the file cannot tell apart.
    std::set<int> used;
    for (const tinygltf::Node& n : s.g.nodes) {
      if (n.mesh >= 0 && n.skin >= 0) used.insert(n.skin);
    }
    if (used.size() > 1) refuse("skins: " + std::to_string(used.size()) + " skins used; the model file has one skeleton");
    k.skin = used.empty() ? 0 : *used.begin();
  } else {
    k.skin = 0;
  }
  const tinygltf::Skin& skin = s.g.skins[static_cast<size_t>(k.skin)];
  const size_t n = skin.joints.size();
  if (n > kPoseTableSize) refuse("skin: " + std::to_string(n) + " joints, past the file's 512 bones");
  if (n == 0) return k;
  std::map<int, size_t> jointIndex;
  for (size_t j = 0; j < n; ++j) {
    const int node = skin.joints[j];
    if (node < 0 || static_cast<size_t>(node) >= s.g.nodes.size()) refuse("skin: joint " + std::to_string(j) + " names no node");
    if (!jointIndex.emplace(node, j).second) refuse("skin: node " + std::to_string(node) + " is two joints");
  }
  auto nearestJointAbove = [&](size_t j, const std::vector<bool>& among) {
    for (int a = s.parent[static_cast<size_t>(skin.joints[j])]; a >= 0; a = s.parent[static_cast<size_t>(a)]) {
      auto it = jointIndex.find(a);
      if (it != jointIndex.end() && among[it->second]) return static_cast<int>(it->second);
    }
    return -1;
  };
  // An editor that makes a bone of every node of the tree hands a bone's placing node back as a
  // joint of its own, with the bone's number: that joint and the one below it are one bone.
  std::vector<std::optional<int64_t>> number(n);
  for (size_t j = 0; j < n; ++j) number[j] = extrasInt(s.g.nodes[static_cast<size_t>(skin.joints[j])].extras, "bone");
  std::vector<bool> kept(n, true);
  std::vector<int> sameBone(n, -1);  // per folded joint, the joint below that holds its bone
  for (size_t j = 0; j < n; ++j) {
    const int a = nearestJointAbove(j, std::vector<bool>(n, true));
    if (a >= 0 && number[j] && number[static_cast<size_t>(a)] == number[j] && sameBone[static_cast<size_t>(a)] < 0) {
      kept[static_cast<size_t>(a)] = false;
      sameBone[static_cast<size_t>(a)] = static_cast<int>(j);
    }
  }
  // Each kept joint's parent joint: its nearest kept ancestor.
  std::vector<int> parentJoint(n, -1);
  int root = -1;
  std::vector<size_t> keptJoints;
  for (size_t j = 0; j < n; ++j) {
    if (!kept[j]) continue;
    keptJoints.push_back(j);
    parentJoint[j] = nearestJointAbove(j, kept);
    if (parentJoint[j] < 0) {
      if (root >= 0) refuse("skin: joints " + std::to_string(root) + " and " + std::to_string(j) + " are both roots; the file's skeleton has one");
      root = static_cast<int>(j);
    }
  }
  // Bones in the recorded bone numbers when they number the kept joints 0 to m - 1 with each
  // parent first; otherwise in joint order, each parent moved before its child.
  const size_t m = keptJoints.size();
  bool byNumber = true;
  for (size_t j : keptJoints) {
    if (!number[j] || *number[j] < 0 || static_cast<size_t>(*number[j]) >= m ||
        (parentJoint[j] >= 0 && !(number[static_cast<size_t>(parentJoint[j])] < number[j]))) {
      byNumber = false;
    }
  }
  if (byNumber) {
    std::set<int64_t> distinct;
    for (size_t j : keptJoints) distinct.insert(*number[j]);
    byNumber = distinct.size() == m;
  }
  k.boneOfJoint.assign(n, -1);
  if (byNumber) {
    std::vector<size_t> sorted = keptJoints;
    std::sort(sorted.begin(), sorted.end(), [&](size_t a, size_t b) { return *number[a] < *number[b]; });
    for (size_t j : sorted) {
      k.boneOfJoint[j] = static_cast<int>(k.jointNode.size());
      k.jointNode.push_back(skin.joints[j]);
    }
  } else {
    std::function<void(size_t)> place = [&](size_t j) {
      if (k.boneOfJoint[j] >= 0) return;
      if (parentJoint[j] >= 0) place(static_cast<size_t>(parentJoint[j]));
      k.boneOfJoint[j] = static_cast<int>(k.jointNode.size());
      k.jointNode.push_back(skin.joints[j]);
    };
    for (size_t j : keptJoints) place(j);
  }
  for (size_t j = 0; j < n; ++j) {
    if (kept[j]) continue;
    size_t below = j;
    while (!kept[below]) below = static_cast<size_t>(sameBone[below]);
    k.boneOfJoint[j] = k.boneOfJoint[below];
  }
  k.jointInverseBind.assign(n, kIdentity);
  if (skin.inverseBindMatrices >= 0) {
    const std::vector<double> values = readAccessor(s.g, skin.inverseBindMatrices, 16, "skin inverse bind matrices");
    if (values.size() < 16 * n) refuse("skin: " + std::to_string(values.size() / 16) + " inverse bind matrices for " + std::to_string(n) + " joints");
    for (size_t j = 0; j < n; ++j) std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(16 * j), 16, k.jointInverseBind[j].begin());
  }
  k.parent.assign(m, 0);
  k.inverseBind.assign(m, kIdentity);
  for (size_t j : keptJoints) {
    const auto b = static_cast<size_t>(k.boneOfJoint[j]);
    k.parent[b] = parentJoint[j] < 0 ? 0 : static_cast<uint16_t>(k.boneOfJoint[static_cast<size_t>(parentJoint[j])]);
    k.inverseBind[b] = k.jointInverseBind[j];
  }
  // Rest values from the joints' rest matrices in the model frame.
  const std::vector<Mat> w = worlds(s, s.rest);
  std::vector<Mat> model(m), inverse(m);
  Model bonesOnly;
  bonesOnly.boneCount = static_cast<uint32_t>(m);
  for (size_t b = 0; b < m; ++b) {
    model[b] = multiply(unroot, w[static_cast<size_t>(k.jointNode[b])]);
    Mat local = model[b];
    if (b > 0) {
      Mat parentInverse;
      if (!invertAffine(model[k.parent[b]], parentInverse)) refuse("bone " + std::to_string(k.parent[b]) + ": a rest matrix without inverse");
      local = multiply(parentInverse, model[b]);
    }
    const std::string what = "bone " + std::to_string(b);
    const Decomposed d = decompose(local, what + " rest");
    WriterBone bone;
    bone.parent = k.parent[b];
    Bone loaded;
    loaded.parent = bone.parent;
    for (int i = 0; i < 3; ++i) {
      bone.rotation[i] = fitShort(d.angle[i] * 100.0 / mf::kAngleToRadians, what + " rotation");
      bone.translation[i] = fitShort(d.t[i], what + " translation");
      bone.scale[i] = static_cast<uint16_t>(std::nearbyint(d.s[i] * 4096.0));
    }
    if (snap != nullptr) snap->bone(b, d, bone);
    for (int i = 0; i < 3; ++i) {
      // As the loader turns them.
      loaded.rotation[i] = static_cast<float>((bone.rotation[i] / 100.0) * mf::kAngleToRadians);
      loaded.translation[i] = static_cast<float>(bone.translation[i]);
      loaded.scale[i] = static_cast<float>(fixed12ToReal(bone.scale[i]));
    }
    k.bones.push_back(bone);
    bonesOnly.bones.push_back(loaded);
  }
  sampleClip(bonesOnly, {}, false, [&](const TickPose& pose) {
    for (size_t b = 0; b < pose.boneMatrices.size(); ++b) {
      k.restMatrix.push_back(fromFloats(pose.boneMatrices[b]));
      k.rest.poseMatrices[b] = pose.boneMatrices[b];
    }
  });
  for (size_t b = 0; b < m; ++b) {
    Mat inv;
    if (!invertAffine(k.restMatrix[b], inv)) refuse("bone " + std::to_string(b) + ": a rest matrix without inverse");
    k.restInverse.push_back(inv);
  }
  return k;
}

// One texture image turned into palette indices and a palette, exactly.
struct Indexed {
  WriterImage image;
  WriterPalette palette{};
};

// More than 256 colours, or alphas the palette cannot hold, through libimagequant: alphas to the
// nearest the palette holds, then at most 256 colours.
Indexed quantizeImage(const std::vector<uint8_t>& rgba, int width, int height, const std::string& what) {
  std::vector<uint8_t> snapped(rgba);
  for (size_t i = 3; i < snapped.size(); i += 4) {
    const uint32_t a = (uint32_t{snapped[i]} * 128 + 127) / 255;
    snapped[i] = static_cast<uint8_t>(std::min<uint32_t>(a * 255 / 128, 255));
  }
  Indexed out;
  out.image.width = static_cast<int16_t>(width);
  out.image.height = static_cast<int16_t>(height);
  out.image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  liq_attr* attr = liq_attr_create();
  liq_image* image = attr ? liq_image_create_rgba(attr, snapped.data(), width, height, 0) : nullptr;
  liq_result* result = nullptr;
  const bool ok = image && liq_set_max_colors(attr, 256) == LIQ_OK && liq_image_quantize(image, attr, &result) == LIQ_OK &&
                  liq_write_remapped_image(result, image, out.image.pixels.data(), out.image.pixels.size()) == LIQ_OK;
  if (ok) {
    const liq_palette* palette = liq_get_palette(result);
    for (unsigned i = 0; i < palette->count && i < 256; ++i) {
      const liq_color& c = palette->entries[i];
      uint8_t* entry = out.palette.data() + 4 * i;
      entry[0] = c.r;
      entry[1] = c.g;
      entry[2] = c.b;
      entry[3] = static_cast<uint8_t>((uint32_t{c.a} * 128 + 127) / 255);
    }
  }
  if (result) liq_result_destroy(result);
  if (image) liq_image_destroy(image);
  if (attr) liq_attr_destroy(attr);
  if (!ok) refuse(what + ": libimagequant could not reduce its colours");
  return out;
}

Indexed indexImage(const tinygltf::Image& image, size_t number, bool quantize) {
  const std::string what = "image " + std::to_string(number);
  if (image.image.empty() || image.width <= 0 || image.height <= 0) refuse(what + ": no pixels (only PNG and JPEG images are read)");
  if (image.width > 32767 || image.height > 32767) refuse(what + ": " + std::to_string(image.width) + " x " + std::to_string(image.height) + ", past the file's 32767 texels a side");
  const int comps = image.component;
  const int bytes = image.bits == 16 ? 2 : 1;
  const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  if (comps < 1 || comps > 4 || image.image.size() < count * static_cast<size_t>(comps * bytes)) refuse(what + ": pixels of an unknown layout");
  std::vector<uint8_t> rgba(4 * count);
  for (size_t i = 0; i < count; ++i) {
    uint8_t* c = rgba.data() + 4 * i;
    c[3] = 255;
    auto sample = [&](int k) { return image.image[(i * static_cast<size_t>(comps) + static_cast<size_t>(k)) * static_cast<size_t>(bytes) + (bytes - 1)]; };
    if (comps <= 2) {
      c[0] = c[1] = c[2] = sample(0);
      if (comps == 2) c[3] = sample(1);
    } else {
      for (int k = 0; k < 3; ++k) c[k] = sample(k);
      if (comps == 4) c[3] = sample(3);
    }
  }
  Indexed out;
  out.image.width = static_cast<int16_t>(image.width);
  out.image.height = static_cast<int16_t>(image.height);
  out.image.pixels.resize(count);
  // At most 256 colours: an open-addressed table of 1024 slots finds each in a probe or two,
  // where a tree costs a dozen steps for every texel.
  std::array<uint32_t, 1024> slotKey{};
  std::array<int16_t, 1024> slotIndex;
  slotIndex.fill(-1);
  size_t colourCount = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* c = rgba.data() + 4 * i;
    // The palette holds alpha 0..128, shown as a * 255 / 128 (128 and up as 255).
    const uint32_t a = (uint32_t{c[3]} * 128 + 254) / 255;
    if (std::min<uint32_t>(a * 255 / 128, 255) != c[3]) {
      if (quantize) return quantizeImage(rgba, image.width, image.height, what);
      refuse(what + ": alpha " + std::to_string(c[3]) + " at texel " + std::to_string(i) + " is none of the 129 the palette can hold");
    }
    const uint32_t key = uint32_t{c[0]} | uint32_t{c[1]} << 8 | uint32_t{c[2]} << 16 | a << 24;
    size_t slot = (key * 2654435761u) >> 22;
    while (slotIndex[slot] >= 0 && slotKey[slot] != key) slot = (slot + 1) & 1023;
    if (slotIndex[slot] < 0) {
      if (colourCount == 256) {
        if (quantize) return quantizeImage(rgba, image.width, image.height, what);
        refuse(what + ": more than 256 colours, past the palette's 256 (--quantize reduces them)");
      }
      slotKey[slot] = key;
      slotIndex[slot] = static_cast<int16_t>(colourCount++);
      uint8_t* entry = out.palette.data() + 4 * slotIndex[slot];
      entry[0] = c[0];
      entry[1] = c[1];
      entry[2] = c[2];
      entry[3] = static_cast<uint8_t>(a);
    }
    out.image.pixels[i] = static_cast<uint8_t>(slotIndex[slot]);
  }
  return out;
}

// One bone's weight on a record, in the wide form: 10000ths adding up to exactly 10000.
std::vector<uint16_t> wholeWeights(const Influences& s) {
  std::vector<uint16_t> w(s.list.size());
  int total = 0;
  size_t largest = 0;
  for (size_t i = 0; i < s.list.size(); ++i) {
    w[i] = static_cast<uint16_t>(std::nearbyint(s.list[i].second * 10000.0));
    total += w[i];
    if (s.list[i].second > s.list[largest].second) largest = i;
  }
  if (!w.empty()) w[largest] = static_cast<uint16_t>(w[largest] + (10000 - total));
  return w;
}

struct ImportedModel {
  ModelDescription description;
  std::vector<std::string> notes;
};

// Numbers 0 to n - 1 recorded in each element's extras under `key`, as the order to keep; the
// element order itself when they are missing, repeated or out of range.
template <typename T>
std::vector<size_t> recordedOrder(const std::vector<T>& elements, const std::function<std::optional<int64_t>(const T&)>& numberOf) {
  const size_t n = elements.size();
  std::vector<size_t> order(n);
  std::vector<bool> taken(n, false);
  for (size_t i = 0; i < n; ++i) {
    const std::optional<int64_t> number = numberOf(elements[i]);
    if (!number || *number < 0 || static_cast<size_t>(*number) >= n || taken[static_cast<size_t>(*number)]) {
      for (size_t k = 0; k < n; ++k) order[k] = k;
      return order;
    }
    taken[static_cast<size_t>(*number)] = true;
    order[static_cast<size_t>(*number)] = i;
  }
  return order;
}

// The file's textures and images, in the texture numbers the export recorded on the images
// (an editor may hand them back in another order); and per glTF texture, its file texture.
struct ReadTextures {
  std::vector<WriterTexture> textures;
  std::vector<int> imageOf;      // per glTF texture, its glTF image
  std::vector<size_t> fileSlot;  // per glTF texture, its file texture
};

ReadTextures readTextures(const Source& s, ModelDescription& d, bool quantize) {
  // The image headers lie one after another from the end of the last palette, where the first
  // image's pixel block starts: six headers fit before it and two more in its lead-in, which no
  // reader reads; a ninth would lie on the first image's pixels. (The import gives every image a
  // palette, so the headers start on the grid, 96 bytes before the first block.)
  constexpr size_t kMostImages = (96 + mf::kBlockLeadIn) / mf::kImageHeaderSize;
  if (s.g.images.size() > kMostImages) {
    refuse("images: " + std::to_string(s.g.images.size()) + ", past the " + std::to_string(kMostImages) +
           " whose headers fit before the first image's pixels");
  }
  if (s.g.textures.size() > 255) refuse("textures: " + std::to_string(s.g.textures.size()) + ", past the 255 a group can name");
  const std::vector<size_t> imageOrder = recordedOrder<tinygltf::Image>(
      s.g.images, [](const tinygltf::Image& image) -> std::optional<int64_t> {
        if (auto n = extrasInt(image.extras, "texture")) return n;
        // Editors that drop extras keep names: the export names each image "texture N".
        unsigned k = 0;
        char tail = 0;
        if (std::sscanf(image.name.c_str(), "texture %u%c", &k, &tail) == 1) return k;
        return std::nullopt;
      });
  std::vector<size_t> imageSlot(s.g.images.size());
  for (size_t k = 0; k < imageOrder.size(); ++k) {
    const size_t i = imageOrder[k];
    imageSlot[i] = k;
    Indexed x = indexImage(s.g.images[i], i, quantize);
    d.images.push_back(std::move(x.image));
    d.palettes.push_back(x.palette);
  }
  ReadTextures out;
  for (size_t t = 0; t < s.g.textures.size(); ++t) {
    const int source = s.g.textures[t].source;
    if (source < 0 || static_cast<size_t>(source) >= s.g.images.size()) refuse("texture " + std::to_string(t) + ": image " + std::to_string(source) + " is not there");
    out.imageOf.push_back(source);
  }
  // Textures follow their images when each has an image of its own.
  const std::vector<size_t> textureOrder = recordedOrder<int>(out.imageOf, [&](const int& source) {
    return std::optional<int64_t>(static_cast<int64_t>(imageSlot[static_cast<size_t>(source)]));
  });
  out.fileSlot.resize(s.g.textures.size());
  for (size_t k = 0; k < textureOrder.size(); ++k) {
    const size_t t = textureOrder[k];
    out.fileSlot[t] = k;
    const size_t slot = imageSlot[static_cast<size_t>(out.imageOf[t])];
    const tinygltf::Image& image = s.g.images[static_cast<size_t>(out.imageOf[t])];
    out.textures.push_back({static_cast<uint8_t>(slot), static_cast<uint8_t>(slot), static_cast<uint16_t>(image.width),
                            static_cast<uint16_t>(image.height)});
  }
  return out;
}

// The glTF texture a material draws with, or -1.
int materialTexture(const tinygltf::Model& g, int material) {
  if (material < 0 || static_cast<size_t>(material) >= g.materials.size()) return -1;
  const int t = g.materials[static_cast<size_t>(material)].pbrMetallicRoughness.baseColorTexture.index;
  return t >= 0 && static_cast<size_t>(t) < g.textures.size() ? t : -1;
}

// Welds values into a list: equal values with equal influences and identities are one.
using WeldKey = std::tuple<int64_t, std::array<int32_t, 3>, std::vector<std::pair<uint16_t, int>>>;
struct WeldKeyHash {
  size_t operator()(const WeldKey& k) const {
    uint64_t h = static_cast<uint64_t>(std::get<0>(k)) * 0x9E3779B97F4A7C15ull;
    const auto mix = [&](uint64_t v) { h = (h ^ v) * 0x100000001B3ull; };
    for (int32_t c : std::get<1>(k)) mix(static_cast<uint32_t>(c));
    for (const auto& [bone, weight] : std::get<2>(k)) mix(uint64_t{bone} << 32 | static_cast<uint32_t>(weight));
    return static_cast<size_t>(h ^ (h >> 29));
  }
};
struct Welder {
  std::unordered_map<WeldKey, uint32_t, WeldKeyHash> index;
  std::vector<Point> points;
  std::vector<std::array<int16_t, 3>> stored;

  uint32_t add(const Point& p, const std::array<int16_t, 3>& value, const std::vector<uint16_t>& weights) {
    std::vector<std::pair<uint16_t, int>> skin;
    for (size_t i = 0; i < p.skin.list.size(); ++i) skin.emplace_back(p.skin.list[i].first, weights[i]);
    auto [it, added] = index.try_emplace({p.identity, {value[0], value[1], value[2]}, skin}, static_cast<uint32_t>(points.size()));
    if (added) {
      points.push_back(p);
      stored.push_back(value);
    }
    return it->second;
  }
  // Order by recorded identity (unrecorded ones last, as found); returns old -> new.
  std::vector<uint32_t> sortByIdentity() {
    std::vector<uint32_t> order(points.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      const uint64_t ia = static_cast<uint64_t>(points[a].identity), ib = static_cast<uint64_t>(points[b].identity);
      return ia < ib;
    });
    std::vector<uint32_t> remap(points.size());
    std::vector<Point> p2;
    std::vector<std::array<int16_t, 3>> s2;
    for (uint32_t k = 0; k < order.size(); ++k) {
      remap[order[k]] = k;
      p2.push_back(points[order[k]]);
      s2.push_back(stored[order[k]]);
    }
    points = std::move(p2);
    stored = std::move(s2);
    return remap;
  }
};

// A list's triangles as strip packets through meshoptimizer's stripifier. A strip's even triangle
// c, c+1, c+2 and odd one c+1, c, c+2 wind as a list's stored c, b, a; strips longer than a length
// byte holds go on from an even triangle, and packets are filled up to 255 strips or 255 units.
std::vector<WriterPacket> stripPackets(const std::vector<WriterCorner>& list) {
  std::map<std::array<uint16_t, 4>, unsigned> ids;
  std::vector<WriterCorner> corners;
  std::vector<unsigned> indices;
  for (size_t t = 0; t + 2 < list.size(); t += 3) {
    for (size_t k : {t + 2, t + 1, t}) {
      const WriterCorner& c = list[k];
      auto [it, added] = ids.try_emplace({c.vertex, c.normal, c.u, c.v}, static_cast<unsigned>(corners.size()));
      if (added) corners.push_back(c);
      indices.push_back(it->second);
    }
  }
  constexpr unsigned kRestart = ~0u;
  std::vector<unsigned> strip(meshopt_stripifyBound(indices.size()));
  strip.resize(meshopt_stripify(strip.data(), indices.data(), indices.size(), corners.size(), kRestart));
  // The stripifier's strips, cut where it turns the winding with a triangle of no area (the
  // model would count it as a triangle): a part starts on an even triangle, or is one triangle.
  std::vector<std::vector<unsigned>> parts;
  for (size_t start = 0; start < strip.size();) {
    size_t end = start;
    while (end < strip.size() && strip[end] != kRestart) ++end;
    size_t open = SIZE_MAX;
    for (size_t t = start; t + 2 < end; ++t) {
      const unsigned a = strip[t], b = strip[t + 1], c = strip[t + 2];
      if (a == b || b == c || a == c) {
        if (open != SIZE_MAX) parts.emplace_back(strip.begin() + static_cast<std::ptrdiff_t>(open), strip.begin() + static_cast<std::ptrdiff_t>(t + 2));
        open = SIZE_MAX;
      } else if (open == SIZE_MAX) {
        if ((t - start) % 2 == 0) open = t;
        else parts.push_back({b, a, c});
      }
    }
    if (open != SIZE_MAX) parts.emplace_back(strip.begin() + static_cast<std::ptrdiff_t>(open), strip.begin() + static_cast<std::ptrdiff_t>(end));
    start = end + 1;
  }
  std::vector<std::vector<WriterCorner>> strips;
  constexpr size_t kLongest = 254;  // corners of a strip: a length byte, kept even so parts start even
  for (const std::vector<unsigned>& part : parts) {
    for (size_t from = 0; from + 2 < part.size(); from += kLongest - 2) {
      const size_t to = std::min(part.size(), from + kLongest);
      auto& out = strips.emplace_back();
      for (size_t k = from; k < to; ++k) out.push_back(corners[part[k]]);
      if (to == part.size()) break;
    }
  }
  std::vector<WriterPacket> packets;
  constexpr uint64_t kLargest = 255 * mf::kPacketUnit;
  uint64_t cornersIn = 0;
  for (auto& s : strips) {
    auto bytes = [](uint64_t stripCount, uint64_t cornerCount) {
      return (mf::kPacketHeaderSize + stripCount + 7) / 8 * 8 + mf::kCornerSize * cornerCount;
    };
    if (packets.empty() || packets.back().strips.size() == 255 ||
        bytes(packets.back().strips.size() + 1, cornersIn + s.size()) > kLargest) {
      packets.emplace_back();
      cornersIn = 0;
    }
    cornersIn += s.size();
    packets.back().strips.push_back(std::move(s));
  }
  return packets;
}

// Each influence's offset is the bind position (or direction) in its bone's frame, rounded. The
// pose pass blends the rounded offsets into a point a little apart from the bind position, and
// the export of that point would round to other offsets. Here the offsets are carried to ones the
// pose pass gives back, as the settling rounds below would, but with the pose pass's own skinning
// and no export between: those rounds then find little or nothing left. The stored values follow
// the skinned ones, as the import of the export would store them.
std::vector<std::vector<std::array<int16_t, 3>>> settledOffsets(Welder& welded, bool normalTable, const Skeleton& skeleton,
                                                               const std::string& meshWhat) {
  const size_t n = welded.points.size();
  std::vector<std::vector<std::array<int16_t, 3>>> offsets(n);
  SkinTable table;
  table.records.resize(n);
  const auto offsetOf = [&](uint16_t bone, const Vec3d& value, uint32_t r) {
    Vec3d o = normalTable ? applyLinear(skeleton.restInverse[bone], value) : applyPoint(skeleton.restInverse[bone], value);
    if (normalTable) {
      const double len = std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
      for (double& c : o) c = len > 0 ? c / len * 4096.0 : 0.0;
    }
    const std::string what = meshWhat + (normalTable ? " normal " : " vertex ") + std::to_string(r) + " on bone " + std::to_string(bone);
    return std::array<int16_t, 3>{fitShort(o[0], what), fitShort(o[1], what), fitShort(o[2], what)};
  };
  for (uint32_t r = 0; r < n; ++r) {
    const Point& p = welded.points[r];
    const std::vector<uint16_t> weight = wholeWeights(p.skin);
    table.records[r] = {static_cast<uint32_t>(table.influences.size()), static_cast<int32_t>(p.skin.list.size()), 0};
    for (size_t k = 0; k < p.skin.list.size(); ++k) {
      offsets[r].push_back(offsetOf(p.skin.list[k].first, p.value, r));
      table.influences.push_back({0, 0, 0, p.skin.list[k].first, static_cast<double>(weight[k])});
    }
  }
  std::vector<Vec3d> skinned(n);
  std::vector<bool> moving(n, true);
  // Skinned from the offsets as they end, so that the stored values follow them even when the
  // rounds run out before every record settles.
  for (int round = 0;; ++round) {
    for (uint32_t r = 0; r < n; ++r) {
      for (size_t k = 0; k < offsets[r].size(); ++k) {
        Influence& in = table.influences[table.records[r].first + k];
        in.offsetX = offsets[r][k][0];
        in.offsetY = offsets[r][k][1];
        in.offsetZ = offsets[r][k][2];
      }
    }
    if (normalTable) skinNormals(skeleton.rest, static_cast<uint32_t>(n), table, skinned.data());
    else skinPositions(skeleton.rest, static_cast<uint32_t>(n), table, skinned.data());
    if (round == 8) break;
    bool changed = false;
    for (uint32_t r = 0; r < n; ++r) {
      if (!moving[r]) continue;
      moving[r] = false;
      for (size_t k = 0; k < offsets[r].size(); ++k) {
        const std::array<int16_t, 3> o = offsetOf(welded.points[r].skin.list[k].first, skinned[r], r);
        if (o != offsets[r][k]) moving[r] = changed = true;
        offsets[r][k] = o;
      }
    }
    if (!changed) break;
  }
  for (uint32_t r = 0; r < n; ++r) {
    if (offsets[r].empty()) continue;
    std::array<int16_t, 3>& stored = welded.stored[r];
    for (int k = 0; k < 3; ++k) {
      stored[k] = normalTable ? static_cast<int16_t>(std::nearbyint(skinned[r][k] * 4096.0))
                              : fitShort(skinned[r][k], meshWhat + " vertex " + std::to_string(r));
    }
  }
  return offsets;
}

// `snap`, when given, records the base's values from its export or takes them for values within
// an editor's noise of them.
ImportedModel buildModel(const Source& s, double unitsPerMetre, const ImportOptions& options, Skeleton& skeleton,
                         BaseSnap* snap) {
  ImportedModel out;
  ModelDescription& d = out.description;
  const Mat unroot = unrootMatrix(unitsPerMetre);
  skeleton = readSkeleton(s, unroot, snap);
  d.bones = skeleton.bones;
  const ReadTextures read = readTextures(s, d, options.quantize);
  const std::vector<WriterTexture>& textures = read.textures;
  const std::vector<int>& imageOf = read.imageOf;
  d.textures = textures;
  const auto untextured = static_cast<uint8_t>(std::min<size_t>(textures.size(), 255));
  const std::vector<Mat> w = worlds(s, s.rest);
  std::vector<Mat> jointMatrix;  // per skin joint: world * inverse bind
  if (skeleton.skin >= 0) {
    const tinygltf::Skin& skin = s.g.skins[static_cast<size_t>(skeleton.skin)];
    for (size_t j = 0; j < skin.joints.size(); ++j) {
      jointMatrix.push_back(multiply(w[static_cast<size_t>(skin.joints[j])], skeleton.jointInverseBind[j]));
    }
  }
  // Mesh nodes, in the order of the mesh numbers the export recorded (then the others).
  std::vector<std::pair<int64_t, size_t>> meshNodes;
  std::set<int64_t> numbers;
  for (size_t i = 0; i < s.g.nodes.size(); ++i) {
    const int m = s.g.nodes[i].mesh;
    if (m < 0) continue;
    if (static_cast<size_t>(m) >= s.g.meshes.size()) refuse("node " + std::to_string(i) + ": mesh " + std::to_string(m) + " is not there");
    std::optional<int64_t> number = extrasInt(s.g.meshes[static_cast<size_t>(m)].extras, "mesh");
    if (!number || *number < 0 || !numbers.insert(*number).second) number = INT64_MAX;
    meshNodes.emplace_back(*number, i);
  }
  std::stable_sort(meshNodes.begin(), meshNodes.end(), [](auto& a, auto& b) { return a.first < b.first; });
  if (meshNodes.size() > 65535) refuse("meshes: " + std::to_string(meshNodes.size()) + ", past the file's 65535");

  // Per mesh and bone, the records of both skin tables.
  std::map<std::pair<uint16_t, uint16_t>, std::pair<WriterSkinEntry, WriterSkinEntry>> entries;  // (mesh, bone)
  for (size_t mi = 0; mi < meshNodes.size(); ++mi) {
    const size_t nodeIndex = meshNodes[mi].second;
    const tinygltf::Node& node = s.g.nodes[nodeIndex];
    const tinygltf::Mesh& mesh = s.g.meshes[static_cast<size_t>(node.mesh)];
    const bool skinned = node.skin >= 0 && skeleton.skin >= 0;
    if (node.skin >= 0 && node.skin != skeleton.skin) refuse("node " + std::to_string(nodeIndex) + ": a second skin");
    const Mat place = multiply(unroot, w[nodeIndex]);
    Welder vertices, normals;
    struct GroupCorners {
      int texture = -1;
      std::vector<std::array<uint32_t, 2>> refs;  // welder index of vertex and normal
      std::vector<std::array<uint16_t, 2>> uv;
    };
    std::vector<GroupCorners> groups;
    for (size_t pi = 0; pi < mesh.primitives.size(); ++pi) {
      const tinygltf::Primitive& p = mesh.primitives[pi];
      const std::string what = "mesh " + std::to_string(node.mesh) + " primitive " + std::to_string(pi);
      const int mode = p.mode < 0 ? TINYGLTF_MODE_TRIANGLES : p.mode;
      if (mode == TINYGLTF_MODE_POINTS) refuse(what + ": points; the model file holds triangles only");
      if (mode == TINYGLTF_MODE_LINE || mode == TINYGLTF_MODE_LINE_LOOP || mode == TINYGLTF_MODE_LINE_STRIP) refuse(what + ": lines; the model file holds triangles only");
      if (!p.targets.empty()) refuse(what + ": morph targets, which the model file cannot hold");
      auto attribute = [&](const char* name) {
        auto it = p.attributes.find(name);
        return it == p.attributes.end() ? -1 : it->second;
      };
      if (attribute("POSITION") < 0) refuse(what + ": no positions");
      const std::vector<double> pos = readAccessor(s.g, attribute("POSITION"), 3, what + " positions");
      const size_t count = pos.size() / 3;
      std::vector<double> nrm, uv;
      if (attribute("NORMAL") >= 0) nrm = readAccessor(s.g, attribute("NORMAL"), 3, what + " normals");
      if (!nrm.empty() && nrm.size() != pos.size()) refuse(what + ": normals and positions differ in number");
      const int texture = materialTexture(s.g, p.material);
      if (texture >= 0 && attribute("TEXCOORD_0") >= 0) uv = readAccessor(s.g, attribute("TEXCOORD_0"), 2, what + " texel positions");
      if (!uv.empty() && uv.size() / 2 != count) refuse(what + ": texel positions and positions differ in number");
      std::vector<std::vector<double>> joints, weights;
      if (skinned) {
        for (int set = 0;; ++set) {
          const int ja = attribute(("JOINTS_" + std::to_string(set)).c_str());
          const int wa = attribute(("WEIGHTS_" + std::to_string(set)).c_str());
          if (ja < 0 || wa < 0) break;
          joints.push_back(readAccessor(s.g, ja, 4, what + " joints"));
          weights.push_back(readAccessor(s.g, wa, 4, what + " weights"));
          if (joints.back().size() != 4 * count || weights.back().size() != 4 * count) refuse(what + ": joints or weights differ in number from the positions");
        }
      }
      auto recordedVertices = extrasInts(p.extras, "vertices", count);
      auto recordedNormals = extrasInts(p.extras, "normals", count);
      if ((!recordedVertices || !recordedNormals) && attribute("TEXCOORD_1") >= 0) {
        // The same numbers as a second texel set, rounded to nearest against float noise.
        const std::vector<double> ids = readAccessor(s.g, attribute("TEXCOORD_1"), 2, what + " vertex numbers");
        if (ids.size() == 2 * count) {
          std::vector<int64_t> vs(count), ns(count);
          bool whole = true;
          for (size_t i = 0; i < 2 * count && whole; ++i) {
            const double r = std::nearbyint(ids[i]);
            whole = r >= 0 && r <= 1e9 && std::fabs(ids[i] - r) < 0.25;
            (i % 2 == 0 ? vs : ns)[i / 2] = whole ? static_cast<int64_t>(r) : 0;
          }
          if (whole && !recordedVertices) recordedVertices = std::move(vs);
          if (whole && !recordedNormals) recordedNormals = std::move(ns);
        }
      }
      std::vector<double> idx;
      if (p.indices >= 0) {
        idx = readAccessor(s.g, p.indices, 1, what + " indices");
      } else {
        for (size_t i = 0; i < count; ++i) idx.push_back(static_cast<double>(i));
      }
      for (double x : idx) {
        if (!(x >= 0 && x < static_cast<double>(count))) refuse(what + ": index " + std::to_string(x) + " past its " + std::to_string(count) + " vertices");
      }
      std::vector<std::array<size_t, 3>> triangles;
      auto at = [&](size_t k) { return static_cast<size_t>(idx[k]); };
      if (mode == TINYGLTF_MODE_TRIANGLES) {
        for (size_t k = 0; k + 2 < idx.size(); k += 3) triangles.push_back({at(k), at(k + 1), at(k + 2)});
      } else if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
        for (size_t k = 0; k + 2 < idx.size(); ++k) {
          triangles.push_back(k % 2 == 0 ? std::array<size_t, 3>{at(k), at(k + 1), at(k + 2)} : std::array<size_t, 3>{at(k + 1), at(k), at(k + 2)});
        }
      } else if (mode == TINYGLTF_MODE_TRIANGLE_FAN) {
        for (size_t k = 1; k + 1 < idx.size(); ++k) triangles.push_back({at(0), at(k), at(k + 1)});
      } else {
        refuse(what + ": mode " + std::to_string(mode) + " is not a glTF primitive mode");
      }
      // Corners of a triangle with two corners at one place: their normals are Blender's own making.
      std::vector<bool> atOnePlace;
      if (snap != nullptr && !snap->recording) {
        atOnePlace.assign(count, false);
        auto samePlace = [&](size_t a, size_t b) {
          return pos[3 * a] == pos[3 * b] && pos[3 * a + 1] == pos[3 * b + 1] && pos[3 * a + 2] == pos[3 * b + 2];
        };
        for (const auto& t : triangles) {
          if (samePlace(t[0], t[1]) || samePlace(t[1], t[2]) || samePlace(t[0], t[2])) {
            for (size_t c : t) atOnePlace[c] = true;
          }
        }
      }
      std::vector<uint32_t> vertexOf(count), normalOf(count);
      std::vector<std::array<uint16_t, 2>> texels(count);
      const tinygltf::Image* image = texture >= 0 && !uv.empty() ? &s.g.images[static_cast<size_t>(imageOf[static_cast<size_t>(texture)])] : nullptr;
      for (size_t i = 0; i < count; ++i) {
        const Vec3d local = {pos[3 * i], pos[3 * i + 1], pos[3 * i + 2]};
        Point v;
        Mat skinMatrix{};
        if (skinned && !joints.empty()) {
          std::map<uint16_t, double> byBone;
          double total = 0;
          for (size_t set = 0; set < joints.size(); ++set) {
            for (size_t k = 0; k < 4; ++k) {
              const double weight = weights[set][4 * i + k];
              if (!(weight > 0)) continue;
              const double joint = joints[set][4 * i + k];
              if (!(joint >= 0 && joint < static_cast<double>(jointMatrix.size()))) refuse(what + ": vertex " + std::to_string(i) + " names joint " + std::to_string(joint) + " of " + std::to_string(jointMatrix.size()));
              const auto j = static_cast<size_t>(joint);
              byBone[static_cast<uint16_t>(skeleton.boneOfJoint[j])] += weight;
              total += weight;
              for (int e = 0; e < 16; ++e) skinMatrix[e] += weight * jointMatrix[j][e];
            }
          }
          if (!(total > 0)) refuse(what + ": vertex " + std::to_string(i) + " has no weight on any joint");
          if (byBone.size() > static_cast<size_t>(MaxInfluences)) refuse(what + ": vertex " + std::to_string(i) + " has " + std::to_string(byBone.size()) + " influences, past the file's " + std::to_string(MaxInfluences));
          for (double& e : skinMatrix) e /= total;
          for (const auto& [bone, weight] : byBone) v.skin.list.emplace_back(bone, weight / total);
        }
        const Mat toModel = !joints.empty() ? multiply(unroot, skinMatrix) : place;
        v.value = applyPoint(toModel, local);
        if (recordedVertices) v.identity = (*recordedVertices)[i];
        if (snap != nullptr) snap->point(mi, false, false, v);
        std::array<int16_t, 3> stored{};
        for (int k = 0; k < 3; ++k) stored[k] = fitShort(v.value[k], what + " vertex " + std::to_string(i));
        vertexOf[i] = vertices.add(v, stored, wholeWeights(v.skin));
        Point n = v;
        n.identity = recordedNormals ? (*recordedNormals)[i] : -1;
        Vec3d dir = nrm.empty() ? Vec3d{0, 0, 0} : applyLinear(toModel, {nrm[3 * i], nrm[3 * i + 1], nrm[3 * i + 2]});
        const double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        for (int k = 0; k < 3; ++k) dir[k] = len > 0 && std::isfinite(len) ? dir[k] / len : 0.0;
        n.value = dir;
        if (snap != nullptr) snap->point(mi, true, !atOnePlace.empty() && atOnePlace[i], n);
        std::array<int16_t, 3> nstored{};
        for (int k = 0; k < 3; ++k) nstored[k] = static_cast<int16_t>(std::nearbyint(n.value[k] * 4096.0));
        normalOf[i] = normals.add(n, nstored, wholeWeights(n.skin));
        if (image != nullptr) {
          for (int k = 0; k < 2; ++k) {
            const double texelsAt = uv[2 * i + k] * (k == 0 ? image->width : image->height);
            if (!(std::fabs(texelsAt) * 16.0 <= 0x7FFF)) refuse(what + ": texel position " + std::to_string(texelsAt) + " of vertex " + std::to_string(i) + " past the file's 2047");
            texels[i][k] = texelsToFixed4(texelsAt);
          }
        }
      }
      auto group = std::find_if(groups.begin(), groups.end(), [&](const GroupCorners& g) { return g.texture == (image ? texture : -1); });
      if (group == groups.end()) {
        groups.push_back({image ? texture : -1, {}, {}});
        group = groups.end() - 1;
      }
      for (const auto& t : triangles) {
        // A list's stored corners a, b, c are the viewer's clockwise c, b, a, which the export
        // writes as c, a, b: glTF's counter-clockwise order, started from its second corner.
        for (size_t c : {t[1], t[2], t[0]}) {
          group->refs.push_back({vertexOf[c], normalOf[c]});
          group->uv.push_back(texels[c]);
        }
      }
    }
    const std::vector<uint32_t> vertexRemap = vertices.sortByIdentity();
    const std::vector<uint32_t> normalRemap = normals.sortByIdentity();
    const std::string meshWhat = "mesh " + std::to_string(mi);
    if (vertices.points.size() > 0x8000) refuse(meshWhat + ": " + std::to_string(vertices.points.size()) + " vertices, past the file's 32768");
    if (normals.points.size() > 0x8000) refuse(meshWhat + ": " + std::to_string(normals.points.size()) + " normals, past the file's 32768");
    WriterMesh wm;
    for (const auto& v : vertices.stored) wm.vertices.push_back(v);
    for (const auto& n : normals.stored) wm.normals.push_back(n);
    for (const GroupCorners& g : groups) {
      WriterGroup wg;
      wg.flags = static_cast<uint8_t>(mf::kKindList);
      wg.textureIndex = g.texture >= 0 ? static_cast<uint8_t>(read.fileSlot[static_cast<size_t>(g.texture)]) : untextured;
      for (size_t c = 0; c < g.refs.size(); ++c) {
        wg.corners.push_back({static_cast<uint16_t>(vertexRemap[g.refs[c][0]]), static_cast<uint16_t>(normalRemap[g.refs[c][1]]), g.uv[c][0], g.uv[c][1]});
      }
      if (options.strips) {
        wg.packets = stripPackets(wg.corners);
        wg.corners.clear();
        wg.flags = static_cast<uint8_t>(mf::kKindStrips);
      }
      wm.groups.push_back(std::move(wg));
    }
    if (wm.groups.size() > 65535) refuse(meshWhat + ": too many groups");
    // Skin records: the first influence (lowest bone) sets a record, the others add to it, so the
    // entries go by bone; a single influence is rigid.
    if (skinned) {
      const auto meshNumber = static_cast<uint16_t>(mi);
      auto addRecords = [&](Welder& welded, bool normalTable) {
        const auto offsets = settledOffsets(welded, normalTable, skeleton, meshWhat);
        (normalTable ? wm.normals : wm.vertices) = welded.stored;
        for (uint32_t r = 0; r < welded.points.size(); ++r) {
          const Point& p = welded.points[r];
          const std::vector<uint16_t> weight = wholeWeights(p.skin);
          for (size_t k = 0; k < p.skin.list.size(); ++k) {
            const uint16_t bone = p.skin.list[k].first;
            const std::array<int16_t, 3>& o = offsets[r][k];
            WriterSkinRecord rec{o[0], o[1], o[2], static_cast<uint16_t>(r), weight[k]};
            auto& entry = entries[{meshNumber, bone}];
            WriterSkinEntry& e = normalTable ? entry.second : entry.first;
            if (p.skin.list.size() == 1) e.rigid.push_back(rec);
            else if (k == 0) e.first.push_back(rec);
            else e.added.push_back(rec);
          }
        }
      };
      addRecords(vertices, false);
      addRecords(normals, true);
    }
    d.meshes.push_back(std::move(wm));
  }
  if (entries.size() > 65535) refuse("skin tables: " + std::to_string(entries.size()) + " entries, past the file's 65535");
  // Entries by bone, so that a record is set before anything adds to it.
  std::vector<std::pair<std::pair<uint16_t, uint16_t>, std::pair<WriterSkinEntry, WriterSkinEntry>*>> byBone;
  for (auto& [key, pair] : entries) byBone.push_back({key, &pair});
  std::stable_sort(byBone.begin(), byBone.end(), [](auto& a, auto& b) { return a.first.second < b.first.second; });
  for (auto& [key, pair] : byBone) {
    for (WriterSkinEntry* e : {&pair->first, &pair->second}) {
      e->mesh = key.first;
      e->bone = key.second;
      e->wide = true;
    }
    d.vertexSkins.push_back(pair->first);
    d.normalSkins.push_back(pair->second);
  }
  return out;
}

// Channel values in the animation's units from a bone's local matrix.
constexpr double kRotationUnit = 90.0 / 1024.0 * kDegreesToRadians;  // radians per unit

struct ClipPlan {
  int set = 0;
  int64_t animation = INT64_MAX;
  size_t clip = 0;
};

// The value of a sampler at time t: LINEAR (spherical for rotations), STEP or CUBICSPLINE's
// values; times within a hundredth of a tick of a key take the key itself.
std::vector<double> sampleAt(const std::vector<double>& times, const std::vector<double>& values, int components,
                             const std::string& interpolation, double t) {
  const bool cubic = interpolation == "CUBICSPLINE";
  const size_t stride = static_cast<size_t>(components) * (cubic ? 3 : 1);
  const size_t offset = cubic ? static_cast<size_t>(components) : 0;
  auto key = [&](size_t k) {
    return std::vector<double>(values.begin() + static_cast<std::ptrdiff_t>(k * stride + offset),
                               values.begin() + static_cast<std::ptrdiff_t>(k * stride + offset + static_cast<size_t>(components)));
  };
  const double near = kSecondsPerTick / 100.0;
  const auto after = std::lower_bound(times.begin(), times.end(), t - near);
  if (after == times.end()) return key(times.size() - 1);
  const auto k = static_cast<size_t>(after - times.begin());
  if (std::fabs(*after - t) <= near || k == 0) return key(k);
  if (interpolation == "STEP") return key(k - 1);
  const double u = (t - times[k - 1]) / (times[k] - times[k - 1]);
  std::vector<double> a = key(k - 1), b = key(k);
  if (components == 4) {
    double dot = 0;
    for (int i = 0; i < 4; ++i) dot += a[static_cast<size_t>(i)] * b[static_cast<size_t>(i)];
    if (dot < 0) {
      for (double& x : b) x = -x;
      dot = -dot;
    }
    double wa = 1 - u, wb = u;
    if (dot < 0.9995) {
      const double theta = std::acos(std::min(dot, 1.0));
      wa = std::sin((1 - u) * theta) / std::sin(theta);
      wb = std::sin(u * theta) / std::sin(theta);
    }
    std::vector<double> q(4);
    double len = 0;
    for (size_t i = 0; i < 4; ++i) {
      q[i] = wa * a[i] + wb * b[i];
      len += q[i] * q[i];
    }
    len = std::sqrt(len);
    for (double& x : q) x = len > 0 ? x / len : x;
    return q;
  }
  for (size_t i = 0; i < a.size(); ++i) a[i] += u * (b[i] - a[i]);
  return a;
}

// Whether a tick's values (angles unwrapped as keyed) round to the same keys as the rest's, with
// either Euler triple of the rest's rotation.
bool keysAtRest(const Decomposed& rest, const std::array<double, 3>& angles, const Decomposed& keyed) {
  auto sameTurn = [&](const std::array<double, 3>& restAngles) {
    for (size_t i = 0; i < 3; ++i) {
      const double turn = 2 * std::numbers::pi;
      const double diff = std::remainder(angles[i] - restAngles[i], turn);
      if (std::nearbyint(diff / kRotationUnit) != 0) return false;
    }
    return true;
  };
  const std::array<double, 3> other = {rest.angle[0] + std::numbers::pi, std::numbers::pi - rest.angle[1], rest.angle[2] + std::numbers::pi};
  if (!sameTurn(rest.angle) && !sameTurn(other)) return false;
  for (size_t i = 0; i < 3; ++i) {
    if (std::nearbyint(rest.t[i] / 10.0) != std::nearbyint(keyed.t[i] / 10.0)) return false;
    if (std::nearbyint(rest.s[i] * 4096.0) != std::nearbyint(keyed.s[i] * 4096.0)) return false;
  }
  return true;
}

AnimationDesc sampleAnimation(const Source& s, const Skeleton& skeleton, const Mat& unroot, size_t clipIndex,
                              const std::string& name) {
  const tinygltf::Animation& anim = s.g.animations[clipIndex];
  struct Track {
    int node;
    std::string path;
    std::vector<double> times, values;
    std::string interpolation;
  };
  std::vector<Track> tracks;
  double end = 0;
  for (size_t c = 0; c < anim.channels.size(); ++c) {
    const tinygltf::AnimationChannel& ch = anim.channels[c];
    const std::string what = name + " channel " + std::to_string(c);
    if (ch.target_path == "weights") refuse(what + ": morph target weights, which the model file cannot hold");
    if (ch.sampler < 0 || static_cast<size_t>(ch.sampler) >= anim.samplers.size()) refuse(what + ": sampler " + std::to_string(ch.sampler) + " is not there");
    if (ch.target_node < 0 || static_cast<size_t>(ch.target_node) >= s.g.nodes.size()) refuse(what + ": node " + std::to_string(ch.target_node) + " is not there");
    const tinygltf::AnimationSampler& sm = anim.samplers[static_cast<size_t>(ch.sampler)];
    const int comps = ch.target_path == "rotation" ? 4 : 3;
    if (ch.target_path != "rotation" && ch.target_path != "translation" && ch.target_path != "scale") refuse(what + ": path \"" + ch.target_path + "\" is not a node transform");
    Track t{ch.target_node, ch.target_path, readAccessor(s.g, sm.input, 1, what + " times"), readAccessor(s.g, sm.output, comps, what + " values"),
            sm.interpolation.empty() ? "LINEAR" : sm.interpolation};
    const size_t keys = t.times.size() * (t.interpolation == "CUBICSPLINE" ? 3 : 1);
    if (t.times.empty() || t.values.size() != keys * static_cast<size_t>(comps)) refuse(what + ": " + std::to_string(t.times.size()) + " times for " + std::to_string(t.values.size() / static_cast<size_t>(comps)) + " values");
    for (size_t k = 0; k < t.times.size(); ++k) {
      if (!std::isfinite(t.times[k]) || t.times[k] < 0 || (k > 0 && t.times[k] < t.times[k - 1])) refuse(what + ": times not rising from 0");
    }
    end = std::max(end, t.times.back());
    tracks.push_back(std::move(t));
  }
  const double ticksAtEnd = std::nearbyint(end / kSecondsPerTick);
  if (ticksAtEnd + 1 > 65535) refuse(name + ": " + std::to_string(ticksAtEnd + 1) + " ticks, past the file's 65535");
  const auto ticks = static_cast<uint32_t>(ticksAtEnd) + 1;
  const size_t bones = skeleton.jointNode.size();
  // Far beyond any clip of the game's (tens of ticks of tens of nodes), and within memory and time.
  constexpr uint64_t kMostBoneTicks = uint64_t{1} << 22;
  const size_t nodes = s.g.nodes.size();
  if (uint64_t{ticks} * std::max<size_t>(nodes, 1) > kMostBoneTicks) {
    refuse(name + ": " + std::to_string(ticks) + " ticks of " + std::to_string(nodes) + " nodes, past the " +
           std::to_string(kMostBoneTicks) + " node ticks the import samples");
  }
  // Per bone and channel, the value at each tick, whole turns unwound.
  std::vector<std::array<std::vector<int64_t>, zva::kChannelsPerBone>> values(bones);
  std::vector<bool> moved(bones, false);
  std::vector<std::array<double, 3>> angle(bones, {0, 0, 0});  // the previous tick's, in radians
  for (uint32_t tick = 0; tick < ticks; ++tick) {
    std::vector<NodeTrs> local = s.rest;
    const double time = tick * kSecondsPerTick;
    for (const Track& t : tracks) {
      const std::vector<double> v = sampleAt(t.times, t.values, t.path == "rotation" ? 4 : 3, t.interpolation, time);
      NodeTrs& n = local[static_cast<size_t>(t.node)];
      n.matrix.reset();
      if (t.path == "rotation") std::copy_n(v.begin(), 4, n.q.begin());
      else if (t.path == "translation") std::copy_n(v.begin(), 3, n.t.begin());
      else std::copy_n(v.begin(), 3, n.s.begin());
    }
    const std::vector<Mat> w = worlds(s, local);
    std::vector<Mat> model(bones);
    for (size_t b = 0; b < bones; ++b) {
      model[b] = multiply(unroot, w[static_cast<size_t>(skeleton.jointNode[b])]);
      Mat l = model[b];
      if (b > 0) {
        Mat parentInverse;
        if (!invertAffine(model[skeleton.parent[b]], parentInverse)) refuse(name + ": bone " + std::to_string(skeleton.parent[b]) + " at tick " + std::to_string(tick) + ": a scale of 0");
        l = multiply(parentInverse, model[b]);
      }
      const std::string what = name + ": bone " + std::to_string(b) + " at tick " + std::to_string(tick);
      const Decomposed d = decompose(l, what);
      auto& out = values[b];
      // Two Euler triples give each rotation; take the one nearer the previous tick's, each angle
      // by whole turns nearest it. Turns are counted in radians: the file's angle unit does not
      // divide one.
      const std::array<double, 3> other = {d.angle[0] + std::numbers::pi, std::numbers::pi - d.angle[1], d.angle[2] + std::numbers::pi};
      std::array<double, 3> best{};
      double bestCost = INFINITY;
      for (const auto& angles : {d.angle, other}) {
        std::array<double, 3> c{};
        double cost = 0;
        for (size_t i = 0; i < 3; ++i) {
          const double previous = angle[b][i];
          c[i] = angles[i] + 2 * std::numbers::pi * std::nearbyint((previous - angles[i]) / (2 * std::numbers::pi));
          cost += std::fabs(c[i] - previous);
        }
        if (cost < bestCost) {
          bestCost = cost;
          best = c;
        }
      }
      angle[b] = best;
      std::array<int64_t, 3> r{};
      for (size_t i = 0; i < 3; ++i) r[i] = static_cast<int64_t>(std::nearbyint(best[i] / kRotationUnit));
      for (int i = 0; i < 3; ++i) {
        out[zva::kRotationX + i].push_back(r[static_cast<size_t>(i)]);
        out[zva::kTranslationX + i].push_back(fitShort(d.t[static_cast<size_t>(i)] / 10.0, what + " translation"));
        out[zva::kScaleX + i].push_back(static_cast<int64_t>(std::nearbyint(d.s[static_cast<size_t>(i)] * 4096.0)));
      }
      // Does the pose differ from the rest the pose pass would use past the animated bones?
      const Mat& rest = skeleton.restMatrix[b];
      const Mat restLocal = b == 0 ? rest : [&] {
        Mat pi;
        invertAffine(skeleton.restMatrix[skeleton.parent[b]], pi);
        return multiply(pi, rest);
      }();
      bool differs = false;
      for (int e = 0; e < 16 && !moved[b]; ++e) {
        if (std::fabs(restLocal[e] - l[e]) > 1e-4 * std::max(1.0, std::fabs(restLocal[e]))) differs = true;
      }
      // Noise in an editor's matrices can pass that tolerance: a bone whose keys round to its
      // rest's own values is not moved.
      if (differs && !moved[b]) moved[b] = !keysAtRest(decompose(restLocal, what + " rest"), best, d);
    }
  }
  size_t animated = bones;
  while (animated > 0 && !moved[animated - 1]) --animated;
  AnimationDesc desc;
  desc.frameCount = static_cast<uint16_t>(ticks);
  desc.boneCount = static_cast<uint16_t>(animated);
  for (size_t b = 0; b < animated; ++b) {
    for (uint32_t c = 0; c < zva::kChannelsPerBone; ++c) {
      const std::vector<int64_t>& v = values[b][c];
      ChannelDesc ch;
      const bool constant = std::all_of(v.begin(), v.end(), [&](int64_t x) { return (x & 0xFFFF) == (v[0] & 0xFFFF); });
      const auto first = static_cast<uint16_t>(v[0] & 0xFFFF);
      if (constant) {
        ch.kind = first == 0 ? zva::ChannelKind::Zero : first == zva::kOneValue ? zva::ChannelKind::One : zva::ChannelKind::Constant;
        ch.constant = first;
      } else {
        std::vector<int> deltas;
        int64_t previous = 0;
        for (size_t k = 0; k < v.size(); ++k) {
          int64_t delta = v[k] - previous;
          // The accumulator wraps at 16 bits: a step may go either way round.
          delta = ((delta + 32768) % 65536 + 65536) % 65536 - 32768;
          if (delta < zva::kWideDeltaMin || delta > zva::kWideDeltaMax) {
            refuse(name + ": bone " + std::to_string(b) + " channel " + std::to_string(c) + " at tick " + std::to_string(k) +
                   ": a change of " + std::to_string(delta) + " in one tick, past the format's largest step (" + std::to_string(zva::kWideDeltaMax) + ")");
          }
          deltas.push_back(static_cast<int>(delta));
          previous = v[k];
        }
        std::optional<std::vector<uint8_t>> codes = encodeDeltas(deltas);
        if (!codes || codes->size() > 65533) refuse(name + ": bone " + std::to_string(b) + " channel " + std::to_string(c) + ": key codes past a track's 65533 bytes");
        ch.kind = zva::ChannelKind::Keyed;
        ch.codes = std::move(*codes);
      }
      desc.channels.push_back(std::move(ch));
    }
  }
  return desc;
}

std::array<std::optional<std::vector<uint8_t>>, 4> buildSets(const Source& s, const Skeleton& skeleton, const Mat& unroot,
                                                            std::vector<std::string>& notes) {
  std::array<std::optional<std::vector<uint8_t>>, 4> sets;
  if (s.g.animations.empty()) return sets;
  if (skeleton.jointNode.empty()) {
    notes.push_back(std::to_string(s.g.animations.size()) + " clips left out: the model has no skeleton to move");
    return sets;
  }
  std::vector<ClipPlan> plans;
  for (size_t a = 0; a < s.g.animations.size(); ++a) {
    ClipPlan plan{0, INT64_MAX, a};
    const auto set = extrasInt(s.g.animations[a].extras, "set");
    const auto number = extrasInt(s.g.animations[a].extras, "animation");
    if (set && number && *set >= 0 && *set < 4 && *number >= 0) {
      plan.set = static_cast<int>(*set);
      plan.animation = *number;
    } else {
      for (int k = 0; k < 4; ++k) {
        const std::string prefix = std::string(kAnimationSetNames[static_cast<size_t>(k)]) + " ";
        const std::string& clipName = s.g.animations[a].name;
        if (clipName.rfind(prefix, 0) == 0 && clipName.size() > prefix.size() && clipName.size() - prefix.size() < 7 &&
            std::all_of(clipName.begin() + static_cast<std::ptrdiff_t>(prefix.size()), clipName.end(), [](char c) { return c >= '0' && c <= '9'; })) {
          plan.set = k;
          plan.animation = std::stoll(clipName.substr(prefix.size()));
        }
      }
    }
    plans.push_back(plan);
  }
  std::stable_sort(plans.begin(), plans.end(), [](const ClipPlan& a, const ClipPlan& b) {
    return a.set != b.set ? a.set < b.set : a.animation < b.animation;
  });
  std::array<AnimationSetDesc, 4> descs;
  for (const ClipPlan& plan : plans) {
    const tinygltf::Animation& anim = s.g.animations[plan.clip];
    const std::string name = "clip " + std::to_string(plan.clip) + (anim.name.empty() ? "" : " (" + anim.name + ")");
    descs[static_cast<size_t>(plan.set)].animations.push_back(sampleAnimation(s, skeleton, unroot, plan.clip, name));
  }
  for (size_t k = 0; k < 4; ++k) {
    if (descs[k].animations.size() > 65535) refuse(std::to_string(k + 1) + ".zva: past 65535 animations");
    if (!descs[k].animations.empty()) sets[k] = writeAnimationSet(descs[k]);
  }
  return sets;
}

double unitsPerMetreOf(const Source& s, const ImportOptions& options) {
  if (options.unitsPerMetre) return *options.unitsPerMetre;
  if (const tinygltf::Value* r = recorded(s.g); r != nullptr && r->Has("unitsPerMetre") && r->Get("unitsPerMetre").IsNumber()) {
    const double k = r->Get("unitsPerMetre").GetNumberAsDouble();
    if (std::isfinite(k) && k > 0) return k;
  }
  return kDefaultUnitsPerMetre;
}

ImportedMembers importSource(const Source& s, const ImportOptions& options, std::vector<std::string>& notes,
                             BaseSnap* snap = nullptr) {
  const double k = unitsPerMetreOf(s, options);
  Skeleton skeleton;
  ImportedModel built = buildModel(s, k, options, skeleton, snap);
  ImportedMembers out;
  std::string error;
  if (!writeModel(built.description, out.model, error)) refuse("model: " + error);
  out.sets = buildSets(s, skeleton, unrootMatrix(k), notes);
  return out;
}

// Rounding to the file's integers can put a value on the other side of a half once the file's
// export is read back (a normal normalised again, a bind position skinned from rounded offsets).
// The import settles on a file whose own export imports as itself, so that importing the export
// of an import changes nothing. settledOffsets has already done most of it in process, so the
// first round mostly confirms; a value the glTF's single-precision floats put on the other side of
// a half takes another.
constexpr int kSettleRounds = 8;

// The export of `model` with `members`' sets, read back as a glTF source: what an unedited round
// trip of those members gives the import.
void exportAgain(const Model& model, const ImportedMembers& members, const ExportOptions& options, Source& out) {
  AnimSetMembers sets{};
  for (size_t k = 0; k < 4; ++k) {
    if (members.sets[k]) sets[k] = *members.sets[k];
  }
  std::vector<uint8_t> glb;
  ExportReport report;
  exportGltf(model, sets, options, glb, report);
  loadSource(glb, "", out);
}

// `snap` acts on the first import only: the rounds import the import's own exports.
ImportedMembers importSettled(const Source& s, const ImportOptions& options, std::vector<std::string>& notes,
                              BaseSnap* snap = nullptr) {
  ImportedMembers members = importSource(s, options, notes, snap);
  ExportOptions again;
  again.unitsPerMetre = unitsPerMetreOf(s, options);
  again.maxInfluences = kMaxExportInfluences;
  ImportOptions same = options;
  same.unitsPerMetre = again.unitsPerMetre;
  for (int round = 0; round < kSettleRounds; ++round) {
    Model model;
    if (loadModel(model, members.model.data(), members.model.size())) break;
    Source exported;
    exportAgain(model, members, again, exported);
    std::vector<std::string> unused;
    ImportedMembers next = importSource(exported, same, unused);
    if (next == members) break;
    members = std::move(next);
  }
  return members;
}

// What a base the glTF was not exported from is refused with, however that is found.
std::string notExportedFrom(const ImportBase& base, const std::string& member) {
  return base.name + ": its " + member + " is not the one the glTF was exported from";
}

// The base's members checked against the stamps the export recorded; false when it recorded none.
bool checkBase(const Source& s, const ImportBase& base) {
  const tinygltf::Value* r = recorded(s.g);
  if (r == nullptr || !r->Has("sources") || !r->Get("sources").IsArray()) return false;
  const tinygltf::Value& sources = r->Get("sources");
  for (size_t i = 0; i < sources.ArrayLen(); ++i) {
    const tinygltf::Value& m = sources.Get(static_cast<int>(i));
    if (!m.IsObject() || !m.Has("name") || !m.Get("name").IsString() || !m.Has("crc32") || !m.Get("crc32").IsString()) continue;
    const std::string name = m.Get("name").Get<std::string>();
    const std::vector<uint8_t>* bytes = nullptr;
    if (name.size() == 5 && name[0] >= '1' && name[0] <= '4' && name.substr(1) == ".zva") {
      const auto& set = base.members.sets[static_cast<size_t>(name[0] - '1')];
      if (!set) refuse(base.name + ": has no " + name + ", which the glTF was exported with");
      bytes = &*set;
    } else {
      bytes = &base.members.model;
    }
    const SourceMember stamp = stampMember(name, *bytes);
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", stamp.crc32);
    if (m.Get("crc32").Get<std::string>() != crc) refuse(notExportedFrom(base, name));
  }
  return true;
}

// Every triangle's corners at rest, where the viewer puts them, the meshes one after another.
std::vector<std::array<Vec3d, 3>> restTriangles(const Model& model) {
  std::vector<std::array<Vec3d, 3>> out;
  sampleClip(model, {}, false, [&](const TickPose& pose) {
    for (size_t m = 0; m < model.meshes.size(); ++m) {
      const std::span<const Vec3d> at = pose.positions[m];
      for (const Triangle& t : model.meshes[m].triangles) out.push_back({at[t.vertex[0]], at[t.vertex[1]], at[t.vertex[2]]});
    }
  });
  return out;
}

// How far a corner at rest may lie from the base's and still be its own. An editor that turns the
// bones (Blender's default import points each at its child) has them rounded to the file's
// hundredths of a degree, which moves a corner a metre out by up to 1.7 units: measured, up to 2.4
// units on the sample models. The nearest triangle of another sample model lies 30 units away.
constexpr double kRestCornerNoise = 4.0;  // units, each axis

// Where an editor kept none of the export's records, the triangles at rest tell whether the glTF
// can have come from the base: mesh numbers and vertex numbers may be gone, places stay. An edit
// moves, adds or removes some triangles; a glTF of another model shares few or none, so more than
// half of the edit's triangles must lie on the base's.
void checkRestTriangles(const ImportBase& base, const Model& was, const Model& edited) {
  const std::vector<std::array<Vec3d, 3>> ours = restTriangles(was), theirs = restTriangles(edited);
  if (theirs.empty()) return;
  // The base's triangles by the cell of their centre; a match's centre lies in a neighbouring cell.
  constexpr double kCell = 8 * kRestCornerNoise;
  const auto cellOf = [&](const std::array<Vec3d, 3>& t) {
    std::array<int64_t, 3> c{};
    for (size_t i = 0; i < 3; ++i) c[i] = static_cast<int64_t>(std::floor((t[0][i] + t[1][i] + t[2][i]) / 3 / kCell));
    return c;
  };
  std::map<std::array<int64_t, 3>, std::vector<size_t>> cells;
  for (size_t k = 0; k < ours.size(); ++k) cells[cellOf(ours[k])].push_back(k);
  const auto near = [](const Vec3d& a, const Vec3d& b) {
    return std::fabs(a[0] - b[0]) <= kRestCornerNoise && std::fabs(a[1] - b[1]) <= kRestCornerNoise && std::fabs(a[2] - b[2]) <= kRestCornerNoise;
  };
  const auto same = [&](const std::array<Vec3d, 3>& a, const std::array<Vec3d, 3>& b) {
    return std::all_of(a.begin(), a.end(), [&](const Vec3d& p) {
      return std::any_of(b.begin(), b.end(), [&](const Vec3d& q) { return near(p, q); });
    });
  };
  size_t found = 0;
  for (const auto& t : theirs) {
    const std::array<int64_t, 3> c = cellOf(t);
    bool match = false;
    for (int64_t dx = -1; dx <= 1 && !match; ++dx) {
      for (int64_t dy = -1; dy <= 1 && !match; ++dy) {
        for (int64_t dz = -1; dz <= 1 && !match; ++dz) {
          const auto it = cells.find({c[0] + dx, c[1] + dy, c[2] + dz});
          if (it == cells.end()) continue;
          match = std::any_of(it->second.begin(), it->second.end(), [&](size_t k) { return same(t, ours[k]); });
        }
      }
    }
    found += match ? 1 : 0;
  }
  if (2 * found <= theirs.size()) refuse(notExportedFrom(base, "model.zvm"));
}

// The edit's bones against the base's, in number and then parents; empty when they agree.
std::string skeletonDifference(const Model& was, const Model& edited) {
  if (edited.bones.size() != was.bones.size()) {
    return std::to_string(edited.bones.size()) + " bones where the base has " + std::to_string(was.bones.size());
  }
  for (size_t b = 0; b < was.bones.size(); ++b) {
    if (edited.bones[b].parent != was.bones[b].parent) {
      return "bone " + std::to_string(b) + "'s parent is bone " + std::to_string(edited.bones[b].parent) + " where the base's is bone " +
             std::to_string(was.bones[b].parent);
    }
  }
  return "";
}

// An edited model written into the base's own bytes when it keeps the base's structure, so that
// every byte the edit does not change stays; otherwise the import's own file stays, and a note
// says why. The reference is what the base's unedited export imports as: values the edit and it
// agree on are the base's.
void patchIntoBase(const ImportBase& base, const ImportedMembers& reference, ImportResult& result) {
  ModelPatch patch = patchModel(base.members.model, result.members.model, reference.model);
  if (!patch.fits()) {
    result.notes.push_back("model.zvm: written anew, not patched into the base: " + patch.misfit);
    return;
  }
  result.notes.push_back("model.zvm: patched into the base, " + std::to_string(patch.changedValues) + " values changed");
  result.modelPatched = true;
  result.fromBase[0] = patch.bytes == base.members.model;
  result.members.model = std::move(patch.bytes);
}

// An edited set: the animations the edit changed appended to the base's set and its entries
// turned to them, every other byte the base's; otherwise the import's own set, and a note says why.
void patchSetIntoBase(const ImportBase& base, const ImportedMembers& reference, size_t k, ImportResult& result) {
  const auto& was = base.members.sets[k];
  const auto& ref = reference.sets[k];
  auto& now = result.members.sets[k];
  if (!was || !ref || !now) return;
  const std::string name = std::to_string(k + 1) + ".zva";
  AnimSetPatch patch = patchAnimationSet(*was, *now, *ref);
  if (!patch.fits()) {
    result.notes.push_back(name + ": written anew, not patched into the base: " + patch.misfit);
    return;
  }
  result.notes.push_back(name + ": patched into the base, " + std::to_string(patch.changedAnimations) +
                         (patch.changedAnimations == 1 ? " animation" : " animations") + " changed");
  now = std::move(patch.bytes);
}

}  // namespace

ImportResult importGltf(std::span<const uint8_t> bytes, const std::string& baseDir, const ImportOptions& options,
                        const ImportBase* base) {
  ImportResult result;
  try {
    Source s;
    loadSource(bytes, baseDir, s);
    if (base == nullptr) {
      result.members = importSettled(s, options, result.notes);
    } else {
      const bool stamped = checkBase(s, *base);
      // What the base's own export imports as: a member that imports the same is the base's.
      Model model;
      if (auto error = loadModel(model, base->members.model.data(), base->members.model.size())) {
        refuse(formatLoadError(base->name, *error));
      }
      ExportOptions exportOptions;
      exportOptions.unitsPerMetre = unitsPerMetreOf(s, options);
      if (const tinygltf::Value* r = recorded(s.g)) {
        if (auto n = extrasInt(*r, "influences"); n && *n >= 1 && *n <= kMaxExportInfluences) exportOptions.maxInfluences = static_cast<int>(*n);
        if (auto n = extrasInt(*r, "onlySet"); n && *n >= -1 && *n < 4) exportOptions.onlySet = static_cast<int>(*n);
      }
      Source again;
      exportAgain(model, base->members, exportOptions, again);
      std::vector<std::string> unused;
      BaseSnap snap;
      const ImportedMembers reference = importSettled(again, options, unused, &snap);
      snap.recording = false;
      result.members = importSettled(s, options, result.notes, &snap);
      Model edited;
      if (!loadModel(edited, result.members.model.data(), result.members.model.size())) {
        if (!stamped) checkRestTriangles(*base, model, edited);
        if (const std::string differs = skeletonDifference(model, edited); !differs.empty()) {
          // Blender makes a bone of every node and its glTF export leaves the nodes' extras out
          // unless asked: the import then cannot fold a bone's placing node into the bone, and
          // every bone number shifts. A skeleton changed on purpose is the rarer case.
          if (!options.newSkeleton) {
            refuse("model.zvm: " + differs + ", most likely a glTF saved by Blender with its default glTF export settings, which"
                   " leave out the bones' numbers: export with Include > Custom Properties on, or through the zavel add-on;"
                   " --new-skeleton keeps the edit's bones");
          }
          result.notes.push_back("model.zvm: " + differs + ": the edit's bones kept (--new-skeleton)");
        }
      }
      if (snap.taken > 0 && reference.model != result.members.model) {
        result.notes.push_back(std::to_string(snap.taken) + " bone, vertex and normal values within an editor's rounding noise of the base's taken as the base's");
      }
      if (reference.model == result.members.model) {
        result.members.model = base->members.model;
        result.fromBase[0] = true;
      } else {
        patchIntoBase(*base, reference, result);
      }
      for (size_t k = 0; k < 4; ++k) {
        if (reference.sets[k] == result.members.sets[k]) {
          result.members.sets[k] = base->members.sets[k];
          result.fromBase[k + 1] = true;
        } else {
          patchSetIntoBase(*base, reference, k, result);
        }
      }
    }
  } catch (const Refusal& r) {
    result.members = {};
    result.error = r.line;
  }
  return result;
}
