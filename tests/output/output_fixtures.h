#pragma once
// Shared by the tests of every writer: faults injected into the output files, the failures they
// stand for, and what a failed write may leave in its folder.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "output/output_file.h"

namespace output_test {

// Arms a fault for the output files created within one scope.
struct FaultScope {
  explicit FaultScope(const OutputFault& fault) { setOutputFaultForTesting(fault); }
  ~FaultScope() { setOutputFaultForTesting({}); }
  FaultScope(const FaultScope&) = delete;
  FaultScope& operator=(const FaultScope&) = delete;
};

struct FaultCase {
  std::string label;
  OutputFault fault;
  bool outOfSpace = false;
};

// Failures at the chosen places of a file of `fileBytes` bytes: before the first byte, after
// one, in the middle, one byte short, and at the flush once every byte is written; full disks,
// quotas and size limits as well as a failing device.
inline std::vector<FaultCase> faultCases(uint64_t fileBytes) {
  return {
      {"nothing written, disk full", {0, false, ENOSPC}, true},
      {"one byte written, quota reached", {1, false, EDQUOT}, true},
      {"half written, device error", {fileBytes / 2, false, EIO}, false},
      {"one byte short, file size limit", {fileBytes - 1, false, EFBIG}, true},
      {"every byte written, flush finds the disk full", {UINT64_MAX, true, ENOSPC}, true},
      {"every byte written, flush fails on the device", {UINT64_MAX, true, EIO}, false},
  };
}

inline std::string reasonOf(const FaultCase& c) { return std::strerror(c.fault.code); }

inline std::set<std::string> namesIn(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

inline std::vector<uint8_t> readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace output_test
