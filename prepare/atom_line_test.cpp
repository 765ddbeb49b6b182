// The atom record filled from an atom's values and the values its columns cannot hold. The columns and
// the numbers themselves are tweenfab's engine's, tested with it.

#include "prepare/atom_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace prepare {
namespace {

namespace textio = tweenfab::textio;

std::string lineOf(const AtomLine& atom, const char** failed = nullptr) {
  char text[ATOM_LINE_WIDTH];
  const char* field = fieldName(formatAtomLine(atom, text));
  if (failed) *failed = field;
  return field ? std::string() : std::string(text, ATOM_LINE_WIDTH);
}

AtomLine sample() {
  AtomLine a;
  a.hetero = true;
  a.serial = 99998;
  a.atomName = "FE1";
  a.altLoc = 'B';
  a.residueName = "HEM";
  a.chain = "C";
  a.resSeq = -12;
  a.iCode = 'A';
  a.x = -999.999;
  a.y = 9999.999;
  a.z = -0.0004;  // rounds to zero: no sign
  a.occupancy = 0.5;
  a.tempFactor = 999.99;
  a.segment = "SEG1";
  a.element = "FE";
  a.charge = -2;
  return a;
}

TEST(AtomLine, EveryFieldInItsColumns) {
  //                 1         2         3         4         5         6         7         8
  //        12345678901234567890123456789012345678901234567890123456789012345678901234567890
  EXPECT_EQ("HETATM99998 FE1 BHEM C -12A   -999.9999999.999   0.000  0.50999.99      SEG1FE2-",
            lineOf(sample()));
  AtomLine a;
  a.atomName = " CA";
  a.residueName = "DA";
  a.element = "C";
  a.serial = 1;
  a.resSeq = 1;
  a.x = 1.0005;  // the value lies below the half: down
  a.y = 2.0625;  // exactly a half: to even
  a.z = -3.25;
  EXPECT_EQ("ATOM      1  CA   DA     1       1.000   2.062  -3.250  1.00  0.00           C  ",
            lineOf(a));
  a.resSeq.reset();  // no residue number in the file: blank columns
  a.chain = "";
  a.charge = 1;
  EXPECT_EQ("ATOM      1  CA   DA             1.000   2.062  -3.250  1.00  0.00           C1+", lineOf(a));
}

// The record holds single precision, as tweenfab reads and writes it: a value is written as its
// nearest single rounds, which near the top of the range can be one in the last place from the
// double's own rounding; and a value that becomes a subnormal single is written as zero.
TEST(AtomLine, RealsAreWrittenAsTheirSingles) {
  AtomLine a = sample();
  a.x = 9000.00049;  // the nearest single is 9000.0009765625
  a.y = -1e-40;  // a subnormal single
  a.z = 4.9406564584124654e-324;
  a.occupancy = std::numeric_limits<float>::denorm_min();
  EXPECT_EQ("HETATM99998 FE1 BHEM C -12A   9000.001   0.000   0.000  0.00999.99      SEG1FE2-", lineOf(a));
  EXPECT_EQ(9000.0009765625, asHeld(9000.00049));
  EXPECT_EQ(1e300, asHeld(1e300));
}

TEST(AtomLine, ValuesTheColumnsCannotHoldNameTheirField) {
  struct Case {
    const char* field;
    void (*change)(AtomLine&);
  };
  const Case cases[] = {
      {"x", [](AtomLine& a) { a.x = -999.9996; }},
      {"x", [](AtomLine& a) { a.x = -999.99949; }},  // its single, -999.99951171875, rounds to -1000.000
      {"y", [](AtomLine& a) { a.y = 9999.9996; }},
      {"y", [](AtomLine& a) { a.y = 1e300; }},
      {"z", [](AtomLine& a) { a.z = 1e300 * 1e300; }},
      {"z", [](AtomLine& a) { a.z = std::nan(""); }},
      {"occupancy", [](AtomLine& a) { a.occupancy = -100; }},
      {"temperature factor", [](AtomLine& a) { a.tempFactor = 999.996; }},
      {"serial number", [](AtomLine& a) { a.serial = 100000; }},
      {"atom name", [](AtomLine& a) { a.atomName = "C1234"; }},
      {"residue name", [](AtomLine& a) { a.residueName = "LIG01"; }},
      {"chain", [](AtomLine& a) { a.chain = "AB"; }},
      {"residue number", [](AtomLine& a) { a.resSeq = 10000; }},
      {"residue number", [](AtomLine& a) { a.resSeq = -1000; }},
      {"segment", [](AtomLine& a) { a.segment = "SEG12"; }},
      {"element", [](AtomLine& a) { a.element = "XYZ"; }},
      {"charge", [](AtomLine& a) { a.charge = 10; }},
  };
  for (const Case& c : cases) {
    AtomLine a = sample();
    c.change(a);
    const char* failed = nullptr;
    lineOf(a, &failed);
    ASSERT_NE(failed, nullptr) << c.field;
    EXPECT_STREQ(c.field, failed);
  }
  // The largest values that still fit, once rounded.
  AtomLine a = sample();
  a.x = -999.9994;
  a.y = 9999.9994;
  a.serial = -9999;
  a.resSeq = 9999;
  a.occupancy = -99.994;
  EXPECT_EQ("HETATM-9999 FE1 BHEM C9999A   -999.9999999.999   0.000-99.99999.99      SEG1FE2-", lineOf(a));
}

// The check made before writing against what the engine then writes: a value is refused exactly when
// the engine would fill its columns with asterisks, in each real field of the line, at its edges, on the
// halves there and on the singles on either side of them (the shortcut for values well inside a field
// included).
TEST(AtomLine, RealsAreRefusedExactlyWhereTheEngineWritesAsterisks) {
  double AtomLine::*const reals[] = {&AtomLine::x, &AtomLine::y, &AtomLine::z, &AtomLine::occupancy,
                                    &AtomLine::tempFactor};
  const char* names[] = {"x", "y", "z", "occupancy", "temperature factor"};
  std::size_t field = 0;
  for (const textio::FieldSpec& spec : tweenfab::structure::ATOM_LINE_SPECS) {
    if (spec.kind != textio::FieldKind::FixedField) continue;
    ASSERT_LT(field, std::size(reals));
    const double unit = std::pow(10.0, -spec.digits);
    const double top = std::pow(10.0, spec.width - 1 - spec.digits) - unit;  // 9999.999, 999.99
    const double bottom = -(std::pow(10.0, spec.width - 2 - spec.digits) - unit);  // -999.999, -99.99
    const double inside = std::pow(10.0, spec.width - 2 - spec.digits) - 1;  // 999, 99
    std::vector<float> values{0.0f, -0.0f, std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::max()};
    for (double edge : {top, bottom, 0.0, inside, -inside})
      for (double near : {edge - unit / 2, edge, edge + unit / 2, edge + unit, edge - unit}) {
        float v = static_cast<float>(near);
        for (int step = 0; step < 3; ++step) v = std::nextafter(v, -1e9f);
        for (int step = 0; step < 7; ++step, v = std::nextafter(v, 1e9f)) values.push_back(v);
      }
    for (float v : values) {
      // As the record holds it: a subnormal as zero.
      const auto held = static_cast<float>(asHeld(v));
      char out[16];
      textio::formatFixedField(held, spec.width, spec.digits, out);
      const bool engineFits = std::memchr(out, '*', static_cast<std::size_t>(spec.width)) == nullptr &&
                              std::isfinite(held);
      AtomLine a = sample();
      a.*reals[field] = v;
      tweenfab::structure::AtomRecord record;
      const char* refused = fieldName(fillAtomRecord(a, record));
      EXPECT_EQ(std::string(engineFits ? "" : names[field]), std::string(refused ? refused : ""))
          << v << " in " << spec.width << "." << spec.digits;
    }
    ++field;
  }
}

}  // namespace
}  // namespace prepare
