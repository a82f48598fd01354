#pragma once
// The import's sets step: every clip sampled at every viewer tick, each bone's local values
// decomposed and encoded with the animation format's key codes, the clips placed in the sets and
// animation numbers the export recorded (or the clip names it gave them), each set written.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "export/matrix4d.h"
#include "import/import_scene.h"
#include "import/skeleton_import.h"

// The four sets' bytes ("1.zva" to "4.zva"), absent where no clip goes. Without bones no clip is
// kept, and a note says so. A bone no clip moves from its rest is left out of the animation's
// bones from the last moved one on. Refuses a clip past the format's 65535 ticks, a key change
// past its largest step, key codes past a track's bytes, a set past 65535 animations.
std::array<std::optional<std::vector<uint8_t>>, 4> buildSets(const ImportScene& scene, const ImportSkeleton& skeleton,
                                                            const RestPose& rest, const gltf::Mat& unroot,
                                                            std::vector<std::string>& notes);
