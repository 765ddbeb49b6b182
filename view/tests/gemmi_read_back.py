"""Reads a multi-model file with gemmi and holds every model against the file it came from.

    gemmi_read_back.py MORPH.pdb FRAME_OR_FIRST_STATE...

Model k must hold the atoms of the k-th file, in order, with the same names, residues and coordinates.
"""
import sys

import gemmi


def atoms(model):
    return [(chain.name, residue.name, residue.seqid.num, atom.name, atom.altloc,
             round(atom.pos.x, 3), round(atom.pos.y, 3), round(atom.pos.z, 3))
            for chain in model for residue in chain for atom in residue]


def main():
    morph = gemmi.read_structure(sys.argv[1])
    sources = sys.argv[2:]
    if len(morph) != len(sources):
        sys.exit(f"{len(morph)} models, {len(sources)} files")
    count = None
    for k, (model, source) in enumerate(zip(morph, sources), start=1):
        expected = atoms(gemmi.read_structure(source)[0])
        got = atoms(model)
        if got != expected:
            first = next(i for i, (a, b) in enumerate(zip(got + [None], expected + [None])) if a != b)
            sys.exit(f"model {k} differs from {source} at atom {first + 1}")
        if model.name != str(k):
            sys.exit(f"model {k} is named {model.name}")
        count = len(got)
    print(f"gemmi read {len(morph)} models of {count} atoms")


main()
