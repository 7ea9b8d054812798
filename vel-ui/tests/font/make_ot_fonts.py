#!/usr/bin/env python3
"""Builds the small layout-test fonts: every GSUB/GPOS lookup type and format
shaping handles, on a handful of empty glyphs. The glyph order and lookup
order here are mirrored by ot_fonts_test.cpp.

usage: make_ot_fonts.py OUT_DIR
writes ot_ctx1.ttf, ot_ctx2.ttf, ot_ctx3.ttf (the same lookups, context
subtables forced to format 1, 2 or 3) and ot_hostile.ttf, and the first three
as seeds of the shaping fuzzer in OUT_DIR/seeds (a 0x01 byte, then the file).
"""
import os
import sys

from fontTools.feaLib.builder import addOpenTypeFeaturesFromString
from fontTools.fontBuilder import FontBuilder
from fontTools.otlLib import builder as otl
from fontTools.pens.ttGlyphPen import TTGlyphPen

GLYPHS = [".notdef", "a", "b", "c", "d", "e", "f", "i", "l", "w", "x", "y", "z",
          "X", "W", "f_i", "f_f_i", "acute", "grave", "dotbelow"]
CMAP = {ord(g): g for g in GLYPHS if len(g) == 1}
CMAP.update({0x0301: "acute", 0x0300: "grave", 0x0323: "dotbelow"})
MARKS = ["acute", "grave", "dotbelow"]

FEA = """
languagesystem DFLT dflt;
languagesystem latn dflt;

@BASES = [a b c d e f i l w x y z X W];
@LIGS = [f_i f_f_i];
@MARKS = [acute grave dotbelow];
table GDEF { GlyphClassDef @BASES, @LIGS, @MARKS, ; } GDEF;

markClass acute <anchor 100 500> @TOP;
markClass grave <anchor 120 520> @TOP;

lookup SINGLE_DELTA { sub a by b; } SINGLE_DELTA;                   # 0
lookup SINGLE_LIST { sub c by d; sub d by c; sub x by l; } SINGLE_LIST;  # 1
lookup MULTIPLE { sub e by x y z; sub w by NULL; } MULTIPLE;         # 2
lookup LIGATURE { lookupflag IgnoreMarks; sub f f i by f_f_i; sub f i by f_i; } LIGATURE;  # 3
lookup LIG_XYZ { sub x y z by X; } LIG_XYZ;                          # 4
lookup W_TO_W { sub w by W; } W_TO_W;                                # 5
lookup CONTEXT { sub x' lookup LIG_XYZ y' z' w' lookup W_TO_W; } CONTEXT;  # 6
lookup CHAINED { sub l c' lookup SINGLE_LIST d' lookup SINGLE_LIST z; } CHAINED;  # 7
lookup EXTENDED useExtension { sub y by z; } EXTENDED;              # 8
lookup FILTERED { lookupflag UseMarkFilteringSet [grave]; sub f i by f_i; } FILTERED;  # 9
lookup MARK_TO_GRAVE { lookupflag IgnoreMarks; sub acute by grave; } MARK_TO_GRAVE;  # 10
lookup CALLS_ON_MARK { sub a' lookup SINGLE_DELTA acute' lookup MARK_TO_GRAVE; } CALLS_ON_MARK;  # 11
lookup STEPS_OVER_MARKS { lookupflag IgnoreMarks; sub c' lookup SINGLE_LIST d' lookup SINGLE_LIST; } STEPS_OVER_MARKS;  # 12

feature test {
  lookup SINGLE_DELTA; lookup SINGLE_LIST; lookup MULTIPLE; lookup LIGATURE; lookup LIG_XYZ;
  lookup W_TO_W; lookup CONTEXT; lookup CHAINED; lookup EXTENDED; lookup FILTERED;
  lookup MARK_TO_GRAVE; lookup CALLS_ON_MARK; lookup STEPS_OVER_MARKS;
} test;

lookup SINGLE_POS1 { pos a 10; pos b 10; } SINGLE_POS1;                 # 0
lookup SINGLE_POS2 { pos b <1 2 3 0>; pos c <4 5 6 0>; pos d <7 8 9 0>; } SINGLE_POS2;  # 1
lookup PAIR_GLYPHS { pos a b -30; pos a <0 0 -10 0> c <5 6 0 0>; } PAIR_GLYPHS;  # 2
lookup PAIR_CLASSES { pos [x y] [z w] -40; } PAIR_CLASSES;               # 3
lookup MARK_BASE { lookupflag IgnoreLigatures; pos base [a b f_i] <anchor 250 600> mark @TOP; } MARK_BASE;  # 4
lookup MARK_MARK { pos mark [acute grave] <anchor 110 900> mark @TOP; } MARK_MARK;  # 5
lookup ADD { pos a 10; } ADD;                                            # 6
lookup CYCLE { pos a' lookup ADD lookup ADD; } CYCLE;                    # 7: first record patched to call CYCLE
lookup CHAINED_POS { pos l a' lookup ADD z; } CHAINED_POS;               # 8

feature test {
  lookup SINGLE_POS1; lookup SINGLE_POS2; lookup PAIR_GLYPHS; lookup PAIR_CLASSES; lookup MARK_BASE;
  lookup MARK_MARK; lookup ADD; lookup CYCLE; lookup CHAINED_POS;
} test;
"""

