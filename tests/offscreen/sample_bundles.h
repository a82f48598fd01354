#pragma once
// Bundles of the built-in sample's model groups written where the dumper would put them
// (DIR/pc/0000.zvb, ...), without making the whole image.

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "formats/bundle/bundle.h"
#include "sample/sample.h"

// Writes sample group `index` under dir; its plan goes to plan. Returns the Bundle's path, empty
// with error set on a failure.
inline std::string writeSampleBundle(const std::filesystem::path& dir, size_t index, sample::BundlePlan& plan,
                                     std::string& error) {
  sample::SampleGroup group;
  if (!sample::makeSampleGroup(index, group, error)) return {};
  plan = group.plan;
  std::array<BundleMember, 5> members{};
  for (size_t m = 0; m < members.size(); ++m) {
    if (!group.members[m].empty()) {
      members[m] = {group.members[m].data(), static_cast<uint32_t>(group.members[m].size())};
    }
  }
  char name[16];
  std::snprintf(name, sizeof name, "%04d.zvb", plan.number);
  const std::filesystem::path folder = dir / plan.directory;
  std::filesystem::create_directories(folder);
  const std::string path = (folder / name).string();
  error = writeBundle(path, members).message;
  return error.empty() ? path : std::string();
}
