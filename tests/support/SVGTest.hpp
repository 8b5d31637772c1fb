#pragma once
// SVG fixtures: documents wrapping a picture in an <image> over a data: address, and their Base64.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sentrelle::tests {

inline std::string base64(std::span<const uint8_t> o) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    for (size_t i = 0; i < o.size(); i += 3) {
        const uint32_t n = uint32_t{o[i]} << 16 | (i + 1 < o.size() ? uint32_t{o[i + 1]} << 8 : 0) |
                           (i + 2 < o.size() ? uint32_t{o[i + 2]} : 0);
        s += alphabet[n >> 18 & 63];
        s += alphabet[n >> 12 & 63];
        s += i + 1 < o.size() ? alphabet[n >> 6 & 63] : '=';
        s += i + 2 < o.size() ? alphabet[n & 63] : '=';
    }
    return s;
}

inline std::string dataURL(const std::string& type, std::span<const uint8_t> o) {
    return "data:" + type + ";base64," + base64(o);
}

// An SVG document of `w` x `h` whose one element is `corps`.
inline std::string documentSVG(const std::string& corps, int w = 8, int h = 8) {
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='" +
           std::to_string(w) + "' height='" + std::to_string(h) + "'>" + corps + "</svg>";
}

// An SVG document filled by a picture (an <image> over `url`).
inline std::string svgImage(const std::string& url, int w = 8, int h = 8) {
    return documentSVG("<image href='" + url + "' width='" + std::to_string(w) + "' height='" + std::to_string(h) + "'/>", w, h);
}

inline std::vector<uint8_t> octetsDe(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace sentrelle::tests
