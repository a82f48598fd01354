#pragma once
// Two loaded models side by side, as a modder checks an edit or a round trip: the triangles as
// sets of positions (whatever the mesh and group order, strips or lists), their texture
// coordinates and texels, the bones, and the pose at every tick of every offered animation.
// Each difference is named once, by its cause: a moved vertex is not named again by the
// triangles that use it or by its pose, and a changed key is named at its tick, not by the
// vertices its bone carries there.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "formats/model/model.h"
#include "input/input_file.h"

struct CompareTolerances {
  double position = 0.5;         // model units, between corners at rest
  double texel = 0.01;           // texels, between texture coordinates
  double rotationDegrees = 0.1;  // between a bone's rotations, at rest or at a tick
  double translation = 0.5;      // model units, between a bone's translations
  double scale = 0.001;          // between a bone's scale factors
  double posed = 1.0;            // model units, between posed vertices
};

// One side: the model and its set members (absent ones have a null data()).
struct CompareSide {
  const Model* model = nullptr;
  AnimSetMembers sets{};
};

// One difference: its kind ("triangle", "vertex", "texture coordinates", "texels", "bone",
// "animation", "pose"), one line naming where, and the figures as JSON.
struct Difference {
  std::string kind;
  std::string text;
  nlohmann::json detail;
};

std::vector<Difference> compareModels(const CompareSide& a, const CompareSide& b, const CompareTolerances& tolerances);

// The differences as `zavel compare --json` writes them: the two files' names, whether they agree,
// and each difference's figures with its kind and text.
nlohmann::json differencesJson(const std::string& a, const std::string& b, const std::vector<Difference>& differences);
