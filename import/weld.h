#pragma once
// Welding a mesh's points into the model file's vertex and normal lists, and settling the skin
// records' offsets so that the pose pass gives the welded points back.

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "formats/model/model_format.h"
#include "import/mesh_points.h"
#include "import/skeleton_import.h"

// The skin's units: a unit normal or normal offset is stored as 4096, a whole weight as the
// reader's full weight.
inline constexpr double kNormalOne = 4096.0;
inline constexpr int kWholeWeight = static_cast<int>(model_format::kFullWeight);

// One bone's weight on a record, in the wide form: 10000ths adding up to exactly 10000.
std::vector<uint16_t> wholeWeights(const Influences& s);

// Points welded into a list: equal stored values with equal influences and recorded numbers are
// one entry.
using WeldKey = std::tuple<int64_t, std::array<int32_t, 3>, std::vector<std::pair<uint16_t, int>>>;
struct WeldKeyHash {
  size_t operator()(const WeldKey& k) const;
};
struct Welder {
  std::unordered_map<WeldKey, uint32_t, WeldKeyHash> index;
  std::vector<Point> points;                  // per entry, the first point welded into it
  std::vector<std::array<int16_t, 3>> stored; // per entry, as the file stores it

  // The entry of p, stored as `value`, with its influences' whole weights.
  uint32_t add(const Point& p, const std::array<int16_t, 3>& value, const std::vector<uint16_t>& weights);
  // Orders the entries by recorded number (unrecorded ones last, as found); returns old -> new.
  std::vector<uint32_t> sortByIdentity();
};

// Per entry and influence, the offset of the point in the bone's rest frame, carried to offsets
// the pose pass skins back to where the entry is stored; the stored values follow what it gives.
// `normalTable`: the entries are unit normals, offsets in 4.12 fixed point. `meshWhat` names the
// mesh in a refusal of an offset past 16 bits.
std::vector<std::vector<std::array<int16_t, 3>>> settledOffsets(Welder& welded, bool normalTable, const RestPose& rest,
                                                               const std::string& meshWhat);
