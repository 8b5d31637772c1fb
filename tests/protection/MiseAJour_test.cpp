#include "protection/MiseAJour.hpp"

#include <gtest/gtest.h>

#include "support/Temps.hpp"
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plateforme/base/Crypto.hpp"
#include "plateforme/base/Fichiers.hpp"
#include "plateforme/base/Horloge.hpp"
#include "plateforme/base/Journal.hpp"
#include "plateforme/systeme/ListePropriete.hpp"
#include "plateforme/systeme/Processus.hpp"
#include "plateforme/base/Reglages.hpp"
#include "plateforme/systeme/SimulationMac.hpp"
#include "plateforme/systeme/SimulationPaquets.hpp"
#include "protection/Globaux.hpp"
#include "support/Racine.hpp"
#include "support/ServeurPaquets.hpp"

namespace sentrelle {
namespace {

using plateforme::PaquetSimule;
using tests::ServeurPaquets;


std::string empreinte(const std::string& octets) { return hexa(plateforme::sha256(octets)); }

// Only the keys of a report that carry a value, for comparisons.
Json sansIdentite(Json rapport) {
    rapport.erase("clientCode");
    rapport.erase("token");
    rapport.erase("deviceId");
    return rapport;
}

Json rapport(const char* statut, std::optional<std::string> etape = {}, std::optional<int> pourcentage = {}) {
    Json j = {{"status", statut}};
    if (etape) j["step"] = *etape;
    if (pourcentage) j["percent"] = *pourcentage;
    return j;
}

Json echec(const std::string& erreur) { return {{"status", "failed"}, {"error", erreur}}; }

class MiseAJourTest : public ::testing::Test {
protected:
    void SetUp() override {
        racine_.installer();
        auto r = plateforme::reglages();
        r.fichierCA = serveur_.fichierCA();
        r.equipeDeveloppeur = "S3NTR3LL3F";
        plateforme::definirReglages(r);
        preparerDossiers();
        plateforme::creerDossiers(plateforme::cheminSysteme("/Library/LaunchDaemons"), 0755);

        horloge_ = std::make_shared<plateforme::HorlogeManuelle>(tests::instantLocal(2024, 3, 9, 15, 0));
        plateforme::definirHorloge(horloge_);
        mac_ = std::make_shared<plateforme::SimulationMac>();
        plateforme::ajouterOutilsPaquets(*mac_);
        plateforme::definirExecuteur(mac_);
        plateforme::definirCaptureJournal([this](const std::string& ligne) {
            std::lock_guard<std::mutex> g(verrou_);
            journal_.push_back(ligne);
        });
    }

    void TearDown() override {
        plateforme::definirCaptureJournal(nullptr);
        plateforme::definirExecuteur(nullptr);
        plateforme::definirHorloge(nullptr);
    }

    static Config config() {
        Config c;
        c.clientCode = "famille_42";
        c.token = "jeton-secret";
        c.deviceId = "mac-0f0f";
        return c;
    }

    // An updater whose background tasks run at once on the caller's thread, in order.
    std::unique_ptr<MiseAJour> creer(MiseAJour::Options options = {}) {
        if (!options.lanceur) options.lanceur = [](std::function<void()> tache) { tache(); };
        return std::make_unique<MiseAJour>(ClientAPI(serveur_.base()), [] { return config(); }, options);
    }

    // Publishes a package and returns the order that announces it.
    MiseAJour::Ordre publier(const std::string& version, const PaquetSimule& paquet = {},
                             const std::string& chemin = "/paquets/Sentrelle.pkg") {
        std::string octets = plateforme::fabriquerPaquetSimule(paquet);
        ServeurPaquets::Reponse r;
        r.corps = octets;
        serveur_.publier(chemin, r);
        return MiseAJour::Ordre{version, serveur_.base() + chemin, empreinte(octets), std::nullopt, std::nullopt};
    }

    std::vector<Json> rapports() const {
        std::vector<Json> r;
        for (const auto& j : serveur_.rapports()) r.push_back(sansIdentite(j));
        return r;
    }

    bool journalContient(const std::string& texte) const {
        std::lock_guard<std::mutex> g(verrou_);
        for (const auto& l : journal_)
            if (l.find(texte) != std::string::npos) return true;
        return false;
    }

    std::vector<plateforme::CommandeSimulee> commandes(const std::string& programme) const {
        std::vector<plateforme::CommandeSimulee> r;
        for (const auto& c : mac_->journal())
            if (c.programme == programme) r.push_back(c);
        return r;
    }

    bool tacheChargee() const {
        auto m = mac_->modele();
        auto it = m.launchd.find("system");
        return it != m.launchd.end() && it->second.count("com.sentrelle.maj");
    }

    // Nothing of a flow is left behind.
    void verifierNettoye() const {
        EXPECT_FALSE(plateforme::existe(MiseAJour::cheminDossier()));
        EXPECT_FALSE(plateforme::existe(MiseAJour::cheminEnCours()));
        EXPECT_FALSE(plateforme::existe(MiseAJour::cheminResultat()));
    }

    void ecrireEnCours(const std::string& cible, double lanceLe, const std::string& depart = "1.7") {
        MiseAJour::EnCours e{cible, depart, lanceLe};
        plateforme::ecrireFichierAtomique(MiseAJour::cheminEnCours(), ecrireJSON(e.versJSON()), 0600);
    }

