#include "fileio/posix_path.h"

#include <cstring>

namespace tweenfab::fileio {

std::size_t normalisedPosixPath(std::string_view directory, std::string_view name, char* out, std::size_t capacity) {
  if (name.empty()) return 0;
  // Components are appended as "/name"; ".." takes the last one away again. The result is never longer
  // than the directory and the name together; it is built here and then checked against `capacity`.
  constexpr std::size_t WORK_CAPACITY = 4096 + 1 + 256;
  if (directory.size() + 1 + name.size() > WORK_CAPACITY) return 0;
  char normal[WORK_CAPACITY];
  std::size_t length = 0;
  const auto append = [&](std::string_view path) {
    std::size_t pos = 0;
    while (pos <= path.size()) {
      std::size_t slash = path.find('/', pos);
      if (slash == std::string_view::npos) slash = path.size();
      const std::string_view part = path.substr(pos, slash - pos);
      pos = slash + 1;
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        while (length > 0 && normal[length - 1] != '/') --length;
        if (length > 0) --length;
        continue;
      }
      normal[length++] = '/';
      std::memcpy(normal + length, part.data(), part.size());
      length += part.size();
    }
  };
  if (name.front() != '/') append(directory);
  append(name);
  if (length == 0) normal[length++] = '/';
  if (length >= capacity) return 0;
  std::memcpy(out, normal, length);
  out[length] = '\0';
  return length;
}

}  // namespace tweenfab::fileio
