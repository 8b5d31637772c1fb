#include "socle/Journal.hpp"

#include "plateforme/base/Journal.hpp"

namespace sentrelle::agent {

namespace {
constexpr std::string_view sousSysteme = "com.sentrelle.mac";
constexpr std::string_view categorie = "sentrelle";
}  // namespace

void journal(std::string_view texte) { plateforme::ecrireJournal(sousSysteme, categorie, texte); }

void journalSysteme(std::string_view texte) { plateforme::ecrireJournalSysteme(sousSysteme, categorie, texte); }

void journalSystemeErreur(std::string_view texte) {
    plateforme::ecrireJournalSysteme(sousSysteme, categorie, texte, plateforme::NiveauJournal::erreur);
}

}  // namespace sentrelle::agent
