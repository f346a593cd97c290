#!/usr/bin/python3
"""Writes src/synth/sample_math_tables.cpp, the tables of the plug-in's own elementary
functions, from mpmath at high precision.

  scripts/sample_math_tables.py            rewrite the file
  scripts/sample_math_tables.py --check [FILE]
                                           exit 1 (and show the difference) when the
                                           committed file (or FILE) is not what this writes
  scripts/sample_math_tables.py --stdout   print it

Every value is the exact one rounded once to the nearest double (ties to even), or to
the nearest number on the grid it is described with; the second part of each pair is the
exact remainder rounded once. Formatting is Python's float.hex, which is the form the
C++ sources use. Needs Debian's python3-mpmath (scripts/setup.sh installs it).
"""

import difflib
import os
import sys

import mpmath
from mpmath import mp, mpf

HERE = os.path.dirname(os.path.abspath(__file__))
TARGET = os.path.join(HERE, "..", "src", "synth", "sample_math_tables.cpp")

SINCOS_ROWS = 103  # j = 0..102
EXP2_ROWS = 128
LOG_ROWS = 129


def to_double(x):
    """x rounded to the nearest double, ties to even (mpmath's conversion)."""
    return float(x)


def mp_round_bits(x, bits):
    """x rounded to the nearest number of at most `bits` significant bits (ties to even)."""
    if x == 0:
        return mpf(0)
    m, e = mpmath.frexp(x)  # x = m * 2^e, 0.5 <= |m| < 1
    scaled = m * mpf(2) ** bits
    return mpmath.nint(scaled) * mpf(2) ** (e - bits)


def multiple_of(x, step):
    """x rounded to the nearest multiple of step (ties to even)."""
    return mpmath.nint(x / step) * step


def split(x):
    """{hi, lo, head, tail}: hi + lo is x to about 106 bits; head has 26 significant bits
    and head + tail is x again, so head times a 26-bit number is exact."""
    hi = to_double(x)
    lo = to_double(x - mpf(hi))
    head = to_double(mp_round_bits(x, 26))
    tail = to_double(x - mpf(head))
    return [hi, lo, head, tail]


def hexes(values):
    return [v.hex() for v in values]


def sincos_table():
    mp.prec = 400
    rows = []
    for j in range(SINCOS_ROWS):
        a = mpf(j) / 128
        s = split(mpmath.sin(a))
        c = split(mpmath.cos(a))
        minus = [-v for v in s]
        first = hexes(s[:4])
        second = hexes(c)
        third = hexes(minus)
        rows.append("    {{" + ", ".join(first) + ",\n      " + ", ".join(second) + ",\n      " +
                    ", ".join(third) + "}},")
    return rows


def exp2_table():
    mp.prec = 400
    rows = []
    for j in range(EXP2_ROWS):
        rows.append("    {" + ", ".join(hexes(split(mpf(2) ** (mpf(j) / 128)))) + "},")
    return rows


def log_table():
    mp.prec = 2000
    rows = []
    for j in range(LOG_ROWS):
        c = multiple_of(1 / (1 + mpf(j) / 128), mpf(2) ** -11)
        minus_log = -mpmath.log(c)
        hi = multiple_of(minus_log, mpf(2) ** -42)
        lo = minus_log - hi
        rows.append("    {" + ", ".join(hexes([to_double(c), to_double(hi), to_double(lo)])) + "},")
    return rows


def text():
    out = [
        "// Written by scripts/sample_math_tables.py from mpmath: edit that and run it again",
        "// rather than editing this by hand.",
        '#include "synth/sample_math.h"',
        "",
        "namespace sample_math_detail {",
        "",
        "// At 400-bit precision: sin, cos and -sin of j/128 for j = 0..102 (the kernel reaches",
        "// j = 101; one more row for the hair beyond pi/4 a rounded k can leave).",
        "alignas(64) const SinCosEntry kSinCos[103] = {",
    ]
    out += sincos_table()
    out += ["};", "", "// 2^(j/128) for j = 0..127, at the same precision.", "alignas(64) const Exp2Entry kExp2[128] = {"]
    out += exp2_table()
    out += ["};", "", "// At 2000-bit precision: c and -log c for j = 0..128 (see LogEntry).", "const LogEntry kLog[129] = {"]
    out += log_table()
    out += ["};", "", "}  // namespace sample_math_detail", ""]
    return "\n".join(out)


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else ""
    target = TARGET
    if mode == "--check" and len(sys.argv) == 3:
        target = sys.argv[2]
    elif len(sys.argv) > 2 or mode not in ("", "--check", "--stdout"):
        sys.stderr.write(__doc__)
        return 2
    generated = text()
    if mode == "--stdout":
        sys.stdout.write(generated)
        return 0
    if mode == "--check":
        try:
            with open(target, encoding="utf-8") as f:
                committed = f.read()
        except OSError as error:
            print(f"cannot read {target}: {error.strerror}", file=sys.stderr)
            return 1
        if committed == generated:
            return 0
        sys.stdout.writelines(difflib.unified_diff(committed.splitlines(True), generated.splitlines(True),
                                                   "committed", "generated"))
        print(f"{target} differs from what {os.path.basename(__file__)} writes", file=sys.stderr)
        return 1
    with open(TARGET, "w", encoding="utf-8") as f:
        f.write(generated)
    print(f"wrote {os.path.relpath(TARGET)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
