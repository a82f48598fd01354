/*
 * Looks up the web page relative to the running program, and builds a small HTML page that frames
 * it and posts it one file. The two share no state; the launcher is plain string building, with
 * the bytes carried inside its script as base64.
 */
#include "programs/zavel/web_page.h"

#include <cstdio>
#include <system_error>

#include "output/process.h"

namespace fs = std::filesystem;

fs::path findWebPage() {
  std::error_code ec;
  const fs::path program = currentProgram();
  // With an empty path the candidates below would be resolved against the working directory.
  if (program.empty()) return {};
  const fs::path bin = program.parent_path();
  for (const fs::path& candidate : {bin / ".." / "share" / "zavel" / "web" / kWebPageName, bin / ".." / "web" / kWebPageName}) {
    // The error code keeps a missing or unreadable candidate from throwing; it just counts as not
    // found.
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return {};
}

namespace {

// Each three bytes become four digits, and a short last group is padded with '=': the single byte
// 0x4D gives n = 0x4D0000, digits 19 and 16, so "TQ==".
std::string base64(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t n = uint32_t{bytes[i]} << 16 | (i + 1 < bytes.size() ? uint32_t{bytes[i + 1]} << 8 : 0) |
                       (i + 2 < bytes.size() ? uint32_t{bytes[i + 2]} : 0);
    out += kDigits[n >> 18 & 63];
    out += kDigits[n >> 12 & 63];
    out += i + 1 < bytes.size() ? kDigits[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

// A JavaScript string literal of plain text (a file's name).
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\' || c == '<' || c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

std::string webLauncherPage(const std::string& name, const std::string& page, std::span<const uint8_t> bytes) {
  // The web page may not read a file beside it from disk, but a page that holds one may post it
  // the bytes once it has loaded.
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>zavel</title>\n"
         "<style>html, body, iframe { margin: 0; border: 0; width: 100%; height: 100%; display: block; }</style>\n"
         "</head>\n<body>\n<iframe src=\"" + page + "\" title=\"zavel\"></iframe>\n<script>\n"
         "const frame = document.querySelector('iframe');\n"
         "frame.addEventListener('load', () => frame.contentWindow.postMessage({ zavelOpen: { name: " + quoted(name) +
         ", base64: '" + base64(bytes) + "' } }, '*'));\n</script>\n</body>\n</html>\n";
}
