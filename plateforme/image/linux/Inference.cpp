// ONNX Runtime through its C++ API. The runtime library (1.30) is driven through the versioned C API of
// the 1.21 headers. No exception of the runtime leaves this file other than as ErreurInference.
#include "plateforme/image/Inference.hpp"

#include <onnxruntime/onnxruntime_cxx_api.h>
#include <onnxruntime/onnxruntime_session_options_config_keys.h>
#include <unistd.h>

#include <exception>

namespace sentrelle::plateforme {

namespace {

template <typename F>
auto traduire(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const Ort::Exception& e) {
        throw ErreurInference(e.what());
    } catch (const ErreurInference&) {
        throw;
    } catch (const std::exception& e) {
        throw ErreurInference(e.what());
    }
}

class OptionsORT final : public OptionsInference {
public:
    Ort::SessionOptions options;
};

class SortiesORT final : public SortiesInference {
public:
    SortiesORT(const std::vector<std::string>& noms, std::vector<Ort::Value> valeurs)
        : noms_(noms), valeurs_(std::move(valeurs)) {}

    std::optional<Valeur> valeur(const std::string& nom) const override {
        for (size_t i = 0; i < noms_.size() && i < valeurs_.size(); ++i) {
            if (noms_[i] != nom) continue;
            const Ort::Value& v = valeurs_[i];
            if (!v || !v.IsTensor()) return Valeur{TypeTenseur::autre, {}};
            try {
                auto info = v.GetTensorTypeAndShapeInfo();
                const size_t n = info.GetElementCount();
                const auto* d = static_cast<const uint8_t*>(v.GetTensorRawData());
                switch (info.GetElementType()) {
                    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT:
                        return Valeur{TypeTenseur::flottant, {d, n * sizeof(float)}};
                    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8:
                        return Valeur{TypeTenseur::octetNonSigne, {d, n}};
                    default:
                        return Valeur{TypeTenseur::autre, {}};
                }
            } catch (const Ort::Exception& e) {
                throw ErreurInference(e.what());
            }
        }
        return std::nullopt;
    }

private:
    std::vector<std::string> noms_;
    std::vector<Ort::Value> valeurs_;
};

class SessionORT final : public SessionInference {
public:
    SessionORT(Ort::Env& env, const std::string& chemin, const Ort::SessionOptions& options)
        : session_(env, chemin.c_str(), options) {
        Ort::AllocatorWithDefaultOptions alloc;
        for (size_t i = 0; i < session_.GetInputCount(); ++i)
            entrees_.emplace_back(session_.GetInputNameAllocated(i, alloc).get());
        for (size_t i = 0; i < session_.GetOutputCount(); ++i)
            sorties_.emplace_back(session_.GetOutputNameAllocated(i, alloc).get());
    }

    const std::vector<std::string>& nomsEntrees() const override { return entrees_; }
    const std::vector<std::string>& nomsSorties() const override { return sorties_; }

    std::unique_ptr<SortiesInference> executer(const std::string& entree, std::span<uint8_t> octets, TypeTenseur type,
                                               std::span<const int64_t> forme,
                                               const std::vector<std::string>& sorties) override {
        return traduire([&]() -> std::unique_ptr<SortiesInference> {
            if (type != TypeTenseur::flottant && type != TypeTenseur::octetNonSigne)
                throw ErreurInference("type d'élément non pris en charge");
            static const Ort::MemoryInfo memoire = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
            Ort::Value tenseur = Ort::Value::CreateTensor(
                memoire, octets.data(), octets.size(), forme.data(), forme.size(),
                type == TypeTenseur::flottant ? ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT : ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8);
            const char* nomEntree = entree.c_str();
            std::vector<const char*> noms;
            noms.reserve(sorties.size());
            for (const auto& s : sorties) noms.push_back(s.c_str());
            auto valeurs = session_.Run(Ort::RunOptions{nullptr}, &nomEntree, &tenseur, 1, noms.data(), noms.size());
            return std::make_unique<SortiesORT>(sorties, std::move(valeurs));
        });
    }

private:
    Ort::Session session_;
    std::vector<std::string> entrees_, sorties_;
};

class EnvironnementORT final : public EnvironnementInference {
public:
    EnvironnementORT() : env_(ORT_LOGGING_LEVEL_WARNING, "sentrelle") {}

    std::unique_ptr<OptionsInference> options(bool acceleration, int fils) override {
        return traduire([&]() -> std::unique_ptr<OptionsInference> {
            auto o = std::make_unique<OptionsORT>();
            o->options.SetIntraOpNumThreads(fils);
            o->options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
            // Worker threads sleep between runs instead of spinning.
            o->options.AddConfigEntry(kOrtSessionOptionsConfigAllowIntraOpSpinning, "0");
            o->options.AddConfigEntry(kOrtSessionOptionsConfigAllowInterOpSpinning, "0");
            (void)acceleration;  // no accelerated provider on this platform
            return o;
        });
    }

    std::unique_ptr<SessionInference> ouvrir(const std::string& chemin, const OptionsInference& options) override {
        return traduire([&]() -> std::unique_ptr<SessionInference> {
            const auto* o = dynamic_cast<const OptionsORT*>(&options);
            if (!o) throw ErreurInference("options d'inférence invalides");
            return std::make_unique<SessionORT>(env_, chemin, o->options);
        });
    }

private:
    Ort::Env env_;
};

}  // namespace

std::unique_ptr<EnvironnementInference> creerEnvironnementInference() {
    return traduire([]() -> std::unique_ptr<EnvironnementInference> { return std::make_unique<EnvironnementORT>(); });
}

int processeursActifs() {
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n < 1 ? 1 : static_cast<int>(n);
}

}  // namespace sentrelle::plateforme
