#pragma once
// Certificates for loopback HTTPS stand-ins: a small authority and a server certificate it signs, valid for
// 127.0.0.1, ::1 and localhost.
#include <string>

namespace sentrelle::tests {

struct CertificatTest {
    std::string autorite;    // the authority's certificate (PEM): give it to clients as their CA bundle
    std::string certificat;  // the server's certificate (PEM)
    std::string cle;         // the server's private key (PEM, mode 0600)
};

// Makes a fresh authority and server certificate (EC P-256, valid from an hour ago for a few days) and writes
// them into `dossier` (which must exist) as <nom>-ca.pem, <nom>.pem and <nom>-cle.pem. Each call makes new
// keys, so an authority from one call does not trust the server of another. Throws std::runtime_error.
CertificatTest creerCertificatTest(const std::string& dossier, const std::string& nom = "serveur");

}  // namespace sentrelle::tests
