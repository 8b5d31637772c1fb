#pragma once
// The user database.
#include <cstdint>
#include <optional>
#include <string>

namespace sentrelle::plateforme {

// The account name of a user id, or nothing when the id has no entry.
std::optional<std::string> nomCompte(uint32_t uid);

}  // namespace sentrelle::plateforme
