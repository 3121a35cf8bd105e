/*
 * Checks, row by row from a table of messages, when failure_text closes a message with a full stop
 * and when it returns it unchanged.
 */
#include "server/run_modes.hpp"

#include <gtest/gtest.h>

namespace zelvantas::server {
namespace {

// The last character decides: a blank (32) and a comma (44) sort below the full stop (46), so
// nothing is added, while a letter sorts above it and gets one. Empty text stays empty.
TEST(FailureText, AddsAFullStopUnlessTheTextEndsInOneOrBelowIt) {
    const struct {
        const char* message;
        const char* expected;
    } cases[] = {
        {"Port 9002 in use", "Port 9002 in use."},
        {"No se pudo abrir el archivo Cupones.DAT", "No se pudo abrir el archivo Cupones.DAT."},
        {"Valor inválido: año", "Valor inválido: año."},  // ends in a non-ASCII character
        {"Configuración", "Configuración."},
        {"Already ended.", "Already ended."},
        {"Ends in a blank ", "Ends in a blank "},  // sorts before "."
        {"Ends in a comma,", "Ends in a comma,"},
        {"", ""},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the streamed message tells which
    // row failed.
    for (const auto& c : cases) EXPECT_EQ(failure_text(c.message), c.expected) << c.message;
}

}  // namespace
}  // namespace zelvantas::server
