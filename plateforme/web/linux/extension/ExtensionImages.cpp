// Loaded by WebKit into every web process of the browser. Every picture a page asks the network for (whatever
// draws it: an image element, a style's background, border, mask or cursor, generated content, an SVG image
// or filter, a poster, a picture made by script) is sent instead to the application's own "sntr-image" scheme,
// which answers once the model engine has judged it. The page still sees the original address. So is every
// data: address, read as the engine reads it, whose type is a picture's or whose bytes are a picture, whatever
// type it declares (the engine tells pictures by their bytes), and every web font (a font may draw pictures as
// its glyphs): the application lets through only fonts whose glyphs are outlines.
//
// A page's pictures go this way unless the application said screening is off for it: the list of such pages
// comes with the process's start, and later changes come as messages to the page.
//
// In those pages it also runs the application's script for the page's own world in every new global object of
// every frame, before anything of the frame's own can run: also in the first empty document of a frame a page
// script makes, whose untouched functions the page could otherwise borrow. It hands that script its own reading
// of data: addresses.
#include <libsoup/soup.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "plateforme/base/DonneesURL.hpp"
#include "plateforme/web/linux/extension/ProtocoleExtension.hpp"

namespace {

using namespace sentrelle::plateforme::extension;

std::set<guint64> sansFiltre;  // pages whose pictures load as they are
std::string scriptMondePage;   // run in the page's own world of every frame of the other pages

bool commencePar(const char* s, const char* debut) { return g_ascii_strncasecmp(s, debut, std::strlen(debut)) == 0; }

bool commenceParOctets(const std::vector<uint8_t>& o, size_t decalage, const char* signature, size_t n) {
    return o.size() >= decalage + n && std::memcmp(o.data() + decalage, signature, n) == 0;
}

// Bytes that start as a picture: any raster format the engine may decode (and a few more).
bool octetsImage(const std::vector<uint8_t>& o) {
    return commenceParOctets(o, 0, "\xFF\xD8\xFF", 3) || commenceParOctets(o, 0, "\x89PNG", 4) ||
           commenceParOctets(o, 0, "GIF8", 4) || (commenceParOctets(o, 0, "RIFF", 4) && commenceParOctets(o, 8, "WEBP", 4)) ||
           commenceParOctets(o, 0, "BM", 2) || commenceParOctets(o, 0, "\0\0\1\0", 4) ||
           commenceParOctets(o, 0, "\0\0\2\0", 4) || commenceParOctets(o, 4, "ftyp", 4) ||
           commenceParOctets(o, 0, "\xFF\x0A", 2) || commenceParOctets(o, 0, "\0\0\0\x0CJXL ", 8) ||
           commenceParOctets(o, 0, "\0\0\0\x0CjP  ", 8) || commenceParOctets(o, 0, "II*\0", 4) ||
           commenceParOctets(o, 0, "MM\0*", 4);
}

// Bytes that start as a font (sfnt, collection, WOFF, WOFF2).
bool octetsPolice(const std::vector<uint8_t>& o) {
    return commenceParOctets(o, 0, "\0\1\0\0", 4) || commenceParOctets(o, 0, "OTTO", 4) ||
           commenceParOctets(o, 0, "true", 4) || commenceParOctets(o, 0, "ttcf", 4) ||
           commenceParOctets(o, 0, "wOFF", 4) || commenceParOctets(o, 0, "wOF2", 4);
}

std::string entete(WebKitURIRequest* requete, const char* nom) {
    SoupMessageHeaders* entetes = webkit_uri_request_get_http_headers(requete);
    const char* v = entetes ? soup_message_headers_get_one(entetes, nom) : nullptr;
    return v ? v : "";
}

// Where a data: address goes, read as the engine reads it: a picture by its type or its bytes, a font by its
// bytes, or as it is (none). One the engine could not load goes to the scheme all the same, where the
// application has nothing to give for it.
const char* destinationData(const char* uri) {
    const auto donnees = sentrelle::plateforme::lireDataURL(uri, 16);
    if (!donnees || donnees->essence.rfind("image/", 0) == 0 || octetsImage(donnees->octets)) return hoteImage;
    if (octetsPolice(donnees->octets)) return hotePolice;
    return nullptr;
}

// Where a request goes: a picture ("image"), a font ("police"), or as it is (none). An http(s) picture is told
// by its Accept header, which puts a picture type first (the engine asks so for every picture it will draw,
// and for nothing else), a font by its destination; a data: address carries no header, so its type and bytes
// tell.
const char* destination(WebKitURIRequest* requete, const char* uri) {
    if (sentrelle::plateforme::adresseData(uri)) return destinationData(uri);
    if (!commencePar(uri, "http:") && !commencePar(uri, "https:")) return nullptr;
    std::string accept = entete(requete, "Accept");
    accept.erase(0, accept.find_first_not_of(' '));
    if (commencePar(accept.c_str(), "image/")) return hoteImage;
    if (g_ascii_strcasecmp(entete(requete, "Sec-Fetch-Dest").c_str(), "font") == 0) return hotePolice;
    return nullptr;
}

std::string echapper(const char* s) {
    gchar* e = g_uri_escape_string(s, nullptr, FALSE);
    std::string r = e ? e : "";
    g_free(e);
    return r;
}

gboolean envoiRequete(WebKitWebPage* page, WebKitURIRequest* requete, WebKitURIResponse*, gpointer) {
    const char* uri = webkit_uri_request_get_uri(requete);
    const guint64 id = webkit_web_page_get_id(page);
    if (!uri || sansFiltre.count(id)) return FALSE;
    const char* hote = destination(requete, uri);
    if (!hote) return FALSE;
    std::string nouvelle = adresseSchema(hote, echapper(uri));
    std::string referent = entete(requete, "Referer");
    if (referent.empty() && webkit_web_page_get_uri(page)) referent = webkit_web_page_get_uri(page);
    if (!referent.empty()) nouvelle += "&r=" + echapper(referent.c_str());
    const std::string origine = entete(requete, "Origin");
    if (!origine.empty()) nouvelle += "&o=" + echapper(origine.c_str());
    webkit_uri_request_set_uri(requete, nouvelle.c_str());
    return FALSE;
}

// What the script of the page's world asks of the extension: whether the engine sends the picture of a data:
// address through the application, as its requests are sent.
gboolean dataParLeSchema(const char* adresse, gpointer) {
    return adresse && sentrelle::plateforme::adresseData(adresse) && destinationData(adresse) == hoteImage;
}

void objetFenetreNeuf(WebKitScriptWorld* monde, WebKitWebPage* page, WebKitFrame* cadre, gpointer) {
    const guint64 id = webkit_web_page_get_id(page);
    if (sansFiltre.count(id) || scriptMondePage.empty()) return;
    JSCContext* contexte = webkit_frame_get_js_context_for_script_world(cadre, monde);
    if (!contexte) return;
    // The script is a function, given the extension's reading of data: addresses.
    JSCValue* f = jsc_context_evaluate(contexte, scriptMondePage.c_str(), static_cast<gssize>(scriptMondePage.size()));
    if (f && jsc_value_is_function(f)) {
        JSCValue* lecteur = jsc_value_new_function(contexte, nullptr, G_CALLBACK(dataParLeSchema), nullptr, nullptr,
                                                   G_TYPE_BOOLEAN, 1, G_TYPE_STRING);
        JSCValue* r = jsc_value_function_call(f, JSC_TYPE_VALUE, lecteur, G_TYPE_NONE);
        if (r) g_object_unref(r);
        g_object_unref(lecteur);
    }
    if (f) g_object_unref(f);
    jsc_context_clear_exception(contexte);
    g_object_unref(contexte);
}

gboolean messageRecu(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    const char* nom = webkit_user_message_get_name(message);
    GVariant* p = webkit_user_message_get_parameters(message);
    if (g_strcmp0(nom, messageScript) == 0) {
        if (p && g_variant_is_of_type(p, G_VARIANT_TYPE_STRING)) scriptMondePage = g_variant_get_string(p, nullptr);
        return TRUE;
    }
    if (g_strcmp0(nom, messageFiltre) != 0) return FALSE;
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
