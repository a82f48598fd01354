#pragma once
// Output files appear whole or not at all.

#include <cstdint>
#include <span>
#include <string>

// Writes bytes to path through a temporary file in the same folder, checking every write and the
// close, then renames it over path. On failure the temporary file is removed, path is left as it
// was, and the result is a one-line message naming path; on success it is empty.
std::string writeWholeFile(const std::string& path, std::span<const uint8_t> bytes);
