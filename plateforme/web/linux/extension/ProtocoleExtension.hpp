#pragma once
// What the application and its web process extension agree on: the extension's file, the scheme pictures are
// sent to and the names of the messages the application sends to a page.
#include <string>

namespace sentrelle::plateforme::extension {

inline constexpr const char* fichier = "libsntr_images.so";
// Addresses of the scheme: sntr-image://<host>/?u=<address>[&r=<referrer>][&o=<Origin>], the host saying what
// the engine asked for: a picture, a frame's document that is a picture (the screening script of such a document
// sends its frame there), or a font.
inline constexpr const char* schemaImages = "sntr-image";
inline constexpr const char* hoteImage = "image";
inline constexpr const char* hoteCadre = "cadre";
inline constexpr const char* hotePolice = "police";
inline std::string adresseSchema(const char* hote, const std::string& adresseEchappee) {
    return std::string(schemaImages) + "://" + hote + "/?u=" + adresseEchappee;
}
inline constexpr const char* messageFiltre = "sntr-filtre-images";   // Boolean: pictures filtered
// Text: the script for the page's world, a function expression; it is called with a function of an address
// that says whether the engine sends that data: address's picture through the application.
inline constexpr const char* messageScript = "sntr-script-page";

}  // namespace sentrelle::plateforme::extension
