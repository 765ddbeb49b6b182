#include "structure/atom_record.h"

#include <cstring>

namespace tweenfab::structure {

bool isEndRecord(const AtomRecord& record) { return std::memcmp(record.recordName.data(), "END   ", 6) == 0; }

}  // namespace tweenfab::structure
