#pragma once
// Runs a manual queue with real time passing, for tests whose events come from other threads (a socket, a
// request): until the condition holds or the time is out.
#include <functional>

#include "plateforme/base/FileSerie.hpp"

namespace sentrelle::tests {

bool pomperJusqua(plateforme::FileManuelle& file, const std::function<bool()>& condition, double secondes = 5);

}  // namespace sentrelle::tests
