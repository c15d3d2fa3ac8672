// The certificate an FTPS server showed, kept so a refusal can name it: a user who
// trusts a self-signed server compares this fingerprint with the server's before adding
// its certificate to the Certs/ folder.
#pragma once

#include <curl/curl.h>

#include <string>

// For CURLOPT_SSL_CTX_FUNCTION (OpenSSL): records the fingerprint of every server
// certificate this thread verifies from now on; verification itself is unchanged.
CURLcode WatchPeerCertificate(CURL* curl, void* sslContext, void* unused);
// "AB:CD:..." (SHA-256) of the last server certificate this thread saw, or "".
std::string LastPeerFingerprint();
void ForgetPeerFingerprint();
