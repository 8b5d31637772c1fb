#include "commun/Balisage.hpp"

namespace sentrelle {

std::string echapperBalisage(std::string_view texte) {
    std::string r;
    r.reserve(texte.size());
    for (char c : texte) {
        switch (c) {
            case '&': r += "&amp;"; break;
            case '<': r += "&lt;"; break;
            case '>': r += "&gt;"; break;
            case '"': r += "&quot;"; break;
            case '\'': r += "&#39;"; break;
            default: r += c;
        }
    }
    return r;
}

}  // namespace sentrelle