# Every multiple substitution doubles the buffer; the fan-out lookup calls
# itself twenty times per level. Shaping must still end promptly.
HOSTILE_FEA = """
languagesystem DFLT dflt;
languagesystem latn dflt;
@MARKS = [acute grave dotbelow];
table GDEF { GlyphClassDef [a b c], , @MARKS, ; } GDEF;
""" + "".join("lookup GROW%d { sub a by a a; } GROW%d;\n" % (i, i) for i in range(24)) + """
lookup B_ADD { pos b 1; } B_ADD;
lookup FANOUT { pos b' """ + " ".join(["lookup B_ADD"] * 20) + """; } FANOUT;
feature liga { """ + " ".join("lookup GROW%d;" % i for i in range(24)) + """ } liga;
feature kern { lookup FANOUT; } kern;
"""


def base_font():
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(GLYPHS)
    fb.setupCharacterMap(CMAP)
    empty = TTGlyphPen(None).glyph()
    fb.setupGlyf({g: empty for g in GLYPHS})
    fb.setupHorizontalMetrics({g: (0 if g in MARKS else 500 + 10 * i, 0) for i, g in enumerate(GLYPHS)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "OtTest", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    return fb.font


def force_context_format(fmt):
    def size(self, subtables):
        return 0 if subtables[0].Format == fmt else 1 + subtables[0].Format
    otl.ChainContextualBuilder.getCompiledSize_ = size


def records(subtable):
    """The lookup records of a context subtable's first rule."""
    for sets in ("SubRuleSet", "ChainSubRuleSet", "PosRuleSet", "ChainPosRuleSet",
                 "SubClassSet", "ChainSubClassSet", "PosClassSet", "ChainPosClassSet"):
        for s in getattr(subtable, sets, None) or []:
            if s is None:
                continue
            for rules in ("SubRule", "ChainSubRule", "PosRule", "ChainPosRule",
                          "SubClassRule", "ChainSubClassRule", "PosClassRule", "ChainPosClassRule"):
                for r in getattr(s, rules, None) or []:
                    return records(r)
    for name in ("SubstLookupRecord", "PosLookupRecord"):
        if getattr(subtable, name, None):
            return getattr(subtable, name)
    return []


def call_self(font, table, index, record=0):
    lookup = font[table].table.LookupList.Lookup[index]
    records(lookup.SubTable[0])[record].LookupListIndex = index


def main(out):
    os.makedirs(out, exist_ok=True)
    for fmt in (1, 2, 3):
        force_context_format(fmt)
        font = base_font()
        addOpenTypeFeaturesFromString(font, FEA)
        call_self(font, "GPOS", 7)
        font.save(os.path.join(out, "ot_ctx%d.ttf" % fmt))
    font = base_font()
    addOpenTypeFeaturesFromString(font, HOSTILE_FEA)
    call_self(font, "GPOS", 1, 0)
    for r in records(font["GPOS"].table.LookupList.Lookup[1].SubTable[0])[1:]:
        r.LookupListIndex = 1
    font.save(os.path.join(out, "ot_hostile.ttf"))
    seeds = os.path.join(out, "seeds")
    os.makedirs(seeds, exist_ok=True)
    for name in ("ot_ctx1", "ot_ctx2", "ot_ctx3"):  # the hostile font would slow every run
        with open(os.path.join(out, name + ".ttf"), "rb") as src, open(os.path.join(seeds, name), "wb") as dst:
            dst.write(b"\x01" + src.read())


if __name__ == "__main__":
    main(sys.argv[1])
