// Reading a structure file: a header line that is never looked at, one atom line per slot, and an END
// line. Where this reader goes beyond the plain format:
//  - every line between the header and the END line is an atom record, whatever its record name
//    (TER, HETATM, ENDMDL, blank lines ...), and only "END   " ends the reading;
//  - the store has room for MAX_ATOM_SLOTS slots, the END line included; a file with more lines
//    before its END line is refused before the store could overflow, with the program's own message;
//  - in the last file a line that does not convert keeps what it converted and the reading goes on,
//    but the end of that file without an END line, a failed read and a line buffer that cannot grow
//    end the run with their condition, so the reading always ends and never passes over lost data.

#include "structure/frame_reader.h"

#include "fileio/memory.h"
#include "fileio/report.h"
#include "textio/field_input.h"
#include "textio/free_form.h"

namespace tweenfab::structure {

namespace {

[[noreturn]] void refuseOversizedFile(fileio::UnitNumber unit) {
  textio::writeItems(fileio::consoleConnection(),
                     {unit == fileio::FIRST_FRAME_UNIT ? "Error: Firstframe pdb holds more than 99998 atoms"
                                                       : "Error: Lastframe pdb holds more than 99998 atoms"});
  fileio::orderlyStop();
}

}  // namespace

int readFrame(const fileio::TextValue& path, fileio::UnitNumber unit, FrameStore& store, bool tolerant) {
  fileio::openExisting(unit, path);
  fileio::UnitConnection& connection = fileio::fileUnit(unit);
  // The store fills line by line, and large pages spare it a page fault for every small page. The
  // system clears a large page at its first touch in about the time of forty small pages' faults, so a
  // file of at least an eighth of a large page, which holds over 3 000 lines of 80 columns, has the
  // whole store on large pages from the start. A smaller file, or one of unknown size, keeps small
  // pages in the store's first large page, so that a small run never clears a large page it does not
  // use, and asks for large pages beyond it only when its lines come to them: the advice splits the
  // store's mapping, which costs a run that never gets there more than it could ever save.
  constexpr std::size_t LARGE_PAGE = fileio::LARGE_STORE_ALIGNMENT;
  constexpr int FIRST_SLOT_PAST_LARGE_PAGE = static_cast<int>(LARGE_PAGE / sizeof(AtomRecord)) + 1;
  const bool wholeStoreLarge = connection.sizeAtOpen >= WHOLE_STORE_LARGE_FROM;
  if (wholeStoreLarge) fileio::preferLargePages(&store, sizeof store);
  const int largePagesFrom = wholeStoreLarge ? 0 : FIRST_SLOT_PAST_LARGE_PAGE;

  textio::LineReader reader;
  textio::openLineReader(reader, connection);
  textio::skipLine(reader);

  // The first file stops at a line that does not convert; the last passes over it, and over an
  // end-of-file mark, whose slot stays as it was and counts.
  const textio::ReadPolicy policy = tolerant ? textio::ReadPolicy::PassOver : textio::ReadPolicy::Stop;
  int i = 1;
  for (;;) {
    if (i == largePagesFrom) [[unlikely]]
      fileio::preferLargePages(reinterpret_cast<char*>(&store) + LARGE_PAGE, sizeof store - LARGE_PAGE);
    AtomRecord& slot = store.slot(i);
    textio::readRecordOf<ATOM_LINE_SPECS>(reader, BoundAtomDestinations{slot}, policy);
    if (isEndRecord(slot)) break;
    if (i == MAX_ATOM_SLOTS) refuseOversizedFile(unit);
    ++i;
  }
  textio::closeLineReader(reader);
  return i - 1;
}

}  // namespace tweenfab::structure
