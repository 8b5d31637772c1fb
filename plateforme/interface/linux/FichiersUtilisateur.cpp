#include "plateforme/interface/FichiersUtilisateur.hpp"

#include <gio/gio.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace sentrelle::plateforme {

std::string dossierPersonnelUtilisateur() {
    if (const char* h = std::getenv("HOME"); h && *h == '/') return h;
    std::vector<char> tampon(16384);
    struct passwd entree {};
    struct passwd* resultat = nullptr;
    if (::getpwuid_r(::getuid(), &entree, tampon.data(), tampon.size(), &resultat) != 0 || !resultat ||
        !resultat->pw_dir || resultat->pw_dir[0] != '/')
        return {};
    return resultat->pw_dir;
}

std::string dossierTelechargementsUtilisateur() {
    std::string maison = dossierPersonnelUtilisateur();
    if (maison.empty()) return {};
    // GLib reads the user directories relative to its own idea of the home folder: only an absolute answer
    // is taken.
    const char* bureau = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (bureau && bureau[0] == '/') return bureau;
    return maison + "/Downloads";
}

bool typeImage(const std::string& nom, std::string_view premiersOctets) {
    gboolean incertain = FALSE;
    if (premiersOctets.size() > octetsTypeContenu) premiersOctets = premiersOctets.substr(0, octetsTypeContenu);
    gchar* type = g_content_type_guess(nom.empty() ? nullptr : nom.c_str(),
                                       reinterpret_cast<const guchar*>(premiersOctets.data()), premiersOctets.size(),
                                       &incertain);
    if (!type) return false;
    gchar* mime = g_content_type_get_mime_type(type);
    bool image = mime && g_str_has_prefix(mime, "image/");
    g_free(mime);
    g_free(type);
    return image;
}

}  // namespace sentrelle::plateforme
