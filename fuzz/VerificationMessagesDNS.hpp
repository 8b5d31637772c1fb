#pragma once
// Properties the DNS wire helpers keep for any input bytes. Shared by the libFuzzer target and by the test
// that replays the seed corpus, so both check exactly the same thing.
#include <string>
#include <string_view>

#include "protection/MessagesDNS.hpp"

namespace sentrelle::fuzz {

// An empty text when every property holds, else what broke.
inline std::string verifierMessageDNS(std::string_view m) {
    const auto q = lireQuestionDNS(m);
    if (q) {
        if (q->fin < dns::tailleEntete + 5 || q->fin > m.size()) return "fin de question hors du message";
    }

    const std::string formErr = reponseFormErr(m);
    if (formErr.size() != (m.size() < dns::tailleEntete ? 0u : dns::tailleEntete)) return "FORMERR de mauvaise taille";

    const std::string refus = construireReponseDNS(m, q, dns::nxDomain);
    if (m.size() < dns::tailleEntete) {
        if (!refus.empty()) return "réponse à une requête trop courte";
    } else {
        const size_t attendu = dns::tailleEntete + (q ? q->fin - dns::tailleEntete : 0);
        if (refus.size() != attendu) return "réponse de mauvaise taille";
        if (static_cast<unsigned char>(refus[3]) != 0x83) return "code de réponse perdu";
        if (refus[0] != m[0] || refus[1] != m[1]) return "identifiant perdu";
    }

    // A built answer reads back: same question, and the records it carries.
    if (q) {
        const std::string donnees("\x7f\x00\x00\x01", 4);
        const std::string r = construireReponseDNS(m, q, dns::noError, {{q->type, donnees}, {q->type, donnees}});
        const auto relue = lireQuestionDNS(r);
        if (!relue || relue->nom != q->nom || relue->type != q->type || relue->fin != q->fin)
            return "question relue différente";
        const auto enregistrements = extraireReponses(r, relue->fin, q->type);
        if (enregistrements.size() != 2 || enregistrements[0] != donnees || enregistrements[1] != donnees)
            return "enregistrements relus différents";
    }

    // The answer reader never returns more than the message holds, from any starting point.
    for (size_t debut : {size_t{0}, dns::tailleEntete, q ? q->fin : m.size(), m.size(), m.size() + 7}) {
        for (uint16_t type : {dns::typeA, dns::typeAAAA, uint16_t{5}}) {
            size_t total = 0;
            for (const auto& d : extraireReponses(m, debut, type)) total += d.size();
            if (total > m.size()) return "données extraites plus longues que le message";
        }
    }
    return {};
}

}  // namespace sentrelle::fuzz
