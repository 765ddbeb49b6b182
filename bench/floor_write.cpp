// The floor of frame writing: the same number of files with the same number of 82-byte records as a
// run of tweenfab, each record handed to its file in one write(2), and nothing else.
//
// Usage: bench_floor_write [--idle-thread] FILES RECORDS_PER_FILE   (files go into the current folder)
//
// --idle-thread starts a second thread that only waits, as a thread receiving the console events would:
// Linux takes a file's position lock and reference on every write of a process with several threads,
// so this variant shows what that costs the write itself (tweenfab runs on one thread).

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

int main(int argc, char** argv) {
  const bool idleThread = argc == 4 && std::string_view(argv[1]) == "--idle-thread";
  if (argc != (idleThread ? 4 : 3)) {
    std::fprintf(stderr, "usage: %s [--idle-thread] FILES RECORDS_PER_FILE\n", argv[0]);
    return 2;
  }
  pthread_t idle;
  if (idleThread && pthread_create(&idle, nullptr, [](void*) -> void* { pause(); return nullptr; }, nullptr) != 0) {
    std::fprintf(stderr, "%s: no second thread\n", argv[0]);
    return 1;
  }
  const long files = std::atol(argv[argc - 2]);
  const long records = std::atol(argv[argc - 1]);
  char record[82];
  std::memset(record, ' ', 80);
  std::memcpy(record, "ATOM      1  CA  ALA A   1      11.104   6.134  -6.504  1.00  0.00", 66);
  record[80] = '\r';
  record[81] = '\n';
  for (long f = 1; f <= files; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "001-%05ld.pdb", f);
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
      std::perror(name);
      return 1;
    }
    for (long r = 0; r < records; ++r) {
      if (::write(fd, record, sizeof record) != static_cast<ssize_t>(sizeof record)) {
        std::perror(name);
        return 1;
      }
    }
    if (::close(fd) != 0) {
      std::perror(name);
      return 1;
    }
  }
  return 0;
}
