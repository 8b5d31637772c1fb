#pragma once
// data: addresses read as the web engine reads them. The application, its web process extension and the SVG
// screening of the image decoders all read them here, so that what the extension sends to be judged, what the
// application fetches for it and what the SVG screening bounds are the very bytes the engine would draw.
// Standard C++ only, in a library of its own: the extension and the image decoders link nothing else of the base.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sentrelle::plateforme {

struct DonneesURL {
    // The media type as the engine gives it: "type/subtype" in lower case, then its parameters
    // ("text/plain;charset=US-ASCII" when the address gives none, or one that is not a media type).
    std::string type;
    std::string essence;  // "type/subtype" only
    std::vector<uint8_t> octets;
};

// True when the address's scheme is data: (in any case, after the blanks and control characters the engine
// drops from an address).
bool adresseData(std::string_view adresse);

// The media type and content of a data: address, as the engine reads the address it requests: the blanks and
// control characters around it, its tabs and line breaks and its fragment dropped; the media type before the
// first comma, its ASCII blanks ignored; the content percent-decoded, then decoded as Base64 when the media type
// ends with ";", any spaces and "base64" in any case (blanks inside ignored). None when the address is not a
// data: one, or one the engine fails to load (no comma, Base64 the engine refuses). Only the first `octetsMax`
// bytes of the content are kept; Base64 is still checked to its end.
std::optional<DonneesURL> lireDataURL(std::string_view adresse, size_t octetsMax = SIZE_MAX);

}  // namespace sentrelle::plateforme
