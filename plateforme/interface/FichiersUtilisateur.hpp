#pragma once
// The user's own places and the types of their files, as the desktop names them: the home folder, the
// Downloads folder of the user's desktop settings, and the content type a file's name and first bytes give
// (the shared MIME database).
#include <string>
#include <string_view>

namespace sentrelle::plateforme {

// The home folder: $HOME when it is an absolute path, else the user's entry in the password database;
// empty when neither gives one (never a shared folder such as /tmp).
std::string dossierPersonnelUtilisateur();

// The Downloads folder the user's desktop names (the XDG user directories), else the home folder plus
// "/Downloads"; empty without a home folder.
std::string dossierTelechargementsUtilisateur();

// The content type a file's name and its first bytes give is an image type ("image/png",
// "image/x-canon-cr2", "image/vnd.microsoft.icon"...). A name without an extension is judged by its bytes.
bool typeImage(const std::string& nom, std::string_view premiersOctets);

// How many first bytes typeImage needs at most.
inline constexpr size_t octetsTypeContenu = 16384;

}  // namespace sentrelle::plateforme
