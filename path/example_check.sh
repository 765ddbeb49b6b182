#!/bin/sh
# The example pair, as the README makes it, through tweenfab-path and the built tweenfab, measured
# independently with the Python reference of the morph metrics: every bond within 0.05 A at every
# frame, no more than 10 waypoints at N = 9, the same bonds as the program found, progress and
# continuity. Both shapes of the example: the mmCIF ensemble's models 1 and 2 without waters, and the
# two PDB files, each through tweenfab-prepare with its default fit.
#
#   example_check.sh TWEENFAB TWEENFAB_PREPARE TWEENFAB_PATH SOURCE_DIR MORPHQ_DIR
# Exit 77 (skipped) when no Python with numpy is found.
set -eu
tweenfab=$1 prepare=$2 path=$3 source=$4 morphq=$5
python=
for candidate in /usr/bin/python3 python3; do
  if "$candidate" -c 'import numpy' 2>/dev/null; then python=$candidate; break; fi
done
[ -n "$python" ] || { echo "no Python with numpy (Debian: python3-numpy): skipped"; exit 77; }
[ -f "$morphq/morphq.py" ] || { echo "no morphq.py in $morphq: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
check() {
  name=$1
  "$path" --run --tweenfab "$tweenfab" first.pdb last.pdb "$name" > "$name.report"
  bonds=$(sed -n 's/^Bonds: \([0-9]*\).*/\1/p' "$name.report")
  segments=$(sed -n 's/^Waypoints: \([0-9]*\) segments.*/\1/p' "$name.report")
  line=$("$python" "$source/path/morphq_check.py" "$morphq" first.pdb last.pdb "$name" 9 0.05) || {
    echo "$name: $line"; exit 1; }
  echo "$name: $line"
  case $line in "bonds $bonds waypoints $segments "*) ;; *) echo "$name: the program found $bonds bonds, $segments waypoints"; exit 1 ;; esac
  [ "$segments" -le 10 ] || { echo "$name: $segments waypoints, more than 10"; exit 1; }
}
"$prepare" --last-model 2 --select '(!HOH)' "$source/examples/1lcd.cif.gz" "$source/examples/1lcd.cif.gz" first.pdb last.pdb > /dev/null
check cif
"$prepare" "$source/examples/1lcd-model1.pdb" "$source/examples/1lcd-model2.pdb" first.pdb last.pdb > /dev/null
check pdb
