// Layout constants of the Bundle: a gzip stream around old-style tar blocks.
// Shared by the reader and the writer so both walk the same offsets.
#pragma once

#include <array>
#include <cstdint>

inline constexpr uint32_t kBundleBlockSize = 512;

// Header block fields: kBundleXxxAt is a field's offset in the block, kBundleXxxLength its length.
inline constexpr uint32_t kBundleNameAt = 0;
inline constexpr uint32_t kBundleNameLength = 100;
inline constexpr uint32_t kBundleModeAt = 100;
inline constexpr uint32_t kBundleOwnerAt = 108;
inline constexpr uint32_t kBundleGroupAt = 116;
inline constexpr uint32_t kBundleSizeAt = 124;
inline constexpr uint32_t kBundleSizeLength = 12;
inline constexpr uint32_t kBundleTimeAt = 136;
inline constexpr uint32_t kBundleChecksumAt = 148;
inline constexpr uint32_t kBundleChecksumLength = 8;
inline constexpr uint32_t kBundleTypeAt = 156;
inline constexpr uint32_t kBundleLinkAt = 157;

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
