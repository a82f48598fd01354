// The registration table: a new command is one file defining `std::unique_ptr<Command> NAMECommand()`
// and one line here.

#include "programs/zavel/command_table.h"

#include <utility>

// Expanded twice below, into declarations and into table rows, so the two cannot drift apart; the
// order here is the order of commandNames() and the usage.
#define ZAVEL_COMMANDS(X) \
  X(info)                 \
  X(export)               \
  X(import)               \
  X(compare)              \
  X(textures)             \
  X(pack)                 \
  X(image)                \
  X(patch)                \
  X(sample)               \
  X(render)               \
  X(thumbnail)            \
  X(gallery)              \
  X(web)                  \
  X(help)

// Stands outside the unnamed namespace so that the functions link to their definitions in other
// files.
#define ZAVEL_DECLARE_COMMAND(name) std::unique_ptr<Command> name##Command();
ZAVEL_COMMANDS(ZAVEL_DECLARE_COMMAND)
#undef ZAVEL_DECLARE_COMMAND

namespace {

struct Entry {
  const char* name;
  std::unique_ptr<Command> (*make)();
};

// pack becomes {"pack", packCommand}: the name as text and a pointer to its maker, called only on
// demand.
#define ZAVEL_TABLE_ENTRY(name) {#name, name##Command},
constexpr Entry kCommands[] = {ZAVEL_COMMANDS(ZAVEL_TABLE_ENTRY)};
#undef ZAVEL_TABLE_ENTRY

}  // namespace

std::vector<std::string> commandNames() {
  std::vector<std::string> names;
  for (const Entry& entry : kCommands) names.emplace_back(entry.name);
  return names;
}

std::unique_ptr<Command> makeCommand(std::string_view name) {
  for (const Entry& entry : kCommands) {
    if (name == entry.name) return entry.make();
  }
  return nullptr;
}

std::string zavelUsage() {
  std::string forms, overview;
  for (const Entry& entry : kCommands) {
    CommandLine cli(entry.name);
    // The command is gone after this line while cli's options may still refer to its fields, so
    // cli serves for its texts alone here and must not parse.
    entry.make()->declare(cli);
    forms += cli.briefUsageLines(forms.empty() ? "usage: " : "       ");
    overview += cli.overviewLines();
  }
  return forms + "  FILE is a model file (.zvm), a Bundle (.zvb) or an animation set (.zva)\n" + overview +
         "  zavel COMMAND --help (or zavel help COMMAND) tells more; --version shows the version\n";
}
