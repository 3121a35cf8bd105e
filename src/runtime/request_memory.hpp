#pragma once
// The share of the server's memory budget that the request whose call this thread runs holds: the
// endpoint sets it around each call it dispatches, and the call's context keeps it
// (CallContext::outside_statement) for what a call builds beyond its message, such as the rows of a
// report and the stream made of them. None on a thread that runs no remote call.
#include "platform/data/result_memory.hpp"
#include "platform/remoting/memory_budget.hpp"

namespace zelvantas::runtime {

class RequestMemoryScope {
public:
    explicit RequestMemoryScope(remoting::MemoryAccount* account);
    ~RequestMemoryScope();
    RequestMemoryScope(const RequestMemoryScope&) = delete;
    RequestMemoryScope& operator=(const RequestMemoryScope&) = delete;

private:
    remoting::MemoryAccount* previous_;
};

remoting::MemoryAccount* current_request_memory();

// Takes bytes from `account`, throwing EROException kMemoryBusy when they do not fit; with no
// account, nothing.
data::MemoryCharge charge_to(remoting::MemoryAccount* account);

}  // namespace zelvantas::runtime
