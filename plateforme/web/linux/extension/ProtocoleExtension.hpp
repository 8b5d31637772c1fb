#pragma once
// What the application and its web process extension agree on: the extension's file, the scheme pictures are
// sent to and the names of the messages the application sends to a page.
namespace sentrelle::plateforme::extension {

inline constexpr const char* fichier = "libsntr_images.so";
// Query of a picture's address: u, the picture's own address; r, the referrer; o, the Origin.
inline constexpr const char* schemaImages = "sntr-image";
inline constexpr const char* messageFiltre = "sntr-filtre-images";   // Boolean: pictures filtered
inline constexpr const char* messageScript = "sntr-script-page";     // text: the script for the page's world

}  // namespace sentrelle::plateforme::extension
