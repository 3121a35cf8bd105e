#pragma once
// The mark of a thread that holds the database's writer: the one connection through which the
// writes of every call pass, one call at a time (data::SqliteWriter). While a call holds it, every
// other writing call waits for it, and so do the calls whose work waits in the same group commit.
// A call that holds it must therefore wait on nothing outside the database (another service, a
// lock that another call holds): every write of the server would stop with it, or two calls would
// wait on each other for ever.
#include <string_view>

namespace zelvantas::writer_mark {

// This thread's mark: true while the thread holds the writer.
bool& held();

// Raises Error when this thread holds the writer; `what` names the wait it was about to begin.
void refuse_wait(std::string_view what);

}  // namespace zelvantas::writer_mark