    tests::RacineTemporaire racine_;
    ServeurPaquets serveur_;
    std::shared_ptr<plateforme::HorlogeManuelle> horloge_;
    std::shared_ptr<plateforme::SimulationMac> mac_;
    mutable std::mutex verrou_;
    std::vector<std::string> journal_;
    tests::FuseauTemporaire fuseau_{"Europe/Paris"};
};

TEST_F(MiseAJourTest, RouteCompleteJusquAuLancementDeLaTache) {
    // A job left loaded by an earlier flow must not make the new one refused.
    mac_->modifier([](plateforme::ModeleMac& m) {
        m.launchd["system"]["com.sentrelle.maj"] = plateforme::JobLaunchd{"/ancien.plist", true, 1};
    });
    auto ordre = publier("1.9");
    auto maj = creer();
    maj->traiterOrdre(ordre);
    EXPECT_FALSE(maj->occupe());

    // The reports, each with the enrolment identity.
    auto recus = serveur_.rapports();
    ASSERT_EQ(recus.size(), 3u);
    for (const auto& r : recus) {
        EXPECT_EQ(r["clientCode"], "famille_42");
        EXPECT_EQ(r["token"], "jeton-secret");
        EXPECT_EQ(r["deviceId"], "mac-0f0f");
    }
    EXPECT_EQ(rapports(), (std::vector<Json>{rapport("downloading", "Téléchargement", 5),
                                             rapport("downloading", "Vérification", 60),
                                             rapport("installing", "Installation", 80)}));
    EXPECT_TRUE(journalContient("mise à jour 1.8 → 1.9 : téléchargement"));
    EXPECT_TRUE(journalContient("mise à jour → 1.9 : installation (le service va redémarrer)"));

    // The package in its root-only folder.
    const std::string paquet = MiseAJour::cheminPaquet("1.9");
    EXPECT_EQ(paquet, racine_.sous("/Library/Application Support/Sentrelle/maj/Sentrelle-1.9.pkg"));
    EXPECT_EQ(plateforme::infoFichier(MiseAJour::cheminDossier())->mode, 0700u);
    EXPECT_EQ(plateforme::lireFichier(paquet), plateforme::fabriquerPaquetSimule({}));

    // The record.
    auto enCours = MiseAJour::EnCours::lire(*plateforme::lireFichier(MiseAJour::cheminEnCours()));
    ASSERT_TRUE(enCours);
    EXPECT_EQ(enCours->cible, "1.9");
    EXPECT_EQ(enCours->depart, "1.8");
    EXPECT_EQ(enCours->lanceLe, horloge_->maintenant());
    EXPECT_EQ(plateforme::infoFichier(MiseAJour::cheminEnCours())->mode, 0600u);

    // The job: exactly five keys, an XML property list launchd can read.
    auto texte = plateforme::lireFichier(MiseAJour::cheminTache());
    ASSERT_TRUE(texte);
    EXPECT_EQ(texte->rfind("<?xml", 0), 0u);
    EXPECT_EQ(plateforme::infoFichier(MiseAJour::cheminTache())->mode, 0644u);
    auto tache = plateforme::lireListePropriete(*texte);
    ASSERT_TRUE(tache);
    Json attendue = {{"Label", "com.sentrelle.maj"},
                     {"ProgramArguments", {"/bin/sh", "-c", MiseAJour::commandeTache(paquet)}},
                     {"RunAtLoad", true},
                     {"KeepAlive", false},
                     {"LaunchOnlyOnce", true}};
    EXPECT_TRUE(plateforme::proprietesEgales(*tache, attendue)) << tache->dump();

    // The tools, in order: signature, notarisation, then the old job out and the new one in.
    std::vector<plateforme::CommandeSimulee> attendues = {
        {"/usr/sbin/pkgutil", {"--check-signature", paquet}},
        {"/usr/sbin/spctl", {"-a", "-vv", "-t", "install", paquet}},
        {"/bin/launchctl", {"bootout", "system/com.sentrelle.maj"}},
        {"/bin/launchctl", {"bootstrap", "system", MiseAJour::cheminTache()}},
    };
    EXPECT_EQ(mac_->journal(), attendues);
    EXPECT_TRUE(tacheChargee());
    EXPECT_EQ(mac_->modele().launchd["system"]["com.sentrelle.maj"].chemin, MiseAJour::cheminTache());

    // The policy reply still carries the order until the restart: nothing is downloaded again.
    horloge_->avancer(120);
    maj->traiterOrdre(ordre);
    horloge_->avancer(1500);
    maj->traiterOrdre(ordre);
    EXPECT_EQ(serveur_.requetes("/paquets/Sentrelle.pkg"), 1u);
    EXPECT_EQ(serveur_.rapports().size(), 3u);
    EXPECT_TRUE(plateforme::existe(paquet));
}

TEST_F(MiseAJourTest, LaTacheInstalleEcritLeStatutEtSEfface) {
    // A version with a quote and shell syntax: the package path stays one word, nothing is run.
    const std::string version = "9.0 l'été $(echo injecte >&2) `echo injecte >&2` ';echo injecte >&2;'";
    ASSERT_TRUE(MiseAJour::versionAcceptable(version));
    auto ordre = publier(version);
    auto maj = creer();
    maj->traiterOrdre(ordre);
    ASSERT_TRUE(tacheChargee()) << serveur_.rapports().back().dump();

    // Play the job as launchd would, with a stand-in installer that lists its arguments and fails.
    const std::string faux = racine_.sous("/faux-installer");
    plateforme::ecrireFichierAtomique(faux, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\nexit 3\n",
                                      0755);
    auto tache = plateforme::lireListePropriete(*plateforme::lireFichier(MiseAJour::cheminTache()));
    ASSERT_TRUE(tache);
    std::string commande = (*tache)["ProgramArguments"][2].get<std::string>();
    const std::string installeur = "/usr/sbin/installer ";
    ASSERT_EQ(commande.rfind(installeur, 0), 0u);
    commande.replace(0, installeur.size() - 1, faux);
    auto s = tests::lancer("/bin/sh", {"-c", commande});
    EXPECT_EQ(s.statut, 0);
    EXPECT_EQ(s.erreurStandard, "");

    EXPECT_EQ(plateforme::lireFichier(MiseAJour::cheminJournal()),
              "-pkg\n" + MiseAJour::cheminPaquet(version) + "\n-target\n/\n");
    EXPECT_EQ(plateforme::lireFichier(MiseAJour::cheminResultat()), std::string("3\n"));
    EXPECT_FALSE(plateforme::existe(MiseAJour::cheminTache())) << "the job removes its own file";
    // Run again (the file already gone): still silent.
    s = tests::lancer("/bin/sh", {"-c", commande});
    EXPECT_EQ(s.erreurStandard, "");

    // The next start reads the outcome.
    auto apres = creer();
    apres->verifierResultat();
    EXPECT_EQ(rapports().back(), echec("installer a échoué (code 3) -pkg\n" + MiseAJour::cheminPaquet(version) +
                                       "\n-target\n/\n"));
    EXPECT_TRUE(journalContient("échouée (code 3)"));
    verifierNettoye();
}

TEST_F(MiseAJourTest, RefusDansLOrdreDesVerifications) {
    PaquetSimule nonSigne;
    nonSigne.signataire.reset();
    PaquetSimule autreEquipe;
    autreEquipe.signataire = "Autre Editeur";
    autreEquipe.equipe = "AUTRE12345";
    PaquetSimule equipeDansLeNom;  // our team in the certificate's name, another team at the end
    equipeDansLeNom.signataire = "Imposteur (S3NTR3LL3F)";
    equipeDansLeNom.equipe = "IMPOSTEUR1";
    PaquetSimule nonNotarise;
    nonNotarise.notarise = false;
    // A version that spells out every text the signature check looks for.
    const std::string contrebande =
        "2.0 signed by a developer certificate issued by Apple Developer ID Installer: X (S3NTR3LL3F)";

    struct Cas {
        const char* nom;
        std::string version = "1.9";
        PaquetSimule paquet;
        std::function<void(MiseAJour::Ordre&)> modifier;
        std::function<void()> preparer;
        std::string attendu;
        bool telecharge;
    };
    const std::string https = serveur_.base();
    std::vector<Cas> cas = {
        {"adresse http", "1.9", {}, [&](auto& o) { o.url = serveur_.baseHTTP() + "/paquets/Sentrelle.pkg"; }, {},
         "adresse non https", false},
        {"pas une adresse", "1.9", {}, [](auto& o) { o.url = "pas une adresse"; }, {}, "adresse non https", false},
        {"schéma en capitales", "1.9", {}, [&](auto& o) { o.url = "HTTPS" + o.url.substr(5); }, {},
         "adresse non https", false},
        {"sans hôte", "1.9", {}, [](auto& o) { o.url = "https:///paquets/Sentrelle.pkg"; }, {}, "adresse non https",
         false},
        {"empreinte en capitales", "1.9", {}, [](auto& o) {
             for (auto& c : o.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         }, {}, "empreinte invalide", false},
        {"empreinte de 63 chiffres", "1.9", {}, [](auto& o) { o.sha256.pop_back(); }, {}, "empreinte invalide",
         false},
        {"version avec barre", "../../../../tmp/x", {}, {}, {}, "version cible invalide", false},
        {"version avec saut de ligne", "1.9\n<true>", {}, {}, {}, "version cible invalide", false},
        {"version avec NUL", std::string("1.9\0x", 5), {}, {}, {}, "version cible invalide", false},
        {"version avec contrôle C1", "1.9\xC2\x85", {}, {}, {}, "version cible invalide", false},
        {"404", "1.9", {}, {}, [&] {
             ServeurPaquets::Reponse r;
             r.statut = 404;
             r.corps = "absent";
             serveur_.publier("/paquets/Sentrelle.pkg", r);
         }, "téléchargement refusé par le serveur", true},
        {"206", "1.9", {}, {}, [&] {
             ServeurPaquets::Reponse r;
             r.statut = 206;
             r.corps = "morceau";
             serveur_.publier("/paquets/Sentrelle.pkg", r);
         }, "téléchargement refusé par le serveur", true},
        {"paquet vide", "1.9", {}, [](auto& o) { o.sha256 = empreinte(""); }, [&] {
             serveur_.publier("/paquets/Sentrelle.pkg", ServeurPaquets::Reponse{});
         }, "taille anormale (0 octets)", true},
        {"autre empreinte", "1.9", {}, [](auto& o) { o.sha256 = empreinte("autre chose"); }, {},
         "empreinte SHA-256 différente de celle publiée", true},
        {"non signé", "1.9", nonSigne, {}, {}, "paquet non signé par SENTRELLE", true},
        {"autre équipe", "1.9", autreEquipe, {}, {}, "paquet non signé par SENTRELLE", true},
        {"notre équipe dans le nom seulement", "1.9", equipeDansLeNom, {}, {}, "paquet non signé par SENTRELLE",
         true},
        {"version qui fournit les textes", contrebande, nonSigne, {}, {}, "paquet non signé par SENTRELLE", true},
        {"pkgutil absent", "1.9", {}, {}, [&] { mac_->echecLancement("/usr/sbin/pkgutil"); },
         "paquet non signé par SENTRELLE", true},
        {"non notarisé", "1.9", nonNotarise, {}, {}, "paquet non notarisé par Apple", true},
        {"spctl absent", "1.9", {}, {}, [&] { mac_->echecLancement("/usr/sbin/spctl"); },
         "paquet non notarisé par Apple", true},
    };
    for (auto& k : cas) {
        SCOPED_TRACE(k.nom);
        mac_->echecLancement("/usr/sbin/pkgutil", false);
        mac_->echecLancement("/usr/sbin/spctl", false);
        auto avant = serveur_.requetes("/paquets/Sentrelle.pkg");
        auto nombreRapports = serveur_.rapports().size();
        auto ordre = publier(k.version, k.paquet);
        if (k.modifier) k.modifier(ordre);
        if (k.preparer) k.preparer();

        auto maj = creer();
        maj->traiterOrdre(ordre);
        EXPECT_FALSE(maj->occupe());
        auto tous = rapports();
        ASSERT_GT(tous.size(), nombreRapports);
        EXPECT_EQ(tous.back(), echec(k.attendu));
        EXPECT_EQ(serveur_.requetes("/paquets/Sentrelle.pkg") - avant, k.telecharge ? 1u : 0u);
        EXPECT_EQ(serveur_.requetesHTTP("/paquets/Sentrelle.pkg"), 0u);
        EXPECT_TRUE(journalContient(" refusée : " + k.attendu));
        verifierNettoye();
        EXPECT_FALSE(plateforme::existe(MiseAJour::cheminTache()));
        EXPECT_FALSE(tacheChargee());
    }
}

TEST_F(MiseAJourTest, LancementRefuseParLaunchd) {
    auto ordre = publier("1.9");
    mac_->echecLancement("/bin/launchctl");
    auto maj = creer();
    maj->traiterOrdre(ordre);
    auto dernier = rapports().back();
    EXPECT_EQ(dernier["status"], "failed");
    const std::string prefixe = "lancement de l'installation impossible : ";
    std::string erreur = dernier["error"].get<std::string>();
    EXPECT_EQ(erreur.rfind(prefixe, 0), 0u) << erreur;
    EXPECT_GT(erreur.size(), prefixe.size()) << "the tool's output follows";
    verifierNettoye();
    EXPECT_TRUE(plateforme::existe(MiseAJour::cheminTache())) << "left for the next start-up check";
}

TEST_F(MiseAJourTest, TailleLimiteePendantLaReception) {
    MiseAJour::Options petit;
    petit.tailleMax = 1000;
    const std::string mille(1000, 'p');

    struct Cas {
        const char* nom;
        std::string corps;
        bool fragmente;
        std::optional<uint64_t> annonce;
        bool accepte;
    };
    const Cas cas[] = {
        {"exactement la limite", mille, false, std::nullopt, true},
        {"exactement la limite, fragmenté", mille, true, std::nullopt, true},
        {"un octet de trop annoncé", mille + "p", false, std::nullopt, false},
        {"trop, sans longueur annoncée", std::string(50000, 'p'), true, std::nullopt, false},
        {"longueur annoncée énorme, peu envoyé", "debut", false, uint64_t{1} << 40, false},
    };
    int n = 0;
    for (const auto& k : cas) {
        SCOPED_TRACE(k.nom);
        // Fill the body up to its size with a package description at the end, so a whole one is valid.
        PaquetSimule p;
        std::string description = plateforme::fabriquerPaquetSimule(p);
        std::string corps = k.corps.size() > description.size()
                                ? k.corps.substr(0, k.corps.size() - description.size()) + description
                                : k.corps;
        ServeurPaquets::Reponse r;
        r.corps = corps;
        r.fragmente = k.fragmente;
        r.morceau = 300;
        r.longueurAnnoncee = k.annonce;
        const std::string chemin = "/taille/" + std::to_string(n++) + ".pkg";
        serveur_.publier(chemin, r);
        MiseAJour::Ordre ordre{"1.9", serveur_.base() + chemin, empreinte(corps), std::nullopt, std::nullopt};

        auto maj = creer(petit);
        maj->traiterOrdre(ordre);
        auto dernier = rapports().back();
        if (k.accepte) {
            EXPECT_EQ(dernier, rapport("installing", "Installation", 80));
            EXPECT_EQ(plateforme::infoFichier(MiseAJour::cheminPaquet("1.9"))->taille, 1000u);
            mac_->executer("/bin/launchctl", {"bootout", "system/com.sentrelle.maj"});
            MiseAJour::nettoyer();
        } else {
            EXPECT_EQ(dernier["status"], "failed");
            EXPECT_FALSE(dernier["error"].get<std::string>().empty());
            verifierNettoye();
        }
    }
}

TEST_F(MiseAJourTest, LaLimiteReelleRefuseUneAnnonceAuDela) {
    ServeurPaquets::Reponse r;
    r.corps = "debut";
    r.longueurAnnoncee = 419'430'401;
    serveur_.publier("/gros.pkg", r);
    auto maj = creer();
    maj->traiterOrdre(MiseAJour::Ordre{"1.9", serveur_.base() + "/gros.pkg", empreinte("x"), 419'430'401, {}});
    EXPECT_EQ(rapports().back()["status"], "failed");
    verifierNettoye();
}

TEST_F(MiseAJourTest, RedirectionsSeulementVersHttps) {
    auto ordre = publier("1.9", {}, "/vrai.pkg");
    ServeurPaquets::Reponse versHttps;
    versHttps.statut = 302;
    versHttps.redirection = serveur_.base() + "/vrai.pkg";
    serveur_.publier("/relais-https", versHttps);
    ServeurPaquets::Reponse versHttp;
    versHttp.statut = 302;
    versHttp.redirection = serveur_.baseHTTP() + "/vrai.pkg";
    serveur_.publier("/relais-http", versHttp);

    {
        auto maj = creer();
        ordre.url = serveur_.base() + "/relais-http";
        maj->traiterOrdre(ordre);
        EXPECT_EQ(rapports().back()["status"], "failed");
        EXPECT_EQ(serveur_.requetesHTTP("/vrai.pkg"), 0u) << "a redirect to http is never followed";
        verifierNettoye();
    }
    {
        auto maj = creer();
        ordre.url = serveur_.base() + "/relais-https";
        maj->traiterOrdre(ordre);
        EXPECT_EQ(rapports().back(), rapport("installing", "Installation", 80));
        EXPECT_EQ(serveur_.requetes("/vrai.pkg"), 1u);
    }
}

TEST_F(MiseAJourTest, UnTransfertLentMaisVivantAboutitUnTransfertArreteEchoue) {
    MiseAJour::Options options;
    options.delaiInactivite = 2;
    std::string octets = plateforme::fabriquerPaquetSimule({});
    ServeurPaquets::Reponse lent;
    lent.fragmente = true;
    lent.corps = octets;
    lent.morceau = octets.size() / 12 + 1;
    lent.pause = 0.3;  // about 3.6 seconds in all, longer than the stall limit
    serveur_.publier("/lent.pkg", lent);
    ServeurPaquets::Reponse arrete = lent;
    arrete.pause = 0;
    arrete.arretApres = 1;
    serveur_.publier("/arrete.pkg", arrete);

    {
        auto maj = creer(options);
        maj->traiterOrdre(MiseAJour::Ordre{"1.9", serveur_.base() + "/lent.pkg", empreinte(octets), {}, {}});
        EXPECT_EQ(rapports().back(), rapport("installing", "Installation", 80));
        mac_->executer("/bin/launchctl", {"bootout", "system/com.sentrelle.maj"});
        MiseAJour::nettoyer();
    }
    {
        auto maj = creer(options);
        auto debut = std::chrono::steady_clock::now();
        maj->traiterOrdre(MiseAJour::Ordre{"2.0", serveur_.base() + "/arrete.pkg", empreinte(octets), {}, {}});
        EXPECT_LT(std::chrono::steady_clock::now() - debut, std::chrono::seconds(30));
        EXPECT_EQ(rapports().back()["status"], "failed");
        verifierNettoye();
    }
}

TEST_F(MiseAJourTest, FenetreDeNuit) {
    struct Cas {
        int heure, minute;
        std::optional<std::string> mode;
        bool demarre;
    };
    const Cas cas[] = {
        {1, 59, "tonight", false}, {2, 0, "tonight", true},    {5, 59, "tonight", true},
        {6, 0, "tonight", false},  {15, 0, "tonight", false},  {15, 0, "Tonight", true},
        {15, 0, "now", true},      {15, 0, std::nullopt, true}, {23, 30, "", true},
    };
    int n = 0;
    for (const auto& k : cas) {
        SCOPED_TRACE(std::to_string(k.heure) + ":" + std::to_string(k.minute) + " " + k.mode.value_or("(aucun)"));
        horloge_->fixer(tests::instantLocal(2024, 3, 9, k.heure, k.minute));
        const std::string chemin = "/nuit/" + std::to_string(n++) + ".pkg";
        auto ordre = publier("1.9", {}, chemin);
        ordre.mode = k.mode;
        auto maj = creer();
        maj->traiterOrdre(ordre);
        EXPECT_EQ(serveur_.requetes(chemin), k.demarre ? 1u : 0u);
        mac_->executer("/bin/launchctl", {"bootout", "system/com.sentrelle.maj"});
        MiseAJour::nettoyer();
    }
}

TEST_F(MiseAJourTest, OrdrePourLaVersionEnCours) {
    auto maj = creer();
    maj->traiterOrdre(std::nullopt);
    EXPECT_TRUE(serveur_.rapports().empty());

    MiseAJour::Ordre ordre{versionService(), serveur_.base() + "/x.pkg", empreinte("x"), {}, {}};
    maj->traiterOrdre(ordre);
    maj->traiterOrdre(ordre);
    Json fait = {{"status", "done"}, {"version", "1.8"}};
    EXPECT_EQ(rapports(), (std::vector<Json>{fait, fait})) << "sent at every reply while no record exists";

    ecrireEnCours("1.8", horloge_->maintenant());
    maj->traiterOrdre(ordre);
    EXPECT_EQ(rapports().size(), 2u);
    EXPECT_EQ(serveur_.requetes("/x.pkg"), 0u);
}

TEST_F(MiseAJourTest, UnEchecNEstPasRetenteAChaqueReponse) {
    ServeurPaquets::Reponse absent;
    absent.statut = 404;
    serveur_.publier("/paquets/Sentrelle.pkg", absent);
    MiseAJour::Ordre ordre{"1.9", serveur_.base() + "/paquets/Sentrelle.pkg", empreinte("x"), {}, {}};
    auto maj = creer();
    maj->traiterOrdre(ordre);
    ASSERT_EQ(serveur_.requetes("/paquets/Sentrelle.pkg"), 1u);

    for (int i = 0; i < 10; ++i) {
        horloge_->avancer(120);
        maj->traiterOrdre(ordre);
    }
    EXPECT_EQ(serveur_.requetes("/paquets/Sentrelle.pkg"), 1u);

    // Another version is tried at once; the failed one again after an hour.
    auto autre = publier("2.0", {}, "/autre.pkg");
    maj->traiterOrdre(autre);
    EXPECT_EQ(serveur_.requetes("/autre.pkg"), 1u);
    mac_->executer("/bin/launchctl", {"bootout", "system/com.sentrelle.maj"});
    MiseAJour::nettoyer();
    horloge_->avancer(3600);
    maj->traiterOrdre(ordre);
    EXPECT_EQ(serveur_.requetes("/paquets/Sentrelle.pkg"), 2u);
}

TEST_F(MiseAJourTest, UneInstallationEchoueeEstJugeeSansAttendreLeRedemarrage) {
    auto ordre = publier("1.9");
    auto maj = creer();
    maj->traiterOrdre(ordre);
    ASSERT_TRUE(tacheChargee());
    auto nombre = serveur_.rapports().size();

    // The job ran and the installer failed; the daemon was not replaced, the order is still there.
    plateforme::ecrireFichierAtomique(MiseAJour::cheminJournal(), "installer: The install failed.\n", 0644);
    plateforme::ecrireFichierAtomique(MiseAJour::cheminResultat(), "1\n", 0644);
    horloge_->avancer(120);
    maj->traiterOrdre(ordre);
    EXPECT_EQ(rapports().back(), echec("installer a échoué (code 1) installer: The install failed.\n"));
    EXPECT_EQ(serveur_.rapports().size(), nombre + 1);
    verifierNettoye();

    // And it is not downloaded again two minutes later.
    horloge_->avancer(120);
    maj->traiterOrdre(ordre);
    EXPECT_EQ(serveur_.requetes("/paquets/Sentrelle.pkg"), 1u);
    EXPECT_EQ(serveur_.rapports().size(), nombre + 1);
}

TEST_F(MiseAJourTest, UneInstallationEnCoursFaitAttendreToutAutreOrdre) {
    auto ordre = publier("1.9");
    auto autre = publier("2.0", {}, "/autre.pkg");
    auto maj = creer();
    maj->traiterOrdre(ordre);
    ASSERT_TRUE(tacheChargee());
    const auto nombre = serveur_.rapports().size();
    const auto paquet = MiseAJour::cheminPaquet("1.9");
    const auto outils = mac_->journal().size();

    // The 1.9 installer runs: an order for 2.0 waits, the job, its package and its record stay.
    for (double apres : {120.0, 1680.0}) {
        horloge_->avancer(apres);
        maj->traiterOrdre(autre);
        EXPECT_EQ(serveur_.requetes("/autre.pkg"), 0u);
        EXPECT_EQ(serveur_.rapports().size(), nombre);
        EXPECT_EQ(mac_->journal().size(), outils) << "no tool run, no job booted out";
        EXPECT_TRUE(tacheChargee());
        EXPECT_TRUE(plateforme::existe(paquet));
        EXPECT_EQ(MiseAJour::EnCours::lire(*plateforme::lireFichier(MiseAJour::cheminEnCours()))->cible, "1.9");
    }
    // Past 30 minutes without news: the 1.9 outcome is reported first, then 2.0 goes ahead.
    horloge_->avancer(1);
    maj->traiterOrdre(autre);
    auto tous = rapports();
    ASSERT_GT(tous.size(), nombre);
    EXPECT_EQ(tous[nombre], echec("installation sans nouvelles depuis 30 min"));
    EXPECT_EQ(serveur_.requetes("/autre.pkg"), 1u);
    EXPECT_EQ(MiseAJour::EnCours::lire(*plateforme::lireFichier(MiseAJour::cheminEnCours()))->cible, "2.0");

    // A result from the installer decides at once.
    auto troisieme = publier("2.1", {}, "/troisieme.pkg");
    const auto avant = serveur_.rapports().size();
    plateforme::ecrireFichierAtomique(MiseAJour::cheminResultat(), "1\n", 0644);
    horloge_->avancer(120);
    maj->traiterOrdre(troisieme);
    EXPECT_EQ(rapports().at(avant)["status"], "failed");
    EXPECT_EQ(serveur_.requetes("/troisieme.pkg"), 1u);
    EXPECT_EQ(MiseAJour::EnCours::lire(*plateforme::lireFichier(MiseAJour::cheminEnCours()))->cible, "2.1");
}

TEST_F(MiseAJourTest, UnOrdrePendantUnFluxEstIgnore) {
    MiseAJour::Options options;  // real background threads
    options.delaiInactivite = 1;
    ServeurPaquets::Reponse bloque;
    bloque.fragmente = true;
    bloque.corps = std::string(1000, 'p');
    bloque.arretApres = 1;
    serveur_.publier("/bloque.pkg", bloque);
    MiseAJour::Ordre ordre{"1.9", serveur_.base() + "/bloque.pkg", empreinte("x"), {}, {}};
    MiseAJour::Ordre autre = ordre;
    autre.targetVersion = "2.0";

    MiseAJour maj(ClientAPI(serveur_.base()), [] { return config(); }, options);
    maj.traiterOrdre(ordre);
    EXPECT_TRUE(maj.occupe()) << "the flow runs in the background";
    maj.traiterOrdre(autre);
    maj.traiterOrdre(ordre);

    auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (maj.occupe() && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(maj.occupe());
    ASSERT_TRUE(serveur_.attendreRapports(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(serveur_.requetes("/bloque.pkg"), 1u);
    auto tous = rapports();
    ASSERT_EQ(tous.size(), 2u);
    EXPECT_EQ(std::count(tous.begin(), tous.end(), rapport("downloading", "Téléchargement", 5)), 1);
    EXPECT_EQ(std::count_if(tous.begin(), tous.end(), [](const Json& j) { return j["status"] == "failed"; }), 1);
    verifierNettoye();
}

TEST_F(MiseAJourTest, VerificationAuDemarrage) {
    const double t = horloge_->maintenant();
    std::string journalLong;
    for (int i = 0; i < 100; ++i) journalLong += "ligne " + std::to_string(i) + " élément\n";
    // The last 300 characters, counted as characters (the log holds two-byte ones).
    std::string fin = journalLong;
    {
        size_t i = fin.size(), n = 0;
        while (i > 0 && n < 300) {
            --i;
            while (i > 0 && (static_cast<unsigned char>(fin[i]) & 0xC0) == 0x80) --i;
            ++n;
        }
        fin = fin.substr(i);
    }

    struct Cas {
        const char* nom;
        std::optional<std::string> cible;  // nothing: no record
        double ilYA;                        // seconds since lanceLe
        std::optional<std::string> resultat;
        std::optional<std::string> journal;
        std::optional<Json> rapport;
        std::optional<std::string> ligne;
        bool nettoye;
    };
    const Cas cas[] = {
        {"version installée, même avec un échec écrit", "1.8", 10, "1\n", std::nullopt,
         Json{{"status", "done"}, {"version", "1.8"}}, "mise à jour 1.7 → 1.8 installée", true},
        {"installer en échec", "1.9", 10, " 1\n", journalLong, echec("installer a échoué (code 1) " + fin),
         "mise à jour vers 1.9 échouée (code 1)", true},
        {"installer en échec sans journal", "1.9", 10, "1\n", std::nullopt, echec("installer a échoué (code 1) "),
         std::nullopt, true},
        {"résultat vide", "1.9", 10, "\n", std::nullopt, echec("installer a échoué (code ) "), std::nullopt, true},
        {"sans nouvelles depuis 1799 s", "1.9", 1799, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
        {"sans nouvelles depuis 1801 s", "1.9", 1801, std::nullopt, std::nullopt,
         echec("installation sans nouvelles depuis 30 min"), std::nullopt, true},
        {"réussite annoncée, version inchangée, 1801 s", "1.9", 1801, "0\n", std::nullopt,
         echec("installation sans nouvelles depuis 30 min"), std::nullopt, true},
        {"réussite annoncée, version inchangée, 60 s", "1.9", 60, "0\n", std::nullopt, std::nullopt, std::nullopt,
         false},
        {"pas d'enregistrement", std::nullopt, 0, "1\n", std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const auto& k : cas) {
        SCOPED_TRACE(k.nom);
        // A leftover job, loaded and on disk.
        plateforme::ecrireFichierAtomique(MiseAJour::cheminTache(), MiseAJour::listeProprieteTache("/x.pkg"), 0644);
        mac_->modifier([](plateforme::ModeleMac& m) {
            m.launchd["system"]["com.sentrelle.maj"] = plateforme::JobLaunchd{"/x.plist", true, 1};
        });
        plateforme::creerDossiers(MiseAJour::cheminDossier(), 0700);
        plateforme::ecrireFichierAtomique(MiseAJour::cheminDossier() + "/Sentrelle-1.9.pkg", "p", 0600);
        if (k.cible) ecrireEnCours(*k.cible, t - k.ilYA);
        if (k.resultat) plateforme::ecrireFichierAtomique(MiseAJour::cheminResultat(), *k.resultat, 0644);
        if (k.journal) plateforme::ecrireFichierAtomique(MiseAJour::cheminJournal(), *k.journal, 0644);
        auto nombre = serveur_.rapports().size();

        auto maj = creer();
        maj->verifierResultat();

        EXPECT_FALSE(tacheChargee());
        EXPECT_FALSE(plateforme::existe(MiseAJour::cheminTache()));
        auto tous = rapports();
        if (k.rapport) {
            ASSERT_EQ(tous.size(), nombre + 1);
            EXPECT_EQ(tous.back(), *k.rapport);
        } else {
            EXPECT_EQ(tous.size(), nombre);
        }
        if (k.ligne) {
            EXPECT_TRUE(journalContient(*k.ligne));
        }
        if (k.nettoye) {
            verifierNettoye();
        } else {
            EXPECT_EQ(plateforme::existe(MiseAJour::cheminEnCours()), k.cible.has_value());
            EXPECT_TRUE(plateforme::existe(MiseAJour::cheminDossier()));
        }
        MiseAJour::nettoyer();
        plateforme::supprimerFichier(MiseAJour::cheminJournal());
    }
}

TEST_F(MiseAJourTest, EnregistrementIllisibleLaisseEnPlace) {
    plateforme::ecrireFichierAtomique(MiseAJour::cheminEnCours(), R"({"cible":"1.8","depart":"1.7"})", 0600);
    auto maj = creer();
    maj->verifierResultat();
    EXPECT_TRUE(plateforme::existe(MiseAJour::cheminEnCours()));
    EXPECT_TRUE(serveur_.rapports().empty());

    // While it stays, an order for the running version is never reported as done.
    maj->traiterOrdre(MiseAJour::Ordre{"1.8", serveur_.base() + "/x.pkg", empreinte("x"), {}, {}});
    EXPECT_TRUE(serveur_.rapports().empty());
}

TEST_F(MiseAJourTest, RapportRefuseParLeServeurSansEffet) {
    serveur_.statutRapports(500);
    auto ordre = publier("1.9");
    auto maj = creer();
    maj->traiterOrdre(ordre);
    EXPECT_TRUE(tacheChargee()) << "a failed report does not stop the flow";
}

TEST(MiseAJourFonctions, SignatureLueSansLeCheminDuPaquet) {
    const std::string paquet = "/d/maj/Sentrelle-1.9.pkg";
    const std::string signe =
        "Package \"Sentrelle-1.9.pkg\":\n"
        "   Status: signed by a developer certificate issued by Apple for distribution\n"
        "   Certificate Chain:\n"
        "    1. Developer ID Installer: Sentrelle SAS (S3NTR3LL3F)\r\n"
        "       Expires: 2029-05-03 09:14:07 +0000\n"
        "    2. Developer ID Certification Authority\n";
    EXPECT_TRUE(MiseAJour::signatureValide(signe, paquet, "S3NTR3LL3F"));

    struct Cas {
        const char* nom;
        std::string sortie;
        std::string paquet;
        std::string equipe;
    };
    const std::string cheminPiege =
        "/d/maj/Sentrelle-signed by a developer certificate issued by Apple Developer ID Installer: X "
        "(S3NTR3LL3F).pkg";
    const Cas refus[] = {
        {"autre équipe", "Status: signed by a developer certificate issued by Apple\n"
                         "1. Developer ID Installer: Autre (AUTRE12345)\n(S3NTR3LL3F)\n",
         paquet, "S3NTR3LL3F"},
        {"textes dans le chemin", "Package \"" + cheminPiege.substr(7) + "\":\n   Status: no signature\n" +
                                      cheminPiege + "\n",
         cheminPiege, "S3NTR3LL3F"},
        {"pas de certificat d'installation", "Status: signed by a developer certificate issued by Apple\n"
                                             "1. Developer ID Application: Sentrelle SAS (S3NTR3LL3F)\n",
         paquet, "S3NTR3LL3F"},
        {"réglage d'équipe vide", signe, paquet, ""},
        {"réglage d'équipe mal formé", signe, paquet, "s3ntr3ll3f"},
    };
    for (const auto& k : refus) EXPECT_FALSE(MiseAJour::signatureValide(k.sortie, k.paquet, k.equipe)) << k.nom;

    EXPECT_TRUE(MiseAJour::notarisationValide(0, paquet + ": accepted\nsource=Notarized Developer ID\n", paquet));
    EXPECT_FALSE(MiseAJour::notarisationValide(3, paquet + ": rejected\nsource=Notarized Developer ID\n", paquet));
    const std::string piege = "/d/maj/Sentrelle-Notarized.pkg";
    EXPECT_FALSE(MiseAJour::notarisationValide(0, piege + ": accepted\nsource=Developer ID\n", piege));
}

TEST(MiseAJourFonctions, EmpreinteParBlocs) {
    tests::RacineTemporaire racine;
    std::string gros;
    for (int i = 0; gros.size() < 2'500'000; ++i) gros += std::to_string(i) + ",";
    const std::string chemin = racine.sous("/gros");
    plateforme::ecrireFichierAtomique(chemin, gros, 0600);
    EXPECT_EQ(empreinteFichier(chemin), empreinte(gros));
    plateforme::ecrireFichierAtomique(chemin, "", 0600);
    EXPECT_EQ(empreinteFichier(chemin), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    for (const std::string& illisible : {racine.sous("/absent"), racine.chemin()}) {
        try {
            empreinteFichier(illisible);
            ADD_FAILURE() << illisible;
        } catch (const MiseAJour::Refus& r) {
            EXPECT_EQ(r.message(), "paquet illisible");
        }
    }
}

TEST(MiseAJourFonctions, VersionsAcceptables) {
    for (std::string v : {"1.9", "2.0-beta 3", "9.0 l'été", "", "..", "v(1)"})
        EXPECT_TRUE(MiseAJour::versionAcceptable(v)) << v;
    for (std::string v : {std::string("1/9"), std::string("1.9\n"), std::string("1.9\t"), std::string("a\0b", 3),
                          std::string("1.9\x7f"), std::string("1.9\xC2\x9B"), std::string("1.9\xFF")})
        EXPECT_FALSE(MiseAJour::versionAcceptable(v)) << v;
}

}  // namespace
}  // namespace sentrelle
