#include "platform/data/kept_sums_triggers.hpp"

#include <string>
#include <vector>

#include "platform/data/sqlite_triggers.hpp"

namespace zelvantas::data {
namespace {

// A column of the summed row whose amount the sum adds, or takes away.
struct Term {
    const char* column;
    bool subtracted = false;
};

// One sum of SaldoCliente: the rows of `table` that count add their amount (the terms) to `sum`,
// one to <sum>Filas and their amounts' magnitudes to <sum>Magnitud. A row counts when its ClienteID
// is a customer's key, its amounts are not NULL and, where there is one, `counted_column` holds
// `counted_value`.
struct KeptSum {
    const char* table;
    const char* sum;
    std::vector<Term> amount;
    const char* counted_column = nullptr;
    const char* counted_value = nullptr;
};

// In the order of SaldoCliente's columns.
const std::vector<KeptSum>& kept_sums() {
    static const std::vector<KeptSum> sums = {
        {"Consumo", "Consumos", {{"Importe"}}, "Facturado", "0"},
        {"Cupon", "Cupones", {{"Importe"}}, "Status", "'A'"},
        {"Movimiento", "Movimientos", {{"Cargo"}, {"Abono", true}}},
    };
    return sums;
}

// A row's part of its sum, as `driver` writes it. `row` qualifies the columns ("NEW.", "OLD." in a
// SQLite trigger); `removed` takes the part away.
struct Part {
    std::string amount, rows, magnitude, counts;
};

Part part_of(const KeptSum& sum, Driver driver, const std::string& row, bool removed) {
    Part part;
    // SQLite keeps what a statement writes whatever the column's type: a ClienteID of text or REAL
    // is no customer's key.
    part.counts = driver == Driver::SQLite ? "typeof(" + row + "ClienteID) = 'integer'" : row + "ClienteID IS NOT NULL";
    if (sum.counted_column) part.counts += " AND " + row + sum.counted_column + " = " + sum.counted_value;
    for (const Term& term : sum.amount) {
        const std::string column = row + term.column;
        // On SQLite the amounts are REAL and the sums whole ten-thousandths, which add up without drift.
        const std::string value = driver == Driver::SQLite ? "CAST(ROUND(" + column + " * 10000) AS INTEGER)" : column;
        const char* sign = part.amount.empty() ? (term.subtracted ? "-" : "") : (term.subtracted ? " - " : " + ");
        part.amount += sign + value;
        part.magnitude += (part.magnitude.empty() ? "" : " + ") + ("ABS(" + value + ")");
        part.counts += " AND " + column + " IS NOT NULL";
    }
    part.rows = "1";
    if (removed) {
        part.amount = "-(" + part.amount + ")";
        part.rows = "-1";
        part.magnitude = "-(" + part.magnitude + ")";
    }
    return part;
}

// The columns of `sum` in SaldoCliente: the sum, its rows and its magnitude.
std::vector<std::string> sum_columns(const KeptSum& sum) {
    return {sum.sum, std::string(sum.sum) + "Filas", std::string(sum.sum) + "Magnitud"};
}

// SQLite: the upsert that adds what `row` ("NEW" or "OLD") holds to its customer's sums.
std::string sqlite_upsert(const KeptSum& sum, const std::string& row, bool removed) {
    const Part part = part_of(sum, Driver::SQLite, row + ".", removed);
    const std::vector<std::string> columns = sum_columns(sum);
    std::string set;
    for (const std::string& c : columns) set += (set.empty() ? "" : ", ") + c + " = " + c + " + excluded." + c;
    return "INSERT INTO SaldoCliente (ClienteID, " + columns[0] + ", " + columns[1] + ", " + columns[2] + ") SELECT " +
           row + ".ClienteID, " + part.amount + ", " + part.rows + ", " + part.magnitude + " WHERE " + part.counts +
           " ON CONFLICT (ClienteID) DO UPDATE SET " + set + ";";
}

void make_sqlite_triggers(Session& session) {
    TriggerChanges changes(session);
    for (const KeptSum& sum : kept_sums()) {
        const std::string name = std::string("SaldoCliente ") + sum.table + " ";
        // An update moves the sums only through the columns that a row's part reads.
        std::string read = "ClienteID";
        if (sum.counted_column) read += std::string(", ") + sum.counted_column;
        for (const Term& term : sum.amount) read += std::string(", ") + term.column;
        const struct {
            const char* what;
            std::string event, body;
        } triggers[] = {
            {"insert", "INSERT", sqlite_upsert(sum, "NEW", false)},
            {"update", "UPDATE OF " + read, sqlite_upsert(sum, "OLD", true) + " " + sqlite_upsert(sum, "NEW", false)},
            {"delete", "DELETE", sqlite_upsert(sum, "OLD", true)},
        };
        for (const auto& trigger : triggers)
            changes.replace(name + trigger.what, "CREATE TRIGGER " + quoted_name(name + trigger.what) + " AFTER " +
                                                     trigger.event + " ON " + sum.table + " BEGIN " + trigger.body +
                                                     " END");
    }
    changes.run();
}

// PostgreSQL: the rows of transition table `rows` ("escritas", the rows a statement wrote, or
// "quitadas", those it took away or overwrote) as differences of SaldoCliente's rows, for
// SaldoCliente_suma.
std::string postgresql_differences(const KeptSum& sum, const char* rows, bool removed) {
    const Part part = part_of(sum, Driver::PostgreSQL, "", removed);
    std::string values = "ClienteID";
    for (const KeptSum& other : kept_sums())
        values += &other == &sum ? ", " + part.amount + ", " + part.rows + ", " + part.magnitude : ", 0, 0, 0";
    return "ARRAY(SELECT ROW(" + values + ")::SaldoCliente FROM " + rows + " WHERE " + part.counts + ")";
}

// Every customer has its row from the statement that makes it, or gives it its ClienteID, and the
// customers made before these triggers are given theirs now: a transaction that moves several
// customers locks their rows in ClienteID order ahead of its writes (customer_sums_lock.hpp), which
// holds only for rows that are already there. A row made by a write after a higher customer's was
// taken could deadlock with a statement that takes the two in order. An empty row reads as no row.
// Rows are only added: a customer deleted, or given another ClienteID, leaves its row to the
// summed rows still under that ClienteID. An update that keeps every ClienteID adds nothing, and
// the start skips the rows already there: ON CONFLICT would wait for a writer that holds one.
constexpr const char* kCustomersRows = R"(CREATE OR REPLACE FUNCTION SaldoCliente_Cliente() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
    IF TG_OP = 'INSERT' THEN
        INSERT INTO SaldoCliente (ClienteID) SELECT ClienteID FROM escritas ORDER BY ClienteID
        ON CONFLICT (ClienteID) DO NOTHING;
    ELSE
        INSERT INTO SaldoCliente (ClienteID)
        SELECT ClienteID FROM escritas EXCEPT SELECT ClienteID FROM quitadas ORDER BY 1
        ON CONFLICT (ClienteID) DO NOTHING;
    END IF;
    RETURN NULL;
END
$$;
REVOKE ALL ON FUNCTION SaldoCliente_Cliente() FROM PUBLIC;
CREATE OR REPLACE TRIGGER SaldoCliente_inserta AFTER INSERT ON Cliente REFERENCING NEW TABLE AS escritas
FOR EACH STATEMENT EXECUTE FUNCTION SaldoCliente_Cliente();
CREATE OR REPLACE TRIGGER SaldoCliente_actualiza AFTER UPDATE ON Cliente
REFERENCING OLD TABLE AS quitadas NEW TABLE AS escritas FOR EACH STATEMENT EXECUTE FUNCTION SaldoCliente_Cliente();
INSERT INTO SaldoCliente (ClienteID)
SELECT ClienteID FROM Cliente WHERE NOT EXISTS (SELECT 1 FROM SaldoCliente s WHERE s.ClienteID = Cliente.ClienteID)
ORDER BY ClienteID
ON CONFLICT (ClienteID) DO NOTHING;
)";

// The functions run with their owner's rights and search path, whoever wrote the rows: callers' SQL
// text cannot write SaldoCliente, and a temporary table of theirs named like one of ours is not the
// one written. No other role may run them (PUBLIC may, by default): a caller's trigger on a table
// of its own, whose rows it chooses, would write SaldoCliente with their rights.
void make_postgresql_triggers(Session& session) {
    std::string script;
    for (const KeptSum& sum : kept_sums()) {
        const std::string function = std::string("SaldoCliente_") + sum.table + "()";
        script += "CREATE OR REPLACE FUNCTION " + function + " RETURNS trigger\n" +
                  "LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$\n"
                  "DECLARE\n"
                  "    cambios SaldoCliente[] := '{}';\n"
                  "BEGIN\n"
                  "    IF TG_OP <> 'DELETE' THEN\n"
                  "        cambios := " + postgresql_differences(sum, "escritas", false) + ";\n" +
                  "    END IF;\n"
                  "    IF TG_OP <> 'INSERT' THEN\n"
                  "        cambios := cambios || " + postgresql_differences(sum, "quitadas", true) + ";\n" +
                  "    END IF;\n"
                  "    PERFORM SaldoCliente_suma(cambios);\n"
                  "    RETURN NULL;\n"
                  "END\n"
                  "$$;\n" +
                  "REVOKE ALL ON FUNCTION " + function + " FROM PUBLIC;\n";
        const std::string on = std::string(" ON ") + sum.table + " REFERENCING ";
        const std::string run = " FOR EACH STATEMENT EXECUTE FUNCTION " + function + ";\n";
        script += "CREATE OR REPLACE TRIGGER SaldoCliente_inserta AFTER INSERT" + on + "NEW TABLE AS escritas" + run;
        script += "CREATE OR REPLACE TRIGGER SaldoCliente_actualiza AFTER UPDATE" + on +
                  "OLD TABLE AS quitadas NEW TABLE AS escritas" + run;
        script += "CREATE OR REPLACE TRIGGER SaldoCliente_borra AFTER DELETE" + on + "OLD TABLE AS quitadas" + run;
    }
    session.run_script(script + kCustomersRows);
}

}  // namespace

void make_kept_sums_triggers(Session& session, Driver driver) {
    if (driver == Driver::SQLite) make_sqlite_triggers(session);
    else make_postgresql_triggers(session);
}

}  // namespace zelvantas::data
