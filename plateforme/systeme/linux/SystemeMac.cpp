#include "plateforme/systeme/SystemeMac.hpp"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "plateforme/systeme/SimulationMac.hpp"

namespace sentrelle::plateforme {

namespace {

using Json = nlohmann::ordered_json;

// Values of /proc/meminfo in bytes.
std::optional<std::map<std::string, uint64_t>> lireMeminfo() {
    std::ifstream f("/proc/meminfo");
    if (!f) return std::nullopt;
    std::map<std::string, uint64_t> r;
    std::string ligne;
    while (std::getline(f, ligne)) {
        auto deux = ligne.find(':');
        if (deux == std::string::npos) continue;
        std::istringstream valeur(ligne.substr(deux + 1));
        uint64_t n = 0;
        std::string unite;
        if (!(valeur >> n)) continue;
        valeur >> unite;
        r[ligne.substr(0, deux)] = unite == "kB" ? n * 1024 : n;
    }
    return r;
}

uint64_t taillePageLocale() {
    long p = ::sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<uint64_t>(p) : 4096;
}

class StoreSimule : public StoreDynamique {
public:
    explicit StoreSimule(std::shared_ptr<SimulationMac> s) : s_(std::move(s)) {}
    std::optional<Json> valeur(const std::string& cle) override {
        ModeleMac m = s_->modele();
        if (cle == "State:/Network/Global/DNS") return m.dnsGlobal();
        if (cle == "State:/Network/Global/Proxies") return m.proxyGlobal();
        if (cle == "State:/Users/ConsoleUser" && m.console) return Json{{"Name", m.console->nom}, {"UID", m.console->uid}};
        return std::nullopt;
    }
    std::optional<Json> reglagesProxy() override { return s_->modele().proxyGlobal(); }

private:
    std::shared_ptr<SimulationMac> s_;
};

// The simulated macOS for everything Linux has no equivalent of; this machine's own volume and memory
// unless the model fixes them.
class SystemeMacSimule : public SystemeMac {
public:
    explicit SystemeMacSimule(std::shared_ptr<SimulationMac> s) : s_(std::move(s)) {}

    std::shared_ptr<StoreDynamique> ouvrirStore(const std::string&) override {
        if (s_->modele().storeIndisponible) return nullptr;
        return std::make_shared<StoreSimule>(s_);
    }
    std::optional<ConsoleMac> utilisateurConsole() override { return s_->modele().console; }
    std::optional<std::string> nomOrdinateur() override { return s_->modele().nomOrdinateur; }
    std::optional<std::string> nomLocaliseHote() override { return s_->modele().nomLocaliseHote; }
    std::optional<Json> proprieteHID(const std::string& nom) override {
        if (nom != "HIDIdleTime") return std::nullopt;
        auto secondes = s_->modele().inactiviteSecondes;
        if (!secondes) return std::nullopt;
        double ns = std::isfinite(*secondes) && *secondes > 0 ? *secondes * 1e9 : 0.0;
        if (ns > 1.8e19) ns = 1.8e19;
        return Json(static_cast<uint64_t>(ns));
    }
    std::optional<Json> etatAssertions() override {
        auto n = s_->modele().assertionsAffichage;
        if (!n) return std::nullopt;
        return Json{{"PreventUserIdleDisplaySleep", *n}, {"PreventUserIdleSystemSleep", 0}, {"PreventSystemSleep", 0}};
    }
    std::optional<CapaciteVolume> capaciteVolume(const std::string& chemin) override {
        if (auto v = s_->modele().volume) return v;
        struct statvfs st {};
        if (::statvfs(chemin.c_str(), &st) != 0) return std::nullopt;
        return CapaciteVolume{static_cast<uint64_t>(st.f_blocks) * st.f_frsize, static_cast<uint64_t>(st.f_bavail) * st.f_frsize};
    }
    VersionSysteme versionSysteme() override { return s_->modele().version; }
    std::optional<std::string> sysctl(const std::string& nom) override {
        ModeleMac m = s_->modele();
        auto it = m.sysctl.find(nom);
        if (it == m.sysctl.end()) return std::nullopt;
        return it->second + std::string(1, '\0');  // the kernel hands strings over with their NUL
    }
    std::optional<StatistiquesMemoire> statistiquesMemoire() override {
        if (auto s = s_->modele().memoire) return s;
        auto info = lireMeminfo();
        if (!info || !info->count("Active")) return std::nullopt;
        uint64_t page = taillePageLocale();
        StatistiquesMemoire r;
        r.taillePage = page;
        r.pagesActives = (*info)["Active"] / page;
        // Memory the kernel may not page out stands for "wired"; zswap for the compressor.
        r.pagesCablees = ((*info)["Unevictable"] + (*info)["KernelStack"] + (*info)["PageTables"]) / page;
        r.pagesCompresseur = (*info)["Zswap"] / page;
        return r;
    }
    uint64_t memoirePhysique() override {
        if (auto m = s_->modele().memoirePhysique) return *m;
        long pages = ::sysconf(_SC_PHYS_PAGES);
        return pages > 0 ? static_cast<uint64_t>(pages) * taillePageLocale() : 0;
    }

private:
    std::shared_ptr<SimulationMac> s_;
};

std::mutex verrouSysteme;
std::shared_ptr<SystemeMac> systemeInstalle;

}  // namespace

std::shared_ptr<SystemeMac> SimulationMac::systeme() { return std::make_shared<SystemeMacSimule>(shared_from_this()); }

std::shared_ptr<SystemeMac> systemeMac() {
    {
        std::lock_guard<std::mutex> g(verrouSysteme);
        if (systemeInstalle) return systemeInstalle;
    }
    if (auto sim = std::dynamic_pointer_cast<SimulationMac>(executeurCourant())) return sim->systeme();
    return simulationPartagee()->systeme();
}

void definirSystemeMac(std::shared_ptr<SystemeMac> s) {
    std::lock_guard<std::mutex> g(verrouSysteme);
    systemeInstalle = std::move(s);
}

}  // namespace sentrelle::plateforme
