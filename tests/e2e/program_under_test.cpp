// The program the cases of one end-to-end test program run: each such program is built with its own
// (TWEENFAB_PROGRAM_UNDER_TEST, set by tests/CMakeLists.txt); the harness itself is built once.

#include "tests/e2e/e2e_harness.h"

const char* const e2e::PROGRAM_UNDER_TEST = TWEENFAB_PROGRAM_UNDER_TEST;
