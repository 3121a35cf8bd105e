#pragma once
// The error a call raises as one text, for tests that compare the kind and the message at once.
#include <functional>
#include <string>

#include "platform/system/error.hpp"

namespace zelvantas::testing {

// "<kind>: <message>" of the error that `call` raises, or "no error".
inline std::string failure(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& e) {
        return e.kind() + ": " + e.what();
    }
    return "no error";
}

}  // namespace zelvantas::testing
