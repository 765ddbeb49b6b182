/* The floor of start-up: a bare C program that writes one console line and ends. tweenfab's start-up
 * (the loading, what runs before main, the reading of two one-atom inputs and its transcript) is timed
 * against it.
 *
 * Usage: bench_floor_start */

#include <unistd.h>

int main(void) {
  static const char line[] = " tweenfab v1.0\r\n";
  return write(STDOUT_FILENO, line, sizeof line - 1) == (ssize_t)(sizeof line - 1) ? 0 : 1;
}
