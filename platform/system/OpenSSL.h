#pragma once

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <string>

namespace platform {

// The functions of OpenSSL this program calls, from its libraries opened at their first use
// instead of with the program: libcrypto and libssl took about 12 ms before main() at every start
// (bench/README.md, "The start, an eighth look"), and the start needs neither. Their first users
// are the configuration's download and decryption on its worker, where libcurl has brought them
// already, and the privacy password. The names' types come from OpenSSL's headers, so a mismatch
// cannot build.
//
// Opened once, by whichever thread asks first; the others wait for it. Any thread.
struct OpenSSL {
    // libcrypto's
    decltype(&::EVP_CIPHER_CTX_new) cipherContextNew = nullptr;
    decltype(&::EVP_CIPHER_CTX_free) cipherContextFree = nullptr;
    decltype(&::EVP_CipherInit_ex) cipherInit = nullptr;
    decltype(&::EVP_CipherUpdate) cipherUpdate = nullptr;
    decltype(&::EVP_CipherFinal_ex) cipherFinal = nullptr;
    decltype(&::EVP_aes_128_cbc) aes128Cbc = nullptr;
    decltype(&::EVP_sha256) sha256 = nullptr;
    decltype(&::PKCS5_PBKDF2_HMAC) pbkdf2Hmac = nullptr;
    decltype(&::X509_STORE_load_file) certificateStoreLoadFile = nullptr;
    decltype(&::OPENSSL_thread_stop) threadStop = nullptr;
    // Empty once every function above was found; else why not, and each is null.
    std::string problem;

    static const OpenSSL& crypto();

    // libssl's, which only libcurl's connections use (it has loaded the library by then).
    struct TLS {
        decltype(&::SSL_CTX_get_cert_store) contextCertificateStore = nullptr;
        std::string problem;
    };
    static const TLS& tls();
};

// A span of the calling thread's use of OpenSSL, directly or through libcurl. At its end what
// OpenSSL keeps for this thread (its error queue) is freed: the threads that use it are workers
// that live on, and OpenSSL frees a thread's state at the thread's end at best; the queue made
// while OpenSSL sets itself up on a worker was not freed even then. Spans may nest (a transfer's
// answer decrypted on its thread): the outermost one's end frees.
class OpenSSLThreadUse {
public:
    OpenSSLThreadUse();
    ~OpenSSLThreadUse();
    OpenSSLThreadUse(const OpenSSLThreadUse&) = delete;
    OpenSSLThreadUse& operator=(const OpenSSLThreadUse&) = delete;
};

}  // namespace platform
