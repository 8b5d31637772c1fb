#pragma once
// The status menu under the menu-bar icon (rebuilt whole at every call) and the application's main menu
// (built once; its "Favoris" menu fills itself each time it opens).
#include <memory>
#include <string>

#include "socle/Ports.hpp"
#include "plateforme/interface/InterfaceMenus.hpp"

namespace sentrelle::agent {

class MenusSentrelle : public PortMenus {
public:
    void installerMenuPrincipal(Delegue& delegue) override;
    void majMenu(Delegue& delegue) override;
};

// The status menu for the delegate's state as it is now.
std::shared_ptr<plateforme::Menu> construireMenuEtat(Delegue& delegue);
// The main menu; the favourites come from the browser each time "Favoris" opens.
std::shared_ptr<plateforme::Menu> menuPrincipal(std::shared_ptr<PortNavigateurs> navigateurs);

// "45 min", "1 h 05" (minutes used); "45 min", "2 h", "1 h 5" (a limit).
std::string texteMinutesUtilisees(int64_t minutes);
std::string texteLimite(int64_t minutes);

}  // namespace sentrelle::agent
