#include "support/Pompe.hpp"

#include <unistd.h>

#include <chrono>

namespace sentrelle::tests {

bool pomperJusqua(plateforme::FileManuelle& file, const std::function<bool()>& condition, double secondes) {
    auto fin = std::chrono::steady_clock::now() + std::chrono::duration<double>(secondes);
    while (std::chrono::steady_clock::now() < fin) {
        file.executerPret();
        if (condition()) return true;
        usleep(1'000);
    }
    file.executerPret();
    return condition();
}

}  // namespace sentrelle::tests
