// Page loads in plain WebKitGTK and in the protected browser, in one run, on the same local pages.
// Each side has its own web context behind the same stand-in sites; one warm-up round fills both caches,
// then the measured rounds alternate between the two sides. The protected side runs the navigation engine
// (decisions, keyword filter, safe search), the user agent, the cookie and the precompiled ad-block list; the
// in-page image screening is off. Prints the times, then "overhead-vs-plain-webview: R" (ours over plain).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "navigateur/BloqueurPubs.hpp"
#include "navigateur/DonneesNavigateur.hpp"
#include "navigateur/MoteurNavigateur.hpp"
#include "plateforme/FilePrincipale.hpp"
#include "plateforme/VueWebEssai.hpp"
#include "support/SitesLocaux.hpp"

using namespace sentrelle;
using namespace sentrelle::navigateur;
using sentrelle::tests::PageLocale;
using sentrelle::tests::SitesLocaux;
using Horloge = std::chrono::steady_clock;

namespace {

bool attendre(const std::function<bool()>& condition, double secondes = 60) {
    auto fin = Horloge::now() + std::chrono::duration<double>(secondes);
    while (!condition()) {
        if (Horloge::now() > fin) return false;
        plateforme::iterationBouclePrincipale(true);
    }
    return true;
}

uint32_t crc32(const std::string& d) {
    uint32_t c = 0xffffffffu;
    for (unsigned char o : d) {
        c ^= o;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

std::string be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A size x size RGB PNG with a pattern depending on `graine`, stored without compression.
std::string imagePNG(int taille, int graine) {
    std::string brut;
    for (int y = 0; y < taille; ++y) {
        brut += '\0';
        for (int x = 0; x < taille; ++x) {
            brut += static_cast<char>((x * 7 + graine * 31) & 255);
            brut += static_cast<char>((y * 5 + graine * 17) & 255);
            brut += static_cast<char>(((x ^ y) + graine) & 255);
        }
    }
    std::string z = "\x78\x01";
    for (size_t i = 0; i < brut.size(); i += 65535) {
        size_t n = std::min<size_t>(65535, brut.size() - i);
        z += static_cast<char>(i + n == brut.size() ? 1 : 0);
        z += static_cast<char>(n & 255);
        z += static_cast<char>(n >> 8);
        z += static_cast<char>(~n & 255);
        z += static_cast<char>((~n >> 8) & 255);
        z.append(brut, i, n);
    }
    uint32_t a = 1, b = 0;
    for (unsigned char o : brut) {
        a = (a + o) % 65521;
        b = (b + a) % 65521;
    }
    z += be32((b << 16) | a);
    auto morceau = [](const std::string& type, const std::string& donnees) {
        return be32(static_cast<uint32_t>(donnees.size())) + type + donnees + be32(crc32(type + donnees));
    };
    std::string ihdr = be32(taille) + be32(taille) + std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + morceau("IHDR", ihdr) + morceau("IDAT", z) + morceau("IEND", "");
}

PageLocale page(std::string type, std::string corps) {
    PageLocale p;
    p.typeContenu = std::move(type);
    p.corps = std::move(corps);
    p.entetes["Cache-Control"] = "max-age=3600";
    return p;
}

struct Fin : plateforme::DelegueVue {
    int terminees = 0;
    void terminee() override { ++terminees; }
};

}  // namespace

int main(int argc, char** argv) {
    auto t0 = Horloge::now();
    auto jalon = [&](const char* quoi) {
        if (std::getenv("BENCH_JALONS"))
            std::fprintf(stderr, "%.2f %s\n", std::chrono::duration<double>(Horloge::now() - t0).count(), quoi);
    };
    int tours = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    SitesLocaux sites;
    std::vector<std::string> pages, hotes{"doubleclick.net", "adnxs.com", "criteo.com"};
    const std::string texte =
        "<p>Le conseil municipal s'est réuni jeudi soir pour examiner le budget de la cantine, la rénovation du "
        "gymnase et le calendrier des travaux de la rue principale. Les habitants ont posé de nombreuses questions "
        "sur la circulation pendant le chantier et sur l'accueil périscolaire du mercredi.</p>\n";
    for (int i = 0; i < 6; ++i) {
        std::string hote = "texte" + std::to_string(i) + ".test";
        hotes.push_back(hote);
        std::string corps = "<!doctype html><meta charset=utf-8><title>Texte " + std::to_string(i) + "</title><h1>Article</h1>";
        for (int k = 0; k < 600; ++k) corps += texte;
        sites.servir(hote, "/", page("text/html; charset=utf-8", corps));
        pages.push_back("https://" + hote + "/");
    }
    for (int i = 0; i < 6; ++i) {
        std::string hote = "images" + std::to_string(i) + ".test";
        hotes.push_back(hote);
        std::string corps = "<!doctype html><meta charset=utf-8><title>Images " + std::to_string(i) + "</title>";
        for (int k = 0; k < 20; ++k) {
            std::string chemin = "/img" + std::to_string(k) + ".png";
            sites.servir(hote, chemin, page("image/png", imagePNG(128, i * 20 + k)));
            corps += "<img src=\"" + chemin + "\" width=128 height=128>";
        }
        for (int k = 0; k < 4; ++k) {  // advertising, from other sites
            std::string regie = hotes[static_cast<size_t>(k % 3)];
            std::string chemin = "/pub" + std::to_string(i) + "-" + std::to_string(k) + ".png";
            sites.servir(regie, chemin, page("image/png", imagePNG(128, 500 + k)));
            corps += "<img src=\"https://" + regie + chemin + "\" width=128 height=128>";
        }
        sites.servir(hote, "/", page("text/html; charset=utf-8", corps));
        pages.push_back("https://" + hote + "/");
    }

    jalon("sites");
    auto contexteSimple = plateforme::creerContexteWebEssai(sites.optionsContexte(hotes, sites.dossier() + "/simple"));
    auto contexteProtege = plateforme::creerContexteWebEssai(sites.optionsContexte(hotes, sites.dossier() + "/protege"));

    auto vueSimple = contexteSimple->creerVue();
    Fin finSimple;
    vueSimple->definirDelegue(&finSimple);

    BloqueurPubs bloqueur(contexteProtege->magasinRegles());
    auto donnees = DonneesNavigateur::creer(sites.dossier() + "/donnees", plateforme::filePrincipale());
    Filtre filtre;
    filtre.nsfwDetectionEnabled = false;
    MoteurNavigateur::Dependances d;
    d.file = plateforme::filePrincipale();
    d.contexte = contexteProtege.get();
    d.donnees = donnees.get();
    d.bloqueur = &bloqueur;
    auto moteur = MoteurNavigateur::creer(filtre, std::move(d));
    if (!attendre([&] { return bloqueur.liste() != nullptr; })) {
        std::cerr << "liste anti-publicités non compilée\n";
        return 1;
    }

    auto chargerSimple = [&](const std::string& url) {
        int avant = finSimple.terminees;
        vueSimple->chargerURL(url);
        return attendre([&] { return finSimple.terminees > avant; });
    };
    int finiesProtege = 0;
    moteur->surChangement = [&] {
        if (!moteur->vue()->chargement() && moteur->vue()->progression() >= 1.0) ++finiesProtege;
    };
    auto chargerProtege = [&](const std::string& url) {
        finiesProtege = 0;
        moteur->charger(url);
        return attendre([&] { return finiesProtege > 0 && moteur->vue()->url() == url && !moteur->vue()->chargement(); });
    };
    auto tour = [&](auto& charger) {
        auto debut = Horloge::now();
        for (const auto& p : pages)
            if (jalon(p.c_str()), !charger(p)) {
                std::cerr << "chargement inachevé : " << p << "\n";
                std::exit(1);
            }
        return std::chrono::duration<double>(Horloge::now() - debut).count();
    };

    jalon("prêt");
    tour(chargerSimple);  // warm-up: both caches filled
    tour(chargerProtege);
    jalon("chauffé");
    double simple = 0, protege = 0;
    for (int t = 0; t < tours; ++t) {
        simple += tour(chargerSimple);
        protege += tour(chargerProtege);
    }
    int n = tours * static_cast<int>(pages.size());
    std::printf("pages: %zu (6 text-heavy, 6 image-heavy with 4 third-party ad images each), rounds: %d\n", pages.size(), tours);
    std::printf("plain-webview-ms-per-load: %.1f\n", simple * 1000 / n);
    std::printf("protected-browser-ms-per-load: %.1f\n", protege * 1000 / n);
    std::printf("overhead-vs-plain-webview: %.2f\n", protege / simple);
    std::fflush(stdout);
    jalon("mesuré");
    return 0;
}
