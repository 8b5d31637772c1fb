// Test certificates made with OpenSSL's API (no openssl command, no files read).
#include "support/CertificatTest.hpp"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace sentrelle::tests {

namespace {

struct LibererCle {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct LibererX509 {
    void operator()(X509* p) const { X509_free(p); }
};
using Cle = std::unique_ptr<EVP_PKEY, LibererCle>;
using X509Possede = std::unique_ptr<X509, LibererX509>;

[[noreturn]] void echec(const std::string& quoi) {
    throw std::runtime_error("certificat de test : " + quoi);
}

Cle nouvelleCle() {
    EVP_PKEY* cle = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!cle) echec("génération de la clé");
    return Cle(cle);
}

void ajouterExtension(X509* cert, X509V3_CTX* ctx, int nid, const char* valeur) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, valeur);
    if (!ext) echec(std::string("extension ") + valeur);
    int ok = X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    if (!ok) echec(std::string("extension ") + valeur);
}

// A certificate for `cle`, signed by (emetteur, cleEmetteur), or by itself when emetteur is null.
X509Possede nouveauCertificat(EVP_PKEY* cle, const char* nomCommun, X509* emetteur, EVP_PKEY* cleEmetteur) {
    X509Possede cert(X509_new());
    if (!cert) echec("allocation");
    X509_set_version(cert.get(), 2);
    unsigned char serie[16];
    if (RAND_bytes(serie, sizeof serie) != 1) echec("numéro de série");
    serie[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serie, sizeof serie, nullptr);
    if (!bn || !BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()))) {
        BN_free(bn);
        echec("numéro de série");
    }
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    X509_set_pubkey(cert.get(), cle);
    X509_NAME* nom = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(nom, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Sentrelle tests"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(nom, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(nomCommun), -1,
                               -1, 0);
    X509* signataire = emetteur ? emetteur : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signataire));
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, signataire, cert.get(), nullptr, nullptr, 0);
    if (!emetteur) {
        ajouterExtension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:TRUE");
        ajouterExtension(cert.get(), &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
        ajouterExtension(cert.get(), &ctx, NID_subject_key_identifier, "hash");
    } else {
        ajouterExtension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:FALSE");
        ajouterExtension(cert.get(), &ctx, NID_key_usage, "critical,digitalSignature");
        ajouterExtension(cert.get(), &ctx, NID_ext_key_usage, "serverAuth");
        ajouterExtension(cert.get(), &ctx, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
        ajouterExtension(cert.get(), &ctx, NID_authority_key_identifier, "keyid");
    }
    if (X509_sign(cert.get(), cleEmetteur ? cleEmetteur : cle, EVP_sha256()) <= 0) echec("signature");
    return cert;
}

void ecrirePEM(const std::string& chemin, X509* cert, EVP_PKEY* cle) {
    int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, cle ? 0600 : 0644);
    if (fd < 0) echec("écriture de " + chemin);
    FILE* f = ::fdopen(fd, "w");
    if (!f) {
        ::close(fd);
        echec("écriture de " + chemin);
    }
    bool ok = cert ? PEM_write_X509(f, cert) == 1
                   : PEM_write_PrivateKey(f, cle, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (std::fclose(f) != 0) ok = false;
    if (!ok) echec("écriture de " + chemin);
}

}  // namespace

CertificatTest creerCertificatTest(const std::string& dossier, const std::string& nom) {
    Cle cleAutorite = nouvelleCle();
    X509Possede autorite = nouveauCertificat(cleAutorite.get(), "Sentrelle tests CA", nullptr, nullptr);
    Cle cleServeur = nouvelleCle();
    X509Possede serveur = nouveauCertificat(cleServeur.get(), "localhost", autorite.get(), cleAutorite.get());

    CertificatTest c;
    c.autorite = dossier + "/" + nom + "-ca.pem";
    c.certificat = dossier + "/" + nom + ".pem";
    c.cle = dossier + "/" + nom + "-cle.pem";
    ecrirePEM(c.autorite, autorite.get(), nullptr);
    ecrirePEM(c.certificat, serveur.get(), nullptr);
    ecrirePEM(c.cle, nullptr, cleServeur.get());
    return c;
}

}  // namespace sentrelle::tests
