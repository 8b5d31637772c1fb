// The web view on WebKitGTK 4.1. Each view lives in an off-screen toplevel, so it renders without a window
// manager (under Xvfb in tests). Everything runs on GLib's default main context, the application's main queue.
#include <thread>
#include <chrono>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <utility>

#include "plateforme/base/Journal.hpp"
#include "plateforme/interface/InterfaceApplication.hpp"
#include "plateforme/systeme/Processus.hpp"
#include "plateforme/web/VueWeb.hpp"
#include "plateforme/web/VueWebEssai.hpp"
#include "plateforme/web/linux/extension/ProtocoleExtension.hpp"

namespace sentrelle::plateforme {

namespace {

void initialiserGtk() {
    static bool fait = [] {
        if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("vue web : pas d'affichage (DISPLAY)");
        return true;
    }();
    (void)fait;
}

std::string texte(const char* c) { return c ? std::string(c) : std::string(); }

void creerDossier(const std::string& chemin) {
    if (!chemin.empty()) g_mkdir_with_parents(chemin.c_str(), 0700);
}

// A GLib async call's completion holding a weak reference to its owner.
template <typename F>
struct Rappel {
    std::weak_ptr<int> vivant;
    F f;
};

EchecChargement traduireErreur(const GError* e) {
    if (!e) return EchecChargement::autre;
    if (e->domain == G_RESOLVER_ERROR) return EchecChargement::hoteIntrouvable;
    if (e->domain == G_TLS_ERROR) return EchecChargement::connexionSecuriseeImpossible;
    if (e->domain == G_IO_ERROR) {
        switch (e->code) {
            case G_IO_ERROR_CONNECTION_REFUSED:
            case G_IO_ERROR_HOST_UNREACHABLE:
            case G_IO_ERROR_NETWORK_UNREACHABLE:
                return EchecChargement::connexionImpossible;
            case G_IO_ERROR_TIMED_OUT:
                return EchecChargement::delaiDepasse;
            case G_IO_ERROR_CONNECTION_CLOSED:
            case G_IO_ERROR_NOT_CONNECTED:
                return EchecChargement::connexionPerdue;
            default:
                return EchecChargement::autre;
        }
    }
    return EchecChargement::autre;
}

// Context-menu entries by the identifiers the browser filters on.
std::string nomElementMenu(WebKitContextMenuAction a) {
    switch (a) {
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD: return "WKMenuItemIdentifierCopyImage";
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD: return "WKMenuItemIdentifierCopyLink";
        case WEBKIT_CONTEXT_MENU_ACTION_RELOAD: return "WKMenuItemIdentifierReload";
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK: return "WKMenuItemIdentifierGoBack";
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD: return "WKMenuItemIdentifierGoForward";
        case WEBKIT_CONTEXT_MENU_ACTION_COPY: return "WKMenuItemIdentifierCopy";
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK: return "WKMenuItemIdentifierDownloadImage";
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK: return "WKMenuItemIdentifierDownloadLinkedFile";
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW: return "WKMenuItemIdentifierOpenLinkInNewWindow";
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW: return "WKMenuItemIdentifierOpenImageInNewWindow";
        default: return "sntr.menu." + std::to_string(static_cast<int>(a));
    }
}

// The folder of the web process extension that sends pages' pictures to the "sntr-image" scheme: extensions-web/
// beside the folder of the running program (bin/ or tests/ of the build, the application's Contents/ once
// installed), never a place the environment names.
std::string dossierExtensions() {
    const std::string exe = cheminExecutableCourant();
    if (exe.empty()) return {};
    return (std::filesystem::path(exe).parent_path().parent_path() / "extensions-web").string();
}

using extension::schemaImages;

// A value of the query of a "sntr-image" address (u: the picture's address, r: the referrer, o: the origin).
std::string valeurRequete(const char* uri, const char* nom) {
    std::string r;
    GUri* u = g_uri_parse(uri, G_URI_FLAGS_ENCODED_QUERY, nullptr);
    if (!u) return r;
    if (const char* q = g_uri_get_query(u)) {
        if (GHashTable* t = g_uri_parse_params(q, -1, "&", G_URI_PARAMS_NONE, nullptr)) {
            if (auto* v = static_cast<const char*>(g_hash_table_lookup(t, nom))) r = v;
            g_hash_table_unref(t);
        }
    }
    g_uri_unref(u);
    return r;
}

// The host of a "sntr-image" address: what the engine asked for.
std::string hoteSchema(const char* uri) {
    std::string r;
    if (GUri* u = g_uri_parse(uri, G_URI_FLAGS_ENCODED_QUERY, nullptr)) {
        if (const char* h = g_uri_get_host(u)) r = h;
        g_uri_unref(u);
    }
    return r;
}

// A raster picture type, which the engine shows as a picture document of its own bytes.
bool typeMatriciel(const std::string& type) {
    return type.rfind("image/", 0) == 0 && g_ascii_strcasecmp(type.c_str(), "image/svg+xml") != 0;
}

// Text for an HTML attribute or element.
std::string echapperHTML(const std::string& s) {
    gchar* e = g_markup_escape_text(s.c_str(), static_cast<gssize>(s.size()));
    std::string r = e ? e : "";
    g_free(e);
    return r;
}

// The page the main frame shows for an address whose document is a picture: the picture as an image of the
// page, which the engine asks for like any other (so it comes judged), centred on a dark ground.
std::string pageImage(const std::string& url) {
    std::string nom = url.substr(0, url.find_first_of("?#"));
    nom = nom.substr(nom.find_last_of('/') + 1);
    gchar* lisible = g_uri_unescape_string(nom.c_str(), nullptr);
    if (lisible && g_utf8_validate(lisible, -1, nullptr)) nom = lisible;
    g_free(lisible);
    return "<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width\">"
           "<title>" + echapperHTML(nom) + "</title><style>html,body{margin:0;height:100%;background:#0e0e0e}"
           "body{display:flex;align-items:center;justify-content:center}img{max-width:100%;max-height:100%}</style>"
           "</head><body><img src=\"" + echapperHTML(url) + "\" alt=\"\"></body></html>";
}

// The type of picture bytes, for an answer whose server named none.
std::string typeImage(const std::vector<uint8_t>& o) {
    gboolean incertain = FALSE;
    gchar* type = g_content_type_guess(nullptr, o.data(), std::min<size_t>(o.size(), 4096), &incertain);
    gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr;
    std::string r = mime ? mime : "";
    g_free(mime);
    g_free(type);
    if (r.rfind("image/", 0) != 0) r = "application/octet-stream";
    return r;
}

class ContexteWebKit;

class ListeReglesKit : public ListeRegles {
public:
    ListeReglesKit(std::string id, WebKitUserContentFilter* f) : id_(std::move(id)), filtre_(f) {}
    ~ListeReglesKit() override { webkit_user_content_filter_unref(filtre_); }
    const std::string& identifiant() const override { return id_; }
    WebKitUserContentFilter* filtre() const { return filtre_; }

private:
    std::string id_;
    WebKitUserContentFilter* filtre_;
};

class MagasinReglesKit : public MagasinRegles {
public:
    explicit MagasinReglesKit(const std::string& dossier) {
        creerDossier(dossier);
        magasin_ = webkit_user_content_filter_store_new(dossier.c_str());
    }
    ~MagasinReglesKit() override { g_object_unref(magasin_); }

