#pragma once
// What every libcurl transfer of the process shares (internal to the Linux implementation).
#include <curl/curl.h>

#include <string>

namespace sentrelle::plateforme {

// libcurl's global set-up, once for the whole process.
void initialiserCurl();

// The security settings of every transfer: TLS always verified (a given CA bundle replaces the system's
// store), never a proxy whatever the environment says, https only (plus http when `httpLocal`, for a
// loopback address), redirects only to https, HTTP/2 over TLS, no signals.
void reglerSecurite(CURL* h, const std::string& fichierCA, bool httpLocal);

}  // namespace sentrelle::plateforme
