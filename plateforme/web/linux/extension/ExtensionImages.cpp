// Loaded by WebKit into every web process of the browser. Every picture a page asks the network for (whatever
// draws it: an image element, a style's background, border, mask or cursor, generated content, an SVG image
// or filter, a poster, a picture made by script) is sent instead to the application's own "sntr-image" scheme,
// which answers once the model engine has judged it. The page still sees the original address.
//
// A page's pictures go this way unless the application said screening is off for it: the list of such pages
// comes with the process's start, and later changes come as messages to the page.
//
// In those pages it also runs the application's script for the page's own world in every new global object of
// every frame, before anything of the frame's own can run: also in the first empty document of a frame a page
// script makes, whose untouched functions the page could otherwise borrow.
#include <libsoup/soup.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <set>
#include <string>

#include "plateforme/web/linux/extension/ProtocoleExtension.hpp"

namespace {

using namespace sentrelle::plateforme::extension;

std::set<guint64> sansFiltre;  // pages whose pictures load as they are
std::string scriptMondePage;   // run in the page's own world of every frame of the other pages

bool commencePar(const char* s, const char* debut) { return g_ascii_strncasecmp(s, debut, std::strlen(debut)) == 0; }

// A picture request: a data: picture, or an http(s) request whose Accept header puts a picture type first (the
// engine asks so for every picture it will draw, and for nothing else).
bool estImage(WebKitURIRequest* requete, const char* uri) {
    if (commencePar(uri, "data:image/")) return true;
    if (!commencePar(uri, "http:") && !commencePar(uri, "https:")) return false;
    SoupMessageHeaders* entetes = webkit_uri_request_get_http_headers(requete);
    const char* accept = entetes ? soup_message_headers_get_one(entetes, "Accept") : nullptr;
    if (!accept) return false;
    while (*accept == ' ') ++accept;
    return commencePar(accept, "image/");
}

std::string echapper(const char* s) {
    gchar* e = g_uri_escape_string(s, nullptr, FALSE);
    std::string r = e ? e : "";
    g_free(e);
    return r;
}

gboolean envoiRequete(WebKitWebPage* page, WebKitURIRequest* requete, WebKitURIResponse*, gpointer) {
    const char* uri = webkit_uri_request_get_uri(requete);
    if (!uri || sansFiltre.count(webkit_web_page_get_id(page)) || !estImage(requete, uri)) return FALSE;
    std::string nouvelle = std::string(schemaImages) + "://image/?u=" + echapper(uri);
    SoupMessageHeaders* entetes = webkit_uri_request_get_http_headers(requete);
    const char* referent = entetes ? soup_message_headers_get_one(entetes, "Referer") : nullptr;
    if (!referent) referent = webkit_web_page_get_uri(page);
    if (referent && *referent) nouvelle += "&r=" + echapper(referent);
    const char* origine = entetes ? soup_message_headers_get_one(entetes, "Origin") : nullptr;
    if (origine && *origine) nouvelle += "&o=" + echapper(origine);
    webkit_uri_request_set_uri(requete, nouvelle.c_str());
    return FALSE;
}

void objetFenetreNeuf(WebKitScriptWorld* monde, WebKitWebPage* page, WebKitFrame* cadre, gpointer) {
    if (scriptMondePage.empty() || sansFiltre.count(webkit_web_page_get_id(page))) return;
    JSCContext* contexte = webkit_frame_get_js_context_for_script_world(cadre, monde);
    if (!contexte) return;
    JSCValue* r = jsc_context_evaluate(contexte, scriptMondePage.c_str(), static_cast<gssize>(scriptMondePage.size()));
    if (r) g_object_unref(r);
    jsc_context_clear_exception(contexte);
    g_object_unref(contexte);
}

gboolean messageRecu(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), messageScript) == 0) {
        GVariant* p = webkit_user_message_get_parameters(message);
        if (p && g_variant_is_of_type(p, G_VARIANT_TYPE_STRING)) scriptMondePage = g_variant_get_string(p, nullptr);
        return TRUE;
    }
    if (g_strcmp0(webkit_user_message_get_name(message), messageFiltre) != 0) return FALSE;
    GVariant* p = webkit_user_message_get_parameters(message);
    if (!p || !g_variant_is_of_type(p, G_VARIANT_TYPE_BOOLEAN)) return FALSE;
    if (g_variant_get_boolean(p)) sansFiltre.erase(webkit_web_page_get_id(page));
    else sansFiltre.insert(webkit_web_page_get_id(page));
    return TRUE;
}

void pageCreee(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "send-request", G_CALLBACK(envoiRequete), nullptr);
    g_signal_connect(page, "user-message-received", G_CALLBACK(messageRecu), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                             GVariant* donnees) {
    // (pages whose pictures load as they are, the script for the page's world)
    if (donnees && g_variant_is_of_type(donnees, G_VARIANT_TYPE("(ats)"))) {
        GVariant* liste = g_variant_get_child_value(donnees, 0);
        gsize n = 0;
        const guint64* ids = static_cast<const guint64*>(g_variant_get_fixed_array(liste, &n, sizeof(guint64)));
        for (gsize i = 0; i < n; ++i) sansFiltre.insert(ids[i]);
        g_variant_unref(liste);
        GVariant* script = g_variant_get_child_value(donnees, 1);
        scriptMondePage = g_variant_get_string(script, nullptr);
        g_variant_unref(script);
    }
    g_signal_connect(extension, "page-created", G_CALLBACK(pageCreee), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(objetFenetreNeuf), nullptr);
}
