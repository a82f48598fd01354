// Model files for the tests, built with the model writer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/model/rich_model.h"
#include "formats/model/model.h"
#include "formats/model/model_writer.h"

inline std::vector<uint8_t> writeOrDie(const ModelDescription& description) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(writeModel(description, bytes, error)) << error;
  return bytes;
}

// Loads from a private copy so AddressSanitizer sees any read past the end.
inline std::optional<LoadError> loadCopy(Model& model, const std::vector<uint8_t>& bytes, size_t size) {
  auto copy = std::make_unique<uint8_t[]>(size == 0 ? 1 : size);
  std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size), copy.get());
  return loadModel(model, copy.get(), size);
}

inline Model loadOrDie(const std::vector<uint8_t>& bytes) {
  Model model;
  const auto error = loadModel(model, bytes.data(), bytes.size());
  EXPECT_FALSE(error) << formatLoadError("model.zvm", *error);
  return model;
}
