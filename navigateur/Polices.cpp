#include "navigateur/Polices.hpp"

#include <algorithm>
#include <array>

namespace sentrelle::navigateur {

namespace {

constexpr uint32_t etiquette(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
           uint32_t(uint8_t(t[3]));
}

// Far more than any real font holds; bounds the work a collection whose fonts share one directory can cause.
constexpr uint32_t maxTables = 1024;
constexpr uint32_t maxPolicesCollection = 1024;

constexpr std::array<uint32_t, 8> tablesImages = {
    etiquette("CBDT"), etiquette("CBLC"), etiquette("sbix"), etiquette("SVG "),
    etiquette("EBDT"), etiquette("EBLC"), etiquette("bdat"), etiquette("bloc"),
};

bool tableImages(uint32_t tag) { return std::ranges::find(tablesImages, tag) != tablesImages.end(); }

bool versionSfnt(uint32_t v) { return v == 0x00010000 || v == etiquette("true") || v == etiquette("OTTO"); }

// The tags a WOFF2 directory names by their index (63: the tag follows).
constexpr std::array<uint32_t, 63> tagsConnusWOFF2 = {
    etiquette("cmap"), etiquette("head"), etiquette("hhea"), etiquette("hmtx"), etiquette("maxp"),
    etiquette("name"), etiquette("OS/2"), etiquette("post"), etiquette("cvt "), etiquette("fpgm"),
    etiquette("glyf"), etiquette("loca"), etiquette("prep"), etiquette("CFF "), etiquette("VORG"),
    etiquette("EBDT"), etiquette("EBLC"), etiquette("gasp"), etiquette("hdmx"), etiquette("kern"),
    etiquette("LTSH"), etiquette("PCLT"), etiquette("VDMX"), etiquette("vhea"), etiquette("vmtx"),
    etiquette("BASE"), etiquette("GDEF"), etiquette("GPOS"), etiquette("GSUB"), etiquette("EBSC"),
    etiquette("JSTF"), etiquette("MATH"), etiquette("CBDT"), etiquette("CBLC"), etiquette("COLR"),
    etiquette("CPAL"), etiquette("SVG "), etiquette("sbix"), etiquette("acnt"), etiquette("avar"),
    etiquette("bdat"), etiquette("bloc"), etiquette("bsln"), etiquette("cvar"), etiquette("fdsc"),
    etiquette("feat"), etiquette("fmtx"), etiquette("fvar"), etiquette("gvar"), etiquette("hsty"),
    etiquette("just"), etiquette("lcar"), etiquette("mort"), etiquette("morx"), etiquette("opbd"),
    etiquette("prop"), etiquette("trak"), etiquette("Zapf"), etiquette("Silf"), etiquette("Glat"),
    etiquette("Gloc"), etiquette("Feat"), etiquette("Sill"),
};

// Big-endian reads that never pass the end: a read past it gives 0 and leaves the reader failed for good.
class Lecteur {
public:
    Lecteur(std::span<const uint8_t> octets, size_t position) : octets_(octets), position_(position) {
        if (position_ > octets_.size()) echec_ = true;
    }

    bool ok() const { return !echec_; }
    size_t position() const { return position_; }

    void sauter(size_t n) {
        if (echec_ || n > octets_.size() - position_) {
            echec_ = true;
            return;
        }
        position_ += n;
    }
    uint8_t u8() { return uint8_t(lire(1)); }
    uint16_t u16() { return uint16_t(lire(2)); }
    uint32_t u32() { return lire(4); }

    // WOFF2's UIntBase128: at most five bytes, no leading zero byte, within 32 bits.
    uint32_t base128() {
        uint32_t valeur = 0;
        for (int i = 0; i < 5; ++i) {
            const uint8_t b = u8();
            if (echec_ || (i == 0 && b == 0x80) || (valeur & 0xFE000000u)) return echouer();
            valeur = valeur << 7 | (b & 0x7F);
            if (!(b & 0x80)) return valeur;
        }
        return echouer();
    }
    // WOFF2's 255UInt16.
    uint16_t u255() {
        const uint8_t code = u8();
        if (code == 253) return u16();
        if (code == 254) return uint16_t(u8() + 506);
        if (code == 255) return uint16_t(u8() + 253);
        return code;
    }

private:
    uint32_t lire(size_t n) {
        if (echec_ || n > octets_.size() - position_) return echouer();
        uint32_t valeur = 0;
        for (size_t i = 0; i < n; ++i) valeur = valeur << 8 | octets_[position_ + i];
        position_ += n;
        return valeur;
    }
    uint32_t echouer() {
        echec_ = true;
        return 0;
    }

