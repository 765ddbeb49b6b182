// Everything about an atom record is in line in its header; this unit checks that the header stands
// on its own.
#include "structure/atom_record.h"
