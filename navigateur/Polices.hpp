#pragma once
// Web fonts a page may use. A font whose glyphs are pictures would let a page draw a picture the image
// screening never judges, so only fonts whose glyphs are all outlines are let through.
#include <cstdint>
#include <span>

namespace sentrelle::navigateur {

// True only for the bytes of a font format the web engine loads -- sfnt (TrueType 0x00010000 or 'true',
// OpenType 'OTTO'), a collection of them ('ttcf', every font), WOFF 1.0 ('wOFF'), WOFF2 ('wOF2', collections
// included) -- none of whose fonts has a table of glyph pictures: colour bitmaps ('CBDT', 'CBLC', 'sbix'), SVG
// glyphs ('SVG ') or embedded bitmaps ('EBDT', 'EBLC', 'bdat', 'bloc'). Colour layers ('COLR', 'CPAL') are
// shapes, like text, and pass. Only the headers and table directories are read (a WOFF2 directory is not
// compressed), nothing is decompressed, and every count is bounded by the data and by a fixed limit: anything
// unrecognised, truncated or inconsistent gives false.
bool policeSansImages(std::span<const uint8_t> octets);

}  // namespace sentrelle::navigateur
