/*
 * Keeps the address in a thread-local string; each scope swaps in its own and puts the previous
 * one back, so nested scopes must end in reverse order.
 */
#include "runtime/client_address.hpp"

#include <utility>

namespace zelvantas::runtime {
namespace {

thread_local std::string current;

}  // namespace

ClientAddressScope::ClientAddressScope(std::string address) : previous_(std::exchange(current, std::move(address))) {}

ClientAddressScope::~ClientAddressScope() { current = std::move(previous_); }

const std::string& current_client_address() { return current; }

}  // namespace zelvantas::runtime
