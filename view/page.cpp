#include "view/page.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Calls `text` with each stretch of `page` (the template or a part of it) and `field` with the name of
// each placeholder (written @@NAME@@).
template <typename Text, typename Field>
void walkTemplate(std::string_view rest, Text text, Field field) {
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

// The template before the other frames' coordinates, and after them.
constexpr std::string_view REST_PLACE = "@@REST@@";
std::string_view templateBeforeRest() {
  return embedded::PAGE_TEMPLATE.substr(0, embedded::PAGE_TEMPLATE.find(REST_PLACE));
}
std::string_view templateAfterRest() {
  const std::size_t at = embedded::PAGE_TEMPLATE.find(REST_PLACE);
  return at == std::string_view::npos ? std::string_view() : embedded::PAGE_TEMPLATE.substr(at + REST_PLACE.size());
}

std::string title(const PageData& page) { return page.prefix + "-morph"; }

std::uint64_t firstFrameBytes(const PageData& page) {
  return page.frames.empty() ? 0 : static_cast<std::uint64_t>(page.atoms) * COORDINATE_COLUMNS;
}

}  // namespace

void blankOddCoordinateBytes(std::string& coordinates) {
  char* data = coordinates.data();
  const std::size_t size = coordinates.size();
  auto blankOdd = [data](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k)
      if (!plainCoordinateByte(static_cast<unsigned char>(data[k]))) data[k] = ' ';
  };
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time. Compared as signed bytes, those from 0x80 up lie below ' '.
  const __m128i below = _mm_set1_epi8(' '), above = _mm_set1_epi8('9'), quote = _mm_set1_epi8('"');
  for (; i + 16 <= size; i += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i odd = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(b, below), _mm_cmpgt_epi8(b, above)),
                                     _mm_cmpeq_epi8(b, quote));
    if (_mm_movemask_epi8(odd) != 0) blankOdd(i, i + 16);
  }
#else
  constexpr std::uint64_t ONES = 0x0101010101010101ull;
  constexpr std::uint64_t HIGH = 0x8080808080808080ull;
  auto hasZeroByte = [](std::uint64_t w) { return (w - ONES) & ~w & HIGH; };
  for (; i + 8 <= size; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, data + i, 8);
    std::uint64_t high = (((w & ~HIGH) + (0x7f - '9') * ONES) | w) & HIGH;  // a byte above '9'
    std::uint64_t low = (w - ' ' * ONES) & ~w & HIGH;                       // a byte below ' '
    std::uint64_t quotes = hasZeroByte(w ^ ('"' * ONES));
    if ((high | low | quotes) != 0) blankOdd(i, i + 8);
  }
#endif
  blankOdd(i, size);
}

void appendJsonText(std::string_view bytes, std::string& out) {
  static const char HEX[] = "0123456789abcdef";
  auto escaped = [](unsigned char c) {
    return c < 0x20 || c >= 0x7f || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&';
  };
  // Each stretch of bytes that need no escape goes in as one piece.
  std::size_t plain = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (!escaped(c)) continue;
    out.append(bytes, plain, i - plain);
    out += "\\u00";
    out += HEX[c >> 4];
    out += HEX[c & 15];
    plain = i + 1;
  }
  out.append(bytes, plain);
}

std::uint64_t pageSize(const PageData& page) {
  std::uint64_t size = 0;
  const std::uint64_t coordinates = static_cast<std::uint64_t>(page.frames.size()) * page.atoms * COORDINATE_COLUMNS;
  const std::uint64_t data = dataHead(page).size() + DATA_TAIL.size() + firstFrameBytes(page);
  walkTemplate(embedded::PAGE_TEMPLATE, [&](std::string_view text) { size += text.size(); },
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

namespace {

// The placeholders' text, but the other frames' coordinates (REST), which the caller writes.
void writeField(const PageData& page, std::string_view name, std::string_view firstFrame,
                const std::function<void(std::string_view)>& sink) {
  if (name == "TITLE") sink(title(page));
  else if (name == "LIBRARY") sink(embedded::VIEWER_LIBRARY);
  else if (name == "LICENCES") sink(embedded::VIEWER_LICENCES);
  else if (name == "VERSION") sink(TWEENFAB_VIEW_VERSION);
  else if (name == "DATA") {
    sink(dataHead(page));
    sink(firstFrame);
    sink(DATA_TAIL);
  }
}

}  // namespace

void writePageStart(const PageData& page, std::string_view firstFrame, const std::function<void(std::string_view)>& sink) {
  walkTemplate(templateBeforeRest(), [&](std::string_view text) { sink(text); },
               [&](std::string_view name) { writeField(page, name, firstFrame, sink); });
}

void writePageEnd(const PageData& page, const std::function<void(std::string_view)>& sink) {
  walkTemplate(templateAfterRest(), [&](std::string_view text) { sink(text); },
               [&](std::string_view name) { writeField(page, name, {}, sink); });
}

}  // namespace view
