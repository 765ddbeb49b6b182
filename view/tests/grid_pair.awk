# A pair of states whose backbone atoms stand on a grid of 2.9 A, so that many N and O atoms are as
# near to one atom as each other: chains A and B of 24 alanines, each an N, CA, C and O.
# In the last state (-v last=1) every residue but each third moves along x, and chain B along z.
#
#   awk -v last=0 -f grid_pair.awk >first.pdb; awk -v last=1 -f grid_pair.awk >last.pdb
BEGIN {
  serial = 1
  for (c = 0; c < 2; c++) {
    chain = c == 0 ? "A" : "B"
    for (r = 1; r <= 24; r++) {
      gx = (r % 4) * 2.9; gy = int(r / 4) * 2.9; gz = c * 2.9
      move = last ? 0.7 * (r % 3) : 0; lift = last ? 0.7 * c : 0
      atom("N", 0, 0, 0, "N"); atom("CA", 0.5, 0.7, 0.3, "C"); atom("C", 1.0, 1.2, 0, "C"); atom("O", 1.45, 0, 0, "O")
    }
    print "TER"
  }
  print "END"
}
function atom(name, dx, dy, dz, element) {
  printf "ATOM  %5d  %-3s ALA %s%4d    %8.3f%8.3f%8.3f  1.00 10.00          %2s  \n", serial++, name, chain, r,
    gx + dx + move, gy + dy, gz + dz + lift, element
}
