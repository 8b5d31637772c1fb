#pragma once
// Tests, benchmarks and the demo only: a web context whose traffic goes through a loopback proxy (so any host
// name reaches local stand-in sites) and which trusts one test certificate for the given host names. Nothing
// is stored on disk except the compiled content-rule lists. Never used by the product.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plateforme/web/VueWeb.hpp"

namespace sentrelle::plateforme {

struct OptionsContexteWebEssai {
    std::string dossierRegles;
    std::string proxy;                  // "http://127.0.0.1:PORT"; empty: no proxy
    std::string certificatPEM;          // the stand-in sites' server certificate
    std::vector<std::string> hotes;     // host names the certificate is trusted for
};
std::unique_ptr<ContexteWeb> creerContexteWebEssai(const OptionsContexteWebEssai& options);

// Runs one pass of the main context without waiting (the tests' way to let the engine work when no main loop
// runs). Returns true when something ran.
bool iterationBouclePrincipale(bool bloquer = false);

// Runs passes of the main context until the condition holds (true) or the time is out (false).
bool attendreAvecBoucle(const std::function<bool()>& condition, double secondes);

}  // namespace sentrelle::plateforme
