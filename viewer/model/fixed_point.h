#pragma once
// The fixed-point forms of the model file and the animation channels, turned into reals.

#include <cstdint>

// Unsigned 4.12 fixed point (4096 = 1.0) from the low 16 bits of v: bone scales, scale channels.
double fixed12ToReal(uint32_t v);
// 16-bit sign-magnitude with four fraction bits: bit 15 sign, bits 4..14 whole part, bits 0..3
// sixteenths (texel positions). 0x8000 gives -0.
double fixed4SignedToReal(uint32_t v);
