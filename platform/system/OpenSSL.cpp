#include "platform/system/OpenSSL.h"

#include "platform/foundation/LibraryLoading.h"
#include "platform/foundation/Log.h"

// The libraries' file names are those of the OpenSSL whose headers this is built with.
#define PARLIVO_OPENSSL_STRING_(x) #x
#define PARLIVO_OPENSSL_STRING(x) PARLIVO_OPENSSL_STRING_(x)
#define PARLIVO_OPENSSL_SUFFIX ".so." PARLIVO_OPENSSL_STRING(OPENSSL_SHLIB_VERSION)

namespace platform {
namespace {

// How many spans of OpenSSL's use the calling thread is in.
thread_local int openSSLUses = 0;

// Every function's pointer is null unless all were found, so no caller can use half a library.
template <class Table>
void keepWholeOrNothing(Table& table, std::string problem) {
    if (problem.empty()) return;
    table = Table{};
    table.problem = std::move(problem);
    systemLog("OpenSSL cannot be used: " + table.problem, LogLevel::error);
}

}  // namespace

const OpenSSL& OpenSSL::crypto() {
    static const OpenSSL* const opened = [] {
        auto* table = new OpenSSL();
        OpenedLibrary file("libcrypto" PARLIVO_OPENSSL_SUFFIX);
        file.find(table->cipherContextNew, "EVP_CIPHER_CTX_new");
        file.find(table->cipherContextFree, "EVP_CIPHER_CTX_free");
        file.find(table->cipherInit, "EVP_CipherInit_ex");
        file.find(table->cipherUpdate, "EVP_CipherUpdate");
        file.find(table->cipherFinal, "EVP_CipherFinal_ex");
        file.find(table->aes128Cbc, "EVP_aes_128_cbc");
        file.find(table->sha256, "EVP_sha256");
        file.find(table->pbkdf2Hmac, "PKCS5_PBKDF2_HMAC");
        file.find(table->certificateStoreLoadFile, "X509_STORE_load_file");
        file.find(table->threadStop, "OPENSSL_thread_stop");
        keepWholeOrNothing(*table, file.problem());
        return table;
    }();
    return *opened;
}

const OpenSSL::TLS& OpenSSL::tls() {
    static const TLS* const opened = [] {
        auto* table = new TLS();
        OpenedLibrary file("libssl" PARLIVO_OPENSSL_SUFFIX);
        file.find(table->contextCertificateStore, "SSL_CTX_get_cert_store");
        keepWholeOrNothing(*table, file.problem());
        return table;
    }();
    return *opened;
}

OpenSSLThreadUse::OpenSSLThreadUse() { ++openSSLUses; }

OpenSSLThreadUse::~OpenSSLThreadUse() {
    if (--openSSLUses > 0) return;
    if (const OpenSSL& library = OpenSSL::crypto(); library.problem.empty()) library.threadStop();
}

}  // namespace platform
