"""bench/path_pairs' independent side, with the Python reference of the morph metrics (morphq.py).

    path_pairs_check.py MORPHQ_DIR measure FIRST LAST OUTDIR N
        tweenfab's frames in OUTDIR measured (path/morphq_check.py's measure(): worst bond, progress,
        continuity, chirality, the most clashes in a frame), and beside them the end states' clashes and
        a straight line of as many frames (its worst bond and most clashes); one line of key=value
    path_pairs_check.py MORPHQ_DIR best FIRST LAST BOUND N...
        the waypoints of morphq's best path (every residue on its screw, internal coordinates inside it,
        the distance repair: Projected(ScrewIC)) for each N: from each waypoint the farthest frame of a
        grid of 40 whose straight line keeps every bond within BOUND at the N frames tweenfab writes
        (g / (N + 1), g = 1 .. N + 1; unrounded), the grid made finer (80, 160) when one step is already
        too long; one line of key=value per N ("refused" when even 160 does not do)
"""
import os
import sys

sys.path.insert(0, sys.argv[1])
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "path"))
import morphq as mq  # noqa: E402
import morphq_check  # noqa: E402


def straight_line(A, B, topo, frames):
    worst, most = 0.0, 0
    for g in range(1, frames + 1):
        f = g / frames
        m = mq.frame_metrics((1 - f) * A + f * B, f, A, B, topo)
        worst, most = max(worst, m.bond_max), max(most, m.clashes)
    return worst, most


def measure(first, last, outdir, n):
    atoms = mq.read_pdb_atoms(first)
    B = mq.read_pdb_atoms(last).xyz
    topo = mq.infer_topology(atoms, B)
    m = morphq_check.measure(mq, first, last, outdir, n, atoms, B, topo, with_clashes=True)
    worst, most = straight_line(atoms.xyz, B, topo, m["waypoints"] * (n + 1))
    m.update(clashes_first=mq.clashes(atoms.xyz, topo)[0], clashes_last=mq.clashes(B, topo)[0],
             straight_worst=worst, straight_clashes=most)
    print(" ".join("%s=%s" % (k, ("%.4f" % v) if isinstance(v, float) else v) for k, v in m.items()))


def best(first, last, bound, ns):
    atoms = mq.read_pdb_atoms(first)
    A, B = atoms.xyz, mq.read_pdb_atoms(last).xyz
    topo = mq.infer_topology(atoms, B)
    path = mq.Projected(mq.ScrewIC(atoms, A, B, topo), A, B, topo)
    cache = {0.0: A, 1.0: B}

    def frame_at(f):
        if f not in cache:
            cache[f] = path.at(f)
        return cache[f]

    for n in ns:
        samples = [g / (n + 1) for g in range(1, n + 2)]

        def fits(i, j, grid):
            f0, f1 = i / grid, j / grid
            return mq.chord_bond_max(frame_at(f0), frame_at(f1), f0, f1, A, B, topo, samples) <= bound

        for grid in (40, 80, 160):
            ks = [0]
            while ks[-1] < grid and fits(ks[-1], ks[-1] + 1, grid):
                lo, hi = ks[-1] + 1, grid
                good = lo
                while lo <= hi:
                    mid = (lo + hi) // 2
                    if fits(ks[-1], mid, grid):
                        good, lo = mid, mid + 1
                    else:
                        hi = mid - 1
                ks.append(good)
            if ks[-1] == grid:
                print("n=%d morphq_waypoints=%d grid=%d" % (n, len(ks) - 1, grid))
                break
        else:
            print("n=%d morphq_waypoints=refused grid=%d" % (n, grid))


if __name__ == "__main__":
    if sys.argv[2] == "measure":
        measure(sys.argv[3], sys.argv[4], sys.argv[5], int(sys.argv[6]))
    else:
        best(sys.argv[3], sys.argv[4], float(sys.argv[5]), [int(v) for v in sys.argv[6:]])
