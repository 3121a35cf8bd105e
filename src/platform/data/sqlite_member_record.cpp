#include "platform/data/sqlite_member_record.hpp"

#include <bit>
#include <cstring>
#include <exception>
#include <string_view>
#include <type_traits>
#include <variant>

#include "platform/data/errors.hpp"

namespace zelvantas::data {
namespace {

// Everything a statement gave, as a row of 64-bit words mixed into one: each part preceded by its
// length or kind, text and bytes eight at a time with the last word's unused bytes zero, so that
// two different outcomes are never the same words. Each word's step (xor, a multiplication by an
// odd number, a shift folded back in) is a bijection of the state, so two outcomes of as many
// words that differ in one of them never give the same digest.
class Digest {
public:
    Digest& add_bytes(std::string_view bytes) {
        add_number(bytes.size());
        std::size_t at = 0;
        for (; bytes.size() - at >= sizeof(std::uint64_t); at += sizeof(std::uint64_t))
            mix(load<std::uint64_t>(bytes, at));
        if (at < bytes.size()) mix(last_word(bytes, at));
        return *this;
    }
    Digest& add_number(std::uint64_t number) {
        mix(number);
        return *this;
    }
    Digest& add_value(const Value& value) {
        add_number(value.index());
        std::visit(
            [this](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::string>) add_bytes(v);
                else if constexpr (std::is_same_v<T, Bytes>) add_bytes(v.bytes);
                else if constexpr (std::is_same_v<T, std::int64_t>) add_number(static_cast<std::uint64_t>(v));
                else if constexpr (std::is_same_v<T, double>) add_number(std::bit_cast<std::uint64_t>(v));
            },
            value);
        return *this;
    }
    std::uint64_t value() const { return hash_; }

private:
    template <typename Word>
    static Word load(std::string_view bytes, std::size_t at) {
        Word word;
        std::memcpy(&word, bytes.data() + at, sizeof word);
        return word;
    }
    // The 1 to 7 bytes from `at` to the end, read in pieces of 4, 2 and 1 bytes, in the low bytes
    // of a word.
    static std::uint64_t last_word(std::string_view bytes, std::size_t at) {
        const std::size_t left = bytes.size() - at;
        std::uint64_t word = 0;
        unsigned shift = 0;
        if (left & 4) {
            word = load<std::uint32_t>(bytes, at);
            at += 4;
            shift = 32;
        }
        if (left & 2) {
            word |= std::uint64_t{load<std::uint16_t>(bytes, at)} << shift;
            at += 2;
            shift += 16;
        }
        if (left & 1) word |= std::uint64_t{load<std::uint8_t>(bytes, at)} << shift;
        return word;
    }
    void mix(std::uint64_t word) {
        hash_ = (hash_ ^ word) * 0x9e3779b97f4a7c15ULL;
        hash_ ^= hash_ >> 29;
    }
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

std::uint64_t digest_of(const Result& result) {
    Digest digest;
    const std::vector<Column>& columns = result_columns(result);
    digest.add_number(0).add_number(columns.size());
    for (const Column& column : columns)
        digest.add_bytes(column.name).add_number(static_cast<std::uint64_t>(column.type)).add_number(column.size);
    digest.add_number(result.rows.size());
    for (const auto& row : result.rows) {
        digest.add_number(row.size());
        for (const Value& value : row) digest.add_value(value);
    }
    return digest.add_number(static_cast<std::uint64_t>(result.affected)).value();
}

std::uint64_t digest_of(const std::exception& failure) {
    return Digest().add_number(1).add_bytes(failure.what()).value();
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
            if (!session.in_transaction()) throw;
            outcome = digest_of(failure);
        }
        if (outcome != statement.outcome) {
            same = false;
            break;
        }
    }
    if (same) session.release_savepoint(savepoint);
    else session.run_script("ROLLBACK TO SAVEPOINT " + savepoint + "; RELEASE SAVEPOINT " + savepoint);
    return same;
}

}  // namespace zelvantas::data
