"""Measures the frames tweenfab made from tweenfab-path's waypoints with the Python reference of the
morph metrics (../shared/morph-quality/morphq.py), independently of the program's own measures.

    morphq_check.py MORPHQ_DIR FIRST LAST OUTDIR N BOUND

Reads OUTDIR/path-000.pdb ... path-K.pdb (each waypoint's fraction from its header) and the frames
KKK-GGGGG.pdb tweenfab wrote for them, and prints one line: bonds, K, the worst bond deviation over
every frame, whether the RMSD to the last state rose by more than 0.001 A, whether continuity held.
Exits 1 when the bound, progress or continuity does not hold.
"""
import glob
import os
import sys

sys.path.insert(0, sys.argv[1])
import numpy as np  # noqa: E402
import morphq as mq  # noqa: E402

first, last, outdir, n, bound = sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]), float(sys.argv[6])
atoms = mq.read_pdb_atoms(first)
A = atoms.xyz
B = mq.read_pdb_atoms(last).xyz
topo = mq.infer_topology(atoms, B)
k_all = len(glob.glob(os.path.join(outdir, "path-*.pdb"))) - 1
fractions = [0.0]
for k in range(1, k_all):
    with open(os.path.join(outdir, "path-%03d.pdb" % k)) as fh:
        fractions.append(float(fh.readline().split("f = ")[1]))
fractions.append(1.0)
worst, previous, previous_rmsd, monotone, continuous = 0.0, A, mq.rmsd(A, B), True, True
straight_step = np.linalg.norm(B - A, axis=1)
for k in range(1, k_all + 1):
    step = (fractions[k] - fractions[k - 1]) / (n + 1)
    for g in range(1, n + 2):
        X = mq.read_pdb_atoms(os.path.join(outdir, "%03d-%05d.pdb" % (k, g))).xyz
        m = mq.frame_metrics(X, fractions[k - 1] + g * step, A, B, topo, with_clashes=False)
        worst = max(worst, m.bond_max)
        r = mq.rmsd(X, B)
        monotone &= r <= previous_rmsd + 0.001
        continuous &= bool((np.linalg.norm(X - previous, axis=1) <= np.maximum(0.5, 3 * step * straight_step)).all())
        previous, previous_rmsd = X, r
print("bonds %d waypoints %d worst bond %.4f monotone %s continuous %s" % (len(topo.bonds), k_all, worst, monotone, continuous))
sys.exit(0 if worst <= bound and monotone and continuous else 1)
