/*
 * Carries the vertices and normals of each drawn primitive into the model frame at rest, rounding
 * only the texel positions. readMeshPoints builds a matrix per skin joint, orders the mesh-drawing
 * nodes and hands each primitive to readPrimitive, which places vertices by carry's blended matrix
 * or by the node's own. One Placing serves the whole walk: its joint matrices stay fixed, while
 * its node matrix is replaced before a mesh's primitives are read.
 */
#include "import/mesh_points.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>

#include "formats/model/model.h"
#include "formats/model/model_writer.h"
#include "import/refusal.h"

namespace {

// What places a mesh's vertices: the node's world, or per skin joint world * inverse bind.
struct Placing {
  // Already multiplied into node but not into jointMatrix: carry applies it once, after the blend.
  gltf::Mat unroot;
  gltf::Mat node;                      // the node's world in the model frame
  std::vector<gltf::Mat> jointMatrix;  // per skin joint
  const ImportSkeleton& skeleton;
};

// Vertex i's influences by bone, and the weighted joint matrices that carry it to the model frame.
gltf::Mat carry(const ScenePrimitive& p, size_t i, const Placing& placing, const std::string& what, Influences& skin) {
  gltf::Mat skinMatrix{};
  std::map<uint16_t, double> byBone;
  double total = 0;
  const std::vector<gltf::Mat>& jointMatrix = placing.jointMatrix;
  for (size_t set = 0; set < p.joints.size(); ++set) {
    for (size_t k = 0; k < 4; ++k) {
      const double weight = p.weights[set][4 * i + k];
      // Negated so that a NaN weight is skipped along with zero and negative ones.
      if (!(weight > 0)) continue;
      const double joint = p.joints[set][4 * i + k];
      // Joint numbers reach here unchecked; this test, which NaN also fails, must precede the cast
      // and the indexing.
      if (!(joint >= 0 && joint < static_cast<double>(jointMatrix.size()))) refuse(what + ": vertex " + std::to_string(i) + " names joint " + std::to_string(joint) + " of " + std::to_string(jointMatrix.size()));
      const auto j = static_cast<size_t>(joint);
      // Joints that map to one bone merge into one influence, so the limit below counts distinct
      // bones: 0.25 and 0.5 on one bone become a single 0.75.
      byBone[static_cast<uint16_t>(placing.skeleton.boneOfJoint[j])] += weight;
      total += weight;
      for (int e = 0; e < 16; ++e) skinMatrix[e] += weight * jointMatrix[j][e];
    }
  }
  if (!(total > 0)) refuse(what + ": vertex " + std::to_string(i) + " has no weight on any joint");
  if (byBone.size() > static_cast<size_t>(MaxInfluences)) refuse(what + ": vertex " + std::to_string(i) + " has " + std::to_string(byBone.size()) + " influences, past the file's " + std::to_string(MaxInfluences));
  // Matrix and weights are divided by the same total, so the input weights need not sum to one:
  // 0.5 and 0.3 become 0.625 and 0.375.
  for (double& e : skinMatrix) e /= total;
  for (const auto& [bone, weight] : byBone) skin.list.emplace_back(bone, weight / total);
  return gltf::multiply(placing.unroot, skinMatrix);
}

// Corners of a triangle with two corners at one place.
std::vector<bool> freeNormals(const ScenePrimitive& p) {
  std::vector<bool> free(p.positions.size() / 3, false);
  const std::vector<double>& pos = p.positions;
  auto samePlace = [&](size_t a, size_t b) {
    return pos[3 * a] == pos[3 * b] && pos[3 * a + 1] == pos[3 * b + 1] && pos[3 * a + 2] == pos[3 * b + 2];
  };
  // Places are compared exactly, by coordinates rather than by index, so separate vertices that
  // coincide count too; one such pair frees all three corners.
  for (size_t t = 0; t + 2 < p.triangles.size(); t += 3) {
    const uint32_t a = p.triangles[t], b = p.triangles[t + 1], c = p.triangles[t + 2];
    if (samePlace(a, b) || samePlace(b, c) || samePlace(a, c)) free[a] = free[b] = free[c] = true;
  }
  return free;
}

PrimitivePoints readPrimitive(const ImportScene& s, const ScenePrimitive& p, bool skinned, const Placing& placing,
                              const std::string& what) {
  const size_t count = p.positions.size() / 3;
  const bool jointed = skinned && !p.joints.empty();
  // A texture without texture coordinates counts as untextured: the primitive gets -1 and its
  // texels stay zero.
  const SceneImage* image = p.texture >= 0 && !p.texcoords.empty() ? &s.images[static_cast<size_t>(s.textureImages[static_cast<size_t>(p.texture)])] : nullptr;
  PrimitivePoints out;
  out.texture = image ? p.texture : -1;
  // A view into the scene's own indices, so the scene must outlive the returned points.
  out.triangles = p.triangles;
  out.vertices.resize(count);
  out.normals.resize(count);
  out.texels.resize(count);
  out.freeNormal = freeNormals(p);
  for (size_t i = 0; i < count; ++i) {
    Point& v = out.vertices[i];
    // A jointed vertex ignores its node's own world, since the joint matrices already place it.
    const gltf::Mat toModel = jointed ? carry(p, i, placing, what, v.skin) : placing.node;
    v.value = gltf::applyPoint(toModel, {p.positions[3 * i], p.positions[3 * i + 1], p.positions[3 * i + 2]});
    if (p.vertexNumbers) v.identity = (*p.vertexNumbers)[i];
    Point& n = out.normals[i];
    n.skin = v.skin;
    n.identity = p.normalNumbers ? (*p.normalNumbers)[i] : -1;
    Vec3d dir = p.normals.empty() ? Vec3d{0, 0, 0} : gltf::applyLinear(toModel, {p.normals[3 * i], p.normals[3 * i + 1], p.normals[3 * i + 2]});
    const double len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    // A missing, zero-length or non-finite normal becomes zero instead of being divided by a bad
    // length.
    for (int k = 0; k < 3; ++k) dir[k] = len > 0 && std::isfinite(len) ? dir[k] / len : 0.0;
    n.value = dir;
    if (image != nullptr) {
      for (int k = 0; k < 2; ++k) {
        const double texelsAt = p.texcoords[2 * i + k] * (k == 0 ? image->width : image->height);
        // A coordinate of 0.5 across 256 texels is texel 128, and 128 * 16 = 2048 passes; the
        // limit is 32767 / 16 = 2047.9375. NaN is refused too.
        if (!(std::fabs(texelsAt) * 16.0 <= 0x7FFF)) refuse(what + ": texel position " + std::to_string(texelsAt) + " of vertex " + std::to_string(i) + " past the file's 2047");
        out.texels[i][k] = texelsToFixed4(texelsAt);
      }
    }
  }
  return out;
}

}  // namespace

