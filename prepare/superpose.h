#pragma once
// The least-squares superposition of the last state onto the first.

#include "prepare/matching.h"

#include <gemmi/math.hpp>

#include <cstddef>

namespace prepare {

enum class FitMode { Backbone, All, None };

struct Fit {
  /// What moves the last state onto the first (the identity with FitMode::None).
  gemmi::Transform transform;
  /// The pairs the fit was made over, and whether they are backbone atoms (CA of amino acids, P of
  /// nucleotides) or, with no backbone atom among the pairs or with FitMode::All, all pairs.
  std::size_t fitted = 0;
  bool overBackbone = false;
  /// Fewer than three atoms fix no rotation: the fit then only moves the centres together.
  bool translationOnly = false;
  /// The fitted atoms of a state lie on a line: the turn about it is not fixed by them.
  bool collinear = false;
  /// Root-mean-square deviations (Å), over the fitted pairs and over all pairs, before and after.
  double fittedBefore = 0, fittedAfter = 0, allBefore = 0, allAfter = 0;
};

/// Whether a site is a backbone atom of the fit: CA of an amino acid or P of a nucleotide.
bool isBackbone(const Site& site);

Fit superpose(const std::vector<Site>& first, const std::vector<Site>& last, const Matching& matching,
              FitMode mode);

}  // namespace prepare
