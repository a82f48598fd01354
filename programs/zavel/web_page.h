#pragma once
// Where this zavel's web page is, and the small page that hands it one file: what `zavel web` and
// `zavel gallery` share.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

// The page's file name, wherever it is copied.
inline constexpr const char* kWebPageName = "zavel.html";

// The page installed beside the program (PREFIX/share/zavel/web) or in the build tree (build/web,
// beside build/bin); empty when neither has it.
std::filesystem::path findWebPage();

// A page that shows the web page (at the relative URL `page`) and hands it `bytes` as the file `name`
// once it has loaded: how a link opens a file in the page from disk, with no server.
std::string webLauncherPage(const std::string& name, const std::string& page, std::span<const uint8_t> bytes);