std::vector<MeshPoints> readMeshPoints(const ImportScene& s, const ImportSkeleton& skeleton, const gltf::Mat& unroot) {
  const std::vector<gltf::Mat> w = worldMatrices(s, restTransforms(s));
  Placing placing{unroot, gltf::kIdentity, {}, skeleton};
  if (s.skin) {
    for (size_t j = 0; j < s.skin->joints.size(); ++j) {
      placing.jointMatrix.push_back(gltf::multiply(w[static_cast<size_t>(s.skin->joints[j])], skeleton.jointInverseBind[j]));
    }
  }
  // Mesh nodes, in the order of the mesh numbers the export recorded (then the others).
  std::vector<std::pair<int64_t, size_t>> meshNodes;
  std::set<int64_t> numbers;
  for (size_t i = 0; i < s.nodes.size(); ++i) {
    const int m = s.nodes[i].mesh;
    if (m < 0) continue;
    std::optional<int64_t> number = s.meshes[static_cast<size_t>(m)].recordedNumber;
    // Missing, negative and repeated numbers sort last, and the stable sort keeps them in node
    // order: four mesh nodes recorded as 2, none, 0, 2 come out third, first, second, fourth.
    if (!number || *number < 0 || !numbers.insert(*number).second) number = INT64_MAX;
    meshNodes.emplace_back(*number, i);
  }
  std::stable_sort(meshNodes.begin(), meshNodes.end(), [](auto& a, auto& b) { return a.first < b.first; });
  if (meshNodes.size() > 65535) refuse("meshes: " + std::to_string(meshNodes.size()) + ", past the file's 65535");
  std::vector<MeshPoints> out;
  for (const auto& [number, nodeIndex] : meshNodes) {
    const SceneNode& node = s.nodes[nodeIndex];
    MeshPoints& mesh = out.emplace_back();
    mesh.sceneMesh = node.mesh;
    mesh.skinned = node.skinned;
    placing.node = gltf::multiply(unroot, w[nodeIndex]);
    const std::vector<ScenePrimitive>& primitives = s.meshes[static_cast<size_t>(node.mesh)].primitives;
    for (size_t pi = 0; pi < primitives.size(); ++pi) {
      mesh.primitives.push_back(readPrimitive(s, primitives[pi], node.skinned, placing, primitiveLabel(static_cast<size_t>(node.mesh), pi)));
    }
  }
  return out;
}
