// Whether the members of a Bundle put back into an image open and play as the viewer opens and
// plays them. The game reads these bytes with none of the readers' care, so a member that fails
// here is kept out of the image unless the user insists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "patch/patch.h"

struct MemberFailure {
  uint32_t member = 0;  // 0 model.zvm, k the set "k.zva"
  std::string reason;   // the reader's one line, naming the Bundle and the member
};

// Reads the replacement's model.zvm with the model reader, each set it brings with the set reader
// for the bones that model decodes (a set too small to hold a header is not offered, as in the
// viewer, and passes), and plays every animation of each offered set through the pose pass over
// all its frames, the rest pose too: every skinned position must be a finite number. One failure
// per member that fails, in member order; a model that fails leaves its sets unchecked, as nothing
// can play them.
std::vector<MemberFailure> checkReplacementPlays(const GroupReplacement& replacement);
