#pragma once

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <string>

namespace platform {

// The functions of GnuTLS this program calls, from its library opened at their first use instead
// of with the program. GnuTLS is the TLS of the whole process already: GIO's TLS module and
// libcurl's GnuTLS build (URLSession) bring it, and WebKit's network process runs on it, so its
// pages are shared; OpenSSL, which the program used before, added 2.6 MiB to the UI process
// alone (bench/README.md, "Memory: one TLS library"). Its first users are the configuration's
// download and decryption on their worker, where libcurl has loaded it by then, and the privacy
// password. The names' types come from GnuTLS's headers, so a mismatch cannot build.
//
// Opened once, by whichever thread asks first; the others wait for it. Any thread.
struct GnuTLS {
    decltype(&::gnutls_cipher_init) cipherInit = nullptr;
    decltype(&::gnutls_cipher_encrypt2) cipherEncrypt = nullptr;
    decltype(&::gnutls_cipher_decrypt2) cipherDecrypt = nullptr;
    decltype(&::gnutls_cipher_deinit) cipherDeinit = nullptr;
    decltype(&::gnutls_pbkdf2) pbkdf2 = nullptr;
    decltype(&::gnutls_strerror) errorText = nullptr;
    // Empty once every function above was found; else why not, and each is null.
    std::string problem;

    static const GnuTLS& library();
};

}  // namespace platform
