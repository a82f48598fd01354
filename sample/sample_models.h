#pragma once
// The sample's five kinds of model, each a skeleton, skinned meshes, drawn textures and its
// animation sets ("1.zva" generic, "2.zva" battle, "3.zva" water generic, "4.zva" water battle).

#include <array>
#include <optional>
#include <vector>

#include "sample/sample_build.h"

namespace sample {

struct Look {
  uint32_t seed = 1;
  double size = 1.0;           // overall scale
  std::array<uint8_t, 3> main{150, 40, 40};    // clothes, fur, body
  std::array<uint8_t, 3> second{230, 190, 60};  // trim, spots, metal
  std::array<uint8_t, 3> third{90, 60, 40};     // hair, leather, wood
  int variant = 0;             // kind-specific: robe, axe, iron chest, ...
};

struct SampleModel {
  ModelBuild build;
  // Plans of the sets "1.zva" to "4.zva"; an absent set has none.
  std::array<std::optional<std::vector<AnimationPlan>>, 4> sets;
};

SampleModel makeHumanoid(const Look& look, std::array<bool, 4> sets);
SampleModel makeBeast(const Look& look, std::array<bool, 4> sets);
SampleModel makeFloater(const Look& look, std::array<bool, 4> sets);
SampleModel makeWeapon(const Look& look, std::array<bool, 4> sets);
SampleModel makeChest(const Look& look, std::array<bool, 4> sets);

}  // namespace sample