    void compiler(const std::string& identifiant, const std::string& regles,
                  std::function<void(std::shared_ptr<ListeRegles>, const std::string&)> fini) override {
        struct Attente {
            std::string id;
            std::function<void(std::shared_ptr<ListeRegles>, const std::string&)> fini;
        };
        GBytes* octets = g_bytes_new(regles.data(), regles.size());
        webkit_user_content_filter_store_save(
            magasin_, identifiant.c_str(), octets, nullptr,
            [](GObject* source, GAsyncResult* res, gpointer data) {
                std::unique_ptr<Attente> a(static_cast<Attente*>(data));
                GError* err = nullptr;
                WebKitUserContentFilter* f = webkit_user_content_filter_store_save_finish(
                    WEBKIT_USER_CONTENT_FILTER_STORE(source), res, &err);
                if (!f) {
                    std::string message = err ? texte(err->message) : "échec de la compilation";
                    if (err) g_error_free(err);
                    a->fini(nullptr, message);
                    return;
                }
                a->fini(std::make_shared<ListeReglesKit>(a->id, f), "");
            },
            new Attente{identifiant, std::move(fini)});
        g_bytes_unref(octets);
    }

private:
    WebKitUserContentFilterStore* magasin_;
};

class VueWebKit;

class ContexteWebKit : public ContexteWeb {
public:
    ContexteWebKit(WebKitWebsiteDataManager* donnees, const std::string& dossierRegles, bool logiciel)
        : magasin_(dossierRegles), logiciel_(logiciel) {
        donnees_ = donnees;
        contexte_ = webkit_web_context_new_with_website_data_manager(donnees_);
        webkit_web_context_set_cache_model(contexte_, WEBKIT_CACHE_MODEL_WEB_BROWSER);
        g_signal_connect(contexte_, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* d,
                                                                        gpointer data) {
                             static_cast<ContexteWebKit*>(data)->telechargementCommence(d);
                         }),
                         this);
        // Pages' pictures come through the application: an address of its own scheme, as safe as https for
        // the pages that ask (no mixed content) and open to cross-origin loads (the picture server's own
        // access headers are passed on).
        webkit_web_context_register_uri_scheme(contexte_, schemaImages, &ContexteWebKit::surImage, this, nullptr);
        WebKitSecurityManager* securite = webkit_web_context_get_security_manager(contexte_);
        webkit_security_manager_register_uri_scheme_as_secure(securite, schemaImages);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(securite, schemaImages);
        extensions_ = dossierExtensions();
        if (!g_file_test((extensions_ + "/" + extension::fichier).c_str(), G_FILE_TEST_IS_REGULAR))
            ecrireJournalSysteme("navigateur", "images", "extension des pages introuvable : " + extensions_,
                                 NiveauJournal::erreur);
        g_signal_connect(contexte_, "initialize-web-extensions",
                         G_CALLBACK(+[](WebKitWebContext* c, gpointer data) {
                             static_cast<ContexteWebKit*>(data)->initialiserExtensions(c);
                         }),
                         this);
    }
    ~ContexteWebKit() override {
        g_signal_handlers_disconnect_by_data(contexte_, this);
        g_object_unref(contexte_);
        g_object_unref(donnees_);
    }

    std::unique_ptr<VueWeb> creerVue() override;
    MagasinRegles& magasinRegles() override { return magasin_; }

    WebKitWebContext* contexte() const { return contexte_; }
    bool logiciel() const { return logiciel_; }
    void enregistrer(WebKitWebView* w, VueWebKit* v) { vues_[w] = v; }
    void oublier(WebKitWebView* w) { vues_.erase(w); }

private:
    void telechargementCommence(WebKitDownload* d);
    // Each new web process learns which pages load their pictures unfiltered; any other page sends them
    // through the application.
    void initialiserExtensions(WebKitWebContext* c);
    static void surImage(WebKitURISchemeRequest* requete, gpointer data);

    std::string extensions_;
    std::string scriptMondePage_;
    WebKitWebsiteDataManager* donnees_ = nullptr;
    WebKitWebContext* contexte_ = nullptr;
    MagasinReglesKit magasin_;
    bool logiciel_;
    std::map<WebKitWebView*, VueWebKit*> vues_;
    std::atomic<IdTelechargement> prochainTelechargement_{1};
    friend class VueWebKit;
};

