/*
 * Turns a model file's bytes into a Model or a single error with place and offset. loadModel reads
 * the header words first, because readMeshSection takes its position from them, then runs the
 * section readers over one shared LoadContext, which carries the bytes, the first error and the
 * budgets.
 */
#include <climits>
#include <cstdio>

#include "formats/model/model.h"
#include "formats/model/model_format.h"
#include "formats/model/model_sections.h"

namespace mf = model_format;

// Bounds checks alone would not limit memory: a strip packet of size 0 puts the next one on the
// same bytes. So each record budget is what the file could hold of that record alone.
LoadContext::LoadContext(ByteSpan bytes)
    : file(bytes),
      pointBudget(bytes.size() / mf::kPointSize),
      cornerBudget(bytes.size() / mf::kCornerSize),
      packetBudget(bytes.size() / mf::kPacketHeaderSize),
      textureByteBudget(kMaxTextureBytes) {}

// Keeps the first error; the constant false lets a reader return this call directly.
bool LoadContext::fail(std::string where, std::string what, uint64_t offset) {
  if (!error) error = LoadError{std::move(where), std::move(what), offset};
  return false;
}

bool LoadContext::failNeed(uint64_t pos, uint64_t n, const std::string& where) {
  return fail(where, std::to_string(n) + " bytes run past the end of the file (" + std::to_string(file.size()) +
                         " bytes)",
              pos);
}

bool LoadContext::spend(uint64_t& budget, uint64_t n, const std::string& where, const char* what, uint64_t offset) {
  // Comparing first keeps the unsigned budget from wrapping: with 10 left, 11 is refused and 10
  // remain.
  if (n <= budget) {
    budget -= n;
    return true;
  }
  return fail(where, std::string("more ") + what + " than the file can hold", offset);
}

std::string formatLoadError(std::string_view fileName, const LoadError& error) {
  char offset[32];
  std::snprintf(offset, sizeof offset, "0x%llx", static_cast<unsigned long long>(error.offset));
  std::string text(fileName);
  text += ": " + error.where + ": " + error.what + " at offset " + offset;
  return text;
}

std::optional<LoadError> loadModel(Model& model, const uint8_t* data, size_t size) {
  model = Model{};
  // Null data leaves an empty model and counts as success.
  if (data == nullptr) return std::nullopt;

  LoadContext ctx(ByteSpan(data, size));
  if (size > static_cast<size_t>(INT_MAX)) {
    ctx.fail("file", "larger than 2 GiB", 0);
  } else {
    if (ctx.need(0, mf::kHeaderSize, "header")) {
      for (uint32_t i = 0; i < mf::kHeaderWords; ++i) readU32(ctx.file, 4 * i, model.header[i]);
      // The three reads do not depend on one another; the first failure ends the load.
      readMeshSection(ctx, model) && readBones(ctx, model) && readTextureSection(ctx, model) &&
          readAuxTables(ctx, model);
    }
  }
  if (!ctx.error) return std::nullopt;
  // Drops what the readers filled before the failure.
  model = Model{};
  return ctx.error;
}

uint32_t getMeshCount(const Model& model) { return model.meshCount; }

uint32_t getBoneCount(const Model& model) { return model.boneCount; }

int getTriangleTotal(const Model& model) {
  int total = 0;
  for (const Mesh& mesh : model.meshes) total += static_cast<int>(mesh.triangleCount);
  return total;
}
