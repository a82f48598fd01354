// The archive packer: turns content into a packed entry of type 0 (stored), 1 or 2 (LZ tokens
// with 11-bit or 12-bit distances, short and long run-length fills and literal runs). It is the
// writer side of the decompressor in unpack.h and shares its constants.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "formats/archive/archive_format.h"

// A complete packed entry: type byte, 32-bit count (the content size), then the content (type 0)
// or the token stream ending in the end token (types 1 and 2). Types other than 0, 1 and 2 are
// the caller's mistake and give an empty vector.
std::vector<uint8_t> packEntry(std::span<const uint8_t> content, uint8_t type);

// Appends the token stream for `content`, end token included, using the given back-reference
// layout. Matches never reach before the content's start, so decoding needs no zero prefix.
void packTokens(std::span<const uint8_t> content, const TokenLayout& layout,
                std::vector<uint8_t>& out);
