// `zavel thumbnail IN OUT SIZE`: the picture file managers show for a model file or Bundle.

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "programs/zavel/command.h"
#include "programs/zavel/model_input.h"
#include "programs/zavel/pictures.h"

namespace {

// File managers run thumbnailers on whatever the user browses: a file larger than any real model or
// Bundle (a few hundred kilobytes) is left alone rather than read whole.
constexpr off_t kThumbnailMaxInputBytes = off_t{32} << 20;
constexpr int kMaxThumbnailSize = 2048;

class ThumbnailCommand : public Command {
 public:
  void declare(CommandLine& cli) override {
    cli.synopsis({"IN OUT SIZE"});
    cli.overview("  thumbnail writes a square PNG of SIZE pixels for file managers\n");
    cli.description(
        "Writes a square PNG of SIZE pixels (1 to 2048) of the model file or Bundle IN with a clear\n"
        "background, for file managers (the installed thumbnailer calls it). Files above 32 MiB are left\n"
        "alone.\n");
    cli.everyWordAPath();
  }

  int run(const CommandLine& cli) override {
    const char* command = "thumbnail";
    if (cli.paths().size() != 3) return cli.usageError("thumbnail takes IN, OUT and SIZE");
    const std::string& in = cli.paths()[0];
    const std::string& out = cli.paths()[1];
    if (!holdsModel(fileKind(in))) return cli.usageError(in + ": IN must end in .zvm or .zvb");
    int size = 0;
    if (!parseNumber(cli.paths()[2], 1, kMaxThumbnailSize, size)) {
      return cli.usageError("SIZE must be 1 to " + std::to_string(kMaxThumbnailSize));
    }
    struct stat status {};
    if (stat(in.c_str(), &status) != 0) return pictureFailure(command, in + ": cannot open: " + std::strerror(errno));
    if (S_ISREG(status.st_mode) && status.st_size > kThumbnailMaxInputBytes) {
      return pictureFailure(command, in + ": skipped: " + std::to_string(status.st_size) + " bytes, over the " +
                                         std::to_string(kThumbnailMaxInputBytes) + " a thumbnail is drawn for");
    }
    return drawAndWrite(command, in, out, thumbnailOptions(size), true);
  }
};

}  // namespace

std::unique_ptr<Command> thumbnailCommand() { return std::make_unique<ThumbnailCommand>(); }
