// Layout constants of the Bundle: a gzip stream around old-style tar blocks.
// Shared by the reader and the writer so both walk the same offsets.
#pragma once

#include <array>
#include <cstdint>

inline constexpr uint32_t kBundleBlockSize = 512;

// Header block fields (offset, length).
inline constexpr uint32_t kBundleNameOffset = 0;
inline constexpr uint32_t kBundleNameLength = 100;
inline constexpr uint32_t kBundleModeOffset = 100;
inline constexpr uint32_t kBundleOwnerOffset = 108;
inline constexpr uint32_t kBundleGroupOffset = 116;
inline constexpr uint32_t kBundleSizeOffset = 124;
inline constexpr uint32_t kBundleSizeLength = 12;
inline constexpr uint32_t kBundleTimeOffset = 136;
inline constexpr uint32_t kBundleChecksumOffset = 148;
inline constexpr uint32_t kBundleChecksumLength = 8;
inline constexpr uint32_t kBundleTypeOffset = 156;
inline constexpr uint32_t kBundleLinkOffset = 157;

// Every member carries the same fixed modification time.
inline constexpr const char* kBundleMemberTime = "10275112176";

// The five members, in the order a Bundle holds them.
inline constexpr uint32_t kBundleMemberCount = 5;
inline constexpr std::array<const char*, kBundleMemberCount> kBundleMemberNames = {
    "model.zvm", "1.zva", "2.zva", "3.zva", "4.zva"};

// The reader's first buffer is one byte short of 64 KiB and grows eightfold.
inline constexpr uint32_t kBundleFirstCapacity = 0xffff;
inline constexpr uint32_t kBundleGrowth = 8;
// Content beyond this is refused rather than grown without end.
inline constexpr uint32_t kBundleMaxContent = 1u << 30;
