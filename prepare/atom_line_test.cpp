// The atom line writer: every field in its columns, and the values the columns cannot hold.

#include "prepare/atom_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace prepare {
namespace {

std::string lineOf(const AtomLine& atom, const char** failed = nullptr) {
  char text[ATOM_LINE_WIDTH];
  const char* field = formatAtomLine(atom, text);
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
  a.x = 1.0005;  // the binary value lies below the half: down
  a.y = 2.0625;  // exactly a half in binary: to_chars rounds to even
  a.z = -3.25;
  EXPECT_EQ("ATOM      1  CA   DA     1       1.000   2.062  -3.250  1.00  0.00           C  ",
            lineOf(a));
  a.resSeq.reset();  // no residue number in the file: blank columns
  a.chain = "";
  EXPECT_EQ("ATOM      1  CA   DA             1.000   2.062  -3.250  1.00  0.00           C  ", lineOf(a));
}

TEST(AtomLine, ValuesTheColumnsCannotHoldNameTheirField) {
  struct Case {
    const char* field;
    void (*change)(AtomLine&);
  };
  const Case cases[] = {
      {"x", [](AtomLine& a) { a.x = -999.9996; }},
      {"y", [](AtomLine& a) { a.y = 9999.9996; }},
      {"z", [](AtomLine& a) { a.z = 1e300 * 1e300; }},
      {"occupancy", [](AtomLine& a) { a.occupancy = -100; }},
      {"temperature factor", [](AtomLine& a) { a.tempFactor = 999.996; }},
      {"serial number", [](AtomLine& a) { a.serial = 100000; }},
      {"atom name", [](AtomLine& a) { a.atomName = "C1234"; }},
      {"residue name", [](AtomLine& a) { a.residueName = "LIG01"; }},
      {"chain", [](AtomLine& a) { a.chain = "AB"; }},
      {"residue number", [](AtomLine& a) { a.resSeq = 10000; }},
      {"residue number", [](AtomLine& a) { a.resSeq = -1000; }},
      {"segment", [](AtomLine& a) { a.segment = "SEG12"; }},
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
  EXPECT_EQ("HETATM99998 FE1 BHEM C -12A   -999.9999999.999   0.000  0.50999.99      SEG1FE2-", lineOf(a));
}

// The usual way of writing a real field against its definition, on values of every magnitude a field
// holds, on halves and near them, and past the edges.
TEST(AtomLine, RealFieldsTheUsualWayAsByTheDefinition) {
  std::vector<double> values{0.0, -0.0, 0.0005, -0.0005, 0.0015, 2.0625, -2.0625, 1.0005, 9999.9995, -999.9995,
                             999.995, -99.995, 123.4565, 1e-300, 5e8, -5e8, 2e9, 1e300, 0.125, -0.375,
                             123456.789, -654321.5, 999999.9995, 1234567.25, -7654321.125, 98765432.5};
  std::uint64_t state = 12345;
  auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * 0x1p-53;
  };
  for (int i = 0; i < 200000; ++i) {
    const double magnitude = std::pow(10.0, 9 * next() - 3);  // 0.001 to 1 000 000
    double v = (next() < 0.5 ? -1 : 1) * magnitude;
    if (i % 4 == 0) v = (std::round(v * 2000) + 1) / 2000;  // on a half of the third decimal
    if (i % 4 == 1) v = std::nextafter((std::round(v * 2000) + 1) / 2000, 0.0);  // just below one
    values.push_back(v);
  }
  for (double v : values)
    for (auto [width, decimals] : {std::pair{8, 3}, std::pair{6, 2}, std::pair{16, 3}, std::pair{16, 2}}) {
      char usual[ATOM_LINE_WIDTH], exact[ATOM_LINE_WIDTH];
      std::memset(usual, ' ', sizeof usual);
      std::memset(exact, ' ', sizeof exact);
      const bool fitsUsual = formatFixedField(usual, 31, width, decimals, v);
      const bool fitsExact = formatFixedFieldExact(exact, 31, width, decimals, v);
      ASSERT_EQ(fitsExact, fitsUsual) << v;
      const std::size_t reach = static_cast<std::size_t>(30 + width);
      if (fitsExact) {
        ASSERT_EQ(std::string(exact, reach), std::string(usual, reach)) << v;
      }
    }
}

}  // namespace
}  // namespace prepare
