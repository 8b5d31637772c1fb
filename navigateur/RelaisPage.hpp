#pragma once
// The page-screening relay: what the page script may post to the handler "sntr", and the rules on the image
// addresses and bytes it supplies.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "navigateur/ScriptsPage.hpp"
#include "plateforme/web/VueWeb.hpp"

namespace sentrelle::navigateur {

struct MessagePage {
    bool video = false;
    std::string id;                                 // "i<n>" or "v<n>"
    std::optional<std::string> src;                 // image address, or a video frame as a data:image/ URL
    bool faite = false;  // an image's picture the page made: its element draws these very bytes (src a data: URL)
    std::optional<std::array<double, 4>> zone;      // a video's box: left, top, width, height (CSS pixels)
};

// The message when it is well formed; none drops it.
std::optional<MessagePage> lireMessagePage(const std::string& corpsJSON);
// What the page gets for a picture judged doubtful or inappropriate: an SVG image of its size showing only its
// colours over a few cells, blurred, so nothing of it can be recognised (a grey square for bytes this layer
// does not decode, of the default size of a replaced element).
std::string renduFlou(std::span<const uint8_t> octets);
// The same for a frame whose document is the picture, which must be a raster picture: a JPEG of its colours
// over those cells, its size kept within 512 pixels.
std::string renduFlouMatriciel(std::span<const uint8_t> octets);
// The referer sent with a page image: the page's address without user name, password or fragment; empty
// when the page has no web address.
std::string refererImage(const std::optional<std::string>& urlPage);
// The verdict-cache key of an image source: long ones (data: addresses) are replaced by their SHA-256.
std::string cleCacheImage(const std::string& source);

// The view's snapshot cut to a zone (CSS pixels of the viewport, scaled by the page zoom and clamped to the
// view), as a JPEG 320 pixels wide of quality 0.7; none when the snapshot fails or the zone is empty.
void instantaneZoneVue(plateforme::VueWeb& vue, const std::array<double, 4>& zone,
                       std::function<void(std::optional<std::vector<uint8_t>>)> fini);

inline constexpr size_t tailleMaxImagePage = 8388608;
inline constexpr double delaiImagePage = 15;

}  // namespace sentrelle::navigateur
