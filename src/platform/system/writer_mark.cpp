/*
 * Keeps one flag per thread, false at first, which callers set through the returned reference and
 * refuse_wait checks before a wait.
 */
#include "platform/system/writer_mark.hpp"

#include <string>

#include "platform/system/error.hpp"

namespace zelvantas::writer_mark {

bool& held() {
    thread_local bool mark = false;
    return mark;
}

void refuse_wait(std::string_view what) {
    if (held())
        throw Error("A call cannot wait on " + std::string(what) + " while it holds the database writer");
}

}  // namespace zelvantas::writer_mark
