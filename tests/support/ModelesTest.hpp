#pragma once
// The synthetic test models that score images by their colours (red, blue, green for the three judging models;
// a person always found), installed under the four resource names the model engine loads. For the tests and
// demos that run the real engine.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>

namespace sentrelle::tests {

// Copies them from `source` (the build's generated models) into `dossier`, made when missing; mode 0644.
inline void installerModelesCouleurs(const std::string& source, const std::string& dossier) {
    std::filesystem::create_directories(dossier);
    for (auto [ressource, modele] : {std::pair<const char*, const char*>{"320n", "nudenet_cle"},
                                     {"open_nsfw", "yahoo_cle"},
                                     {"gore_classifier", "gore_cle"},
                                     {"ssd_mobilenet", "humain_oui"}}) {
        const std::string cible = dossier + "/" + ressource + ".onnx";
        std::filesystem::copy_file(source + "/" + modele + ".onnx", cible);
        ::chmod(cible.c_str(), 0644);
    }
}

}  // namespace sentrelle::tests
