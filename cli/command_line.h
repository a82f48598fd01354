#pragma once
// The words every program understands besides its paths. Only the exact words "--help", "-h" and
// "--version" are options: any other word, even one that starts with "-", keeps its meaning as a
// path, so the one-argument forms of the programs mean what they always meant (./--help names a
// file called "--help").

#include <charconv>
#include <cstdio>
#include <system_error>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output/output_check.h"

inline constexpr const char* kZavelVersion = ZAVEL_VERSION;

enum class InfoOption { None, Help, Version };

inline InfoOption infoOption(std::string_view word) {
  if (word == "--help" || word == "-h") return InfoOption::Help;
  if (word == "--version") return InfoOption::Version;
  return InfoOption::None;
}

// The whole text as a number from low to high: no sign other than "-", no spaces, nothing after it.
template <typename Number>
bool parseNumber(std::string_view text, Number low, Number high, Number& value) {
  const char* end = text.data() + text.size();
  Number parsed{};
  const auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
  if (text.empty() || ec != std::errc() || ptr != end || !(parsed >= low && parsed <= high)) return false;
  value = parsed;
  return true;
}

// The words of a command line parsed by hand without each exact `flag` (an option taken anywhere
// among them); `given` tells whether it was there.
inline std::vector<const char*> wordsWithout(std::string_view flag, int argc, char** args, bool& given) {
  std::vector<const char*> words;
  given = false;
  for (int i = 0; i < argc; ++i) {
    if (flag == args[i]) {
      given = true;
    } else {
      words.push_back(args[i]);
    }
  }
  return words;
}

// Standard output can fail (a closed pipe, a full disk): the status says so.
inline int finishStandardOutput() { return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1; }

// The usage text on standard output; status 0, or 1 when it cannot be written.
inline int printHelp(const char* text) {
  std::fputs(text, stdout);
  return finishStandardOutput();
}

// "PROGRAM VERSION" on standard output; status 0, or 1 when it cannot be written.
inline int printVersion(const char* program) {
  std::printf("%s %s\n", program, kZavelVersion);
  return finishStandardOutput();
}

// Answers --help or --version when `word` is one of them: true with the status in `status`.
inline bool answerInfoOption(std::string_view word, const char* program, const char* help, int& status) {
  switch (infoOption(word)) {
    case InfoOption::Help: status = printHelp(help); return true;
    case InfoOption::Version: status = printVersion(program); return true;
    case InfoOption::None: break;
  }
  return false;
}

// An output name that starts with "-" is far more often a mistyped option than a wanted file
// (`zavel sample --help` once wrote 2 MB into a file named "--help"): such a name is refused with
// one line on standard error, and "./-name" still writes it.
inline bool outputNameRefused(const char* program, const char* path) {
  if (path[0] != '-') return false;
  std::fprintf(stderr, "%s: %s: an output name must not start with \"-\" (write ./%s for a file of that name)\n",
               program, path, path);
  return true;
}

// Every writing command's check of its output before any work: the name rule above, then
// outputRefusal (the extension of what is written, never an input, never a file of another kind).
// True, after one line on standard error, when the output is refused; the command then exits 2.
inline bool outputRefused(const char* program, const std::string& out, OutputKind kind,
                          std::span<const std::string> inputs) {
  if (outputNameRefused(program, out.c_str())) return true;
  const std::string refusal = outputRefusal(out, kind, inputs);
  if (refusal.empty()) return false;
  std::fprintf(stderr, "%s: %s\n", program, refusal.c_str());
  return true;
}
inline bool outputRefused(const char* program, const std::string& out, OutputKind kind,
                          std::initializer_list<std::string> inputs) {
  const std::vector<std::string> read(inputs);
  return outputRefused(program, out, kind, std::span<const std::string>(read));
}
