#include "view/page.h"

#include "view/embedded.h"
#include "view/frame_file.h"

#ifndef TWEENFAB_VIEW_VERSION
#define TWEENFAB_VIEW_VERSION "0"
#endif

namespace view {
namespace {

// The data block up to the first frame's coordinates, and after them. The other frames' coordinates go
// in a later element of their own (REST), as they are (their bytes need no escape there), so that the
// browser reaches the script that draws the first frame before it has read them.
std::string dataHead(const PageData& page) {
  std::string head = "{\"prefix\":\"";
  appendJsonText(page.prefix, head);
  if (!page.lastPrefix.empty()) {
    head += "\",\"lastPrefix\":\"";
    appendJsonText(page.lastPrefix, head);
    head += "\",\"runFrames\":" + std::to_string(page.runFrames) + ",\"frames\":[";
  } else {
    head += "\",\"frames\":[";
  }
  for (std::size_t i = 0; i < page.frames.size(); ++i) {
    if (i > 0) head += ',';
    head += std::to_string(page.frames[i]);
  }
  head += "],\"atoms\":" + std::to_string(page.atoms) + ",\"topology\":\"";
  appendJsonText(page.topology, head);
  head += "\",\"coordinates\":\"";
  return head;
}

constexpr std::string_view DATA_TAIL = "\"}";

// Calls `text` with each stretch of the template and `field` with the name of each placeholder
// (written @@NAME@@).
template <typename Text, typename Field>
void walkTemplate(Text text, Field field) {
  std::string_view rest = embedded::PAGE_TEMPLATE;
  for (;;) {
    std::size_t open = rest.find("@@");
    if (open == std::string_view::npos) break;
    std::size_t close = rest.find("@@", open + 2);
    if (close == std::string_view::npos) break;
    text(rest.substr(0, open));
    field(rest.substr(open + 2, close - open - 2));
    rest = rest.substr(close + 2);
  }
  text(rest);
}

std::string title(const PageData& page) { return page.prefix + "-morph"; }

std::uint64_t firstFrameBytes(const PageData& page) {
  return page.frames.empty() ? 0 : static_cast<std::uint64_t>(page.atoms) * COORDINATE_COLUMNS;
}

}  // namespace

void appendJsonText(std::string_view bytes, std::string& out) {
  static const char HEX[] = "0123456789abcdef";
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') {
      out += "\\u00";
      out += HEX[c >> 4];
      out += HEX[c & 15];
    } else {
      out += ch;
    }
  }
}

std::uint64_t pageSize(const PageData& page) {
  std::uint64_t size = 0;
  const std::uint64_t coordinates = static_cast<std::uint64_t>(page.frames.size()) * page.atoms * COORDINATE_COLUMNS;
  const std::uint64_t data = dataHead(page).size() + DATA_TAIL.size() + firstFrameBytes(page);
  walkTemplate([&](std::string_view text) { size += text.size(); },
               [&](std::string_view name) {
                 if (name == "TITLE") size += title(page).size();
                 else if (name == "LIBRARY") size += embedded::VIEWER_LIBRARY.size();
                 else if (name == "LICENCES") size += embedded::VIEWER_LICENCES.size();
                 else if (name == "VERSION") size += std::string_view(TWEENFAB_VIEW_VERSION).size();
                 else if (name == "DATA") size += data;
                 else if (name == "REST") size += coordinates - firstFrameBytes(page);
               });
  return size;
}

void writePage(const PageData& page, const std::function<void(std::string_view)>& sink) {
  walkTemplate([&](std::string_view text) { sink(text); },
               [&](std::string_view name) {
                 if (name == "TITLE") sink(title(page));
                 else if (name == "LIBRARY") sink(embedded::VIEWER_LIBRARY);
                 else if (name == "LICENCES") sink(embedded::VIEWER_LICENCES);
                 else if (name == "VERSION") sink(TWEENFAB_VIEW_VERSION);
                 else if (name == "DATA") {
                   sink(dataHead(page));
                   sink(std::string_view(page.coordinates).substr(0, firstFrameBytes(page)));
                   sink(DATA_TAIL);
                 } else if (name == "REST") {
                   sink(std::string_view(page.coordinates).substr(firstFrameBytes(page)));
                 }
               });
}

}  // namespace view
