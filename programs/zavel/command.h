#pragma once
// One zavel command: what it declares on its command line and what it runs. Every command has the
// same shape, so its usage lines, its --help text, zavel's usage and the man page are all made from
// one set of declarations, and a usage error reads the same way wherever it is found.

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"

namespace CLI {
class App;
}

// One command's words on a CLI11 app of its own, with the texts around them. Options are
// declared once, with their check and the one line a fault with them gives.
class CommandLine {
 public:
  explicit CommandLine(std::string name);
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  const std::string& name() const { return name_; }

  // The usage forms after "zavel NAME"; "{options}" stands for every option in brackets. zavel's
  // usage shows `brief` instead when given (shorter forms where the command's own text is full).
  void synopsis(std::vector<std::string> forms, std::vector<std::string> brief = {}) {
    synopsis_ = std::move(forms);
    brief_ = std::move(brief);
  }
  // Lines of zavel's usage, each indented by two spaces.
  void overview(std::string lines) { overview_ = std::move(lines); }
  // The --help text between the usage lines and the options; its lines end in "\n".
  void description(std::string text) { description_ = std::move(text); }
  // The --help text after the options.
  void exitStatus(std::string text) { exitStatus_ = std::move(text); }
  // The width of the options' name column in --help.
  void optionColumn(size_t width) { optionColumn_ = width; }
  // The whole --help text, for a command whose text is shared with another program.
  void helpText(std::string text) { helpText_ = std::move(text); }
  // What --version names (zavel unless the command is a program of its own as well).
  void versionName(std::string name) { versionName_ = std::move(name); }
  // What a usage error shows after the command's usage lines (by default where to learn more).
  void usageNote(std::string note) { usageNote_ = std::move(note); }
  // A command without options takes every word as a path, "-name" included: its checks (such as
  // the refusal of output names starting with "-") say what is wrong with it.
  void everyWordAPath() { everyWordAPath_ = true; }

  // An option without values.
  void flag(const std::string& name, const std::string& description, bool& target);
  // An option with `arity` values (named by `args` in the help). `read` takes them, stores them and
  // returns true, or sets its problem line and returns false; `missing` is the line when fewer than
  // `arity` words follow the option.
  using Reader = std::function<bool(std::span<const std::string> values, std::string& problem)>;
  void option(const std::string& name, const std::string& args, const std::string& description, size_t arity,
              const std::string& missing, Reader read);
  // A number from low to high; `problem` for any fault with it.
  template <typename Number>
  void number(const std::string& name, const std::string& arg, const std::string& description, Number low,
              Number high, Number& target, const std::string& problem);

  // The words that are not options, in order.
  const std::vector<std::string>& paths() const { return paths_; }

  // Parses the words after the command. --help (or -h) and --version are answered wherever they
  // stand among the words, before anything else is judged. Returns -1 when the command should
  // run, else the exit status: 2 after a usage error, 0 or 1 after answering --help or --version.
  int parse(const std::vector<std::string>& args);

  // "usage: zavel NAME ..." and the further forms under it, each line ending in "\n", led by
  // `lead` on the first line and as many spaces on the others.
  std::string usageLines(const std::string& lead = "usage: ") const { return formLines(synopsis_, lead); }
  // The same for zavel's usage.
  std::string briefUsageLines(const std::string& lead) const { return formLines(brief_.empty() ? synopsis_ : brief_, lead); }
  std::string overviewLines() const { return overview_; }
  std::string help() const;
  const std::string& versionName() const { return versionName_; }
  // Prints "zavel NAME: PROBLEM", the command's own usage lines and the note; the status 2.
  int usageError(const std::string& problem) const;

 private:
  struct Declared {
    std::string name;
    size_t arity = 0;
    std::string missing;
  };
  std::string optionsInBrackets() const;
  std::string formLines(const std::vector<std::string>& forms, const std::string& lead) const;

  std::string name_;
  std::unique_ptr<CLI::App> app_;
  std::vector<Declared> declared_;
  std::vector<std::string> paths_;
  std::vector<std::string> synopsis_, brief_;
  std::string overview_, description_, exitStatus_, helpText_;
  std::string versionName_ = "zavel";
  std::string usageNote_;
  size_t optionColumn_ = 0;
  bool everyWordAPath_ = false;
};

// One command: declare() states its words on the command line, run() acts on what was parsed.
class Command {
 public:
  virtual ~Command() = default;
  virtual void declare(CommandLine& cli) = 0;
  // The exit status: 0; 1 when a file cannot be read or written; 2 on a usage error.
  virtual int run(const CommandLine& cli) = 0;
};

template <typename Number>
void CommandLine::number(const std::string& name, const std::string& arg, const std::string& description, Number low,
                         Number high, Number& target, const std::string& problem) {
  option(name, arg, description, 1, problem, [low, high, &target, problem](std::span<const std::string> v, std::string& p) {
    if (parseNumber<Number>(v[0], low, high, target)) return true;
    p = problem;
    return false;
  });
}
