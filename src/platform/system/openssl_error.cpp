/*
 * Copies the calling thread's oldest queued OpenSSL error into the exception as it is built.
 */
#include "platform/system/openssl_error.hpp"

#include <openssl/err.h>

namespace zelvantas {

EOpenSSL::EOpenSSL(const std::string& message) : Error("EOpenSSL", message) {
    const unsigned long code = ERR_get_error();
    if (code != 0) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        error_code_ = static_cast<std::uint32_t>(code);
        error_text_ = text;
    }
    // ERR_get_error removed one entry at most; others may still be queued.
    ERR_clear_error();
}

}  // namespace zelvantas
