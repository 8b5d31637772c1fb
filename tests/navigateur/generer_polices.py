#!/usr/bin/python3
"""Test fonts for the browser's font check, made with Debian's python3-fonttools.

  bitmap-couleur.ttf    family "SntrCouleur": every letter A-Z, a-z and digit is a colour bitmap (CBDT/CBLC,
                        PNG data, one strike at 100 ppem) of a solid pure-green (0,255,0) square filling the em
                        box, so text drawn large in it shows solid green squares
  bitmap-couleur.woff2  the same as WOFF2 (only when the brotli module is there)
  ordinaire.ttf         family "SntrOrdinaire": the same letters as a filled outline square, no picture table

Usage: generer_polices.py FOLDER   (writes the files into FOLDER)
"""
import os
import string
import struct
import sys
import zlib

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables.DefaultTable import DefaultTable

UNITES_EM = 1000
ASCENDANT = 800
DESCENDANT = -200
PPEM = 100  # one pixel of the strike is ten units: the bitmap square is exactly the em box
CARACTERES = string.ascii_uppercase + string.ascii_lowercase + string.digits


def png_uni(cote, rgb):
    """A PNG of cote x cote pixels of one RGB colour (colour type 2, 8 bits)."""
    def bloc(type_, donnees):
        return (struct.pack(">I", len(donnees)) + type_ + donnees
                + struct.pack(">I", zlib.crc32(type_ + donnees) & 0xFFFFFFFF))
    ligne = b"\x00" + bytes(rgb) * cote
    return (b"\x89PNG\r\n\x1a\n"
            + bloc(b"IHDR", struct.pack(">IIBBBBB", cote, cote, 8, 2, 0, 0, 0))
            + bloc(b"IDAT", zlib.compress(ligne * cote, 9))
            + bloc(b"IEND", b""))


def table_brute(tag, donnees):
    t = DefaultTable(tag)
    t.data = donnees
    return t


def tables_cbdt(premier, dernier, png):
    """CBDT and CBLC for glyphs premier..dernier, each the same PNG (image format 17: small metrics + PNG),
    located through one index subtable of format 1 (one offset per glyph)."""
    n = dernier - premier + 1
    # CBDT: version 3.0, then each glyph's small metrics, data length and PNG.
    metriques = struct.pack(">BBbbB", PPEM, PPEM, 0, ASCENDANT * PPEM // UNITES_EM, PPEM)
    image = metriques + struct.pack(">I", len(png)) + png
    cbdt = struct.pack(">HH", 3, 0) + image * n
    decalages = [i * len(image) for i in range(n + 1)]

    # CBLC: header, one BitmapSize record, the index subtable array (one entry), the index subtable.
    entete = struct.pack(">HHI", 3, 0, 1)
    debut_tableau = len(entete) + 48
    tableau = struct.pack(">HHI", premier, dernier, 8)  # the subtable right after this 8-byte array
    sous_table = struct.pack(">HHI", 1, 17, 4) + b"".join(struct.pack(">I", d) for d in decalages)
    ligne_hori = struct.pack(">bbBbbbbbbbbb", ASCENDANT * PPEM // UNITES_EM, DESCENDANT * PPEM // UNITES_EM,
                             PPEM, 0, 0, 0, 0, 0, 0, 0, 0, 0)
    ligne_vert = struct.pack(">bbBbbbbbbbbb", PPEM // 2, -PPEM // 2, PPEM, 0, 0, 0, 0, 0, 0, 0, 0, 0)
    taille = (struct.pack(">IIII", debut_tableau, len(tableau) + len(sous_table), 1, 0)
              + ligne_hori + ligne_vert
              + struct.pack(">HHBBBb", premier, dernier, PPEM, PPEM, 32, 1))
    assert len(taille) == 48
    cblc = entete + taille + tableau + sous_table
    return cbdt, cblc


def police(famille, glyphes):
    """A TrueType font with .notdef and one glyph per character of CARACTERES, drawn by glyphes(pen)."""
    noms = [".notdef"] + ["g%d" % ord(c) for c in CARACTERES]
    fb = FontBuilder(UNITES_EM, isTTF=True)
    fb.setupGlyphOrder(noms)
    fb.setupCharacterMap({ord(c): "g%d" % ord(c) for c in CARACTERES})
    dessins = {}
    for nom in noms:
        pen = TTGlyphPen(None)
        if nom != ".notdef":
            glyphes(pen)
        dessins[nom] = pen.glyph()
    fb.setupGlyf(dessins)
    fb.setupHorizontalMetrics({nom: (UNITES_EM, 0) for nom in noms})
    fb.setupHorizontalHeader(ascent=ASCENDANT, descent=DESCENDANT)
    fb.setupNameTable({"familyName": famille, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=ASCENDANT, sTypoDescender=DESCENDANT, sTypoLineGap=0,
                usWinAscent=ASCENDANT, usWinDescent=-DESCENDANT)
    fb.setupPost()
    return fb.font


def carre(pen):
    pen.moveTo((0, DESCENDANT))
    pen.lineTo((0, ASCENDANT))
    pen.lineTo((UNITES_EM, ASCENDANT))
    pen.lineTo((UNITES_EM, DESCENDANT))
    pen.closePath()


def main():
    dossier = sys.argv[1]
    os.makedirs(dossier, exist_ok=True)

    ordinaire = police("SntrOrdinaire", carre)
    ordinaire.save(os.path.join(dossier, "ordinaire.ttf"))

    # Empty outlines: the glyphs are only their bitmaps.
    couleur = police("SntrCouleur", lambda pen: None)
    ordre = couleur.getGlyphOrder()
    cbdt, cblc = tables_cbdt(1, len(ordre) - 1, png_uni(PPEM, (0, 255, 0)))
    couleur["CBDT"] = table_brute("CBDT", cbdt)
    couleur["CBLC"] = table_brute("CBLC", cblc)
    chemin = os.path.join(dossier, "bitmap-couleur.ttf")
    couleur.save(chemin)

    # Read back through fontTools' own decoder of the two tables: a layout fault fails the build here.
    relue = TTFont(chemin)
    bitmaps = relue["CBDT"].strikeData[0]
    assert len(bitmaps) == len(CARACTERES), len(bitmaps)
    for g in bitmaps.values():
        g.decompile()
        assert g.metrics.width == PPEM and g.imageData.startswith(b"\x89PNG"), g

    try:
        import brotli  # noqa: F401  (fontTools' WOFF2 writer needs it)
    except ImportError:
        print("generer_polices : pas de module brotli, bitmap-couleur.woff2 non produite", file=sys.stderr)
        return
    woff2 = TTFont(chemin)
    woff2.flavor = "woff2"
    woff2.save(os.path.join(dossier, "bitmap-couleur.woff2"))


if __name__ == "__main__":
    main()
