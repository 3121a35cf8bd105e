/*
 * Derives a check value from this server's secret, offers it to the database, then reads back the
 * stored one and raises unless the two are equal.
 */
#include "payments/gateway/fingerprint_secret_check.hpp"

#include "payments/gateway/card_fingerprint.hpp"
#include "platform/system/error.hpp"
#include "schema_names.hpp"

namespace zelvantas::payments::gateway {

namespace {

constexpr std::string_view kKey = "BA_ClaveHuella";
// Changing this text changes the check value of the same secret, so servers would no longer match
// a value already stored.
constexpr std::string_view kLabel = "Zelvantas card fingerprint key check";

}  // namespace

std::string fingerprint_secret_check(std::string_view secret) { return card_fingerprint(secret, kLabel); }

void check_fingerprint_secret(data::Connection& connection, const runtime::Configuration& configuration) {
    const std::string check = fingerprint_secret_check(fingerprint_secret(configuration));
    // Inserting before reading lets servers that start together compare with the one row that was
    // kept.
    connection.command(data::commands::Insert_ClaveComprobacion)
        .param("Clave", kKey)
        .param("Comprobacion", check)
        .execute();
    auto stored = connection.dataset(data::datasets::spClaveComprobacion);
    stored.param("Clave", kKey).open();
    // A row that is absent after the insert also stops the start.
    if (stored.eof() || stored.as_text("Comprobacion") != check)
        throw Error(
            "The configuration key BA_ClaveHuella of this server is not the one of the other servers of the "
            "database (its check value differs from the one in the table ClaveComprobacion): copy BA_ClaveHuella "
            "from the \"Tavrin.INI\" of a server of this database into \"" +
            configuration.path() + "\", then start the server again.");
}

}  // namespace zelvantas::payments::gateway
