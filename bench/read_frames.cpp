// Reading alone: tweenfab's own reading of a first and a last structure file, through the file layer,
// into the same static frame stores the program uses, and nothing else. Prints the atom counts.
//
// Usage: bench_read_frames FIRST LAST

#include <cstdio>
#include <cstring>

#include "fileio/text_value.h"
#include "fileio/units.h"
#include "structure/atom_record.h"
#include "structure/frame_reader.h"

namespace {

tweenfab::structure::FrameStore firstFrame;
tweenfab::structure::FrameStore lastFrame;

}  // namespace

int main(int argc, char** argv) {
  using namespace tweenfab;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FIRST LAST\n", argv[0]);
    return 2;
  }
  const fileio::TextValue first = fileio::makeTextValue(std::string_view(argv[1], std::strlen(argv[1])));
  const fileio::TextValue last = fileio::makeTextValue(std::string_view(argv[2], std::strlen(argv[2])));
  const int n1 = structure::readFrame(first, fileio::FIRST_FRAME_UNIT, firstFrame, false);
  const int n2 = structure::readFrame(last, fileio::LAST_FRAME_UNIT, lastFrame, true);
  fileio::closeUnit(fileio::FIRST_FRAME_UNIT);
  fileio::closeUnit(fileio::LAST_FRAME_UNIT);
  std::printf("%d %d\n", n1, n2);
  return 0;
}
