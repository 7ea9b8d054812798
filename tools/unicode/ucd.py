"""Readers of the Unicode Character Database files the table generators use."""


def general_categories(ucd):
    """The general category of every code point UnicodeData.txt lists (the ranges it
    gives as First/Last pairs filled in); an absent code point is unassigned (Cn)."""
    cats = {}
    first = None
    with open(f"{ucd}/UnicodeData.txt", encoding="utf-8") as f:
        for line in f:
            fields = line.split(";")
            cp, name, cat = int(fields[0], 16), fields[1], fields[2]
            if name.endswith(", First>"):
                first = cp
                continue
            lo = first if name.endswith(", Last>") else cp
            first = None
            for c in range(lo, cp + 1):
                cats[c] = cat
    return cats


def derived_property(ucd, prop):
    """The code points DerivedCoreProperties.txt gives the property `prop`."""
    points = set()
    with open(f"{ucd}/DerivedCoreProperties.txt", encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            cps, name = (x.strip() for x in line.split(";")[:2])
            if name != prop:
                continue
            lo, _, hi = cps.partition("..")
            points.update(range(int(lo, 16), int(hi or lo, 16) + 1))
    return points


def merge(points):
    """Sorted inclusive [lo, hi] ranges covering exactly `points`."""
    ranges = []
    for cp in sorted(points):
        if ranges and ranges[-1][1] + 1 == cp:
            ranges[-1][1] = cp
        else:
            ranges.append([cp, cp])
    return ranges
