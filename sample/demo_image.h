// Generated archive images for the demo and the benchmarks: model groups of made-up content
// (text-like, table-like, run-heavy and noisy stretches), packed with types 1 and 2 or stored
// plain, spread over the six model folders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/archive/image_builder.h"

struct DemoImageOptions {
  uint32_t groupCount = 12;          // model groups over all six folders
  uint32_t entryBytes = 24 * 1024;   // average unpacked entry size
  uint32_t seed = 1;
};

// Content of `byteCount` bytes (a multiple of 8 keeps the round trip exact).
std::vector<uint8_t> makeDemoContent(uint32_t seed, size_t byteCount);

// Every fourth group lacks its "4.zva", every seventh entry is stored plain, the rest are
// packed with types 1 and 2 in turn.
ImageLayout makeDemoLayout(const DemoImageOptions& options);

// Builds the image and writes it to path through an OutputFile (it appears whole or not at all),
// with its one-line summary. False with a message naming the path and the system's reason when it
// cannot be built or written.
bool writeDemoImage(const std::string& path, const DemoImageOptions& options, std::string& summary, std::string& error);