class VueWebKit : public VueWeb {
public:
    explicit VueWebKit(ContexteWebKit& ctx) : ctx_(ctx) {
        contenu_ = webkit_user_content_manager_new();
        reglages_ = webkit_settings_new();
        webkit_settings_set_enable_fullscreen(reglages_, TRUE);
        webkit_settings_set_enable_back_forward_navigation_gestures(reglages_, TRUE);
        if (ctx.logiciel()) webkit_settings_set_hardware_acceleration_policy(reglages_, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        vue_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx.contexte(),
                                            "user-content-manager", contenu_, "settings", reglages_, nullptr));
        // The page is drawn in an ordinary top-level window of its own, shown on the display: the engine starts
        // no media (no request, no playback) in a view that is not in such a window, so an offscreen one would
        // leave every page video still and unscreened. The window goes with the view: its close box is only
        // reported, the owner of the view deciding what closes.
        fenetre_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(fenetre_), 1200, 820);
        gtk_window_set_title(GTK_WINDOW(fenetre_), "Sentrelle");
        g_signal_connect(fenetre_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                             auto* self = static_cast<VueWebKit*>(d);
                             // Reported once the event is over: the owner may destroy the view in answer.
                             struct Demande {
                                 std::weak_ptr<int> vivant;
                                 VueWebKit* vue;
                             };
                             g_idle_add(+[](gpointer p) -> gboolean {
                                 std::unique_ptr<Demande> d(static_cast<Demande*>(p));
                                 if (!d->vivant.expired() && d->vue->delegue_) d->vue->delegue_->fermetureDemandee();
                                 return G_SOURCE_REMOVE;
                             }, new Demande{self->vivant_, self});
                             return TRUE;
                         }),
                         this);
        gtk_container_add(GTK_CONTAINER(fenetre_), GTK_WIDGET(vue_));
        gtk_widget_show_all(fenetre_);
        ctx_.enregistrer(vue_, this);

        g_signal_connect(vue_, "decide-policy", G_CALLBACK(&VueWebKit::surDecision), this);
        g_signal_connect(vue_, "create", G_CALLBACK(&VueWebKit::surCreation), this);
        g_signal_connect(vue_, "load-changed", G_CALLBACK(&VueWebKit::surChargement), this);
        g_signal_connect(vue_, "load-failed", G_CALLBACK(&VueWebKit::surEchec), this);
        g_signal_connect(vue_, "load-failed-with-tls-errors", G_CALLBACK(&VueWebKit::surEchecTLS), this);
        g_signal_connect(vue_, "context-menu", G_CALLBACK(&VueWebKit::surMenu), this);
        g_signal_connect(vue_, "notify::title", G_CALLBACK(&VueWebKit::surPropriete), this);
        g_signal_connect(vue_, "notify::uri", G_CALLBACK(&VueWebKit::surPropriete), this);
        g_signal_connect(vue_, "notify::estimated-load-progress", G_CALLBACK(&VueWebKit::surPropriete), this);
        g_signal_connect(vue_, "notify::is-loading", G_CALLBACK(&VueWebKit::surPropriete), this);
        WebKitFindController* fc = webkit_web_view_get_find_controller(vue_);
        g_signal_connect(fc, "found-text", G_CALLBACK(+[](WebKitFindController*, guint, gpointer d) {
                             static_cast<VueWebKit*>(d)->finRecherche(true);
                         }),
                         this);
        g_signal_connect(fc, "failed-to-find-text", G_CALLBACK(+[](WebKitFindController*, gpointer d) {
                             static_cast<VueWebKit*>(d)->finRecherche(false);
                         }),
                         this);
    }

    ~VueWebKit() override {
        suiviFenetre_.annuler();
        delegue_ = nullptr;
        vivant_.reset();
        arreterMinuteur();
        ctx_.oublier(vue_);
        g_signal_handlers_disconnect_by_data(vue_, this);
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_find_controller(vue_), this);
        for (auto& g : gestionnaires_) g_signal_handlers_disconnect_by_data(contenu_, g.get());
        webkit_web_view_stop_loading(vue_);
        gtk_widget_destroy(fenetre_);
        g_object_unref(contenu_);
        g_object_unref(reglages_);
    }

    void definirDelegue(DelegueVue* d) override { delegue_ = d; }

    // The page window follows the toolkit window: shown only while what it holds can be seen (so never over the
    // lock screen, nor while the window is ordered out or miniaturised or the application hidden), full screen
    // with it.
    void suivreFenetre(const std::shared_ptr<Fenetre>& fenetre) override {
        suiviFenetre_.annuler();
        fenetreSuivie_ = fenetre;
        if (Application* app = fenetre ? fenetre->application() : nullptr)
            suiviFenetre_ = app->observerFenetres([this] { suivreEtatFenetre(); });
        suivreEtatFenetre();
    }

    void chargerURL(const std::string& url, double delai) override {
        delaiEcoule_ = false;
        urlDemandee_ = url;
        webkit_web_view_load_uri(vue_, url.c_str());
        // The address as the engine wrote it, which its navigation will carry.
        uriDemandee_ = texte(webkit_web_view_get_uri(vue_));
        // The engine has no per-request time-out: a load that has not committed after `delai` seconds is
        // stopped and reported as timed out.
        arreterMinuteur();
        if (delai > 0) {
            minuteur_ = g_timeout_add(static_cast<guint>(delai * 1000), +[](gpointer d) -> gboolean {
                auto* self = static_cast<VueWebKit*>(d);
                self->minuteur_ = 0;
                // Stopping a provisional load reports nothing: the time-out is reported here, and a failure
                // the stop may still cause is not reported again.
                self->delaiEcoule_ = true;
                self->echecEnCours_ = true;
                webkit_web_view_stop_loading(self->vue_);
                if (self->delegue_) self->delegue_->echec(EchecChargement::delaiDepasse, self->urlDemandee_);
                return G_SOURCE_REMOVE;
            }, this);
        }
    }
    void arreterMinuteur() {
        if (minuteur_) g_source_remove(minuteur_);
        minuteur_ = 0;
    }
    void chargerHTML(const std::string& html) override {
        arreterMinuteur();
        webkit_web_view_load_html(vue_, html.c_str(), nullptr);
    }
    // Each of these ends the load `chargerURL` timed, if it is still on.
    void arreter() override {
        arreterMinuteur();
        webkit_web_view_stop_loading(vue_);
    }
    void recharger() override {
        arreterMinuteur();
        webkit_web_view_reload(vue_);
    }
    void reculer() override {
        arreterMinuteur();
        webkit_web_view_go_back(vue_);
    }
    void avancer() override {
        arreterMinuteur();
        webkit_web_view_go_forward(vue_);
    }
    bool peutReculer() const override { return webkit_web_view_can_go_back(vue_); }
    bool peutAvancer() const override { return webkit_web_view_can_go_forward(vue_); }

    std::optional<std::string> url() const override {
        const char* u = webkit_web_view_get_uri(vue_);
        if (!u || !*u) return std::nullopt;
        return std::string(u);
    }
    std::string titre() const override { return texte(webkit_web_view_get_title(vue_)); }
    bool chargement() const override { return webkit_web_view_is_loading(vue_); }
    double progression() const override { return webkit_web_view_get_estimated_load_progress(vue_); }

    void filtrerImages(bool actif) override {
        if (filtreImages_ == actif) return;
        filtreImages_ = actif;
        // A page whose process already runs learns it now; a process yet to start learns it at its start.
        WebKitUserMessage* m = webkit_user_message_new(extension::messageFiltre, g_variant_new_boolean(actif));
        webkit_web_view_send_message_to_page(vue_, m, nullptr, nullptr, nullptr);
    }
    bool filtreImages() const { return filtreImages_; }

    void definirScriptMondePage(const std::string& js) override {
        if (ctx_.scriptMondePage_ == js) return;
        ctx_.scriptMondePage_ = js;
        WebKitUserMessage* m = webkit_user_message_new(extension::messageScript, g_variant_new_string(js.c_str()));
        webkit_web_view_send_message_to_page(vue_, m, nullptr, nullptr, nullptr);
    }

    void definirAgentUtilisateur(const std::string& ua) override { webkit_settings_set_user_agent(reglages_, ua.c_str()); }
    std::string lireAgentUtilisateur() const override { return texte(webkit_settings_get_user_agent(reglages_)); }

    // The scheme's own documents (a frame's judged picture) are the engine's rendering of a picture, which no
    // script or sheet of the browser's is for.
    static const gchar* const* horsSchema() {
        static const std::string motif = std::string(schemaImages) + "://*/*";
        static const gchar* const liste[] = {motif.c_str(), nullptr};
        return liste;
    }

    void ajouterScriptUtilisateur(const std::string& js, const std::string& monde) override {
        WebKitUserScript* s =
            monde.empty() ? webkit_user_script_new(js.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, horsSchema())
                          : webkit_user_script_new_for_world(js.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                             monde.c_str(), nullptr, horsSchema());
        webkit_user_content_manager_add_script(contenu_, s);
        webkit_user_script_unref(s);
    }

    void ajouterFeuilleUtilisateur(const std::string& css) override {
        WebKitUserStyleSheet* f = webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                              WEBKIT_USER_STYLE_LEVEL_USER, nullptr, horsSchema());
        webkit_user_content_manager_add_style_sheet(contenu_, f);
        webkit_user_style_sheet_unref(f);
    }

    void ajouterGestionnaire(const std::string& nom, const std::string& monde) override {
        // A handler with replies: the page's promise settles in the frame that posted, so an answer always
        // goes back to its sender even though the message carries no frame information.
        if (!webkit_user_content_manager_register_script_message_handler_with_reply(
                contenu_, nom.c_str(), monde.empty() ? nullptr : monde.c_str()))
            return;
        std::string signal = "script-message-with-reply-received::" + nom;
        gestionnaires_.push_back(std::make_unique<Gestionnaire>(Gestionnaire{this, nom}));
        g_signal_connect(contenu_, signal.c_str(), G_CALLBACK(&VueWebKit::surMessage), gestionnaires_.back().get());
    }

    void evaluerScript(const std::string& js, std::function<void(bool)> fini) override {
        using R = Rappel<std::function<void(bool)>>;
        webkit_web_view_evaluate_javascript(
            vue_, js.c_str(), -1, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* res, gpointer data) {
                std::unique_ptr<R> r(static_cast<R*>(data));
                GError* err = nullptr;
                JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &err);
                bool ok = v != nullptr;
                if (v) g_object_unref(v);
                if (err) g_error_free(err);
                if (!r->vivant.expired() && r->f) r->f(ok);
            },
            new R{vivant_, std::move(fini)});
    }

    void ajouterListeRegles(const std::shared_ptr<ListeRegles>& liste) override {
        if (auto* l = dynamic_cast<ListeReglesKit*>(liste.get())) {
            webkit_user_content_manager_add_filter(contenu_, l->filtre());
            listes_[liste->identifiant()] = liste;
        }
    }
    void retirerListeRegles(const std::shared_ptr<ListeRegles>& liste) override {
        if (auto* l = dynamic_cast<ListeReglesKit*>(liste.get())) {
            webkit_user_content_manager_remove_filter(contenu_, l->filtre());
            listes_.erase(liste->identifiant());
        }
    }

    void definirCookie(const CookieWeb& c) override {
        double maintenant = static_cast<double>(g_get_real_time()) / 1e6;
        int age = c.expiration > maintenant ? static_cast<int>(c.expiration - maintenant) : -1;
        SoupCookie* cookie = soup_cookie_new(c.nom.c_str(), c.valeur.c_str(), c.domaine.c_str(), c.chemin.c_str(), age);
        if (!cookie) return;
        soup_cookie_set_secure(cookie, c.securise);
        WebKitCookieManager* cm = webkit_web_context_get_cookie_manager(ctx_.contexte());
        webkit_cookie_manager_add_cookie(cm, cookie, nullptr, nullptr, nullptr);
        soup_cookie_free(cookie);
    }

    double zoom() const override { return webkit_web_view_get_zoom_level(vue_); }
    void definirZoom(double f) override { webkit_web_view_set_zoom_level(vue_, f); }

    void rechercher(const std::string& t, bool arriere, std::function<void(bool)> fini) override {
        // The engine answers searches in order without saying which search an answer is for, and may drop
        // one: only the latest search is answered (the one it replaces gets nothing), by every answer that
        // comes while it is the latest. The last of them is its own, whatever was dropped before it. An empty
        // text is not a search the engine answers.
        rechercheCourante_ = nullptr;
        if (t.empty()) {
            if (fini) fini(false);
            return;
        }
        rechercheCourante_ = std::move(fini);
        ++reponsesAttendues_;
        guint32 options = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
        if (arriere) options |= WEBKIT_FIND_OPTIONS_BACKWARDS;
        webkit_find_controller_search(webkit_web_view_get_find_controller(vue_), t.c_str(), options, G_MAXUINT);
    }
    void finirRecherche() override {
        // Answers still on their way go nowhere.
        rechercheCourante_ = nullptr;
        webkit_find_controller_search_finish(webkit_web_view_get_find_controller(vue_));
    }

    void instantanePNG(std::function<void(std::optional<std::string>)> fini) override {
        using R = Rappel<std::function<void(std::optional<std::string>)>>;
        webkit_web_view_get_snapshot(
            vue_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            [](GObject* source, GAsyncResult* res, gpointer data) {
                std::unique_ptr<R> r(static_cast<R*>(data));
                GError* err = nullptr;
                cairo_surface_t* s = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), res, &err);
                std::optional<std::string> png;
                if (s) {
                    std::string octets;
                    if (cairo_surface_write_to_png_stream(
                            s,
                            [](void* cl, const unsigned char* d, unsigned int n) {
                                static_cast<std::string*>(cl)->append(reinterpret_cast<const char*>(d), n);
                                return CAIRO_STATUS_SUCCESS;
                            },
                            &octets) == CAIRO_STATUS_SUCCESS)
                        png = std::move(octets);
                    cairo_surface_destroy(s);
                }
                if (err) g_error_free(err);
                if (!r->vivant.expired() && r->f) r->f(std::move(png));
            },
            new R{vivant_, std::move(fini)});
    }

    void imprimerPDF(const std::string& chemin, std::function<void(bool)> fini) override {
        WebKitPrintOperation* op = webkit_print_operation_new(vue_);
        GtkPrintSettings* ps = gtk_print_settings_new();
        gtk_print_settings_set_printer(ps, "Print to File");
        gtk_print_settings_set(ps, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
        gchar* uri = g_filename_to_uri(chemin.c_str(), nullptr, nullptr);
        gtk_print_settings_set(ps, GTK_PRINT_SETTINGS_OUTPUT_URI, uri ? uri : "");
        g_free(uri);
        webkit_print_operation_set_print_settings(op, ps);
        g_object_unref(ps);
        using R = Rappel<std::function<void(bool)>>;
        auto* r = new R{vivant_, std::move(fini)};
        struct Etat {
            R* r;
            bool echoue = false;
        };
        auto* etat = new Etat{r};
        g_signal_connect(op, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError*, gpointer d) {
                             static_cast<Etat*>(d)->echoue = true;
                         }),
                         etat);
        g_signal_connect(op, "finished", G_CALLBACK(+[](WebKitPrintOperation* o, gpointer d) {
                             std::unique_ptr<Etat> e(static_cast<Etat*>(d));
                             std::unique_ptr<R> r(e->r);
                             if (!r->vivant.expired() && r->f) r->f(!e->echoue);
                             g_object_unref(o);
                         }),
                         etat);
        webkit_print_operation_print(op);
    }

    void commandeEdition(CommandeEdition c) override {
        const char* nom = WEBKIT_EDITING_COMMAND_COPY;
        switch (c) {
            case CommandeEdition::annuler: nom = WEBKIT_EDITING_COMMAND_UNDO; break;
            case CommandeEdition::retablir: nom = WEBKIT_EDITING_COMMAND_REDO; break;
            case CommandeEdition::couper: nom = WEBKIT_EDITING_COMMAND_CUT; break;
            case CommandeEdition::copier: nom = WEBKIT_EDITING_COMMAND_COPY; break;
            case CommandeEdition::coller: nom = WEBKIT_EDITING_COMMAND_PASTE; break;
            case CommandeEdition::toutSelectionner: nom = WEBKIT_EDITING_COMMAND_SELECT_ALL; break;
        }
        webkit_web_view_execute_editing_command(vue_, nom);
    }
    void definirSensible(bool sensible) override { gtk_widget_set_sensitive(GTK_WIDGET(vue_), sensible); }
    bool sensible() const override { return gtk_widget_get_sensitive(GTK_WIDGET(vue_)); }

    void imprimer() override {
        WebKitPrintOperation* op = webkit_print_operation_new(vue_);
        webkit_print_operation_run_dialog(op, GTK_WINDOW(fenetre_));
        g_object_unref(op);
    }

    DelegueVue* delegue() const { return delegue_; }

