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

#include "fileio/conditions.h"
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
  // A large file fills its store line by line; past the first large page, large pages spare the
  // faults of every small one, and a small file never reaches them.
  fileio::preferLargePages(reinterpret_cast<char*>(&store) + fileio::LARGE_STORE_ALIGNMENT,
                           sizeof store - fileio::LARGE_STORE_ALIGNMENT);
  fileio::UnitConnection& connection = fileio::fileUnit(unit);

  textio::LineReader reader;
  textio::openLineReader(reader, connection);
  textio::skipLine(reader);

  int i = 1;
  for (;;) {
    AtomRecord& slot = store.slot(i);
    const textio::ReadStatus status =
        textio::readRecordOf<ATOM_LINE_SPECS>(reader, BoundAtomDestinations{slot}, tolerant);
    if (tolerant && status != textio::READ_OK && status != textio::READ_CONVERSION_FAILED) {
      if (status == textio::READ_END_OF_FILE) {
        // A lone Ctrl-Z line is an end of file that lasts one request; the slot stays as it was and
        // counts. Once the bytes are gone for good no END line can come any more.
        if (reader.exhausted && reader.begin >= reader.end)
          fileio::raiseFatal(fileio::Condition::EndOfFile, connection);
      } else if (status == textio::READ_SYSTEM_FAILURE) {
        connection.systemError = reader.lastReadError;  // the status handed it back; the report shows it
        fileio::raiseFatal(fileio::Condition::ReadError, connection);
      } else {
        fileio::raiseFatal(fileio::Condition::InputRecordTooLong, connection);
      }
    }
    if (isEndRecord(slot)) break;
    if (i == MAX_ATOM_SLOTS) refuseOversizedFile(unit);
    ++i;
  }
  textio::closeLineReader(reader);
  return i - 1;
}

}  // namespace tweenfab::structure
