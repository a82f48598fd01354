#pragma once
// The fixed-point forms of the model file and the animation channels, turned into reals. Inline:
// the loader turns two of them per corner.

#include <cstdint>

// Unsigned 4.12 fixed point (4096 = 1.0) from the low 16 bits of v: bone scales, scale channels.
inline double fixed12ToReal(uint32_t v) { return static_cast<double>(v & 0xFFFFu) / 4096.0; }

// 16-bit sign-magnitude with four fraction bits: bit 15 sign, bits 4..14 whole part, bits 0..3
// sixteenths (texel positions). 0x8000 gives -0.
inline double fixed4SignedToReal(uint32_t v) {
  const double magnitude = static_cast<double>((v >> 4) & 0x7FFu) + static_cast<double>(v & 0xFu) / 16.0;
  return (v & 0x8000u) ? -magnitude : magnitude;
}
