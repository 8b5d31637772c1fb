#pragma once
// The scripts the browser injects into pages.
#include <string>

namespace sentrelle::navigateur {

// The screening script: added at document start in every frame when image screening is on.
const std::string& scriptEcranPage();

}  // namespace sentrelle::navigateur
