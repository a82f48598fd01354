// Writes the seed inputs of anim_select_fuzz into the directory given: small sets made with the
// writer, each behind the four control bytes the fuzz entry expects.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/anim/anim_writer.h"

// Builds three sets in memory, of 1, 3 and 8 bones with two animations each, then serializes each
// into its own numbered file after the control bytes.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: anim_fuzz_seeds DIR\n");
    return 2;
  }
  std::filesystem::create_directories(argv[1]);
  std::vector<AnimationSetDesc> sets;
  for (uint16_t bones : {uint16_t{1}, uint16_t{3}, uint16_t{8}}) {
    AnimationSetDesc set;
    for (int a = 0; a < 2; ++a) {
      AnimationDesc anim;
      anim.frameCount = static_cast<uint16_t>(5 + 7 * a);
      anim.boneCount = bones;
      anim.channels.resize(9u * bones);
      // Nine is no multiple of four, so each further nine channels start on another kind: channel
      // 0 gets kind 0, channel 9 gets 9 % 4 = 1.
      for (size_t k = 0; k < anim.channels.size(); ++k) {
        auto& channel = anim.channels[k];
        channel.kind = static_cast<zva::ChannelKind>(k % 4);
        channel.constant = static_cast<uint16_t>(k * 37);
        channel.codes = {static_cast<uint8_t>(k), 0x82, 0xC4, 0x01, 0x7F, 0xBF};
      }
      set.animations.push_back(anim);
    }
    sets.push_back(set);
  }
  int n = 0;
  for (const auto& set : sets) {
    const std::vector<uint8_t> bytes = writeAnimationSet(set);
    std::ofstream out(std::string(argv[1]) + "/seed" + std::to_string(n++), std::ios::binary);
    // Bone count 8, low byte first, matches the largest set. The name already raised n, so seed0
    // selects animation 1 and seed1 animation 0.
    const char control[4] = {8, 0, static_cast<char>(n % 2), 40};
    out.write(control, 4);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  return 0;
}
