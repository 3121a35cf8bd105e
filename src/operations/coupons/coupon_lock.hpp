#pragma once
// The lock of the coupons an operation is about to reserve, burn or change. Taken inside the
// call's transaction, it holds each coupon row until the transaction ends (PostgreSQL: a row lock;
// SQLite: the transaction holds the write lock from its start) and reads the coupon again once it
// is held, so that the checks judge what no other call can change any more. The writes that follow
// are still conditional on what was read (rows affected = 1), against writers that take no lock.
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/call_context.hpp"

namespace zelvantas::operations::coupons {

using runtime::CallContext;

// A coupon as read under its lock.
struct LockedCoupon {
    std::int32_t CuponID = 0;
    bool exists = false;
    std::string Status;
    std::string Barras;
    std::int32_t ClienteID = 0;  // its owner, whose kept sums (SaldoCliente) count it while active
    bool reserved = false;  // an authorisation carries its barcode (a load holds it)
    std::int32_t Grupo = 0;   // the group of its reservation (CancelaGrupo ends it); 0: none
    double FechaReserva = 0;  // when it was reserved
};

// How the answers name a held coupon: `shown` (its barcode or the caller's line) and what releases
// it, "<shown> (grupo <Grupo> desde dd/mm/yyyy hh:mm)"; `shown` alone without a reservation row.
std::string held_coupon_text(const std::string& shown, const LockedCoupon& coupon);

// Locks one coupon and reads it again. Raises when no transaction is open on the call's connection.
LockedCoupon lock_coupon(CallContext& context, std::int32_t CuponID);
// Locks several coupons one by one in ascending CuponID order (so that two calls locking
// overlapping sets never wait on each other in a circle); the result follows that order, each
// number once.
std::vector<LockedCoupon> lock_coupons(CallContext& context, std::vector<std::int32_t> CuponIDs);

// The owners of the active coupons among `coupons`, each once, in ascending order: the customers
// whose kept sums one statement that burns those coupons moves, in the order it takes them.
std::vector<std::int32_t> owners_of_active(const std::vector<LockedCoupon>& coupons);

}  // namespace zelvantas::operations::coupons
