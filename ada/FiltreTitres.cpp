#include "ada/FiltreTitres.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <limits>

#include "ada/MotsInterdits.hpp"
#include "socle/Journal.hpp"
#include "plateforme/base/Horloge.hpp"
#include "plateforme/base/Texte.hpp"

namespace sentrelle::ada {

namespace {
constexpr double periode = 2;
constexpr double debounce = 30;
constexpr size_t dejaVusMax = 201;
constexpr double delaiMasquage = 1.5;
const std::string legendeBloquee = "Page bloquée par Sentrelle";
}  // namespace

// One compiled pattern and its matcher (reused for every title).
struct FiltreTitres::Motif {
    std::string source;
    std::unique_ptr<icu::RegexPattern> motif;
    std::unique_ptr<icu::RegexMatcher> chercheur;
    bool tempsDepasseSignale = false;
};

FiltreTitres::FiltreTitres(std::shared_ptr<plateforme::FileSerie> filePrincipale,
                           std::shared_ptr<plateforme::Application> application, std::shared_ptr<plateforme::Bureau> bureau)
    : file_(std::move(filePrincipale)),
      app_(std::move(application)),
      bureau_(std::move(bureau)),
      vivant_(std::make_shared<FiltreTitres*>(this)) {}

FiltreTitres::~FiltreTitres() {
    *vivant_ = nullptr;
    minuteur_.reset();
}

size_t FiltreTitres::nombreMotifs() const { return motifs_.size(); }

void FiltreTitres::demarrer() {
    if (minuteur_) return;
    std::weak_ptr<FiltreTitres*> vivant = vivant_;
    minuteur_ = file_->repeter(periode, periode, [vivant] {
        if (auto v = vivant.lock(); v && *v) (*v)->verifier();
    });
}

std::optional<std::string> FiltreTitres::titresFenetres(const plateforme::FenetreListee& f,
                                                        const plateforme::ApplicationOuverte& application) {
    if (!f.proprietaire || *f.proprietaire < std::numeric_limits<int32_t>::min() ||
        *f.proprietaire > std::numeric_limits<int32_t>::max() || *f.proprietaire != application.pid)
        return std::nullopt;
    if (f.couche != 0) return std::nullopt;
    if (!f.titre || f.titre->empty()) return std::nullopt;
    return f.titre;
}

bool FiltreTitres::motifTrouve(const std::string& titre) {
    if (motifs_.empty()) return false;
    const icu::UnicodeString texte = icu::UnicodeString::fromUTF8(titre);
    for (auto& m : motifs_) {
        int32_t limite = limiteMotif;
        if (finBudget_) {
            const auto reste = std::chrono::ceil<std::chrono::milliseconds>(*finBudget_ - std::chrono::steady_clock::now()).count();
            if (reste <= 0) return false;
            limite = static_cast<int32_t>(std::min<int64_t>(limite, reste));
        }
        UErrorCode statut = U_ZERO_ERROR;
        m->chercheur->reset(texte);
        m->chercheur->setTimeLimit(limite, statut);
        statut = U_ZERO_ERROR;
        const bool trouve = m->chercheur->find(statut);
        if (statut == U_REGEX_TIME_OUT) {
            // A pattern that takes too long on a title counts as no match.
            if (!m->tempsDepasseSignale) {
                m->tempsDepasseSignale = true;
                agent::journalSysteme("mots-clés : motif trop lent, ignoré pour ce titre : " + plateforme::couperUTF8(m->source, 200));
            }
            continue;
        }
        if (U_SUCCESS(statut) && trouve) return true;
    }
    return false;
}

void FiltreTitres::verifier() {
    if (!(actif && filtre.keywordFilterEnabled)) return;
    auto app = bureau_->applicationFrontale();
    if (!app || app->pid == bureau_->pidCourant()) return;
    if (sourceMotifs != filtre.blockedUrlPatterns) {
        sourceMotifs = filtre.blockedUrlPatterns;
        motifs_.clear();
        for (const auto& p : sourceMotifs) {
            UErrorCode statut = U_ZERO_ERROR;
            UParseError erreur{};
            auto m = std::make_unique<Motif>();
            m->source = p;
            m->motif.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(plateforme::reparerUTF8(p)),
                                                      UREGEX_CASE_INSENSITIVE, erreur, statut));
            if (U_FAILURE(statut) || !m->motif) continue;
            m->chercheur.reset(m->motif->matcher(statut));
            if (U_FAILURE(statut) || !m->chercheur) continue;
            motifs_.push_back(std::move(m));
        }
    }
    std::vector<std::string> titres;
    for (const auto& f : bureau_->fenetresALEcran())
        if (auto t = titresFenetres(f, *app)) titres.push_back(plateforme::couperUTF8(plateforme::reparerUTF8(*t), longueurTitreMax));
    // One budget for every pattern match of this check, however many titles and patterns there are.
    finBudget_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(budgetMotifs);
    struct FinBudget {
        std::optional<std::chrono::steady_clock::time_point>& fin;
        ~FinBudget() { fin.reset(); }
    } finBudget{finBudget_};
    for (const auto& titre : titres) {
        if (!contientMotsInterdits(titre, filtre.customBlockedKeywords) && !motifTrouve(titre)) continue;
        const double maintenant = plateforme::maintenant();
        if (auto it = dejaVus.find(titre); it != dejaVus.end() && maintenant - it->second < debounce) return;
        dejaVus[titre] = maintenant;
        if (dejaVus.size() >= dejaVusMax) dejaVus.clear();
        agent::journalSysteme("mots-clés : page bloquée dans " + plateforme::couperUTF8(app->nom.value_or("?"), 200));
        if (surBlocage) surBlocage("mots-clés");
        bloquer(*app);
        return;
    }
}

void FiltreTitres::bloquer(const plateforme::ApplicationOuverte& application) {
    auto principal = app_->ecranPrincipal();
    if (!principal) {
        bureau_->masquer(application.pid);
        return;
    }
    const uint32_t ecran = principal->numero;
    // The filter's own veil, apart from the analysis's: its removal takes down nothing the analysis shows.
    if (voile) voile->afficher(ecran, legendeBloquee, Zone{0, 0, 1, 1}, Voile::Proprietaire::titres);
    std::weak_ptr<FiltreTitres*> vivant = vivant_;
    std::weak_ptr<plateforme::Bureau> bureau = bureau_;
    const int64_t pid = application.pid;
    file_->apres(delaiMasquage, [vivant, bureau, pid, ecran] {
        if (auto b = bureau.lock()) b->masquer(pid);
        auto v = vivant.lock();
        if (v && *v && (*v)->voile) (*v)->voile->retirer(ecran, Voile::Proprietaire::titres);
    });
}

}  // namespace sentrelle::ada
