#pragma once
/// Where each spec of a one-record layout stands, worked out when the program is built: the common
/// ground of the compiled reading and writing walks.

#include <array>
#include <cstddef>
#include <iterator>

#include "textio/record_layout.h"

namespace tweenfab::textio::detail {

/// Where each spec of a layout of one record starts and which value it takes, worked out at compile
/// time for the walks the compiler does (the reading and the writing of the atom line).
template <const auto& Specs>
struct OneRecordPlan {
  static constexpr std::size_t SPEC_COUNT = std::size(Specs);
  struct Place {
    int column;      ///< first column of the spec
    int valueIndex;  ///< the value (or destination) it takes, or -1
  };
  static constexpr std::array<Place, SPEC_COUNT> PLACES = [] {
    std::array<Place, SPEC_COUNT> places{};
    int column = 0, value = 0;
    for (std::size_t i = 0; i < SPEC_COUNT; ++i) {
      places[i] = {column, takesValue(Specs[i].kind) ? value++ : -1};
      column += Specs[i].width;
    }
    return places;
  }();
  static constexpr bool ONE_RECORD = [] {
    for (const FieldSpec& s : Specs)
      if (s.kind == FieldKind::RecordBreak || s.width < 0) return false;
    return true;
  }();
  static_assert(ONE_RECORD, "a layout of one record, no spec of negative width");
};

}  // namespace tweenfab::textio::detail
