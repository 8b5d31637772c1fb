#pragma once
// Name resolution through the system's resolver.
#include <string>
#include <vector>

namespace sentrelle::plateforme {

enum class FamilleAdresse { ipv4, ipv6 };

// The numeric address texts of a host for one family, in the resolver's order (duplicates kept), for
// stream sockets on port 443. Empty on any failure.
std::vector<std::string> adressesNumeriques(const std::string& hote, FamilleAdresse famille);

}  // namespace sentrelle::plateforme
