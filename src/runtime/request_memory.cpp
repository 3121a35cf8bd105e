/*
 * Keeps one account pointer per thread; nested scopes each put back the pointer they replaced, so
 * they must end in reverse order, on the thread that began them.
 */
#include "runtime/request_memory.hpp"

#include <utility>

#include "platform/system/error.hpp"

namespace zelvantas::runtime {
namespace {

thread_local remoting::MemoryAccount* current = nullptr;

}  // namespace

RequestMemoryScope::RequestMemoryScope(remoting::MemoryAccount* account) : previous_(std::exchange(current, account)) {}

RequestMemoryScope::~RequestMemoryScope() { current = previous_; }

remoting::MemoryAccount* current_request_memory() { return current; }

data::MemoryCharge charge_to(remoting::MemoryAccount* account) {
    if (!account) return {};
    // Holds the bare pointer, so the account must outlive the returned function.
    return [account](std::size_t bytes) {
        if (!account->take(bytes)) throw Error("EROException", remoting::kMemoryBusy);
    };
}

}  // namespace zelvantas::runtime
