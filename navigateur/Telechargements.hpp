#pragma once
// Downloads: the names a server suggests made safe, the "(n)" names that never replace a file, and which
// names are images to judge.
#include <string>

namespace sentrelle::navigateur {

// A suggested name as a file name: its last component only, control characters removed, "", "." and ".."
// replaced by "telechargement", at most 255 bytes (the extension kept, UTF-8 never cut inside a character).
std::string nomTelechargement(const std::string& suggere);
// The name's extension: the part after the last "." (empty when none, or when the name starts with it only).
std::string extensionNom(const std::string& nom);
// The n-th candidate: "photo (2).png", "notes (3)"; n <= 1 gives the name itself.
std::string nomNumerote(const std::string& nom, int n);
// The extension names an image type (case ignored).
bool extensionImage(const std::string& extension);

inline constexpr size_t tailleMaxImageTelechargee = 41943040;

}  // namespace sentrelle::navigateur
