/*
 * Masks its input first, so bits above the low 16 have no effect.
 */
#include "viewer/model/fixed_point.h"

double fixed12ToReal(uint32_t v) { return static_cast<double>(v & 0xFFFFu) / 4096.0; }

double fixed4SignedToReal(uint32_t v) {
  // 0x8018 gives -(1 + 8/16) = -1.5.
  const double magnitude = static_cast<double>((v >> 4) & 0x7FFu) + static_cast<double>(v & 0xFu) / 16.0;
  return (v & 0x8000u) ? -magnitude : magnitude;
}
