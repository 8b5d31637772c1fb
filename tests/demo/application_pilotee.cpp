// The application with a keyboard the demo plays: the same Sentrelle (same settings, components and main
// loop), plus one thread that reads gesture lines on standard input ("taper 1234", "entree", "decrire",
// "statut", ...) and plays each on the main queue as a person at the keyboard would. Each answer ends
// with a line "--- fin N" (N counts the lines read). "attendre S TEXTE" waits up to S seconds until a
// visible window's dump holds the text. Built with the tests only: the product has no such channel.
#include <iostream>
#include <string>
#include <thread>

#include "agent/Lancement.hpp"
#include "plateforme/interface/FilePrincipale.hpp"
#include "plateforme/interface/InterfaceGestes.hpp"

using namespace sentrelle;

namespace {

void repondre(size_t numero, const std::string& texte) {
    std::cout << texte << (texte.empty() || texte.back() == '\n' ? "" : "\n") << "--- fin " << numero << std::endl;
}

void attendre(agent::Delegue& d, size_t numero, double reste, std::string texte) {
    auto r = plateforme::executerGeste(d.application(), "fenetres");
    if (r.texte.find(texte) != std::string::npos) return repondre(numero, "vu : " + texte);
    if (reste <= 0) return repondre(numero, "pas vu : " + texte + "\n" + r.texte);
    plateforme::filePrincipale()->apres(0.1, [&d, numero, reste, texte] { attendre(d, numero, reste - 0.1, texte); });
}

}  // namespace

int main() {
    agent::Delegue& delegue = agent::preparerApplication();
    std::thread clavier([&delegue] {
        std::string ligne;
        size_t numero = 0;
        while (std::getline(std::cin, ligne)) {
            ++numero;
            plateforme::filePrincipale()->async([&delegue, ligne, numero] {
                if (ligne.rfind("attendre ", 0) == 0) {
                    std::string reste = ligne.substr(9);
                    auto blanc = reste.find(' ');
                    double secondes = std::atof(reste.substr(0, blanc).c_str());
                    attendre(delegue, numero, secondes, blanc == std::string::npos ? "" : reste.substr(blanc + 1));
                    return;
                }
                auto r = plateforme::executerGeste(delegue.application(), ligne);
                repondre(numero, (r.ok ? "" : "refusé : ") + r.texte);
            });
        }
    });
    clavier.detach();
    plateforme::executerBouclePrincipale();
    return 0;
}
