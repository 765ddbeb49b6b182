#!/bin/sh
# The page test's setup: in a temporary folder, the example pair's morph with N frames (tweenfab), its
# page with the first state as frame 0 (tweenfab-view), then page_test.mjs in headless Chromium. With
# RUNS above 1, a chain of that many runs there and back (run 1 from model 1 to model 2, run 2 back,
# ...), viewed as one movie (tweenfab-view 1-RUNS).
#
#   page_test.sh TWEENFAB TWEENFAB_VIEW SOURCE_DIR N [RUNS]
set -eu
tweenfab=$1 view=$2 source=$3 n=$4 runs=${5:-1}
work=$(mktemp -d "${TMPDIR:-/tmp}/tweenfab-view-page.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
one=$source/examples/1lcd-model1.pdb two=$source/examples/1lcd-model2.pdb
run=1
while [ "$run" -le "$runs" ]; do
  if [ $((run % 2)) -eq 1 ]; then "$tweenfab" "$one" "$two" "$n" "$run" >/dev/null
  else "$tweenfab" "$two" "$one" "$n" "$run" >/dev/null; fi
  run=$((run + 1))
done
if [ "$runs" -gt 1 ]; then "$view" "1-$runs" "$one" >/dev/null; else "$view" 1 "$one" >/dev/null; fi
# Beside one run, the page of its first three frames with no number in frame 2's first coordinate
# columns: tweenfab-view passes it on, the page must refuse that frame.
odd=
if [ "$runs" -eq 1 ]; then
  mkdir odd
  cp 001-00001.pdb 001-00003.pdb odd/
  awk 'NR == 2 { $0 = substr($0, 1, 30) "********" substr($0, 39) } { print }' 001-00002.pdb >odd/001-00002.pdb
  (cd odd && "$view" 1 >/dev/null)
  odd=$work/odd/001-morph.html
fi
# Beside one run, the page of a morph of backbone atoms on a grid, at many equal distances.
ties=
if [ "$runs" -eq 1 ]; then
  mkdir ties
  awk -v last=0 -f "$source/view/tests/grid_pair.awk" >ties/first.pdb
  awk -v last=1 -f "$source/view/tests/grid_pair.awk" >ties/last.pdb
  (cd ties && "$tweenfab" first.pdb last.pdb 4 1 >/dev/null && "$view" 1 >/dev/null)
  ties=$work/ties/001-morph.html
fi
TWEENFAB_VIEW_FIRST_STATE="$one" TWEENFAB_VIEW_RUN_FRAMES=$((n + 1)) TWEENFAB_VIEW_ODD_PAGE=$odd TWEENFAB_VIEW_TIES_PAGE=$ties \
  node "$source/view/tests/page_test.mjs" "$work/001-morph.html" 0 $((runs * (n + 1)))
