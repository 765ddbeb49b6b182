// Build-time tool: turns files into a C++ source that holds their bytes, so that tweenfab-view can
// write its page without anything beside it.
//
//   view_embed OUTPUT.cpp NAME=FILE[,FILE...][:html|:page] ...
//
// Each NAME becomes `const std::string_view NAME`, the concatenation of its files (a blank line between
// two of them). `:html` escapes & < > for use as the text of an HTML element; `:page` marks the page's
// own template. Every other resource must be safe inside the raw text of a <script> element: a file
// holding "</script" or "<!--" is refused, so a new version of the library can never break the page
// unnoticed.
//
// The bytes go out as string literals of at most 4 096 characters, an array per resource joined once at
// start-up; no literal passes the length a compiler must accept, and any byte is kept as it is.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

std::string htmlEscaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

bool containsNoCase(const std::string& text, const std::string& needle) {
  if (needle.size() > text.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size()) {
      char c = text[i + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != needle[k]) break;
      ++k;
    }
    if (k == needle.size()) return true;
  }
  return false;
}

// One string literal: printable ASCII as itself, everything else as a three-digit octal escape.
void writeLiteral(std::ostream& out, const std::string& bytes, std::size_t begin, std::size_t end) {
  static const char OCTAL[] = "01234567";
  out << '"';
  for (std::size_t i = begin; i < end; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '"' || c == '\\') {
      out << '\\' << static_cast<char>(c);
    } else if (c == '?') {
      out << "\\?";  // no trigraph, whatever the compiler's mode
    } else if (c >= 0x20 && c < 0x7f) {
      out << static_cast<char>(c);
    } else {
      out << '\\' << OCTAL[(c >> 6) & 7] << OCTAL[(c >> 3) & 7] << OCTAL[c & 7];
    }
  }
  out << '"';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: view_embed OUTPUT.cpp NAME=FILE[,FILE...][:html|:page] ...\n");
    return 2;
  }
  std::ostringstream out;
  out << "// Generated at build time by view_embed; do not edit.\n"
         "#include \"view/embedded.h\"\n\n"
         "#include <array>\n#include <string>\n\n"
         "namespace view::embedded {\nnamespace {\n\n"
         "template <std::size_t N>\nstd::string joined(const std::array<std::string_view, N>& parts) {\n"
         "  std::string all;\n  std::size_t size = 0;\n  for (auto part : parts) size += part.size();\n"
         "  all.reserve(size);\n  for (auto part : parts) all += part;\n  return all;\n}\n\n";
  std::vector<std::string> names;
  for (int a = 2; a < argc; ++a) {
    std::string argument = argv[a];
    std::size_t eq = argument.find('=');
    if (eq == std::string::npos) {
      std::fprintf(stderr, "view_embed: %s: expected NAME=FILE\n", argument.c_str());
      return 2;
    }
    std::string name = argument.substr(0, eq);
    std::string files = argument.substr(eq + 1);
    bool html = false;
    bool page = false;
    if (files.size() > 5 && files.compare(files.size() - 5, 5, ":html") == 0) {
      html = true;
      files.resize(files.size() - 5);
    } else if (files.size() > 5 && files.compare(files.size() - 5, 5, ":page") == 0) {
      page = true;
      files.resize(files.size() - 5);
    }
    std::string bytes;
    std::size_t start = 0;
    while (start <= files.size()) {
      std::size_t comma = files.find(',', start);
      if (comma == std::string::npos) comma = files.size();
      std::string path = files.substr(start, comma - start);
      std::string content;
      if (!readFile(path, content)) {
        std::fprintf(stderr, "view_embed: cannot read %s\n", path.c_str());
        return 1;
      }
      if (!bytes.empty()) bytes += "\n\n";
      bytes += html ? htmlEscaped(content) : content;
      start = comma + 1;
    }
    if (!page && (containsNoCase(bytes, "</script") || bytes.find("<!--") != std::string::npos)) {
      std::fprintf(stderr, "view_embed: %s holds \"</script\" or \"<!--\": it cannot go into the page as it is\n",
                   files.c_str());
      return 1;
    }
    constexpr std::size_t PART = 4096;
    std::size_t parts = bytes.empty() ? 1 : (bytes.size() + PART - 1) / PART;
    out << "const std::array<std::string_view, " << parts << "> " << name << "_PARTS = {\n";
    for (std::size_t p = 0; p < parts; ++p) {
      std::size_t begin = p * PART;
      std::size_t end = begin + PART < bytes.size() ? begin + PART : bytes.size();
      out << "  std::string_view(";
      writeLiteral(out, bytes, begin, end);
      out << ", " << (end - begin) << "),\n";
    }
    out << "};\nconst std::string " << name << "_TEXT = joined(" << name << "_PARTS);\n\n";
    names.push_back(name);
  }
  out << "}  // namespace\n\n";
  for (const auto& name : names) out << "const std::string_view " << name << " = " << name << "_TEXT;\n";
  out << "\n}  // namespace view::embedded\n";

  std::string text = out.str();
  std::string outPath = argv[1];
  std::string tmpPath = outPath + ".tmp";
  {
    std::ofstream file(tmpPath, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file.flush()) {
      std::fprintf(stderr, "view_embed: cannot write %s\n", tmpPath.c_str());
      return 1;
    }
  }
  if (std::rename(tmpPath.c_str(), outPath.c_str()) != 0) {
    std::fprintf(stderr, "view_embed: cannot rename %s\n", tmpPath.c_str());
    return 1;
  }
  return 0;
}
