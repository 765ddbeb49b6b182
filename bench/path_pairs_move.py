"""Makes the last state of a pair for bench/path_pairs by moving part of a structure that is in
tweenfab's input shape (what tweenfab-prepare writes): only columns 31-54 change.

    path_pairs_move.py rigid IN OUT CHAIN DEGREES SHIFT
        chain CHAIN as one rigid body: a screw about the line through its centre that points away from
        the centre of the other chains, turned by DEGREES and shifted by SHIFT A along that line
    path_pairs_move.py hinge IN OUT CHAIN RESIDUE DEGREES
        the part of chain CHAIN after the CA-C bond of residue RESIDUE (its carbonyl O and every later
        residue of the chain) turned by DEGREES about that bond: every bond and angle kept
"""
import math
import sys

import numpy as np


def rotation(axis, degrees):
    x, y, z = axis / np.linalg.norm(axis)
    a = math.radians(degrees)
    c, s, C = math.cos(a), math.sin(a), 1 - math.cos(a)
    return np.array([[c + x * x * C, x * y * C - z * s, x * z * C + y * s],
                     [y * x * C + z * s, c + y * y * C, y * z * C - x * s],
                     [z * x * C - y * s, z * y * C + x * s, c + z * z * C]])


def main(argv):
    mode, source, target = argv[1], argv[2], argv[3]
    with open(source) as fh:
        lines = fh.readlines()
    atoms = [k for k, line in enumerate(lines) if line.startswith(("ATOM  ", "HETATM"))]
    xyz = {k: np.array([float(lines[k][30:38]), float(lines[k][38:46]), float(lines[k][46:54])]) for k in atoms}
    chain = argv[4]
    mine = [k for k in atoms if lines[k][21] == chain]
    if mode == "rigid":
        degrees, shift = float(argv[5]), float(argv[6])
        others = [k for k in atoms if lines[k][21] != chain]
        centre = np.mean([xyz[k] for k in mine], axis=0)
        axis = centre - np.mean([xyz[k] for k in others], axis=0)
        axis /= np.linalg.norm(axis)
        r = rotation(axis, degrees)
        moved = {k: r @ (xyz[k] - centre) + centre + shift * axis for k in mine}
    elif mode == "hinge":
        residue, degrees = int(argv[5]), float(argv[6])
        def at(name):
            return next(xyz[k] for k in mine if int(lines[k][22:26]) == residue and lines[k][12:16].strip() == name)
        ca, c = at("CA"), at("C")
        r = rotation(c - ca, degrees)
        part = [k for k in mine if int(lines[k][22:26]) > residue
                or (int(lines[k][22:26]) == residue and lines[k][12:16].strip() == "O")]
        moved = {k: r @ (xyz[k] - c) + c for k in part}
    else:
        raise SystemExit("usage: path_pairs_move.py rigid|hinge IN OUT ...")
    if not moved:
        raise SystemExit(f"{source}: nothing to move in chain {chain}")
    for k, p in moved.items():
        lines[k] = lines[k][:30] + "".join("%8.3f" % v for v in p) + lines[k][54:]
    with open(target, "w") as fh:
        fh.writelines(lines)


if __name__ == "__main__":
    main(sys.argv)