private:
    static gboolean surDecision(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer data) {
        auto* self = static_cast<VueWebKit*>(data);
        switch (type) {
            case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
                WebKitNavigationAction* a =
                    webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
                ActionNavigation action;
                if (WebKitURIRequest* req = webkit_navigation_action_get_request(a)) {
                    const char* u = webkit_uri_request_get_uri(req);
                    if (u && *u) action.url = u;
                    if (const char* m = webkit_uri_request_get_http_method(req)) action.methode = m;
                }
                action.cadre = CadreWeb::inconnu;
                DecisionWeb decision = self->delegue_ ? self->delegue_->deciderAction(action) : DecisionWeb::autoriser;
                // A load refused before it starts reports nothing: the time-out of the timed load ends here.
                if (decision != DecisionWeb::autoriser && self->minuteur_ && action.url == self->uriDemandee_)
                    self->arreterMinuteur();
                appliquer(d, decision);
                return TRUE;
            }
            case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
                // Let "create" see it: it reports the request and never opens a view.
                webkit_policy_decision_use(d);
                return TRUE;
            case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
                auto* rd = WEBKIT_RESPONSE_POLICY_DECISION(d);
                WebKitURIResponse* rep = webkit_response_policy_decision_get_response(rd);
                ReponseNavigation r;
                r.url = texte(webkit_uri_response_get_uri(rep));
                r.typeMime = texte(webkit_uri_response_get_mime_type(rep));
                r.affichable = webkit_response_policy_decision_is_mime_type_supported(rd);
                r.cadrePrincipal = webkit_response_policy_decision_is_main_frame_main_resource(rd);
                if (SoupMessageHeaders* h = webkit_uri_response_get_http_headers(rep)) {
                    if (const char* cd = soup_message_headers_get_one(h, "Content-Disposition")) r.contentDisposition = cd;
                }
                DecisionWeb decision = self->delegue_ ? self->delegue_->deciderReponse(r) : DecisionWeb::autoriser;
                // What the frame asked for (a service worker may answer it with another address's response).
                WebKitURIRequest* demande = webkit_response_policy_decision_get_request(rd);
                const std::string adresse = demande ? texte(webkit_uri_request_get_uri(demande)) : r.url;
                if (decision == DecisionWeb::autoriser && self->filtreImages_ && self->imageDocument(r, adresse))
                    decision = DecisionWeb::annuler;
                appliquer(d, decision);
                return TRUE;
            }
            default:
                return FALSE;
        }
    }

    // Whether a document is refused for showing a picture from bytes nothing judged (true). The main frame's is:
    // a page that asks for the picture as an image, which comes judged, takes its place. A sub-frame's comes in,
    // its picture kept off the screen: the screening script in it takes the picture out of the document and sends
    // the frame to the scheme's page for it, which shows it as judged. So it does whatever brought the frame
    // there (its element's address, a link's target, a Refresh, a service worker's answer). The scheme's own
    // raster picture shows in a frame, as judged (the frame's page for a picture, or a data: picture judged
    // harmless, since the engine sends data: pictures to the scheme), and nothing else of it: nothing of a page
    // runs under the scheme's origin.
    bool imageDocument(const ReponseNavigation& r, const std::string& adresse) {
        const bool matriciel = r.affichable && typeMatriciel(r.typeMime);
        if (g_str_has_prefix(r.url.c_str(), (std::string(schemaImages) + ":").c_str())) {
            const std::string hote = hoteSchema(r.url.c_str());
            if (hote == extension::hoteCadre && matriciel) return false;
            return !(hote == extension::hoteImage && matriciel && !r.cadrePrincipal);
        }
        if (!matriciel || !r.cadrePrincipal) return false;
        pageImageAttendue_ = adresse;
        return true;
    }

    static void appliquer(WebKitPolicyDecision* d, DecisionWeb decision) {
        switch (decision) {
            case DecisionWeb::annuler: webkit_policy_decision_ignore(d); break;
            case DecisionWeb::autoriser: webkit_policy_decision_use(d); break;
            case DecisionWeb::telecharger: webkit_policy_decision_download(d); break;
        }
    }

    static GtkWidget* surCreation(WebKitWebView*, WebKitNavigationAction* a, gpointer data) {
        auto* self = static_cast<VueWebKit*>(data);
        ActionNavigation action;
        action.cadre = CadreWeb::principal;  // a new window has no target frame
        if (WebKitURIRequest* req = webkit_navigation_action_get_request(a)) {
            const char* u = webkit_uri_request_get_uri(req);
            if (u && *u) action.url = u;
        }
        if (self->delegue_) self->delegue_->nouvelleFenetre(action);
        return nullptr;
    }

    static void surChargement(WebKitWebView*, WebKitLoadEvent e, gpointer data) {
        auto* self = static_cast<VueWebKit*>(data);
        if (e == WEBKIT_LOAD_STARTED) {
            self->echecEnCours_ = false;
            self->delaiEcoule_ = false;
        } else if (e == WEBKIT_LOAD_COMMITTED) {
            self->arreterMinuteur();
            if (self->delegue_) self->delegue_->validee();
        } else if (e == WEBKIT_LOAD_FINISHED) {
            // A failed load finishes too; only a load that did not fail has ended well.
            bool echoue = self->echecEnCours_;
            self->echecEnCours_ = false;
            if (!echoue && self->delegue_) self->delegue_->terminee();
        }
    }

    static gboolean surEchec(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* err, gpointer data) {
        auto* self = static_cast<VueWebKit*>(data);
        self->echecEnCours_ = true;
        self->arreterMinuteur();
        if (!self->pageImageAttendue_.empty()) {
            // The refused picture document: its page, under its address, takes its place.
            const std::string url = std::move(self->pageImageAttendue_);
            self->pageImageAttendue_.clear();
            if (uri && url == uri) {
                webkit_web_view_load_html(self->vue_, pageImage(url).c_str(), url.c_str());
                return TRUE;
            }
        }
        if (self->delaiEcoule_) {
            self->delaiEcoule_ = false;
            return TRUE;
        }
        EchecChargement type = traduireErreur(err);
        if (self->delegue_) {
            std::optional<std::string> u;
            if (uri && *uri) u = uri;
            self->delegue_->echec(type, u);
        }
        return TRUE;  // no error page of the engine's own
    }

    static gboolean surEchecTLS(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags f, gpointer data) {
        auto* self = static_cast<VueWebKit*>(data);
        self->echecEnCours_ = true;
        self->arreterMinuteur();  // handled here, the load fails with no "load-failed"
        if (self->delegue_) {
            std::optional<std::string> u;
            if (uri && *uri) u = uri;
            self->delegue_->echec((f & G_TLS_CERTIFICATE_UNKNOWN_CA) ? EchecChargement::racineInconnue
                                                                     : EchecChargement::certificatNonFiable,
                                  u);
        }
        return TRUE;
    }

    static gboolean surMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer data) {
        auto* self = static_cast<VueWebKit*>(data);
        if (!self->delegue_) return FALSE;
        std::vector<std::string> noms;
        std::vector<WebKitContextMenuItem*> elements;
        for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
            auto* el = WEBKIT_CONTEXT_MENU_ITEM(l->data);
            elements.push_back(el);
            noms.push_back(nomElementMenu(webkit_context_menu_item_get_stock_action(el)));
        }
        std::vector<std::string> garder = self->delegue_->menuContextuel(noms);
        for (size_t i = 0; i < elements.size(); ++i) {
            bool garde = false;
            for (const auto& g : garder) garde = garde || g == noms[i];
            if (!garde) webkit_context_menu_remove(menu, elements[i]);
        }
        return FALSE;
    }

    static void surPropriete(GObject*, GParamSpec* p, gpointer data) {
        auto* self = static_cast<VueWebKit*>(data);
        std::string nom = p->name;
        if (nom == "title") {
            const char* t = webkit_web_view_get_title(self->vue_);
            gtk_window_set_title(GTK_WINDOW(self->fenetre_), t && *t ? t : "Sentrelle");
        }
        if (!self->delegue_) return;
        ProprieteVue pv = nom == "title" ? ProprieteVue::titre
                        : nom == "uri" ? ProprieteVue::url
                        : nom == "is-loading" ? ProprieteVue::chargement
                                              : ProprieteVue::progression;
        self->delegue_->changement(pv);
    }

    struct Gestionnaire {
        VueWebKit* vue;
        std::string nom;
    };
    std::vector<std::unique_ptr<Gestionnaire>> gestionnaires_;

    // The reply of one message: answered at most once; answered with null when dropped unanswered.
    struct Reponse {
        Reponse(WebKitScriptMessageReply* r, JSCContext* c) : reponse(r), contexte(c) {}
        Reponse(const Reponse&) = delete;
        Reponse& operator=(const Reponse&) = delete;
        WebKitScriptMessageReply* reponse;
        JSCContext* contexte;
        bool faite = false;
        void repondre(const std::string& json) {
            if (faite) return;
            faite = true;
            JSCValue* v = json.empty() ? jsc_value_new_null(contexte) : jsc_value_new_from_json(contexte, json.c_str());
            if (!v) v = jsc_value_new_null(contexte);
            webkit_script_message_reply_return_value(reponse, v);
            g_object_unref(v);
        }
        ~Reponse() {
            repondre("");
            webkit_script_message_reply_unref(reponse);
            g_object_unref(contexte);
        }
    };

    static gboolean surMessage(WebKitUserContentManager*, JSCValue* valeur, WebKitScriptMessageReply* reponse,
                               gpointer data) {
        auto* g = static_cast<Gestionnaire*>(data);
        auto* self = g->vue;
        auto r = std::make_shared<Reponse>(webkit_script_message_reply_ref(reponse),
                                           JSC_CONTEXT(g_object_ref(jsc_value_get_context(valeur))));
        if (!self->delegue_) return TRUE;
        gchar* json = jsc_value_to_json(valeur, 0);
        std::string corps = json ? json : "null";
        g_free(json);
        self->delegue_->message(g->nom, corps, [r](const std::string& json) { r->repondre(json); });
        return TRUE;
    }

    void finRecherche(bool trouve) {
        if (reponsesAttendues_ > 0) --reponsesAttendues_;
        // Once no answer is expected any more, the latest search has had its own and is settled (after a
        // dropped answer the count stays above: the search then takes answers until another replaces it).
        std::function<void(bool)> f = rechercheCourante_;
        if (reponsesAttendues_ == 0) rechercheCourante_ = nullptr;
        if (f) f(trouve);
    }

    void suivreEtatFenetre() {
        auto f = fenetreSuivie_.lock();
        const bool montrer = f && f->contenuVisible();
        const bool pleinEcran = f && f->pleinEcran();
        if (pleinEcran != pleinEcran_) {
            pleinEcran_ = pleinEcran;
            if (pleinEcran) gtk_window_fullscreen(GTK_WINDOW(fenetre_));
            else gtk_window_unfullscreen(GTK_WINDOW(fenetre_));
        }
        if (montrer == static_cast<bool>(gtk_widget_get_visible(fenetre_))) return;
        if (montrer) gtk_widget_show(fenetre_);
        else gtk_widget_hide(fenetre_);
    }

    ContexteWebKit& ctx_;
    WebKitWebView* vue_ = nullptr;
    GtkWidget* fenetre_ = nullptr;
    std::weak_ptr<Fenetre> fenetreSuivie_;
    Abonnement suiviFenetre_;
    bool pleinEcran_ = false;
    WebKitUserContentManager* contenu_ = nullptr;
    WebKitSettings* reglages_ = nullptr;
    DelegueVue* delegue_ = nullptr;
    std::shared_ptr<int> vivant_ = std::make_shared<int>(0);
    std::map<std::string, std::shared_ptr<ListeRegles>> listes_;
    std::function<void(bool)> rechercheCourante_;
    size_t reponsesAttendues_ = 0;  // searches sent and not answered yet
    bool echecEnCours_ = false;
    bool filtreImages_ = false;
    guint minuteur_ = 0;
    bool delaiEcoule_ = false;
    std::string urlDemandee_;
    std::string uriDemandee_;
    std::string pageImageAttendue_;  // the main frame's picture document just refused
    friend class ContexteWebKit;
};

