#pragma once
// Every log line written while it lives (instead of the system log), readable from the test.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "plateforme/base/Journal.hpp"

namespace sentrelle::tests {

class CaptureJournal {
public:
    CaptureJournal() {
        plateforme::definirCaptureJournal([this](const std::string& l) {
            std::lock_guard<std::mutex> g(m_);
            lignes_.push_back(l);
        });
        plateforme::definirCaptureNiveaux([this](plateforme::NiveauJournal n, const std::string& l) {
            std::lock_guard<std::mutex> g(m_);
            niveaux_.emplace_back(n, l);
        });
    }
    ~CaptureJournal() {
        plateforme::definirCaptureJournal(nullptr);
        plateforme::definirCaptureNiveaux(nullptr);
    }
    CaptureJournal(const CaptureJournal&) = delete;
    CaptureJournal& operator=(const CaptureJournal&) = delete;

    std::vector<std::string> lignes() {
        std::lock_guard<std::mutex> g(m_);
        return lignes_;
    }
    // Lines holding the text anywhere.
    size_t compte(const std::string& morceau) {
        size_t n = 0;
        for (const auto& l : lignes())
            if (l.find(morceau) != std::string::npos) ++n;
        return n;
    }
    // Lines that begin with the text.
    size_t commencantPar(const std::string& debut) {
        size_t n = 0;
        for (const auto& l : lignes())
            if (l.rfind(debut, 0) == 0) ++n;
        return n;
    }
    // System-log lines that begin with the text and were written at that level.
    size_t commencantPar(const std::string& debut, plateforme::NiveauJournal niveau) {
        std::lock_guard<std::mutex> g(m_);
        size_t n = 0;
        for (const auto& [nv, l] : niveaux_)
            if (nv == niveau && l.rfind(debut, 0) == 0) ++n;
        return n;
    }
    void vider() {
        std::lock_guard<std::mutex> g(m_);
        lignes_.clear();
        niveaux_.clear();
    }

private:
    std::mutex m_;
    std::vector<std::string> lignes_;
    std::vector<std::pair<plateforme::NiveauJournal, std::string>> niveaux_;
};

}  // namespace sentrelle::tests
