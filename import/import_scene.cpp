/*
 * Composes local transforms into world matrices indexed by node, following scene.order so that a
 * parent's matrix is finished before its child multiplies by it; restTransforms supplies the
 * locals for the rest pose.
 */
#include "import/import_scene.h"

std::vector<gltf::Mat> worldMatrices(const ImportScene& scene, std::span<const NodeTransform> local) {
  std::vector<gltf::Mat> w(scene.nodes.size(), gltf::kIdentity);
  for (int i : scene.order) {
    const auto k = static_cast<size_t>(i);
    const gltf::Mat l = local[k].local();
    const int parent = scene.nodes[k].parent;
    w[k] = parent < 0 ? l : gltf::multiply(w[static_cast<size_t>(parent)], l);
  }
  return w;
}

std::vector<NodeTransform> restTransforms(const ImportScene& scene) {
  std::vector<NodeTransform> rest;
  rest.reserve(scene.nodes.size());
  for (const SceneNode& n : scene.nodes) rest.push_back(n.rest);
  return rest;
}
