#pragma once
// What the commands that take a model file or Bundle share: loading it, and the pose asked with
// --pose SET ANIM TICKS.

#include <cstdint>
#include <string>

#include "formats/model/model.h"
#include "input/input_file.h"
#include "programs/zavel/command.h"

// A loaded model with the bytes it points into.
struct ModelInput {
  InputFile file;
  Model model;  // loaded from file, whose sets are the animation set members
};

// Reads a model file or Bundle and loads its model. False with a one-line message naming the file
// (for a load failure also the table and the byte offset).
bool loadModelInput(const std::string& path, ModelInput& input, std::string& error);

// --pose SET ANIM TICKS: SET -1 is the bind pose, 0 to 3 the sets "1.zva" to "4.zva".
struct PoseChoice {
  bool given = false;
  int set = -1;
  int animation = 0;
  int64_t ticks = 0;
};
void declarePoseOption(CommandLine& cli, const std::string& description, PoseChoice& pose);
