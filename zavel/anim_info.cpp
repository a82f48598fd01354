// The animation sets' part of `zavel info`. Nothing is shown for them yet: an animation set
// file reports only its kind, and a Bundle's sets only as members.

#include "zavel/info.h"

bool addAnimationInfo(nlohmann::json&, const InfoInput&, const InfoOptions&, std::string&) { return true; }

bool printAnimationInfo(std::ostream&, const InfoInput&, const InfoOptions&, std::string&) { return true; }
