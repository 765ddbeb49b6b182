// Test builds only (the programs named *-seamed): the rename seam of the pending outputs, set from the
// environment before main() runs, so that an end-to-end case can fail rename k or raise a signal
// between the renames. TWEENFAB_RENAME_SEAM is "fail K ERRNO" (rename K fails with that error number)
// or "signal K SIGNAL" (the signal is raised just before rename K).

#include <csignal>
#include <cstdlib>
#include <cstdio>

#include "shell/pending_outputs.h"

namespace {

char mode = 0;
std::size_t renameK = 0;
int value = 0;

int seam(std::size_t renamesDone) {
  if (renamesDone + 1 != renameK) return 0;
  if (mode == 's') {
    std::raise(value);
    return 0;
  }
  return value;
}

struct InstallFromEnvironment {
  InstallFromEnvironment() {
    const char* text = std::getenv("TWEENFAB_RENAME_SEAM");
    if (text == nullptr) return;
    char word[8] = {};
    unsigned long k = 0;
    if (std::sscanf(text, "%7s %lu %d", word, &k, &value) != 3) return;
    mode = word[0];
    renameK = k;
    shell::testing::setRenameSeam(seam);
  }
} installFromEnvironment;

}  // namespace
