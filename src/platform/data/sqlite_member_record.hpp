#pragma once
// What a member of the SQLite writer's group ran, kept until its group's COMMIT, so that the
// writer can run the member's work again when another member's failure rolled the group's
// transaction back (sqlite_writer.hpp).
//
// Each statement is kept with what it gave: the digest of its columns, rows and rows affected,
// or of its failure's text. Run again on the state it first ran on (the group's start, with the
// members before it run again first), every statement gives the same, and the caller's logic,
// which decided on those results, would have sent the same statements: the member's work stands
// as if it had never been lost. A statement that gives anything else shows that the state
// differs; the work is then undone and its caller runs it again itself.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/data/session.hpp"

namespace zelvantas::data {

struct RecordedStatement {
    enum class Kind { run, run_prepared, script, savepoint, release_savepoint };
    Kind kind = Kind::run;
    std::string text;  // the SQL, or the savepoint's name
    std::vector<Value> params;
    std::uint64_t outcome = 0;  // digest of the result, or of the failure
};

// A member's statements in the order they ran. A member whose statements' texts and parameters
// pass kMaxBytes is not kept (`whole` false): its work is not run again, and its caller runs it
// again itself, so that a large transaction holds no copy of itself until its group commits.
struct MemberRecord {
    static constexpr std::size_t kMaxBytes = 4u << 20;
    std::vector<RecordedStatement> statements;
    std::size_t bytes = 0;
    bool whole = true;
};

// The statements of one member on the writer's connection: each runs on `connection()` and is
// added to `record`. Describing a statement is not kept (it changes nothing and depends on the
// schema only). The transaction itself is the writer's: begin, commit and rollback raise.
class RecordingSession final : public Session {
public:
    RecordingSession(std::function<Session&()> connection, MemberRecord& record)
        : connection_(std::move(connection)), record_(record) {}

    Result run(const std::string& sql, const std::vector<Value>& params) override;
    Result run_prepared(const std::string& sql, const std::vector<Value>& params) override;
    std::vector<Column> describe(const std::string& sql) override { return connection_().describe(sql); }
    void run_script(const std::string& sql) override;
    void savepoint(const std::string& name) override;
    void release_savepoint(const std::string& name) override;
    void begin() override;
    void commit() override;
    void rollback() override;
    bool in_transaction() const override { return connection_().in_transaction(); }
    bool usable() const override { return connection_().usable(); }
    void interrupt() noexcept override { connection_().interrupt(); }

private:
    template <typename Run>
    Result recorded(RecordedStatement statement, Run run);
    void keep(RecordedStatement statement);

    const std::function<Session&()> connection_;
    MemberRecord& record_;
};

// Runs a member's recorded statements again on `session`, inside a savepoint of the name given
// (`savepoint`), which is released when every statement gave what it first gave and rolled back
// otherwise. Whether the work stands (never for a record that is not whole). Raises when a
// statement ended the transaction.
bool run_again(Session& session, const MemberRecord& record, const std::string& savepoint);

}  // namespace zelvantas::data
