/*
 * Records the SHA-256 fingerprint of the server's own certificate during a TLS handshake in a
 * per-thread string. LastPeerFingerprint reads that string and ForgetPeerFingerprint clears it. A
 * hook installed on curl's SSL context adds the recording callback.
 */
#include "libs/remote/TlsPeer.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

// The handshake runs inside curl_easy_perform on the caller's thread.
thread_local std::string tPeerFingerprint;

// OpenSSL calls this for each certificate in the chain. Only depth 0, the server's own
// certificate, is recorded. Returning preverifyOk unchanged leaves the verdict as OpenSSL reached
// it.
int RecordPeer(int preverifyOk, X509_STORE_CTX* store) {
  if (X509_STORE_CTX_get_error_depth(store) == 0) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509* cert = X509_STORE_CTX_get_current_cert(store);
        cert && X509_digest(cert, EVP_sha256(), digest, &length) == 1) {
      static const char kHex[] = "0123456789ABCDEF";
      std::string text;
      for (unsigned int i = 0; i < length; ++i) {
        if (i) text += ':';
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
      }
      tPeerFingerprint = text;
    }
  }
  return preverifyOk;
}

}  // namespace

CURLcode WatchPeerCertificate(CURL*, void* sslContext, void*) {
  auto* ctx = static_cast<SSL_CTX*>(sslContext);
  // Reuses the verify mode already set, so only the callback changes.
  SSL_CTX_set_verify(ctx, SSL_CTX_get_verify_mode(ctx), &RecordPeer);
  return CURLE_OK;
}

std::string LastPeerFingerprint() { return tPeerFingerprint; }

void ForgetPeerFingerprint() { tPeerFingerprint.clear(); }