std::unique_ptr<VueWeb> ContexteWebKit::creerVue() { return std::make_unique<VueWebKit>(*this); }

void ContexteWebKit::initialiserExtensions(WebKitWebContext* c) {
    webkit_web_context_set_web_extensions_directory(c, extensions_.c_str());
    std::vector<guint64> sansFiltre;
    for (const auto& [w, v] : vues_)
        if (!v->filtreImages()) sansFiltre.push_back(webkit_web_view_get_page_id(w));
    GVariant* ids = g_variant_new_fixed_array(G_VARIANT_TYPE_UINT64, sansFiltre.data(), sansFiltre.size(), sizeof(guint64));
    GVariant* elements[] = {ids, g_variant_new_string(scriptMondePage_.c_str())};
    webkit_web_context_set_web_extensions_initialization_user_data(c, g_variant_new_tuple(elements, 2));
}

// A picture held by the engine until the view's delegate answers; a request nobody answers fails.
void ContexteWebKit::surImage(WebKitURISchemeRequest* requete, gpointer data) {
    auto* ctx = static_cast<ContexteWebKit*>(data);
    struct Attente {
        explicit Attente(WebKitURISchemeRequest* r) : requete(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {}
        Attente(const Attente&) = delete;
        Attente& operator=(const Attente&) = delete;
        ~Attente() {
            if (!faite) echouer();
            g_object_unref(requete);
        }
        void echouer() {
            faite = true;
            GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "image non jugée");
            webkit_uri_scheme_request_finish_error(requete, e);
            g_error_free(e);
        }
        void repondre(std::optional<ReponseImage> r) {
            if (faite) return;
            if (!r) return echouer();
            faite = true;
            auto* octets = new std::vector<uint8_t>(std::move(r->octets));
            GBytes* b = g_bytes_new_with_free_func(octets->data(), octets->size(),
                                                   [](gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); },
                                                   octets);
            GInputStream* flux = g_memory_input_stream_new_from_bytes(b);
            WebKitURISchemeResponse* rep = webkit_uri_scheme_response_new(flux, static_cast<gint64>(g_bytes_get_size(b)));
            std::string type = r->typeMime.empty() ? typeImage(*octets) : r->typeMime;
            webkit_uri_scheme_response_set_content_type(rep, type.c_str());
            webkit_uri_scheme_response_set_status(rep, 200, nullptr);
            SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
            soup_message_headers_append(h, "Content-Type", type.c_str());
            if (!r->accesOrigine.empty()) soup_message_headers_append(h, "Access-Control-Allow-Origin", r->accesOrigine.c_str());
            if (!r->accesIdentifiants.empty())
                soup_message_headers_append(h, "Access-Control-Allow-Credentials", r->accesIdentifiants.c_str());
            webkit_uri_scheme_response_set_http_headers(rep, h);  // takes the headers
            webkit_uri_scheme_request_finish_with_response(requete, rep);
            g_object_unref(rep);
            g_object_unref(flux);
            g_bytes_unref(b);
        }
        WebKitURISchemeRequest* requete;
        bool faite = false;
    };
    auto attente = std::make_shared<Attente>(requete);
    WebKitWebView* w = webkit_uri_scheme_request_get_web_view(requete);
    auto it = ctx->vues_.find(w);
    if (it == ctx->vues_.end() || !it->second->delegue()) return;
    const char* uri = webkit_uri_scheme_request_get_uri(requete);
    DemandeImage d;
    const std::string hote = hoteSchema(uri);
    if (hote == extension::hoteCadre) d.nature = NatureDemande::cadre;
    else if (hote == extension::hotePolice) d.nature = NatureDemande::police;
    else if (hote != extension::hoteImage) return;
    d.url = valeurRequete(uri, "u");
    d.referent = valeurRequete(uri, "r");
    d.origine = valeurRequete(uri, "o");
    if (d.url.empty()) return;
    it->second->delegue()->imageDemandee(d, [attente](std::optional<ReponseImage> r) { attente->repondre(std::move(r)); });
}

