#pragma once
// Shared by the tests of every writer: faults injected into the output files, the failures they
// stand for, and what a failed write may leave in its folder.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "output/output_file.h"
#include "tests/support/test_support.h"

namespace output_test {

// A fresh folder under the system's temporary folder, removed with everything in it.
struct ScratchFolder : test_support::ScratchFolder {
  ScratchFolder() : test_support::ScratchFolder("output") {}
};

// A command's main function run in this process (so faults armed here reach it), with its
// standard output and standard error captured.
struct CommandRun {
  int status = 0;
  std::string out;
  std::string err;
};
inline CommandRun runInProcess(const std::function<int(int, char**)>& command, std::vector<std::string> args) {
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  CommandRun run;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  run.status = command(static_cast<int>(args.size()), pointers.data());
  run.out = testing::internal::GetCapturedStdout();
  run.err = testing::internal::GetCapturedStderr();
  return run;
}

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

// For each fault case, every second one over an older file of the same name: `write` writes
// dir/name with the fault armed and returns what it told the user. The folder must then hold
// only the older file, unchanged (no temporary file, nothing under the final name), and the text
// must name the file and the system's reason. `fileBytes` is the size of the file written whole.
inline void expectFaultsLeaveOnlyOlderFiles(
    const std::filesystem::path& dir, const std::string& name, uint64_t fileBytes,
    const std::function<std::string(const std::filesystem::path&, const FaultCase&)>& write) {
  const std::filesystem::path path = dir / name;
  const std::vector<uint8_t> older = {'o', 'l', 'd'};
  int index = 0;
  for (const FaultCase& c : faultCases(fileBytes)) {
    const bool withOlder = index++ % 2 == 1;
    SCOPED_TRACE(c.label + (withOlder ? ", older file present" : ""));
    std::filesystem::remove(path);
    if (withOlder) writeBytes(path, older);
    std::string told;
    {
      FaultScope scope(c.fault);
      told = write(path, c);
    }
    const std::string step = c.fault.atCommit ? ": cannot write to the disk: " : ": cannot write: ";
    EXPECT_NE(told.find(path.string() + step + reasonOf(c)), std::string::npos) << told;
    if (withOlder) {
      EXPECT_EQ(namesIn(dir), std::set<std::string>{name});
      EXPECT_EQ(readBytes(path), older);
    } else {
      EXPECT_TRUE(namesIn(dir).empty()) << *namesIn(dir).begin();
    }
  }
}

}  // namespace output_test
