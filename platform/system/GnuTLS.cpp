#include "platform/system/GnuTLS.h"

#include "platform/foundation/LibraryLoading.h"
#include "platform/foundation/Log.h"

namespace platform {

const GnuTLS& GnuTLS::library() {
    static const GnuTLS* const opened = [] {
        auto* table = new GnuTLS();
        OpenedLibrary file("libgnutls.so.30");
        file.find(table->cipherInit, "gnutls_cipher_init");
        file.find(table->cipherEncrypt, "gnutls_cipher_encrypt2");
        file.find(table->cipherDecrypt, "gnutls_cipher_decrypt2");
        file.find(table->cipherDeinit, "gnutls_cipher_deinit");
        file.find(table->pbkdf2, "gnutls_pbkdf2");
        file.find(table->errorText, "gnutls_strerror");
        // Every function's pointer is null unless all were found, so no caller can use half a
        // library.
        if (!file.problem().empty()) {
            *table = GnuTLS{};
            table->problem = file.problem();
            systemLog("GnuTLS cannot be used: " + table->problem, LogLevel::error);
        }
        return table;
    }();
    return *opened;
}

}  // namespace platform
