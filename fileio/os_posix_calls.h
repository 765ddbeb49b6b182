#pragma once
/// The system calls the POSIX file layer makes, in one table. Only os_posix.cpp uses it in the
/// product; the fault injector of the tests (os_posix_faults.cpp), when a test program links it,
/// replaces entries of the table before main runs.

#include <signal.h>
#include <stddef.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace tweenfab::fileio::os {

struct SystemCalls {
  int (*open)(const char* name, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* into, size_t capacity);
  ssize_t (*write)(int fd, const void* bytes, size_t length);
  int (*fstat)(int fd, struct stat* attributes);
  int (*stat)(const char* name, struct stat* attributes);
  int (*ftruncate)(int fd, off_t length);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*fcntl)(int fd, int command);
  char* (*getcwd)(char* out, size_t capacity);
  ssize_t (*readlink)(const char* name, char* out, size_t capacity);
  void* (*realloc)(void* buffer, size_t size);
  void (*free)(void* buffer);
  int (*madvise)(void* start, size_t length, int advice);
  int (*sigaction)(int signalNumber, const struct sigaction* action, struct sigaction* previous);
  int (*sigprocmask)(int how, const sigset_t* set, sigset_t* previous);
  unsigned (*alarm)(unsigned seconds);
  int (*raise)(int signalNumber);
  int (*getrlimit)(int resource, struct rlimit* limit);
  int (*setrlimit)(int resource, const struct rlimit* limit);
  void (*exit)(int status);
  int (*pause)();
};

/// The table os_posix.cpp makes every system call through, filled before any code runs.
extern SystemCalls systemCalls;

}  // namespace tweenfab::fileio::os
