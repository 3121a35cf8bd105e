#pragma once
// A statement made to fail on purpose: a trigger that aborts an insert, update or delete of a
// table (when its condition holds), on either database, so a test can show that an operation
// leaves nothing half-done.
//
//   testing::inject_failure(context, "UPDATE", "Producto", "NEW.ProductoID = 3");
//   testing::remove_failure(context, "UPDATE", "Producto");
#include <string>

#include "platform/data/schema.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::testing {

inline constexpr const char* kInjectedFailure = "injected failure";

// `event` is INSERT, UPDATE or DELETE; `condition` reads NEW (or OLD for a delete).
inline void inject_failure(runtime::CallContext& context, const std::string& event, const std::string& table,
                           const std::string& condition = "1 = 1") {
    const std::string name = "fail_" + table + "_" + event;
    auto run = [&](const std::string& sql) {
        context.connection().command(data::SchemaItem::from_text(data::ItemKind::Command, "test", sql)).execute();
    };
    if (context.connection().driver() == data::Driver::SQLite) {
        run("CREATE TRIGGER " + name + " BEFORE " + event + " ON " + table + " WHEN " + condition +
            " BEGIN SELECT RAISE(ABORT, '" + kInjectedFailure + "'); END");
    } else {
        run("CREATE FUNCTION " + name + "() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION '" +
            kInjectedFailure + "'; END $$");
        run("CREATE TRIGGER " + name + " BEFORE " + event + " ON " + table + " FOR EACH ROW WHEN (" + condition +
            ") EXECUTE FUNCTION " + name + "()");
    }
}

// Takes away a failure made by inject_failure.
inline void remove_failure(runtime::CallContext& context, const std::string& event, const std::string& table) {
    const std::string name = "fail_" + table + "_" + event;
    auto run = [&](const std::string& sql) {
        context.connection().command(data::SchemaItem::from_text(data::ItemKind::Command, "test", sql)).execute();
    };
    if (context.connection().driver() == data::Driver::SQLite) {
        run("DROP TRIGGER " + name);
    } else {
        run("DROP TRIGGER " + name + " ON " + table);
        run("DROP FUNCTION " + name + "()");
    }
}

}  // namespace zelvantas::testing
