// The user's places as the desktop names them: the Downloads folder of the XDG user directories, the home
// folder's "Downloads" without them, and the password database's home when $HOME is unset or not a path
// (never a shared folder such as /tmp). GLib reads the user directories once per process: each case runs
// in a child process of its own.
#include "plateforme/interface/FichiersUtilisateur.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

using namespace sentrelle::plateforme;
namespace fs = std::filesystem;

TEST(FichiersUtilisateur, DossierTelechargementsDuBureau) {
    char modele[] = "/tmp/sentrelle-xdg-XXXXXX";
    ASSERT_TRUE(::mkdtemp(modele));
    const std::string racine = modele;
    fs::create_directories(racine + "/maison");
    fs::create_directories(racine + "/config-vide");
    fs::create_directories(racine + "/config");
    std::ofstream(racine + "/config/user-dirs.dirs")
        << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
           "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n";
    struct passwd* pw = ::getpwuid(::getuid());
    ASSERT_TRUE(pw && pw->pw_dir);
    const std::string maisonSysteme = pw->pw_dir;

    struct Cas {
        const char* quoi;
        std::optional<std::string> home;
        std::string config;
        std::string attendu;
    };
    std::vector<Cas> cas{
        {"dossier nommé par le bureau", racine + "/maison", racine + "/config", racine + "/maison/Téléchargements"},
        {"sans réglage du bureau", racine + "/maison", racine + "/config-vide", racine + "/maison/Downloads"},
        {"HOME absent", std::nullopt, racine + "/config-vide", maisonSysteme + "/Downloads"},
        {"HOME relatif", std::string("maison"), racine + "/config-vide", maisonSysteme + "/Downloads"},
    };
    for (const auto& c : cas) {
        EXPECT_EXIT(
            {
                if (c.home) ::setenv("HOME", c.home->c_str(), 1);
                else ::unsetenv("HOME");
                ::setenv("XDG_CONFIG_HOME", c.config.c_str(), 1);
                std::string r = dossierTelechargementsUtilisateur();
                std::cerr << "[" << r << "]";
                std::exit(r == c.attendu ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << c.quoi << " : " << c.attendu;
    }
    EXPECT_EXIT(
        {
            ::unsetenv("HOME");
            std::string r = dossierPersonnelUtilisateur();
            std::exit(r == maisonSysteme && r.rfind("/tmp", 0) != 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    fs::remove_all(racine);
}
