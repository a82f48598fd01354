// The gallery's index.html. Everything a browser needs is in the one file apart from the pictures,
// which it links by relative paths: the page works from the file system with no server.
//
// Opened with "#check" after its name, the page loads every picture it links (previews too, which it
// otherwise loads only when asked for) and writes what loaded into the page itself, for a headless
// browser's DOM dump or a person's eyes.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "programs/zavel/gallery.h"
#include "session/session.h"

namespace {

// Builds the gallery page as one string from finished cards, without touching the disk.
// galleryPage groups the cards by folder, writes a section for each and has appendCard add the
// cards, then closes with the script. Markup and script meet in class names and data attributes:
// data-search feeds the filter, while data-thumb and data-preview hold the addresses the script
// puts into a card's image. Names and messages go through escapeHtml and paths in links through
// urlOf, so that a quote or '#' in a file name keeps its plain meaning. Renaming a class or
// attribute therefore means changing the markup, the style and the script together.
std::string escapeHtml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Goes over the input once and appends to a separate string, so the ampersand of a replacement
  // just written is not escaped a second time.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A relative path as a URL: every byte but the unreserved ones and '/' percent-encoded, so that names
// with spaces, '#', '?' or '%' still reach their file. The result is plain ASCII, safe in an attribute.
std::string urlOf(const std::string& path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  // Read as unsigned so that bytes above 127 give indexes from 0 to 15 below; a negative char
  // would index outside the digits.
  for (unsigned char c : path) {
    // Spelled out as ranges because isalnum depends on the locale. The slash stays as it is, since
    // it separates the parts of the path.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high four bits give the first digit and the low four the second: '#' is 35, or 2 times
      // 16 plus 3, and becomes %23. A letter outside ASCII takes several bytes in UTF-8, and each
      // is encoded by itself.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Only exactly 1 takes the singular: "0 files", "1 file", "2 files".
std::string plural(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The script relies on some of these classes: "hidden" takes filtered cards and emptied folders
// out of view, and "playing" and "pinned" mark the buttons. Colours are variables, so the dark
// scheme only has to override those. Images larger than the 208px box are shrunk to fit. The text
// goes between the style tags unescaped, so it must not contain a closing style tag.
constexpr const char* kStyle = R"(
:root { color-scheme: light dark; --card: #f4f4f4; --line: #ccc; --muted: #666; --accent: #2a6fdb;
  --bad: #b3261e; }
@media (prefers-color-scheme: dark) {
  :root { --card: #2a2a2a; --line: #444; --muted: #aaa; --accent: #7aa7ff; --bad: #ff8a80; }
}
body { font-family: system-ui, sans-serif; margin: 1.5rem; }
header { display: flex; flex-wrap: wrap; align-items: baseline; gap: 1rem; }
h1 { font-size: 1.4rem; margin: 0; }
#filter { font-size: 1rem; padding: 0.3rem 0.5rem; min-width: 16rem; }
.summary, #shown { color: var(--muted); }
h2 { font-size: 1.1rem; border-bottom: 1px solid var(--line); padding-bottom: 0.2rem; margin-top: 1.5rem; }
.cards { display: flex; flex-wrap: wrap; gap: 0.8rem; }
.card { width: 208px; background: var(--card); border: 1px solid var(--line); border-radius: 6px;
  padding: 8px; }
.card h3 { font-size: 0.95rem; margin: 0.4rem 0 0.2rem; overflow-wrap: anywhere; }
.picture { width: 208px; height: 208px; display: flex; align-items: center; justify-content: center;
  background: repeating-conic-gradient(#0000000d 0 25%, transparent 0 50%) 0 0 / 16px 16px;
  border-radius: 4px; }
.picture img { max-width: 100%; max-height: 100%; }
.counts { font-size: 0.8rem; color: var(--muted); margin: 0.2rem 0; }
.anims { font-size: 0.8rem; display: flex; flex-wrap: wrap; gap: 0.2rem; align-items: center; }
.anims .set { color: var(--muted); margin-left: 0.2rem; }
.anims button { font-size: 0.75rem; padding: 0.05rem 0.35rem; border: 1px solid var(--line);
  border-radius: 3px;
  background: transparent; color: inherit; cursor: pointer; }
.anims button.playing { border-color: var(--accent); color: var(--accent); }
.anims button.pinned { background: var(--accent); color: white; }
.failed .picture { background: none; border: 2px dashed var(--bad); font-size: 3rem; color: var(--bad); }
.error { color: var(--bad); font-size: 0.8rem; overflow-wrap: anywhere; }
.hidden { display: none; }
#check { display: block; white-space: pre-wrap; font-family: monospace; margin-top: 1rem; }
)";

// Hovering a card plays its first animation, hovering a button plays that one; a click keeps the
// button's animation playing after the pointer leaves (another click lets it go).
constexpr const char* kScript = R"(
const cards = [...document.querySelectorAll('.card')];
const filter = document.getElementById('filter');
const shown = document.getElementById('shown');
function applyFilter() {
  const words = filter.value.toLowerCase().split(/\s+/).filter(w => w);
  let count = 0;
  for (const card of cards) {
    const text = card.dataset.search;
    const match = words.every(w => text.includes(w));
    card.classList.toggle('hidden', !match);
    if (match) ++count;
  }
  for (const section of document.querySelectorAll('section.folder'))
    section.classList.toggle('hidden', !section.querySelector('.card:not(.hidden)'));
  shown.textContent = count + ' of ' + cards.length + ' shown';
}
filter.addEventListener('input', applyFilter);
applyFilter();
function play(card, button) {
  const img = card.querySelector('img.thumb');
  for (const b of card.querySelectorAll('.anims button')) b.classList.toggle('playing', b === button);
  img.src = button ? button.dataset.preview : img.dataset.thumb;
}
for (const card of cards) {
  const buttons = [...card.querySelectorAll('.anims button')];
  if (!buttons.length) continue;
  const pinned = () => card.querySelector('.anims button.pinned');
  card.addEventListener('mouseenter', () => { if (!pinned()) play(card, buttons[0]); });
  card.addEventListener('mouseleave', () => play(card, pinned()));
  for (const b of buttons) {
    b.addEventListener('mouseenter', () => play(card, b));
    b.addEventListener('focus', () => play(card, b));
    b.addEventListener('click', () => {
      const was = b.classList.contains('pinned');
      for (const other of buttons) other.classList.remove('pinned');
      b.classList.toggle('pinned', !was);
      play(card, b);
    });
  }
}
if (location.hash === '#check') {
  const out = document.getElementById('check');
  const pictures = [];
  for (const img of document.querySelectorAll('img.thumb')) pictures.push([img, img.dataset.thumb]);
  for (const b of document.querySelectorAll('.anims button')) pictures.push([b, b.dataset.preview]);
  let loaded = 0, failed = [];
  const settle = () => {
    if (loaded + failed.length < pictures.length) return;
    out.textContent = 'checked ' + pictures.length + ' pictures: ' + loaded + ' loaded, ' + failed.length +
      ' failed' + failed.map(f => '\nfailed: ' + f).join('');
    document.body.dataset.check = failed.length ? 'failed' : 'passed';
  };
  for (const [element, url] of pictures) {
    const probe = new Image();
    probe.onload = () => {
      element.dataset.loaded = probe.naturalWidth + 'x' + probe.naturalHeight;
      ++loaded;
      settle();
    };
    probe.onerror = () => { element.dataset.loaded = 'failed'; failed.push(url); settle(); };
    probe.src = url;
  }
  settle();
}
)";

// Appends one card in one of two shapes. A failed card has a warning sign and its message; a drawn
// one has its thumbnail and counts, then buttons and a link if there are previews and a launcher.
void appendCard(std::string& html, const GalleryCard& card) {
  // The error is part of the search text, so typing a word of a message finds the cards that
  // failed with it.
  const std::string search = card.path + " " + card.error;
  std::string lowered;
  // The script lower-cases what is typed, so this text must be lowered too, or a capital in a path
  // would never match. Only A to Z change, whatever the locale, and the bytes of other UTF-8
  // letters pass through untouched.
  for (char c : search) lowered += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  html += "<article class=\"card" + std::string(card.error.empty() ? "" : " failed") + "\" data-path=\"" +
          escapeHtml(card.path) + "\" data-search=\"" + escapeHtml(lowered) + "\">\n";
  if (!card.error.empty()) {
    html += "<div class=\"picture\" title=\"not drawn\">&#x26a0;</div>\n";
  } else {
    const std::string url = urlOf(card.thumbnail);
    // The address is written twice because the script overwrites src while a preview plays;
    // data-thumb keeps the still picture to return to.
    html += "<div class=\"picture\"><img class=\"thumb\" src=\"" + url + "\" data-thumb=\"" + url +
            "\" alt=\"" + escapeHtml(card.path) + "\"></div>\n";
  }
  html += "<h3>" + escapeHtml(card.folder.empty() ? card.name : card.folder + " / " + card.name) + "</h3>\n";
  if (!card.error.empty()) {
    // Closes the article itself, as the early return skips the closing tag at the end. The counts
    // are left out because a file that failed to load has none.
    html += "<p class=\"error\">" + escapeHtml(card.error) + "</p>\n</article>\n";
    return;
  }
  html += "<p class=\"counts\">" + plural(card.meshes, "mesh", "meshes") + " &middot; " +
          plural(card.triangles, "triangle", "triangles") + " &middot; " +
          plural(card.bones, "bone", "bones") + " &middot; " + plural(card.textures, "texture", "textures") +
          "<br>" + plural(card.sets, "animation set", "animation sets") + " &middot; " +
          plural(card.animations, "animation", "animations") + "</p>\n";
  if (!card.previews.empty()) {
    html += "<div class=\"anims\">";
    // No preview has set -1, so the first one always opens a label.
    int set = -1;
    for (const GalleryPreview& preview : card.previews) {
      // Expects the previews grouped by set, as drawCard adds them. Animations 0 and 1 of set 0
      // followed by animation 0 of set 2 give a label, two buttons, a second label and one button.
      if (preview.set != set) {
        set = preview.set;
        // The mask keeps the index within 0 to 3 whatever number the preview carries.
        html += "<span class=\"set\">" + escapeHtml(kAnimationSetNames[set & 3]) + "</span>";
      }
      // The preview's address sits in a data attribute, so the browser fetches nothing until the
      // script plays it. The order of the buttons matters too: pointing at the card plays the
      // first.
      html += "<button type=\"button\" data-preview=\"" + urlOf(preview.picture) + "\" title=\"" +
              escapeHtml(std::string(kAnimationSetNames[set & 3]) + " animation " +
                         std::to_string(preview.animation)) +
              "\">" + std::to_string(preview.animation) + "</button>";
    }
    html += "</div>\n";
  }
  // The page path stays empty when no launcher was written for the card, and then there is no
  // link.
  if (!card.page.empty()) html += "<p class=\"open\"><a href=\"" + urlOf(card.page) + "\">Open in the web page</a></p>\n";
  html += "</article>\n";
}

}  // namespace

std::string galleryPage(const std::string& source, const std::vector<GalleryCard>& cards) {
  // Folders in order of first appearance, each with its cards in the order given.
  std::vector<std::string> folders;
  // The map sorts by name, so the order of first appearance is kept separately in `folders`. The
  // pointers refer to the caller's cards, which are not copied and must not change while the page
  // is built.
  std::map<std::string, std::vector<const GalleryCard*>> byFolder;
  size_t failed = 0;
  for (const GalleryCard& card : cards) {
    // The lookup has to come before the next line, where operator[] creates the entry; the other
    // way round no folder would ever count as new.
    if (byFolder.find(card.folder) == byFolder.end()) folders.push_back(card.folder);
    byFolder[card.folder].push_back(&card);
    if (!card.error.empty()) ++failed;
  }
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
      escapeHtml(source) + " &ndash; zavel gallery</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
  // `failed` counts some of the same cards, so the subtraction cannot go below zero: 5 cards with
  // 2 errors read "5 files, 3 drawn, 2 failed".
  html += "<header>\n<h1>" + escapeHtml(source) + "</h1>\n<span class=\"summary\">" +
          plural(cards.size(), "file", "files") + ", " + std::to_string(cards.size() - failed) + " drawn, " +
          std::to_string(failed) + " failed</span>\n" +
          "<input id=\"filter\" type=\"search\" placeholder=\"Filter: folder, number, error\" "
          "aria-label=\"Filter\">\n<span id=\"shown\"></span>\n</header>\n"
          "<p class=\"summary\">Point at a card to play its first animation, at a number to play that one; "
          "click a number to keep it playing.</p>\n";
  for (const std::string& folder : folders) {
    const std::vector<const GalleryCard*>& list = byFolder[folder];
    // Files at the top have an empty folder name, which would leave the heading blank, so they are
    // shown under ".".
    const std::string title = folder.empty() ? "." : folder;
    html += "<section class=\"folder\" data-folder=\"" + escapeHtml(title) + "\">\n<h2>" + escapeHtml(title) +
            " <span class=\"summary\">(" + std::to_string(list.size()) +
            ")</span></h2>\n<div class=\"cards\">\n";
    for (const GalleryCard* card : list) appendCard(html, *card);
    html += "</div>\n</section>\n";
  }
  // The script comes last because it looks up the cards, the filter and the "check" element as
  // soon as it runs, so they must already be in the document. It is inserted unescaped and must
  // not contain a closing script tag.
  html += "<output id=\"check\"></output>\n<script>" + std::string(kScript) + "</script>\n</body>\n</html>\n";
  return html;
}
