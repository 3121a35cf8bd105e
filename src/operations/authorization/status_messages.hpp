#pragma once
// Status codes of the station road and the texts that pump terminals show for them.
// In a terminal text "^" breaks the line on the display.
#include <string>

namespace zelvantas::operations::authorization {

// The codes that the card rules engine reports.
namespace status {
inline constexpr int kAuthorized = 0;
inline constexpr int kInsufficientCredit = 100;
inline constexpr int kWrongPin = 104;
inline constexpr int kCardNotRegistered = 105;  // also a wrong security digit
inline constexpr int kOdometerMissing = 112;
inline constexpr int kLitresDayExhausted = 121;
inline constexpr int kLitresWeekExhausted = 122;
inline constexpr int kLitresMonthExhausted = 123;
inline constexpr int kMoneyShiftExhausted = 124;
inline constexpr int kMoneyDayExhausted = 125;
inline constexpr int kMoneyWeekExhausted = 126;
inline constexpr int kMoneyMonthExhausted = 127;
inline constexpr int kLoadsExhausted = 128;
inline constexpr int kCardInactive = 129;
inline constexpr int kCardCancelled = 130;
inline constexpr int kCardBlocked = 131;
inline constexpr int kCardExpired = 132;
inline constexpr int kOutOfSchedule = 133;
inline constexpr int kLoadInProgress = 134;  // also: credit held by pending authorisations
inline constexpr int kFuelNotAuthorized = 135;
inline constexpr int kCustomerInactive = 136;
inline constexpr int kCustomerCancelled = 137;
inline constexpr int kCustomerClosed = 138;
inline constexpr int kLitresShiftExhausted = 139;
}  // namespace status

// The text of a status code; "Error no identificado." for a code without one.
std::string ObtenMensaje(int Codigo);

}  // namespace zelvantas::operations::authorization
