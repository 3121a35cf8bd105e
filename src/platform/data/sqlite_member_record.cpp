/*
 * Runs a group member's statements while keeping each one with a digest of its outcome, so that
 * the same work can later be replayed and compared. RecordingSession passes a statement to the
 * current connection, digests the result or the failure, and adds both to the shared MemberRecord.
 * run_again then sends the record through run_statement in the same order and compares digests, so
 * both passes must form a digest in the same way.
 */
#include "platform/data/sqlite_member_record.hpp"

#include <exception>

#include "platform/data/errors.hpp"
#include "platform/data/outcome_digest.hpp"

namespace zelvantas::data {
namespace {

std::uint64_t digest_of(const Result& result) {
    const std::vector<Column>& columns = result_columns(result);
    OutcomeDigest digest(result.names_digest ? *result.names_digest : column_names_digest(columns));
    // The row count and each row's size go in before the values, so one row of two values and two
    // rows of one value differ even when the values are the same.
    digest.add_kinds(columns).add_number(result.rows.size());
    for (const auto& row : result.rows) {
        digest.add_number(row.size());
        for (const Value& value : row) digest.add_value(value);
    }
    return digest.add_number(static_cast<std::uint64_t>(result.affected)).value();
}

std::uint64_t digest_of(const std::exception& failure) {
    const auto kind = static_cast<std::uint64_t>(OutcomeKind::failure);
    return OutcomeDigest().add_number(kind).add_bytes(failure.what()).value();
}

// Runs one statement as it was recorded.
Result run_statement(Session& session, const RecordedStatement& statement) {
    using Kind = RecordedStatement::Kind;
    switch (statement.kind) {
        case Kind::run: return session.run(statement.text, statement.params);
        case Kind::run_prepared: return session.run_prepared(statement.text, statement.params);
        case Kind::script: session.run_script(statement.text); break;
        case Kind::savepoint: session.savepoint(statement.text); break;
        case Kind::release_savepoint: session.release_savepoint(statement.text); break;
    }
    // The kinds that give no rows return an empty Result, as their recording lambdas do, so a
    // success has the same digest in both passes.
    return {};
}

[[noreturn]] void not_the_members() {
    throw Error(std::string(kDatabaseError), "A member's transaction begins and ends on the writer");
}

std::size_t bytes_of(const RecordedStatement& statement) {
    std::size_t bytes = sizeof statement + statement.text.size();
    for (const Value& value : statement.params) {
        bytes += sizeof value;
        if (const auto* text = std::get_if<std::string>(&value)) bytes += text->size();
        if (const auto* binary = std::get_if<Bytes>(&value)) bytes += binary->bytes.size();
    }
    return bytes;
}

}  // namespace

void RecordingSession::keep(RecordedStatement statement) {
    if (!record_.whole) return;
    record_.bytes += bytes_of(statement);
    // A total of exactly kMaxBytes is still kept. One byte more drops the statements gathered so
    // far, and later calls return at the top, since a record with a gap could not be replayed.
    if (record_.bytes > MemberRecord::kMaxBytes) {
        record_.whole = false;
        record_.statements = {};
        return;
    }
    record_.statements.push_back(std::move(statement));
}

template <typename Run>
Result RecordingSession::recorded(RecordedStatement statement, Run run) {
    try {
        Result result = run(connection_());
        statement.outcome = digest_of(result);
        keep(std::move(statement));
        return result;
    } catch (const std::exception& failure) {
        // A failure is an outcome too: the caller may catch it and go on, so the replay must meet
        // the same failure at this place.
        statement.outcome = digest_of(failure);
        keep(std::move(statement));
        throw;
    }
}

Result RecordingSession::run(const std::string& sql, const std::vector<Value>& params) {
    return recorded({RecordedStatement::Kind::run, sql, params},
                    [&](Session& session) { return session.run(sql, params); });
}

Result RecordingSession::run_prepared(const std::string& sql, const std::vector<Value>& params) {
    return recorded({RecordedStatement::Kind::run_prepared, sql, params},
                    [&](Session& session) { return session.run_prepared(sql, params); });
}

void RecordingSession::run_script(const std::string& sql) {
    recorded({RecordedStatement::Kind::script, sql, {}}, [&](Session& session) {
        session.run_script(sql);
        return Result{};
    });
}

void RecordingSession::savepoint(const std::string& name) {
    recorded({RecordedStatement::Kind::savepoint, name, {}}, [&](Session& session) {
        session.savepoint(name);
        return Result{};
    });
}

void RecordingSession::release_savepoint(const std::string& name) {
    recorded({RecordedStatement::Kind::release_savepoint, name, {}}, [&](Session& session) {
        session.release_savepoint(name);
        return Result{};
    });
}

void RecordingSession::begin() { not_the_members(); }
void RecordingSession::commit() { not_the_members(); }
void RecordingSession::rollback() { not_the_members(); }

bool run_again(Session& session, const MemberRecord& record, const std::string& savepoint) {
    if (!record.whole) return false;
    session.savepoint(savepoint);
    bool same = true;
    for (const RecordedStatement& statement : record.statements) {
        std::uint64_t outcome = 0;
        try {
            outcome = digest_of(run_statement(session, statement));
        } catch (const std::exception& failure) {
            // Without a transaction the savepoint is gone as well, so there is nothing left to
            // compare or undo. Otherwise the failure may be the recorded one, and its digest
            // decides.
            if (!session.in_transaction()) throw;
            outcome = digest_of(failure);
        }
        if (outcome != statement.outcome) {
            same = false;
            // The statements after this one were chosen on a result that no longer holds, so they
            // are not run.
            break;
        }
    }
    if (same) session.release_savepoint(savepoint);
    else session.run_script("ROLLBACK TO SAVEPOINT " + savepoint + "; RELEASE SAVEPOINT " + savepoint);
    return same;
}

}  // namespace zelvantas::data
