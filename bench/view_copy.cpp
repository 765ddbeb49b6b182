// The floor of tweenfab-view's assembly: the bytes of frame files 1 ... COUNT of a prefix, read whole
// and written one after the other into one file (through a temporary name, renamed at the end), in
// writes of up to 1 MiB. Nothing is looked at.
//
// Usage: bench_view_copy PREFIX COUNT OUTPUT

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t done = write(fd, data, size < (1u << 20) ? size : (1u << 20));
    if (done <= 0) return false;
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PREFIX COUNT OUTPUT\n", argv[0]);
    return 2;
  }
  const int prefix = std::atoi(argv[1]);
  const int count = std::atoi(argv[2]);
  const std::string output = argv[3];
  const std::string temporary = output + ".tmp";
  int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) {
    std::perror(temporary.c_str());
    return 1;
  }
  std::vector<char> buffer;
  for (int g = 1; g <= count; ++g) {
    char name[32];
    std::snprintf(name, sizeof name, "%03d-%05d.pdb", prefix, g);
    int in = open(name, O_RDONLY);
    struct stat info {};
    if (in < 0 || fstat(in, &info) != 0) {
      std::perror(name);
      return 1;
    }
    buffer.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t used = 0;
    for (;;) {
      ssize_t got = read(in, buffer.data() + used, buffer.size() - used);
      if (got < 0) {
        std::perror(name);
        return 1;
      }
      if (got == 0) break;
      used += static_cast<std::size_t>(got);
      if (used == buffer.size()) buffer.resize(buffer.size() * 2);
    }
    close(in);
    if (!writeAll(out, buffer.data(), used)) {
      std::perror(temporary.c_str());
      return 1;
    }
  }
  if (close(out) != 0 || rename(temporary.c_str(), output.c_str()) != 0) {
    std::perror(output.c_str());
    return 1;
  }
  return 0;
}
