// A small glTF 2.0 reader and evaluator of the tests' own, following the glTF 2.0 format rules
// and sharing nothing with the exporter: it opens a GLB, reads accessors, builds node transforms
// from TRS (or matrices), samples animation channels (STEP, LINEAR with slerp for rotations) and
// skins vertices with sum(weight * jointGlobal * inverseBind) * position.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace gltfeval {

using Mat = std::array<double, 16>;  // column-major
using Vec = std::array<double, 3>;

// Turns a GLB into JSON plus one binary buffer and computes from them, in double precision, where
// each vertex ends up. The path runs from parseGlb to restNodes, optionally through animate, which
// overwrites values in those nodes, then to globals and last to meshPositions, which needs the
// matrices globals returned for the same file. Accessor data is reached through readAccessor,
// whose cache lives inside Glb, so even calls on a const Glb write to it. Node, joint and matrix
// lists share the glTF's node numbering throughout.
inline Mat identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// The product applies b first and a second, so a parent's matrix goes on the left and its child's
// on the right.
inline Mat mul(const Mat& a, const Mat& b) {
  // Must start at zero, because the loops add into it.
  Mat r{};
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 4; ++k) r[4 * c + i] += a[4 * k + i] * b[4 * c + k];
  return r;
}

// Takes p as a position, so the translation in m[12] to m[14] is added. The bottom row is ignored,
// which suits affine matrices only.
inline Vec point(const Mat& m, const Vec& p) {
  return {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
          m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
}

// The glTF node matrix T * R * S.
inline Mat compose(const std::vector<double>& t, const std::vector<double>& q, const std::vector<double>& s) {
  // The quaternion is used as given, in x, y, z, w order, so it must have unit length. With z = w
  // = 0.7071, m[0] becomes 0 and m[1] becomes 1: a quarter turn about Z taking X to Y.
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  Mat m = identity();
  // Each scale factor multiplies a whole column, which makes the scale act before the rotation.
  m[0] = (1 - 2 * (y * y + z * z)) * s[0];
  m[1] = (2 * (x * y + z * w)) * s[0];
  m[2] = (2 * (x * z - y * w)) * s[0];
  m[4] = (2 * (x * y - z * w)) * s[1];
  m[5] = (1 - 2 * (x * x + z * z)) * s[1];
  m[6] = (2 * (y * z + x * w)) * s[1];
  m[8] = (2 * (x * z + y * w)) * s[2];
  m[9] = (2 * (y * z - x * w)) * s[2];
  m[10] = (1 - 2 * (x * x + y * y)) * s[2];
  m[12] = t[0];
  m[13] = t[1];
  m[14] = t[2];
  return m;
}

// The cache is keyed by accessor index alone, so changing json or bin after a read leaves the old
// values in it.
struct Glb {
  nlohmann::json json;
  std::vector<uint8_t> bin;
  mutable std::map<int, std::vector<double>> accessors;  // decoded once, read at every key
};

// Little-endian whatever the host. The top byte is widened to unsigned first, since shifting a
// byte of 128 or more by 24 would overflow an int.
inline uint32_t u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Throws std::runtime_error on anything that is not a well-formed GLB.
inline Glb parseGlb(const std::vector<uint8_t>& bytes) {
  // Twenty bytes are the 12-byte header and one 8-byte chunk header. The size test comes first so
  // that the reads after it stay inside the data.
  if (bytes.size() < 20 || u32(bytes.data()) != 0x46546C67 || u32(bytes.data() + 4) != 2) throw std::runtime_error("not a GLB 2");
  if (u32(bytes.data() + 8) != bytes.size()) throw std::runtime_error("GLB length field");
  Glb glb;
  size_t pos = 12;
  bool first = true;
  while (pos < bytes.size()) {
    if (bytes.size() - pos < 8) throw std::runtime_error("chunk header");
    const uint32_t length = u32(bytes.data() + pos), type = u32(bytes.data() + pos + 4);
    // The check above left at least 8 bytes, so this subtraction cannot wrap below zero.
    if (length > bytes.size() - pos - 8 || length % 4 != 0) throw std::runtime_error("chunk length");
    const uint8_t* data = bytes.data() + pos + 8;
    if (first && type != 0x4E4F534A) throw std::runtime_error("first chunk is not JSON");
    if (type == 0x4E4F534A) glb.json = nlohmann::json::parse(data, data + length);
    // A chunk of any other type matches neither test and is stepped over.
    if (type == 0x004E4942) glb.bin.assign(data, data + length);
    first = false;
    pos += 8 + length;
  }
  return glb;
}

// A type outside the table, such as MAT3, throws std::out_of_range.
inline int components(const std::string& type) {
  static const std::map<std::string, int> n = {{"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4}, {"MAT4", 16}};
  return n.at(type);
}

// Accessor values as doubles, element after element.
inline const std::vector<double>& readAccessor(const Glb& glb, int index) {
  // The returned reference stays valid while further accessors are decoded, because a std::map
  // does not move its elements on insertion. Callers rely on this when they hold several at once.
  if (const auto found = glb.accessors.find(index); found != glb.accessors.end()) return found->second;
  const nlohmann::json& a = glb.json.at("accessors").at(index);
  const nlohmann::json& view = glb.json.at("bufferViews").at(a.at("bufferView").get<int>());
  const int type = a.at("componentType");
  const size_t size = type == 5126 || type == 5125 ? 4 : type == 5123 || type == 5122 ? 2 : 1;
  const int n = components(a.at("type"));
  const size_t count = a.at("count");
  // Without a byteStride the elements are tightly packed: a VEC3 of floats steps by 12 bytes.
  const size_t stride = view.value("byteStride", size * n);
  const size_t start = view.value("byteOffset", size_t{0}) + a.value("byteOffset", size_t{0});
  std::vector<double> out;
  for (size_t i = 0; i < count; ++i) {
    for (int c = 0; c < n; ++c) {
      // For such a VEC3 starting at byte 100, component 1 of element 2 lies at 100 + 24 + 4 = 128.
      const size_t at = start + i * stride + c * size;
      if (at + size > glb.bin.size()) throw std::runtime_error("accessor past the buffer");
      const uint8_t* p = glb.bin.data() + at;
      if (type == 5126) {
        float f;
        // Copied rather than cast, since the bytes need not be aligned for a float.
        std::memcpy(&f, p, 4);
        out.push_back(f);
      } else if (type == 5125) {
        out.push_back(u32(p));
      } else if (type == 5123) {
        out.push_back(p[0] | p[1] << 8);
      } else if (type == 5121) {
        out.push_back(p[0]);
      } else {
        throw std::runtime_error("component type");
      }
    }
  }
  // Reached only after a full decode, so an accessor that throws leaves no partial entry.
  return glb.accessors[index] = std::move(out);
}

// Node-local values, overridable by animation.
struct NodeState {
  std::vector<double> t{0, 0, 0}, r{0, 0, 0, 1}, s{1, 1, 1};
  // When set, globals takes matrix and ignores t, r and s, so animated values do not show on such
  // a node.
  bool hasMatrix = false;
  Mat matrix = identity();
};

// Keeps the file's order, so a node's index here is its glTF index. Properties a node omits keep
// the identity defaults.
inline std::vector<NodeState> restNodes(const Glb& glb) {
  std::vector<NodeState> nodes;
  for (const auto& n : glb.json.at("nodes")) {
    NodeState s;
    if (n.contains("matrix")) {
      s.hasMatrix = true;
      for (int i = 0; i < 16; ++i) s.matrix[i] = n["matrix"][i];
    }
    if (n.contains("translation")) s.t = n["translation"].get<std::vector<double>>();
    if (n.contains("rotation")) s.r = n["rotation"].get<std::vector<double>>();
    if (n.contains("scale")) s.s = n["scale"].get<std::vector<double>>();
    nodes.push_back(s);
  }
  return nodes;
}

inline std::vector<double> slerp(std::vector<double> a, const std::vector<double>& b, double f) {
  double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  std::vector<double> bb = b;
  // q and -q are the same rotation; flipping b takes the shorter way round.
  if (d < 0) {
    d = -d;
    for (double& c : bb) c = -c;
  }
  double wa = 1 - f, wb = f;
  // Near-equal rotations keep the linear weights, because sin(theta) would approach zero. This
  // also keeps a dot product rounded above 1 away from acos.
  if (d < 0.9995) {
    const double theta = std::acos(d);
    wa = std::sin((1 - f) * theta) / std::sin(theta);
    wb = std::sin(f * theta) / std::sin(theta);
  }
  for (int i = 0; i < 4; ++i) a[i] = wa * a[i] + wb * bb[i];
  return a;
}

// Applies animation `index` at time t to nodes.
inline void animate(const Glb& glb, int index, double t, std::vector<NodeState>& nodes) {
  const nlohmann::json& anim = glb.json.at("animations").at(index);
  for (const auto& ch : anim.at("channels")) {
    const nlohmann::json& sampler = anim.at("samplers").at(ch.at("sampler").get<int>());
    const std::vector<double>& input = readAccessor(glb, sampler.at("input"));
    const std::vector<double>& output = readAccessor(glb, sampler.at("output"));
    const std::string path = ch.at("target").at("path");
    const int node = ch.at("target").at("node");
    const size_t n = path == "rotation" ? 4 : 3;
    const std::string interpolation = sampler.value("interpolation", "LINEAR");
    // Copies the k-th group of n values: rotation key 2 is output[8] to output[11].
    auto key = [&](size_t k) { return std::vector<double>(output.begin() + k * n, output.begin() + (k + 1) * n); };
    std::vector<double> value;
    // Times outside the keys hold the first or last value, which also covers a clip of one key.
    if (t <= input.front()) {
      value = key(0);
    } else if (t >= input.back()) {
      value = key(input.size() - 1);
    } else {
      // The search has no end test of its own: the two clamps above put t strictly between the
      // first and last key, and the key times must ascend.
      size_t k = 0;
      while (!(input[k] <= t && t < input[k + 1])) ++k;
      // With keys at 0.04 and 0.08, a t of 0.05 gives 0.25.
      const double f = (t - input[k]) / (input[k + 1] - input[k]);
      // Exactly on a key its stored value is returned, free of interpolation rounding.
      if (interpolation == "STEP" || f == 0) {
        value = key(k);
      } else if (path == "rotation") {
        value = slerp(key(k), key(k + 1), f);
      } else {
        value = key(k);
        const std::vector<double> next = key(k + 1);
        for (size_t i = 0; i < n; ++i) value[i] += f * (next[i] - value[i]);
      }
    }
    NodeState& s = nodes.at(node);
    if (path == "translation") s.t = value;
    if (path == "rotation") s.r = value;
    if (path == "scale") s.s = value;
  }
}

// Global matrices of every node reachable from the default scene.
inline std::vector<Mat> globals(const Glb& glb, const std::vector<NodeState>& nodes) {
  std::vector<Mat> out(nodes.size(), identity());
  // -1 marks a root, a node no other node lists as its child.
  std::vector<int> parent(nodes.size(), -1);
  const auto& all = glb.json.at("nodes");
  for (size_t i = 0; i < all.size(); ++i) {
    for (int c : all[i].value("children", std::vector<int>{})) parent.at(c) = static_cast<int>(i);
  }
  std::vector<bool> done(nodes.size(), false);
  auto local = [&](size_t i) {
    return nodes[i].hasMatrix ? nodes[i].matrix : compose(nodes[i].t, nodes[i].r, nodes[i].s);
  };
  // Parents before children, without recursion: walk up until a finished ancestor.
  for (size_t i = 0; i < nodes.size(); ++i) {
    std::vector<size_t> chain;
    // Collects the unfinished nodes from i upwards. If 2 is under 1 and 1 under 0, starting at 2
    // with nothing done gives 2, 1, 0, which the next loop works through backwards so that out[p]
    // is ready.
    for (int n = static_cast<int>(i); n >= 0 && !done[n]; n = parent[n]) chain.push_back(n);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const int p = parent[*it];
      out[*it] = p >= 0 ? mul(out[p], local(*it)) : local(*it);
      done[*it] = true;
    }
  }
  return out;
}

// The positions of every primitive of the mesh node, skinned when the node has a skin.
inline std::vector<std::vector<Vec>> meshPositions(const Glb& glb, int nodeIndex, const std::vector<Mat>& global) {
  const nlohmann::json& node = glb.json.at("nodes").at(nodeIndex);
  const nlohmann::json& mesh = glb.json.at("meshes").at(node.at("mesh").get<int>());
  // Stays empty for an unskinned mesh, which is how the vertex loop tells the two apart.
  std::vector<Mat> jointMatrices;
  if (node.contains("skin")) {
    const nlohmann::json& skin = glb.json.at("skins").at(node["skin"].get<int>());
    const std::vector<double>& ibm = readAccessor(glb, skin.at("inverseBindMatrices"));
    for (size_t j = 0; j < skin.at("joints").size(); ++j) {
      Mat inverse;
      for (int i = 0; i < 16; ++i) inverse[i] = ibm[16 * j + i];
      // The inverse bind matrix acts first, taking the vertex into the joint's space, and the
      // joint's global then places it. The mesh node's own transform plays no part in a skinned
      // result.
      jointMatrices.push_back(mul(global.at(skin["joints"][j].get<int>()), inverse));
    }
  }
  std::vector<std::vector<Vec>> out;
  for (const auto& primitive : mesh.at("primitives")) {
    const auto& attributes = primitive.at("attributes");
    const std::vector<double>& pos = readAccessor(glb, attributes.at("POSITION"));
    std::vector<const std::vector<double>*> joints, weights;
    // Each set adds four influences per vertex; counting stops at the first missing number.
    for (int set = 0; attributes.contains("JOINTS_" + std::to_string(set)); ++set) {
      joints.push_back(&readAccessor(glb, attributes["JOINTS_" + std::to_string(set)]));
      weights.push_back(&readAccessor(glb, attributes["WEIGHTS_" + std::to_string(set)]));
    }
    std::vector<Vec> result(pos.size() / 3);
    for (size_t v = 0; v < result.size(); ++v) {
      const Vec p = {pos[3 * v], pos[3 * v + 1], pos[3 * v + 2]};
      if (jointMatrices.empty()) {
        result[v] = point(global.at(nodeIndex), p);
        continue;
      }
      // Weights are used as stored, not rescaled, so they need to add up to 1 for a true position.
      Vec sum = {0, 0, 0};
      for (size_t set = 0; set < joints.size(); ++set) {
        for (int k = 0; k < 4; ++k) {
          const double w = (*weights[set])[4 * v + k];
          // Unused slots are skipped before their joint number is looked up.
          if (w == 0) continue;
          const Vec q = point(jointMatrices.at(static_cast<size_t>((*joints[set])[4 * v + k])), p);
          for (int i = 0; i < 3; ++i) sum[i] += w * q[i];
        }
      }
      result[v] = sum;
    }
    out.push_back(std::move(result));
  }
  return out;
}

}  // namespace gltfeval
