// The command line of one zavel command on CLI11, and the texts made from its declarations.
//
// Each command parses with an app of its own rather than as a CLI11 subcommand of one app: a
// subcommand takes a word that names another command as that command, and here such a word is a
// path (`zavel pack render out.zvb` packs the folder "render"). CLI11's help flag is off: the
// exact words --help, -h and --version are answered before CLI11 sees the words.

#include "programs/zavel/command.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>

#include "cli/command_line.h"
#include "programs/zavel/command_table.h"

namespace {

// Thrown by an option's callback, which CLI11 runs as soon as the option's values are read, so
// the first fault on the command line is the one reported.
struct UsageProblem {
  std::string line;
};

// Usage forms longer than this wrap under the command's name.
constexpr size_t kUsageWidth = 100;

}  // namespace

CommandLine::CommandLine(std::string name) : name_(std::move(name)), app_(std::make_unique<CLI::App>("", "zavel " + name_)) {
  app_->set_help_flag();
  // Unknown options are collected and reported by parse() in zavel's words.
  app_->allow_extras();
  app_->add_option("PATHS", paths_)->group("");
}

CommandLine::~CommandLine() = default;

void CommandLine::flag(const std::string& name, const std::string& description, bool& target) {
  app_->add_flag(name, target, description)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  declared_.push_back({name, 0, ""});
}

void CommandLine::option(const std::string& name, const std::string& args, const std::string& description,
                         size_t arity, const std::string& missing, Reader read) {
  auto callback = [read = std::move(read), arity](const CLI::results_t& results) -> bool {
    // Each occurrence is handed over on its own; a later one replaces an earlier one's values.
    const std::span<const std::string> values(results.data() + (results.size() - arity), arity);
    std::string problem;
    if (!read(values, problem)) throw UsageProblem{problem};
    return true;
  };
  app_->add_option(name, std::move(callback), description)
      ->type_size(static_cast<int>(arity))
      ->type_name(args)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->trigger_on_parse();
  declared_.push_back({name, arity, missing});
}

int CommandLine::parse(const std::vector<std::string>& args) {
  for (const std::string& word : args) {
    const InfoOption option = infoOption(word);
    if (option == InfoOption::Help) return printHelp(help().c_str());
    if (option == InfoOption::Version) return printVersion(versionName_.c_str());
  }
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  // After "--" CLI11 takes every word as a positional one (the mark itself is left over).
  if (everyWordAPath_) reversed.emplace_back("--");
  try {
    app_->parse(reversed);
  } catch (const UsageProblem& problem) {
    return usageError(problem.line);
  } catch (const CLI::ArgumentMismatch&) {
    // Too few words after an option: walk the words as CLI11 took them to name that option.
    for (size_t i = 0; i < args.size(); ++i) {
      const auto it = std::find_if(declared_.begin(), declared_.end(), [&](const Declared& d) { return d.name == args[i]; });
      if (it == declared_.end()) continue;
      if (i + it->arity >= args.size()) return usageError(it->missing);
      i += it->arity;
    }
    return usageError("wrong number of values");
  } catch (const CLI::ParseError& error) {
    return usageError(error.what());
  }
  const std::vector<std::string> unknown = app_->remaining();
  if (!unknown.empty() && !everyWordAPath_) return usageError("unknown option " + unknown.front());
  return -1;
}

std::string CommandLine::optionsInBrackets() const {
  std::string words;
  for (const CLI::Option* option : app_->get_options()) {
    if (option->get_group().empty()) continue;
    const std::string type = option->get_type_name();
    words += std::string(words.empty() ? "" : " ") + "[" + option->get_name() + (type.empty() ? "" : " " + type) + "]";
  }
  return words;
}

std::string CommandLine::formLines(const std::vector<std::string>& forms, const std::string& lead) const {
  const std::string head = "zavel " + name_ + " ";
  const std::string indent(lead.size() + head.size(), ' ');
  std::string text;
  for (size_t f = 0; f < forms.size(); ++f) {
    std::string form = forms[f];
    if (const size_t at = form.find("{options}"); at != std::string::npos) form.replace(at, 9, optionsInBrackets());
    // Wrap between bracketed options only.
    std::string line = (f == 0 ? lead : std::string(lead.size(), ' ')) + head;
    size_t start = 0;
    while (start < form.size()) {
      size_t end = form.find(" [", start + 1);
      end = end == std::string::npos ? form.size() : end;
      const std::string word = form.substr(start, end - start);
      const bool first = start == 0 || line.size() == indent.size();
      if (!first && line.size() + word.size() > kUsageWidth) {
        text += line + "\n";
        line = indent + word.substr(1);
      } else {
        line += word;
      }
      start = end;
    }
    text += line + "\n";
  }
  return text;
}

std::string CommandLine::help() const {
  if (!helpText_.empty()) return helpText_;
  std::string text = usageLines() + description_;
  std::string options;
  const std::string indent(2 + optionColumn_, ' ');
  for (const CLI::Option* option : app_->get_options()) {
    if (option->get_group().empty()) continue;
    const std::string type = option->get_type_name();
    const std::string label = option->get_name() + (type.empty() ? "" : " " + type);
    std::string line = "  " + label;
    if (label.size() < optionColumn_) {
      line += std::string(optionColumn_ - label.size(), ' ');
    } else {
      line += "\n" + indent;
    }
    const std::string& description = option->get_description();
    for (size_t start = 0; start < description.size();) {
      const size_t end = std::min(description.find('\n', start), description.size());
      if (start > 0) line += indent;
      line += description.substr(start, end - start) + "\n";
      start = end + 1;
    }
    options += line;
  }
  if (!options.empty()) text += "\n" + options;
  if (!exitStatus_.empty()) text += "\n" + exitStatus_;
  return text;
}

int CommandLine::usageError(const std::string& problem) const {
  std::string usage = usageLines();
  usage.pop_back();
  const std::string note = usageNote_.empty() ? " (zavel " + name_ + " --help tells more)\n" : usageNote_;
  std::fprintf(stderr, "zavel %s: %s\n%s%s", name_.c_str(), problem.c_str(), usage.c_str(), note.c_str());
  return 2;
}