void ContexteWebKit::telechargementCommence(WebKitDownload* d) {
    WebKitWebView* w = webkit_download_get_web_view(d);
    auto it = vues_.find(w);
    if (it == vues_.end()) {
        webkit_download_cancel(d);
        return;
    }
    struct Suivi {
        ContexteWebKit* ctx;
        WebKitWebView* vue;
        IdTelechargement id;
    };
    auto* suivi = new Suivi{this, w, prochainTelechargement_++};
    g_object_set_data_full(G_OBJECT(d), "sntr-suivi", suivi, [](gpointer p) { delete static_cast<Suivi*>(p); });
    auto delegue = [](Suivi* s) -> DelegueVue* {
        auto it = s->ctx->vues_.find(s->vue);
        return it == s->ctx->vues_.end() ? nullptr : it->second->delegue();
    };
    static DelegueVue* (*trouver)(Suivi*) = +delegue;
    g_signal_connect(d, "decide-destination", G_CALLBACK(+[](WebKitDownload* dl, gchar* nom, gpointer data) -> gboolean {
                         auto* s = static_cast<Suivi*>(data);
                         DelegueVue* del = trouver(s);
                         std::optional<std::string> chemin;
                         if (del) chemin = del->destinationTelechargement(s->id, texte(nom));
                         if (!chemin) {
                             webkit_download_cancel(dl);
                             return TRUE;
                         }
                         webkit_download_set_destination(dl, chemin->c_str());
                         return TRUE;
                     }),
                     suivi);
    g_signal_connect(d, "failed", G_CALLBACK(+[](WebKitDownload* dl, GError*, gpointer data) {
                         auto* s = static_cast<Suivi*>(data);
                         g_object_set_data(G_OBJECT(dl), "sntr-echec", GINT_TO_POINTER(1));
                         if (DelegueVue* del = trouver(s)) del->telechargementEchoue(s->id);
                     }),
                     suivi);
    g_signal_connect(d, "finished", G_CALLBACK(+[](WebKitDownload* dl, gpointer data) {
                         auto* s = static_cast<Suivi*>(data);
                         if (g_object_get_data(G_OBJECT(dl), "sntr-echec")) return;
                         if (DelegueVue* del = trouver(s)) del->telechargementFini(s->id);
                     }),
                     suivi);
}

}  // namespace

