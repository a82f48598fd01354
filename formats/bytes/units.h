#pragma once
// The units of a bone's rest values in the model file and of the animation channels, both ways.
// The reader, the pose pass and the export turn codes into angles, model units and factors here,
// so that the export's bones match the pose pass's to the last bit; a writer turns them back with
// the inverse of the same constants. The operation order of each decode is part of its value:
// c * 90.0 * (1.0 / 1024.0) * k and c * (90.0 / 1024.0 * k) differ in the last bit for many codes.

#include <cstdint>

#include "formats/bytes/fixed_point.h"

// Degrees to radians as the model and the channels take them: 3.14 / 180, not pi / 180.
inline constexpr double kDegreesToRadians = 0.017444444444444446;

// A bone's rest values as the model holds them: rotation in hundredths of a degree (s16),
// translation in model units (s16), scale in 4.12 fixed point (u16).
inline float restRotationRadians(int16_t hundredths) {
  return static_cast<float>((hundredths / 100.0) * kDegreesToRadians);
}
inline float restTranslation(int16_t units) { return static_cast<float>(units); }
inline float restScale(uint16_t fixed) { return static_cast<float>(fixed12ToReal(fixed)); }

// A channel's 16-bit value: a rotation code of 1024 is 90 degrees and a translation code ten model
// units, both signed; a scale is 4.12 fixed point.
inline double channelRotationRadians(uint16_t code) {
  return static_cast<int16_t>(code) * 90.0 * (1.0 / 1024.0) * kDegreesToRadians;
}
inline double channelTranslation(uint16_t code) { return static_cast<int16_t>(code) * 10.0; }
inline double channelScale(uint16_t code) { return fixed12ToReal(code); }

// The way back, unrounded: the writer rounds to the nearest code and checks the field's range.
inline constexpr double kChannelRotationUnit = 90.0 / 1024.0 * kDegreesToRadians;  // radians per code
inline double restRotationCode(double radians) { return radians * 100.0 / kDegreesToRadians; }
inline double channelRotationCode(double radians) { return radians / kChannelRotationUnit; }
inline double channelTranslationCode(double units) { return units / 10.0; }
inline double fixed12Code(double factor) { return factor * 4096.0; }
