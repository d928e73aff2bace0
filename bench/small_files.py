#!/usr/bin/env python3
"""small_files.py ROOT [LARGEST] [SUFFIX]: the benchmarks' tree of 20,000
small files of random bytes (100..LARGEST bytes, default 4000) in 40
folders ROOT/aA/bB, named fNNN.SUFFIX (default dat); the same tree on every
run (a fixed seed for the sizes)."""
import os
import random
import sys

root = sys.argv[1]
largest = int(sys.argv[2]) if len(sys.argv) > 2 else 4000
suffix = sys.argv[3] if len(sys.argv) > 3 else "dat"
random.seed(20000)
for a in range(4):
    for b in range(10):
        d = f"{root}/a{a}/b{b}"
        os.makedirs(d)
        for i in range(500):
            with open(f"{d}/f{i:03d}.{suffix}", "wb") as f:
                f.write(os.urandom(random.randint(100, largest)))
