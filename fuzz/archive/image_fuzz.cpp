// The image table reader and entry reads, as the dump driver does them, without writing Bundles.
#include "fuzz/archive/fuzz_input.h"
#include "formats/archive/archive.h"

#include <string>

// Lays the input out as an image and, if its tables open, selects each dumped folder in turn and
// reads entries into buffers of the size entrySize gives.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint8_t> image;
  fuzzImage(data, size, image);
  MemorySource source(image, "fuzz");
  Archive archive;
  if (openArchive(archive, source).empty()) {
    for (const DumpedFolder& dumped : kDumpedFolders) {
      selectFolder(archive, dumped.folder);
      int64_t count = int64_t{archive.folderIndex[dumped.folder + 1]} - archive.folderIndex[dumped.folder];
      // Four indexes past the folder's end are tried too. The count comes from the image's own
      // index and may be negative or huge: -10 gives no pass, and 40 caps the rest.
      for (int64_t index = 0; index < count + 4 && index < 40; ++index) {
        int64_t byteCount = entrySize(archive, index);
        if (byteCount <= 0 || byteCount > (64 << 10)) continue;  // keeps runs fast
        std::vector<uint8_t> out(static_cast<size_t>(byteCount));
        std::string progress;
        ReadResult read = readEntry(archive, index, out, progress);
        if (read.memberBytes > out.size()) __builtin_trap();
      }
    }
  }
  return 0;
}
