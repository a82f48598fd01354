/*
 * Turns a fixed table of recipes into a complete archive image, along with a record of what was
 * put in it. makeSampleGroup takes one recipe through model making, description and writing, and
 * fills a BundlePlan as it goes. makeSampleImage runs it for the whole table, stores the members
 * in their folders in varying ways and builds the bytes. writeSampleImage saves those, and
 * runSample wraps that in the checks, messages and exit status of a command. Failures travel up as
 * false plus an error text.
 */
#include "sample/sample.h"

#include <cstdio>
#include <string_view>
#include <vector>
#include <functional>

#include "cli/command_line.h"
#include "output/output_file.h"
#include "formats/archive/image_builder.h"
#include "sample/sample_models.h"
#include "formats/anim/anim_writer.h"
#include "formats/model/model_writer.h"

namespace sample {

namespace {

// Indexed by GroupRecipe::folder, so the order must follow folders 28 to 33.
constexpr std::array<const char*, 6> kDirectories = {"pc", "mon", "npc", "sum", "wep", "obj"};

// One row of the table: make is called with look and sets, and what it returns is then turned into
// file members.
struct GroupRecipe {
  int folder = 0;  // 0..5 for folders 28..33
  const char* name = "";
  SampleModel (*make)(const Look&, std::array<bool, 4>) = nullptr;
  Look look;
  std::array<bool, 4> sets{};
  bool partial = false;  // only the model and "1.zva" are stored: the folder's count is not a multiple of five
};

// Row order matters: it sets a group's place in its folder, its number there and, through the
// count of stored entries, how its members are packed. A new row in the middle can change the
// storage of the rows after it.
std::vector<GroupRecipe> groupRecipes() {
  auto look = [](uint32_t seed, double size, std::array<uint8_t, 3> a, std::array<uint8_t, 3> b, std::array<uint8_t, 3> c,
                 int variant) { return Look{seed, size, a, b, c, variant}; };
  return {
      {0, "hero", makeHumanoid, look(11, 1.0, {40, 90, 170}, {230, 190, 60}, {120, 70, 30}, 0), {true, true, true, true}},
      {0, "knight", makeHumanoid, look(12, 1.05, {150, 150, 160}, {180, 40, 40}, {30, 25, 25}, 1), {true, true, false, false}},
      {1, "wolf", makeBeast, look(21, 1.0, {120, 110, 100}, {60, 50, 45}, {0, 0, 0}, 0), {true, true, true, false}},
      {1, "jelly", makeFloater, look(22, 1.0, {170, 60, 190}, {120, 240, 220}, {0, 0, 0}, 0), {true, true, false, true}},
      {1, "boar", makeBeast, look(23, 0.8, {110, 70, 40}, {60, 35, 20}, {0, 0, 0}, 0), {true, true, false, false}},
      {2, "villager", makeHumanoid, look(31, 0.95, {90, 130, 60}, {220, 210, 170}, {200, 160, 90}, 2), {true, false, false, false}},
      {2, "elder", makeHumanoid, look(32, 0.9, {110, 50, 110}, {240, 240, 240}, {230, 230, 225}, 2), {true, false, true, false}},
      {3, "great jelly", makeFloater, look(41, 1.25, {40, 130, 200}, {250, 200, 80}, {0, 0, 0}, 0), {true, true, true, true}},
      {3, "lion", makeBeast, look(42, 1.2, {210, 160, 70}, {150, 90, 30}, {0, 0, 0}, 0), {true, true, false, true}},
      {4, "sword", makeWeapon, look(51, 1.0, {170, 30, 30}, {80, 160, 255}, {90, 50, 30}, 0), {true, false, false, false}},
      {4, "axe", makeWeapon, look(52, 1.0, {40, 120, 60}, {255, 80, 60}, {120, 80, 40}, 1), {false, false, false, false}},
      {5, "chest", makeChest, look(61, 1.0, {0, 0, 0}, {200, 170, 70}, {140, 90, 45}, 0), {true, false, false, false}},
      {5, "iron chest", makeChest, look(62, 0.85, {0, 0, 0}, {120, 125, 135}, {80, 80, 90}, 1), {true, false, false, false},
       true},
  };
}

// Content padded to whole 8-byte units, the unit of the unpacked-size table and of the file
// table's slack count, so every member comes back at exactly its own size.
std::vector<uint8_t> padded(std::vector<uint8_t> bytes) {
  // 13 bytes become 16, 16 stay 16, and an empty member stays empty.
  bytes.resize((bytes.size() + 7) / 8 * 8, 0);
  return bytes;
}

}  // namespace

size_t sampleGroupCount() { return groupRecipes().size(); }

// Fails with a message for an index past the table. After a later failure out may be partly
// filled, so use it only when the result is true.
bool makeSampleGroup(size_t index, SampleGroup& out, std::string& error) {
  const std::vector<GroupRecipe> recipes = groupRecipes();
  out = SampleGroup{};
  if (index >= recipes.size()) {
    error = "sample group " + std::to_string(index) + " out of range (" + std::to_string(recipes.size()) + " groups)";
    return false;
  }
  const GroupRecipe& recipe = recipes[index];
  BundlePlan& plan = out.plan;
  plan.directory = kDirectories[recipe.folder];
  // The number counts earlier groups of the same folder: "boar" is the third row of folder 1, so
  // it gets 2.
  for (size_t i = 0; i < index; ++i) plan.number += recipes[i].folder == recipe.folder ? 1 : 0;
  plan.name = recipe.name;
  const SampleModel model = recipe.make(recipe.look, recipe.sets);
  ModelDescription description;
  // The order matters: writeModel may only run on a description that describeModel has completed.
  if (!describeModel(model.build, description, plan.counts, error) || !writeModel(description, out.members[0], error)) {
    error = plan.name + ": " + error;
    return false;
  }
  out.members[0] = padded(std::move(out.members[0]));
  for (int s = 0; s < 4; ++s) {
    // A skipped set leaves its member empty, which later shows as size 0 in memberSizes.
    if (!model.sets[s] || (recipe.partial && s > 0)) continue;
    AnimationSetDesc set;
    if (!describeAnimationSet(model.build.skeleton, *model.sets[s], set, error)) {
      error = plan.name + ": " + error;
      return false;
    }
    out.members[1 + s] = padded(writeAnimationSet(set));
    SetPlan setPlan;
    setPlan.set = s;
    for (size_t a = 0; a < set.animations.size(); ++a) {
      // describeAnimationSet adds one animation per plan in the same order, so index a names the
      // same animation in both lists.
      setPlan.names.push_back((*model.sets[s])[a].name);
      setPlan.frameCounts.push_back(set.animations[a].frameCount);
      setPlan.boneCounts.push_back(set.animations[a].boneCount);
      for (const ChannelDesc& channel : set.animations[a].channels) {
        ++setPlan.channelKinds[static_cast<size_t>(channel.kind)];
        for (size_t c = 0; c < channel.codes.size(); ++c) {
          // A wide code takes two elements. The extra ++c steps over the second, which could
          // otherwise be counted as a code of its own. Wide is tested first because wide codes
          // also lie above kHoldCode.
          if (channel.codes[c] >= zva::kWideCode) {
            ++setPlan.wideCodes;
            ++c;
          } else if (channel.codes[c] >= zva::kHoldCode) {
            ++setPlan.holdCodes;
          }
        }
      }
    }
    plan.sets.push_back(std::move(setPlan));
  }
  // Sizes are taken after padding, as the image holds them.
  for (size_t m = 0; m < out.members.size(); ++m) plan.memberSizes[m] = static_cast<uint32_t>(out.members[m].size());
  return true;
}

bool makeSampleImage(SampleImage& out, std::string& error) {
  out = SampleImage{};
  std::array<std::vector<ImageEntry>, 6> folders;
  uint32_t stored = 0;  // entries with content, in image order: picks how each is stored
  // The counter moves only when content is stored, so empty members do not disturb the cycle: type
  // 1, type 2, plain, type 0, then type 1 again for the fifth.
  auto store = [&](const std::vector<uint8_t>& content) {
    switch (stored++ % 4) {
      case 0:
        ++out.packedTypeCounts[1];
        return packedEntry(content, 1);
      case 1:
        ++out.packedTypeCounts[2];
        return packedEntry(content, 2);
      case 2:
        ++out.plainCount;
        return plainEntry(content);
      default:
        ++out.packedTypeCounts[0];
        return packedEntry(content, 0);
    }
  };

  const std::vector<GroupRecipe> recipes = groupRecipes();
  for (size_t g = 0; g < recipes.size(); ++g) {
    SampleGroup group;
    if (!makeSampleGroup(g, group, error)) return false;
    std::vector<ImageEntry>& folder = folders[recipes[g].folder];
    folder.push_back(store(group.members[0]));
    // A partial group ends its folder after "1.zva": its other members would be the first
    // entries of the next folder, and after the last folder there are none.
    for (size_t m = 1; m < (recipes[g].partial ? 2 : 5); ++m) {
      // An absent member still takes a slot, which keeps a full group at five entries.
      folder.push_back(group.members[m].empty() ? emptyEntry() : store(group.members[m]));
    }
    out.bundles.push_back(std::move(group.plan));
  }
  // Empty entries count too: the last folder has 5 for "chest" and 2 for the partial "iron chest",
  // so 7.
  for (size_t f = 0; f < folders.size(); ++f) out.folderEntryCounts[f] = static_cast<uint32_t>(folders[f].size());

  out.bytes = buildImage(modelFolderLayout(folders), &error);
  // The outcome is judged by the error text, not by the bytes.
  return error.empty();
}

bool writeSampleImage(const std::string& path, std::string& summary, std::string& error) {
  SampleImage image;
  if (!makeSampleImage(image, error)) return false;
  if (OutputError written = writeOutputFile(path, image.bytes); written.failed()) {
    error = written.message;
    return false;
  }
  summary = path + ": " + std::to_string(image.bytes.size()) + " bytes, " + std::to_string(image.bundles.size()) +
            " model groups in folders 28 to 33";
  return true;
}

std::string sampleHelp(const char* program) {
  return std::string("usage: ") + program +
         " [--force] IMAGE\n"
         "Writes the built-in sample archive image to IMAGE: about 2 MB, the same bytes on every run,\n"
         "six model folders of skinned, textured, animated models made with the project's own\n"
         "writers. Run zaveldumper on it to get their Bundles. One summary line goes to standard\n"
         "output. IMAGE appears whole or not at all; a name starting with \"-\" is refused. A file\n"
         "already named IMAGE, whatever it holds, is replaced only with --force.\n"
         "\n"
         "Exit status: 0 when written, 1 when IMAGE exists (without --force) or cannot be written, 2 on\n"
         "a usage error.\n"
         "\n"
         "  --force    replace a file already named IMAGE\n"
         "  --help     show this text\n"
         "  --version  show the version\n";
}

std::string sampleUsageError(const char* program) {
  return std::string(program) + ": usage: " + program +
         " [--force] IMAGE (writes the built-in sample archive image; --help tells more)\n";
}

int runSample(const char* program, const SampleRequest& request) {
  // This check and the next come before the sample is built, so a refusal costs no work and leaves
  // an existing file untouched.
  if (outputRefused(program, request.image, OutputKind::ArchiveImage, {})) return 2;
  if (const std::string refusal = existingImageRefusal(request.image, request.force); !refusal.empty()) {
    std::fprintf(stderr, "%s: %s\n", program, refusal.c_str());
    return 1;
  }
  std::string summary, error;
  if (!writeSampleImage(request.image, summary, error)) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return 1;
  }
  std::printf("%s\n", summary.c_str());
  // The exit status comes from finishing standard output, so it is not simply 0 once the summary
  // is printed.
  return finishStandardOutput();
}

}  // namespace sample
