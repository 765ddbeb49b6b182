"""Measures the frames tweenfab made from tweenfab-path's waypoints with the Python reference of the
morph metrics (../shared/morph-quality/morphq.py), independently of the program's own measures.

    morphq_check.py MORPHQ_DIR FIRST LAST OUTDIR N BOUND

Reads OUTDIR/path-000.pdb ... path-K.pdb (each waypoint's fraction from its header) and the frames
KKK-GGGGG.pdb tweenfab wrote for them, and prints one line: bonds, K, the worst bond deviation over
every frame, whether the RMSD to the last state rose by more than 0.001 A, whether continuity held.
Exits 1 when the bound, progress or continuity does not hold. bench/path_pairs also imports it for
measure(), which can count clashes and check chirality too.
"""
import glob
import os
import sys

import numpy as np


def chiral_centres(mq, topo, A, B):
    """Atoms with three or more neighbours whose first three make a signed volume of one sign, at
    least 0.5 A^3, in both states: (centre, a, b, c)."""
    out = []
    for j, nb in enumerate(topo.neighbours):
        if len(nb) < 3:
            continue
        c = (j, nb[0], nb[1], nb[2])
        va, vb = signed_volumes(A, np.array([c])), signed_volumes(B, np.array([c]))
        if abs(va[0]) >= 0.5 and abs(vb[0]) >= 0.5 and (va[0] > 0) == (vb[0] > 0):
            out.append(c)
    return np.array(out, dtype=np.int64).reshape(-1, 4)


def signed_volumes(X, centres):
    o = X[centres[:, 0]]
    a, b, d = X[centres[:, 1]] - o, X[centres[:, 2]] - o, X[centres[:, 3]] - o
    return (a * np.cross(b, d)).sum(1) if len(centres) else np.zeros(0)


def measure(mq, first, last, outdir, n, atoms=None, B=None, topo=None, with_clashes=False):
    """The worst bond over every frame of OUTDIR, progress, continuity, chirality and (when asked) the
    most clashes in a frame, as a dict."""
    atoms = atoms or mq.read_pdb_atoms(first)
    A = atoms.xyz
    B = mq.read_pdb_atoms(last).xyz if B is None else B
    topo = topo or mq.infer_topology(atoms, B)
    k_all = len(glob.glob(os.path.join(outdir, "path-*.pdb"))) - 1
    fractions = [0.0]
    for k in range(1, k_all):
        with open(os.path.join(outdir, "path-%03d.pdb" % k)) as fh:
            fractions.append(float(fh.readline().split("f = ")[1]))
    fractions.append(1.0)
    centres = chiral_centres(mq, topo, A, B)
    sign = signed_volumes(A, centres) > 0
    worst, previous, previous_rmsd, monotone, continuous, chirality = 0.0, A, mq.rmsd(A, B), True, True, True
    most_clashes = 0
    straight_step = np.linalg.norm(B - A, axis=1)
    for k in range(1, k_all + 1):
        step = (fractions[k] - fractions[k - 1]) / (n + 1)
        for g in range(1, n + 2):
            X = mq.read_pdb_atoms(os.path.join(outdir, "%03d-%05d.pdb" % (k, g))).xyz
            m = mq.frame_metrics(X, fractions[k - 1] + g * step, A, B, topo, with_clashes=with_clashes)
            worst = max(worst, m.bond_max)
            most_clashes = max(most_clashes, m.clashes)
            r = mq.rmsd(X, B)
            monotone &= r <= previous_rmsd + 0.001
            continuous &= bool((np.linalg.norm(X - previous, axis=1) <= np.maximum(0.5, 3 * step * straight_step)).all())
            chirality &= bool(((signed_volumes(X, centres) > 0) == sign).all())
            previous, previous_rmsd = X, r
    return {"bonds": len(topo.bonds), "waypoints": k_all, "worst": worst, "monotone": monotone,
            "continuous": continuous, "chirality": chirality, "chiral": len(centres), "clashes": most_clashes}


if __name__ == "__main__":
    sys.path.insert(0, sys.argv[1])
    import morphq  # noqa: E402
    first, last, outdir, n, bound = sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]), float(sys.argv[6])
    m = measure(morphq, first, last, outdir, n)
    print("bonds %d waypoints %d worst bond %.4f monotone %s continuous %s" %
          (m["bonds"], m["waypoints"], m["worst"], m["monotone"], m["continuous"]))
    sys.exit(0 if m["worst"] <= bound and m["monotone"] and m["continuous"] else 1)
