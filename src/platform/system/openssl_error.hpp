#pragma once
// The failure of the certificate and key wrappers. Besides its message it keeps the first entry
// of OpenSSL's error queue of the failing thread, for diagnosis; callers use the message.
#include <cstdint>
#include <string>

#include "platform/system/error.hpp"

namespace zelvantas {

class EOpenSSL : public Error {
public:
    // Takes the earliest entry of this thread's OpenSSL error queue (0 and empty text when the
    // queue is empty) and empties the queue, so a later failure does not report this one.
    explicit EOpenSSL(const std::string& message);

    std::uint32_t ErrorCode() const noexcept { return error_code_; }
    const std::string& ErrorText() const noexcept { return error_text_; }

private:
    std::uint32_t error_code_ = 0;
    std::string error_text_;
};

}  // namespace zelvantas
