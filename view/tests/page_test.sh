#!/bin/sh
# The page test's setup: in a temporary folder, the example pair's morph with N frames (tweenfab), its
# page with the first state as frame 0 (tweenfab-view), then page_test.mjs in headless Chromium.
#
#   page_test.sh TWEENFAB TWEENFAB_VIEW SOURCE_DIR N
set -eu
tweenfab=$1 view=$2 source=$3 n=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/tweenfab-view-page.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
"$tweenfab" "$source/examples/1lcd-model1.pdb" "$source/examples/1lcd-model2.pdb" "$n" 1 >/dev/null
"$view" 1 "$source/examples/1lcd-model1.pdb" >/dev/null
TWEENFAB_VIEW_FIRST_STATE="$source/examples/1lcd-model1.pdb" \
  node "$source/view/tests/page_test.mjs" "$work/001-morph.html" 0 $((n + 1))
