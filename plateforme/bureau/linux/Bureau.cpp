// The desktop session, simulated: nothing here reaches another program.
#include "plateforme/bureau/Bureau.hpp"

#include <unistd.h>

#include <algorithm>

namespace sentrelle::plateforme {

Bureau::Bureau() : pidCourant_(static_cast<int64_t>(::getpid())) {}

void Bureau::masquer(int64_t pid) {
    masquages_.push_back(pid);
    std::erase_if(fenetres_, [pid](const FenetreListee& f) { return f.proprietaire == pid; });
    if (frontale_ && frontale_->pid == pid) frontale_.reset();
}

bool Bureau::posterTouche(int64_t pid, uint16_t touche, bool commande, bool appui) {
    evenements_.push_back({pid, touche, commande, appui});
    if (evenements_.size() > 10000) evenements_.erase(evenements_.begin(), evenements_.begin() + 5000);
    return true;
}

bool Bureau::demanderAccessibilite() {
    if (!accessibilite_) ++invites_;
    return accessibilite_;
}

}  // namespace sentrelle::plateforme
