"""The parameters as a host must see them, read from tests/parameters.tsv (see its header)."""

import collections
import os

PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "parameters.tsv")

Parameter = collections.namedtuple("Parameter", "symbol name unit minimum maximum default integer toggled output")


def number(text):
    value = float(text)
    return int(value) if value.is_integer() else value


def parameters():
    rows = []
    with open(PATH, encoding="utf-8") as file:
        for line in file:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            symbol, name, unit, minimum, maximum, default, hints = (line.split("\t") + [""])[:7]
            rows.append(Parameter(symbol, name, unit, number(minimum), number(maximum), number(default),
                                  "i" in hints, "b" in hints, "o" in hints))
    return rows
