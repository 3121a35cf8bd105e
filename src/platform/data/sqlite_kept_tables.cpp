#include "platform/data/sqlite_kept_tables.hpp"

#include <cstring>

#include "platform/data/kept_tables.hpp"
#include "platform/data/sqlite_triggers.hpp"

namespace zelvantas::data {
namespace {

bool kept_table(const char* name) {
    if (!name) return false;
    for (const char* table : kTablesKeptByTriggers)
        if (sqlite3_stricmp(name, table) == 0) return true;
    return false;
}

// One of the triggers that keep a table, which are named after it.
bool keeping_trigger(const char* name) {
    if (!name) return false;
    for (const char* table : kTablesKeptByTriggers) {
        const std::size_t length = std::strlen(table);
        if (sqlite3_strnicmp(name, table, int(length)) == 0 && name[length] == ' ') return true;
    }
    return false;
}

// A view of a date or money trigger's rewriting, or the trigger on it.
bool rewriting(const char* name) { return name && rewriting_item(name); }

}  // namespace

// A statement of the schema writes a kept table itself only where the schema fills it anew (an
// upgrade); what the program of another trigger writes there is not the schema's doing.
int allow_schema_statement(void*, int action, const char* first, const char*, const char*, const char* trigger) {
    switch (action) {
        case SQLITE_INSERT:
        case SQLITE_UPDATE:
        case SQLITE_DELETE:
            return trigger && kept_table(first) && !keeping_trigger(trigger) ? SQLITE_DENY : SQLITE_OK;
        default:
            return SQLITE_OK;
    }
}

bool touches_kept_item(int action, const char* first, const char* second, const char* trigger) {
    switch (action) {
        case SQLITE_INSERT:
        case SQLITE_UPDATE:
        case SQLITE_DELETE:
            return kept_table(first) && !keeping_trigger(trigger);
        case SQLITE_DROP_TABLE:
            return kept_table(first);
        case SQLITE_ALTER_TABLE:
            return kept_table(second);
        case SQLITE_DROP_VIEW:
            return rewriting(first);
        case SQLITE_CREATE_TRIGGER:
        case SQLITE_CREATE_TEMP_TRIGGER:
        case SQLITE_DROP_TRIGGER:
        case SQLITE_DROP_TEMP_TRIGGER:
            return keeping_trigger(first) || kept_table(second) || rewriting(first) || rewriting(second);
        default:
            return false;
    }
}

}  // namespace zelvantas::data
