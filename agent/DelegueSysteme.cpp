// The delegate's calls to the system: status item, popover, permission, workspace, preferences.
#include "agent/Delegue.hpp"

namespace sentrelle::agent {

void Delegue::creerBarre() {}
bool Delegue::permissionAccordee() const { return false; }
void Delegue::demanderPermission() {}
void Delegue::ecrirePreferenceBloqueur(bool) {}
void Delegue::devenirNavigateurParDefaut() {}
void Delegue::ouvrirReglagesEnregistrementEcran() {}
void Delegue::afficherRappel(const std::string&) {}

}  // namespace sentrelle::agent
