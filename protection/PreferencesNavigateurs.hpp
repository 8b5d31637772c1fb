#pragma once
// Managed preferences of Google Chrome, Microsoft Edge, Brave and Firefox: their own DNS-over-HTTPS
// off (so they resolve through the local proxy), Tor windows off, private windows off on request.
// Each file is a binary property list holding exactly its dictionary, mode 0644, owner root:wheel.
#include <string>
#include <utility>
#include <vector>

#include "commun/Json.hpp"

namespace sentrelle {

// The Chrome and Brave dictionary.
Json politiqueChromium(bool bloquerPrive);

// (system path of the file, dictionary) for Chrome, Edge, Brave and Firefox, in this order.
std::vector<std::pair<std::string, Json>> politiquesNavigateurs(bool bloquerPrive);

// Rewrites every file whose content differs from its dictionary (a file in any property-list format
// with the same content is left alone); true when at least one file was rewritten. File-system
// failures are ignored: the next pass tries again.
bool ecrirePolitiquesNavigateurs(bool bloquerPrive);

// Deletes the four files; a missing file or a failure is ignored.
void supprimerPolitiquesNavigateurs();

}  // namespace sentrelle
