// zavel built without the viewer's libraries (ZAVEL_GUI off) has no draw passes to make pictures
// with: render, thumbnail and gallery are there to say so.

#include <cstdio>
#include <memory>
#include <string>

#include "programs/zavel/command.h"

namespace {

class Unavailable : public Command {
 public:
  Unavailable(const char* name, const char* synopsis) : name_(name), synopsis_(synopsis) {}
  void declare(CommandLine& cli) override {
    cli.synopsis({synopsis_});
    cli.description("This zavel was built without pictures (ZAVEL_GUI off).\n");
    cli.everyWordAPath();
  }
  int run(const CommandLine&) override {
    std::fprintf(stderr,
                 "zavel %s: this zavel was built without pictures (ZAVEL_GUI off: no Qt, libQGLViewer or EGL)\n",
                 name_);
    return 1;
  }

 private:
  const char* name_;
  const char* synopsis_;
};

}  // namespace

std::unique_ptr<Command> renderCommand() { return std::make_unique<Unavailable>("render", "FILE OUT.png [options]"); }
std::unique_ptr<Command> thumbnailCommand() { return std::make_unique<Unavailable>("thumbnail", "IN OUT SIZE"); }
std::unique_ptr<Command> galleryCommand() { return std::make_unique<Unavailable>("gallery", "DIR OUTDIR [options]"); }
