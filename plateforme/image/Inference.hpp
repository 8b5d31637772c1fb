#pragma once
// On-device inference: the ONNX Runtime facilities the model engine uses, and no other. One environment,
// session options (intra-op threads, every graph optimisation, an accelerated provider where the platform
// has one), one session per model file, one tensor in (float or 8-bit unsigned), every output out.
// Every failure is an ErreurInference carrying the runtime's own description.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace sentrelle::plateforme {

class ErreurInference : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TypeTenseur { flottant, octetNonSigne, autre };

// Session options. Threads between runs never spin: an idle engine uses no processor.
class OptionsInference {
public:
    virtual ~OptionsInference() = default;
};

// The values one run produced, by output name.
class SortiesInference {
public:
    virtual ~SortiesInference() = default;
    struct Valeur {
        TypeTenseur type;                // autre for a non-tensor value or another element type
        std::span<const uint8_t> octets;  // the tensor's raw data, in its own element order
    };
    // None when the run produced no value under that name.
    virtual std::optional<Valeur> valeur(const std::string& nom) const = 0;
};

class SessionInference {
public:
    virtual ~SessionInference() = default;
    virtual const std::vector<std::string>& nomsEntrees() const = 0;
    virtual const std::vector<std::string>& nomsSorties() const = 0;
    // One run: a tensor of the given element type (flottant or octetNonSigne) and shape over `octets` (read,
    // never written, only during the call) bound to `entree`; every name of `sorties` requested; no run
    // options.
    virtual std::unique_ptr<SortiesInference> executer(const std::string& entree, std::span<uint8_t> octets,
                                                       TypeTenseur type, std::span<const int64_t> forme,
                                                       const std::vector<std::string>& sorties) = 0;
};

class EnvironnementInference {
public:
    virtual ~EnvironnementInference() = default;
    // Options with `fils` intra-op threads and every graph optimisation; with `acceleration`, the platform's
    // accelerated provider (on subgraphs too) when it has one; this platform has none, so the options are
    // then the same as without.
    virtual std::unique_ptr<OptionsInference> options(bool acceleration, int fils) = 0;
    // A session on the model file at `chemin`.
    virtual std::unique_ptr<SessionInference> ouvrir(const std::string& chemin, const OptionsInference& options) = 0;
};

// The runtime's environment, logging at level warning. Throws ErreurInference.
std::unique_ptr<EnvironnementInference> creerEnvironnementInference();

// The number of processors currently online (at least 1).
int processeursActifs();

}  // namespace sentrelle::plateforme
