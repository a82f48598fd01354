#pragma once
// `zavel info`: reads a model file, a Bundle or an animation set file and describes what the
// loaders made of it, as text or as one JSON object.
//
// The animation sets' part (the "animationSets" key, pose output) lives in anim_info.cpp and is
// reached only through the two hooks at the end of this header.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "formats/bundle/bundle.h"
#include "input/input_file.h"
#include "formats/model/model.h"

// One member of a Bundle's tar stream and what the Bundle reader makes of it.
struct BundleMemberInfo {
  std::string name;
  uint64_t size = 0;          // the size field
  uint64_t heldSize = 0;      // data bytes the stream holds (less than size when it ends early)
  uint32_t headerOffset = 0;  // in the uncompressed stream
  std::string readAs;         // "model" or "set 0" to "set 3" when the reader takes this member
  std::string ignored;        // else why it passes it over: "foreign name", "other letter case",
                              // "later duplicate", or "not reached" (its search stops before)
};

struct InfoOptions {
  bool json = false;
  // --pose SET ANIM TICKS (with --json): SET -1 is the bind pose, 0 to 3 the sets "1.zva" to "4.zva".
  bool pose = false;
  int poseSet = -1;
  int poseAnimation = 0;
  int64_t poseTicks = 0;
};

// Everything `zavel info` read, through the loader the viewer uses. The Model and the member
// pointers point into file's buffer, which lives as long as this record.
struct InfoInput {
  std::string path;
  int kind = 0;                           // the FileKind of path as a number: 1 model, 2 set, 3 Bundle
  InputFile file;
  std::vector<BundleMemberInfo> members;  // a Bundle's members in stream order
  BundleListingEnd membersEnd = BundleListingEnd::EndOfStream;
  uint64_t membersEndOffset = 0;          // where the listing stopped
  bool hasModel = false;                  // kinds 1 and 3: model holds the loaded file
  Model model;                            // a Bundle's animation set slots are filled in too
};

// Reads path as its kind says and loads its model. Returns false with a one-line message naming
// the file (for a load failure also the table and the byte offset).
bool loadInfoInput(const std::string& path, InfoInput& input, std::string& error);

// The JSON of a loaded Model (the "model" key): every field the loaders fill.
nlohmann::json modelJson(const Model& model);
// The whole `zavel info --json` object. False with a message when the animation part fails.
bool infoJson(const InfoInput& input, const InfoOptions& options, nlohmann::json& out, std::string& error);
// The readable summary.
bool printInfo(std::ostream& out, const InfoInput& input, const InfoOptions& options, std::string& error);

// A float as the shortest decimal that reads back to the same float (null when not finite).
nlohmann::json floatJson(float value);
// zlib's CRC-32 of the bytes.
uint32_t crc32Of(const uint8_t* data, size_t size);

// Hooks of the animation sets' info (anim_info.cpp): add to the JSON object, or print, what the
// animation sets of the input hold, each marked offered or not and why, as the viewer decides.
// A damaged set is described, not a failure; only the pose can fail (false with a one-line
// message).
bool addAnimationInfo(nlohmann::json& out, const InfoInput& input, const InfoOptions& options, std::string& error);
bool printAnimationInfo(std::ostream& out, const InfoInput& input, const InfoOptions& options, std::string& error);
// The one-line messages of the damaged sets (over 16 bytes, refused by the animation reader),
// naming the file, the member, the table and the byte offset; `zavel info` ends with status 1
// when there are any.
std::vector<std::string> damagedSetErrors(const InfoInput& input);
// False with the first damaged set's message.
bool checkAnimationSets(const InfoInput& input, std::string& error);
