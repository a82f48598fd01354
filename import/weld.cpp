#include "import/weld.h"

#include <algorithm>
#include <cmath>

#include "import/refusal.h"
#include "pose/pose.h"

std::vector<uint16_t> wholeWeights(const Influences& s) {
  std::vector<uint16_t> w(s.list.size());
  int total = 0;
  size_t largest = 0;
  for (size_t i = 0; i < s.list.size(); ++i) {
    w[i] = static_cast<uint16_t>(std::nearbyint(s.list[i].second * kWholeWeight));
    total += w[i];
    if (s.list[i].second > s.list[largest].second) largest = i;
  }
  if (!w.empty()) w[largest] = static_cast<uint16_t>(w[largest] + (kWholeWeight - total));
  return w;
}

size_t WeldKeyHash::operator()(const WeldKey& k) const {
  uint64_t h = static_cast<uint64_t>(std::get<0>(k)) * 0x9E3779B97F4A7C15ull;
  const auto mix = [&](uint64_t v) { h = (h ^ v) * 0x100000001B3ull; };
  for (int32_t c : std::get<1>(k)) mix(static_cast<uint32_t>(c));
  for (const auto& [bone, weight] : std::get<2>(k)) mix(uint64_t{bone} << 32 | static_cast<uint32_t>(weight));
  return static_cast<size_t>(h ^ (h >> 29));
}

uint32_t Welder::add(const Point& p, const std::array<int16_t, 3>& value, const std::vector<uint16_t>& weights) {
  std::vector<std::pair<uint16_t, int>> skin;
  for (size_t i = 0; i < p.skin.list.size(); ++i) skin.emplace_back(p.skin.list[i].first, weights[i]);
  auto [it, added] = index.try_emplace({p.identity, {value[0], value[1], value[2]}, skin}, static_cast<uint32_t>(points.size()));
  if (added) {
    points.push_back(p);
    stored.push_back(value);
  }
  return it->second;
}

std::vector<uint32_t> Welder::sortByIdentity() {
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

// Each influence's offset is the bind position (or direction) in its bone's frame, rounded. The
// pose pass blends the rounded offsets into a point a little apart from the bind position, and
// the export of that point would round to other offsets. Here the offsets are carried to ones the
// pose pass gives back, as the import's settling rounds would, but with the pose pass's own
// skinning and no export between: those rounds then find little or nothing left. The stored
// values follow the skinned ones, as the import of the export would store them.
std::vector<std::vector<std::array<int16_t, 3>>> settledOffsets(Welder& welded, bool normalTable, const RestPose& rest,
                                                               const std::string& meshWhat) {
  const size_t n = welded.points.size();
  std::vector<std::vector<std::array<int16_t, 3>>> offsets(n);
  SkinTable table;
  table.records.resize(n);
  const auto offsetOf = [&](uint16_t bone, const Vec3d& value, uint32_t r) {
    Vec3d o = normalTable ? gltf::applyLinear(rest.inverse[bone], value) : gltf::applyPoint(rest.inverse[bone], value);
    if (normalTable) {
      const double len = std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
      for (double& c : o) c = len > 0 ? c / len * kNormalOne : 0.0;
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
  // Rounds of carrying the offsets; what still moves after them is left to the import's settling
  // rounds, which export and import the whole file.
  constexpr int kOffsetRounds = 8;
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
    if (normalTable) skinNormals(rest.tables, static_cast<uint32_t>(n), table, skinned.data());
    else skinPositions(rest.tables, static_cast<uint32_t>(n), table, skinned.data());
    if (round == kOffsetRounds) break;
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
      stored[k] = normalTable ? static_cast<int16_t>(std::nearbyint(skinned[r][k] * kNormalOne))
                              : fitShort(skinned[r][k], meshWhat + " vertex " + std::to_string(r));
    }
  }
  return offsets;
}
