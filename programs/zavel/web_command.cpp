// `zavel web DIR`: a copy of the web page, one HTML file that opens Bundles, model files and archive
// images in a browser with nothing installed, written into DIR.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "output/output_file.h"
#include "programs/zavel/batch.h"
#include "programs/zavel/command.h"
#include "programs/zavel/web_page.h"

namespace {

namespace fs = std::filesystem;

class WebCommand : public Command {
 public:
  void declare(CommandLine& cli) override {
    cli.synopsis({"DIR"});
    cli.overview("  web writes the web page (one HTML file) into DIR: open it in a browser\n");
    cli.description(
        "Writes the web page, zavel.html, into the folder DIR (made when missing). Opened in any browser, from\n"
        "disk and with nothing installed, it opens a Bundle, a model file with its animation sets, or an\n"
        "archive image, shows and plays the model as the viewer does, and saves its GLB as zavel export\n"
        "writes it. The page reads the files it is given on the machine it runs on and sends nothing\n"
        "anywhere.\n");
    cli.exitStatus("Exit status: 0 when written, 1 when the page cannot be found or written, 2 on a usage error.\n");
  }

  int run(const CommandLine& cli) override {
    if (cli.paths().size() != 1) return cli.usageError("web takes one DIR");
    const fs::path dir = cli.paths()[0];
    // Judged before the folder is made, so that a new folder named like a file is still refused;
    // and a file of another kind under the page's name is never written over.
    if (const int status = outputFolderStatus("web", dir.string()); status != 0) return status;
    const std::string out = (dir / kWebPageName).string();
    if (const std::string refusal = outputRefusal(out, OutputKind::Html, {}); !refusal.empty()) {
      std::fprintf(stderr, "zavel web: %s\n", refusal.c_str());
      return 2;
    }
    const fs::path page = findWebPage();
    if (page.empty()) {
      std::fprintf(stderr, "zavel web: the web page is not installed with this zavel (build it with -DZAVEL_WEB=ON)\n");
      return 1;
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
      std::fprintf(stderr, "zavel web: %s: cannot make the folder: %s\n", dir.string().c_str(), ec.message().c_str());
      return 1;
    }
    std::ifstream in(page, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "zavel web: %s: cannot read\n", page.string().c_str());
      return 1;
    }
    if (OutputError error = writeOutputFile(out, bytes); error.failed()) {
      std::fprintf(stderr, "zavel web: %s\n", error.message.c_str());
      return 1;
    }
    return 0;
  }
};

}  // namespace

std::unique_ptr<Command> webCommand() { return std::make_unique<WebCommand>(); }
