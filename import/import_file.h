#pragma once
// One import as `zavel import` and the page run it: the glTF's bytes, the base (ORIG) read as the
// command reads it, the options, and the output's kind, to the output's bytes and every line the
// import writes. The caller writes the bytes where it will.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/bundle/bundle.h"
#include "import/import_members.h"

struct ImportFileRequest {
  std::string in;                  // IN's path as given: it leads the import's lines, and a text
                                   // glTF's separate files are read from its folder
  std::span<const uint8_t> bytes;  // IN's bytes
  std::string base;                // ORIG's path (a .zvb or .zvm), or empty for none
  ImportOptions options;
  bool bundle = true;              // the output is a Bundle; else a model file alone
};

struct ImportFileResult {
  std::string error;               // the line that refuses, after "zavel import: "; empty when imported
  std::vector<std::string> notes;  // each line the import writes, after "zavel import: "
  ImportResult import;             // the members and where they came from
  PackedBundle packed;             // a Bundle output: its bytes, or why they cannot be made
  std::string summary;             // the members and their sizes, as "model.zvm 123 bytes (base), ..."
};

ImportFileResult importFile(const ImportFileRequest& request);
