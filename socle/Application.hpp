#pragma once
// Application-wide helpers: version, message coding, the white logo for the home page, the credentials the
// site-request window uses, the browser's block report, and the settings the application trusts.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commun/Messages.hpp"

namespace sentrelle::agent {

// The application's short version ("1.0" when the build gives none).
const std::string& versionApp();
// The version rule: the bundle's text when it is not empty, else "1.0".
std::string versionDepuis(std::optional<std::string> versionCourte);

// One message as a socket line: its JSON followed by a line feed.
std::optional<std::string> encoderMessage(const MessageAgent& message);

// The white logo's SVG text with every "<svg" given width="200" and style="display:block"; "" when the
// resource is missing or unreadable.
const std::string& logoBlancSVG();
std::string adapterLogoBlanc(std::string_view svg);

// Customer code, device token and account-server base from the last "etat" that carried them.
struct Identifiants {
    std::string code;
    std::string token;
    std::string api;
};
// Written by the delegate, read by the site-request window; main queue only.
std::optional<Identifiants>& identifiantsDemandes();

// The browser's block report ("navigateur", "vidéo", "téléchargement"); set by the delegate at launch.
std::function<void(const std::string& detail)>& signalerBlocage();

// What the application trusts: fixed in the product. They are never read from the environment or the user's
// home (a protected user can set both for the application). The one thing that moves them is where the
// application itself is installed: an application installed under a prefix ending in the official
// application path (which only root can write) uses that prefix as the root of every system path; that is
// how the demo and the whole-process tests run it inside a temporary root.
struct ReglagesApplication {
    std::string racine = "/";
    std::string cheminSocket = "/var/run/sentrelle.sock";
    std::string baseAPI = "https://api.sentrelle.fr";  // used when "etat" carries no apiBase
    std::string dossierRessources = "/Library/Application Support/Sentrelle/Sentrelle.app/Contents/Resources";
    uint32_t uidService = 0;
    // An extra CA for the account server: only for an application installed inside a test root, which then
    // trusts "<root>/Library/Application Support/Sentrelle/ca.pem"; empty in the product.
    std::string fichierCA;
    // The simulated desktop's script (screens, what they show, front application, window list): only for an
    // application installed inside a test root, which then reads
    // "<root>/Library/Application Support/Sentrelle/simulation-bureau.json"; empty in the product.
    std::string fichierSimulationBureau;
    std::string chemin(std::string_view cheminSysteme) const;
};
// The settings for an application whose executable's real path is given.
ReglagesApplication reglagesPourExecutable(std::string_view cheminExecutable);
// The process's settings (from its own executable), or those a test installed.
const ReglagesApplication& reglagesApplication();
void definirReglagesApplication(const ReglagesApplication& r);

// The installed application's executable, relative to the root.
inline constexpr std::string_view cheminApplicationOfficielle =
    "/Library/Application Support/Sentrelle/Sentrelle.app/Contents/MacOS/Sentrelle";

}  // namespace sentrelle::agent
