/*
 * Turns one mesh's triangles into indexed vertex arrays, split by texture. Each triangle selects
 * its primitive, then each of its corners is looked up by key in that primitive's own table: a new
 * key appends a vertex, a known one yields the index it got earlier. The key's equality and its
 * hash both work on raw bits, so they agree on which corners are the same.
 */
#include "export/primitives.h"

#include <cmath>
#include <map>
#include <unordered_map>

#include "formats/bytes/portable.h"

namespace {

// Sets replaced on fallback but never clears it, so the caller starts it at false. A NaN length
// fails the first test, an infinite one the second.
std::array<double, 3> unitOr(const Vec3d& n, const std::array<double, 3>& fallback, bool& replaced) {
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (length > 0 && std::isfinite(length)) return {n[0] / length, n[1] / length, n[2] / length};
  replaced = true;
  return fallback;
}

}  // namespace

size_t CornerKeyHash::operator()(const CornerKey& key) const {
  uint64_t h = (uint64_t{key.vertex} << 32) ^ key.normal;
  for (uint64_t part : {key.u, key.v}) h = (h ^ part) * 0x100000001b3ULL + (h >> 29);
  return static_cast<size_t>(h);
}

CornerKey cornerKey(const Triangle& t, int k, bool textured) {
  return {t.vertex[k], t.normal[k], textured ? bitCast<uint64_t>(t.u[k]) : bitCast<uint64_t>(0.0),
          textured ? bitCast<uint64_t>(t.v[k]) : bitCast<uint64_t>(0.0)};
}

MeshPrimitives buildPrimitives(const PrimitiveSource& source) {
  MeshPrimitives out;
  std::map<uint32_t, size_t> byTexture;  // texture number (UINT32_MAX untextured) -> primitive
  std::vector<std::unordered_map<CornerKey, uint32_t, CornerKeyHash>> corners;
  const size_t slots = static_cast<size_t>(source.influenceSlots);
  for (const Triangle& t : source.triangles) {
    const bool textured = t.textureIndex < source.textures.size() && source.textures[t.textureIndex].width > 0 &&
                          source.textures[t.textureIndex].height > 0;
    const uint32_t key = textured ? t.textureIndex : UINT32_MAX;
    // The mapped value indexes both out.primitives and corners, so the two must grow together, and
    // before the references below are taken.
    auto [it, fresh] = byTexture.try_emplace(key, out.primitives.size());
    if (fresh) {
      out.primitives.emplace_back().texture = textured ? static_cast<int>(key) : -1;
      corners.emplace_back();
    }
    Primitive& p = out.primitives[it->second];
    auto& welded = corners[it->second];
    // Face normal for corners whose normal has no direction.
    const Vec3d& a = source.facePoints[t.vertex[0]];
    const Vec3d& b = source.facePoints[t.vertex[1]];
    const Vec3d& c = source.facePoints[t.vertex[2]];
    const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    // e2 x e1, which fits the emitted order 0, 2, 1: a = (0,0,0), b = (1,0,0), c = (0,1,0) gives
    // (0,0,-1).
    const Vec3d face = {e2[1] * e1[2] - e2[2] * e1[1], e2[2] * e1[0] - e2[0] * e1[2], e2[0] * e1[1] - e2[1] * e1[0]};
    bool unused = false;
    const std::array<double, 3> faceUnit = unitOr(face, {0, 1, 0}, unused);
    for (int k : {0, 2, 1}) {
      auto [slot, added] = welded.try_emplace(cornerKey(t, k, textured), static_cast<uint32_t>(p.vertex.size()));
      if (added) {
        const uint32_t v = t.vertex[k];
        p.vertex.push_back(v);
        p.normal.push_back(t.normal[k]);
        for (int i = 0; i < 3; ++i) p.positions.push_back(static_cast<float>(source.positions[v][i]));
        bool replaced = false;
        std::array<double, 3> n = unitOr(source.normals[t.normal[k]], faceUnit, replaced);
        out.zeroNormals += replaced ? 1 : 0;
        // Comes after the fallback, so a face normal is turned too; facePoints must therefore lie
        // in the frame of the unturned normals.
        if (source.turnNormals) n = {n[0], -n[1], -n[2]};
        for (int i = 0; i < 3; ++i) p.normals.push_back(static_cast<float>(n[i]));
        if (textured) {
          const TextureSize& size = source.textures[t.textureIndex];
          // textured guarantees a nonzero size here; u = 32 on a width of 64 becomes 0.5.
          p.texcoords.push_back(static_cast<float>(t.u[k] / static_cast<double>(size.width)));
          p.texcoords.push_back(static_cast<float>(t.v[k] / static_cast<double>(size.height)));
        }
        if (slots > 0) {
          const Carry& carry = source.carry[v];
          for (size_t i = 0; i < slots; ++i) {
            // Padding keeps the arrays at slots entries per vertex: with count 3 and 4 slots, the
            // fourth gets joint 0, weight 0.
            const bool held = static_cast<int>(i) < carry.count;
            p.joints.push_back(held ? carry.joints[i] : uint16_t{0});
            p.weights.push_back(held ? carry.weights[i] : 0.0f);
          }
        }
      }
      p.indices.push_back(slot->second);
    }
  }
  return out;
}