    std::span<const uint8_t> octets_;
    size_t position_;
    bool echec_ = false;
};

bool blocDansLesDonnees(uint64_t debut, uint64_t longueur, size_t taille) {
    return longueur == 0 || debut + longueur <= taille;
}

// One sfnt font whose directory starts at `debut`; its tables' offsets count from the start of the data.
bool sfntSansImages(std::span<const uint8_t> octets, size_t debut) {
    Lecteur l(octets, debut);
    const uint32_t version = l.u32();
    const uint16_t nTables = l.u16();
    l.sauter(6);
    if (!l.ok() || !versionSfnt(version) || nTables == 0 || nTables > maxTables) return false;
    for (uint16_t i = 0; i < nTables; ++i) {
        const uint32_t tag = l.u32();
        l.sauter(4);
        const uint32_t decalage = l.u32();
        const uint32_t longueur = l.u32();
        if (!l.ok() || tableImages(tag) || uint64_t(decalage) + longueur > octets.size()) return false;
    }
    return true;
}

bool collectionSansImages(std::span<const uint8_t> octets) {
    Lecteur l(octets, 4);
    const uint16_t majeure = l.u16();
    l.sauter(2);
    const uint32_t nPolices = l.u32();
    if (!l.ok() || (majeure != 1 && majeure != 2) || nPolices == 0 || nPolices > maxPolicesCollection) return false;
    for (uint32_t i = 0; i < nPolices; ++i) {
        const uint32_t decalage = l.u32();
        if (!l.ok() || !sfntSansImages(octets, decalage)) return false;
    }
    return true;
}

// The header of WOFF (1.0, or 2 with its total compressed size), read by `l` from just after the signature.
struct EnteteWOFF {
    uint32_t saveur = 0, tailleCompressee = 0;
    uint16_t nTables = 0;
    bool valide = false;  // a length of the whole data, a table count within bounds, blocks within the data
};
EnteteWOFF lireEnteteWOFF(Lecteur& l, size_t taille, bool woff2) {
    EnteteWOFF e;
    e.saveur = l.u32();
    const uint32_t longueur = l.u32();
    e.nTables = l.u16();
    const uint16_t reserve = l.u16();
    l.sauter(4);  // totalSfntSize
    if (woff2) e.tailleCompressee = l.u32();
    l.sauter(4);  // version
    const uint32_t debutMeta = l.u32(), longueurMeta = l.u32();
    l.sauter(4);  // metaOrigLength
    const uint32_t debutPrive = l.u32(), longueurPrive = l.u32();
    e.valide = l.ok() && longueur == taille && reserve == 0 && e.nTables != 0 && e.nTables <= maxTables &&
               blocDansLesDonnees(debutMeta, longueurMeta, taille) && blocDansLesDonnees(debutPrive, longueurPrive, taille);
    return e;
}

bool woffSansImages(std::span<const uint8_t> octets) {
    Lecteur l(octets, 4);
    const EnteteWOFF e = lireEnteteWOFF(l, octets.size(), false);
    if (!e.valide || !versionSfnt(e.saveur)) return false;
    const uint16_t nTables = e.nTables;
    for (uint16_t i = 0; i < nTables; ++i) {
        const uint32_t tag = l.u32();
        const uint32_t decalage = l.u32();
        const uint32_t compresse = l.u32();
        const uint32_t origine = l.u32();
        l.sauter(4);
        if (!l.ok() || tableImages(tag) || uint64_t(decalage) + compresse > octets.size() || compresse > origine)
            return false;
    }
    return true;
}

bool woff2SansImages(std::span<const uint8_t> octets) {
    Lecteur l(octets, 4);
    const EnteteWOFF e = lireEnteteWOFF(l, octets.size(), true);
    const uint16_t nTables = e.nTables;
    const uint32_t tailleCompressee = e.tailleCompressee;
    const bool collection = e.saveur == etiquette("ttcf");
    if (!e.valide || (!collection && !versionSfnt(e.saveur))) return false;

    for (uint16_t i = 0; i < nTables; ++i) {
        const uint8_t drapeaux = l.u8();
        const uint8_t index = drapeaux & 0x3F;
        const uint8_t versionTransformation = drapeaux >> 6;
        const uint32_t tag = index == 63 ? l.u32() : tagsConnusWOFF2[index];
        l.base128();  // origLength
        // glyf and loca are transformed unless their version is 3; any other table when its version is not 0.
        const bool glyfOuLoca = tag == etiquette("glyf") || tag == etiquette("loca");
        if (glyfOuLoca ? versionTransformation != 3 : versionTransformation != 0) {
            const uint32_t longueurTransformee = l.base128();
            if (tag == etiquette("loca") && longueurTransformee != 0) return false;
        }
        if (!l.ok() || tableImages(tag)) return false;
    }

    if (collection) {
        const uint32_t version = l.u32();
        const uint16_t nPolices = l.u255();
        if (!l.ok() || (version != 0x00010000 && version != 0x00020000) || nPolices == 0 ||
            nPolices > maxPolicesCollection)
            return false;
        for (uint16_t i = 0; i < nPolices; ++i) {
            const uint16_t nTablesPolice = l.u255();
            const uint32_t saveurPolice = l.u32();
            if (!l.ok() || nTablesPolice == 0 || nTablesPolice > nTables || !versionSfnt(saveurPolice)) return false;
            for (uint16_t j = 0; j < nTablesPolice; ++j)
                if (l.u255() >= nTables || !l.ok()) return false;
        }
    }
    // The compressed tables follow the directories, within the data.
    return l.ok() && uint64_t(l.position()) + tailleCompressee <= octets.size();
}

}  // namespace

bool policeSansImages(std::span<const uint8_t> octets) {
    Lecteur l(octets, 0);
    const uint32_t signature = l.u32();
    if (!l.ok()) return false;
    if (versionSfnt(signature)) return sfntSansImages(octets, 0);
    if (signature == etiquette("ttcf")) return collectionSansImages(octets);
    if (signature == etiquette("wOFF")) return woffSansImages(octets);
    if (signature == etiquette("wOF2")) return woff2SansImages(octets);
    return false;
}

}  // namespace sentrelle::navigateur
