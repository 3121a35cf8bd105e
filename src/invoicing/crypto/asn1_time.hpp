#pragma once
// The validity times of a certificate as the server's date-time values (OLE dates, local time).
#include <string_view>

namespace zelvantas::invoicing::crypto {

enum class Asn1TimeType { UTCTime, GeneralizedTime, Other };

// The text of an ASN.1 UTCTime ("YYMMDDhhmm[ss]...", years below 50 in the 2000s) or
// GeneralizedTime ("YYYYMMDDhhmm[ss]...") as an OLE date. A text that ends in "Z" is UTC and
// comes back in the local time zone; any other text is taken as local time as written.
// Malformed texts raise EOpenSSL; well-formed fields out of range raise EConvertError.
double asn1_time_to_ole_date(Asn1TimeType type, std::string_view text);

}  // namespace zelvantas::invoicing::crypto
