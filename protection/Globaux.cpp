#include "protection/Globaux.hpp"

#include "plateforme/base/Journal.hpp"
#include "plateforme/base/Reglages.hpp"

#ifndef SENTRELLE_VERSION
#define SENTRELLE_VERSION "1.0"
#endif

namespace sentrelle {

void journalService(std::string_view texte) { plateforme::ecrireJournal("com.sentrelle.mac", "sentrelle", texte); }

const std::string& versionService() {
    static const std::string v = std::string(SENTRELLE_VERSION).empty() ? "1.0" : SENTRELLE_VERSION;
    return v;
}

const std::string& cheminAgentOfficiel() {
    static const std::string c = plateforme::cheminSysteme(
        "/Library/Application Support/Sentrelle/Sentrelle.app/Contents/MacOS/Sentrelle");
    return c;
}

}  // namespace sentrelle
