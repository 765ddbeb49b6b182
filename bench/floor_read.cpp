// The floor of reading: the same bytes as tweenfab reads, in 64 KiB blocks (tweenfab's own for files of
// 256 KiB and more), with every line end found by memchr, and nothing else. Prints the number of lines
// so the work cannot be dropped.
//
// Usage: bench_floor_read FILE...

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  static char block[64 * 1024];
  long lines = 0;
  for (int i = 1; i < argc; ++i) {
    const int fd = ::open(argv[i], O_RDONLY);
    if (fd < 0) {
      std::perror(argv[i]);
      return 1;
    }
    for (;;) {
      const ssize_t got = ::read(fd, block, sizeof block);
      if (got < 0) {
        std::perror(argv[i]);
        return 1;
      }
      if (got == 0) break;
      const char* p = block;
      const char* end = block + got;
      while (const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
        ++lines;
        p = static_cast<const char*>(lf) + 1;
      }
    }
    ::close(fd);
  }
  std::printf("%ld\n", lines);
  return 0;
}