std::unique_ptr<ContexteWeb> creerContexteWeb(const OptionsContexteWeb& o) {
    initialiserGtk();
    creerDossier(o.dossierDonnees);
    std::string cache = o.dossierDonnees.empty() ? std::string() : o.dossierDonnees + "/Caches";
    WebKitWebsiteDataManager* dm = WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                     o.dossierDonnees.empty() ? nullptr : o.dossierDonnees.c_str(), "base-cache-directory",
                     cache.empty() ? nullptr : cache.c_str(), nullptr));
    return std::make_unique<ContexteWebKit>(dm, o.dossierRegles, false);
}

std::unique_ptr<ContexteWeb> creerContexteWebEssai(const OptionsContexteWebEssai& o) {
    initialiserGtk();
    WebKitWebsiteDataManager* dm = webkit_website_data_manager_new_ephemeral();
    if (!o.proxy.empty()) {
        WebKitNetworkProxySettings* ps = webkit_network_proxy_settings_new(o.proxy.c_str(), nullptr);
        webkit_website_data_manager_set_network_proxy_settings(dm, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, ps);
        webkit_network_proxy_settings_free(ps);
    }
    auto ctx = std::make_unique<ContexteWebKit>(dm, o.dossierRegles, true);
    if (!o.certificatPEM.empty()) {
        GError* err = nullptr;
        GTlsCertificate* cert = g_tls_certificate_new_from_pem(o.certificatPEM.c_str(), -1, &err);
        if (!cert) {
            std::string m = err ? texte(err->message) : "";
            if (err) g_error_free(err);
            throw std::runtime_error("vue web : certificat de test illisible : " + m);
        }
        for (const auto& h : o.hotes) webkit_web_context_allow_tls_certificate_for_host(ctx->contexte(), cert, h.c_str());
        g_object_unref(cert);
    }
    return ctx;
}

bool iterationBouclePrincipale(bool bloquer) { return g_main_context_iteration(nullptr, bloquer); }

bool attendreAvecBoucle(const std::function<bool()>& condition, double secondes) {
    auto fin = std::chrono::steady_clock::now() + std::chrono::duration<double>(secondes);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > fin) return false;
        if (!iterationBouclePrincipale(false)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace sentrelle::plateforme
