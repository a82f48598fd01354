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

#include "bundle/bundle.h"
#include "input/input_file.h"
#include "viewer/model/model.h"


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

// Everything `zavel info` read. The Model and the member pointers point into fileBytes or
// bundle.buffer, which live as long as this record.
struct InfoInput {
  std::string path;
  int kind = 0;  // a FileKind: 1 model file, 2 animation set, 3 Bundle
  std::vector<uint8_t> fileBytes;         // a bare model or animation set file
  LoadedBundle bundle;                    // a Bundle's decompressed stream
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
// animation sets of the input hold. Return false with a one-line message on a failure.
bool addAnimationInfo(nlohmann::json& out, const InfoInput& input, const InfoOptions& options, std::string& error);
bool printAnimationInfo(std::ostream& out, const InfoInput& input, const InfoOptions& options, std::string& error);
// Checks the animation sets before anything is printed.
bool checkAnimationSets(const InfoInput& input, std::string& error);
// Fills the --pose fields of options from its three arguments; false with a message when one is not a number
// in range.
bool parsePoseArguments(const char* set, const char* animation, const char* ticks, InfoOptions& options,
                        std::string& error);
