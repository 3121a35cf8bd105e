#pragma once
// Messages of the test definition (LibraryTest.rodl) written byte by byte from the format: the
// codec tests read them and write them back, and the fuzzer of the message reader starts from them.
// Client identifier of every message: {01020304-0506-0708-090A-0B0C0D0E0F10}.
#include <string>
#include <string_view>
#include <vector>

namespace zelvantas::testing {

// "52 4F 31" -> the bytes; blanks and line breaks are ignored.
inline std::string from_hex(std::string_view hex) {
    std::string out;
    int high = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<char>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

// Header of an uncompressed call: "RO107", flags 0, kind 0, five zeros, the client identifier.
inline const std::string kCallHeader =
    "52 4F 31 30 37  00  00  00 00 00 00 00  04 03 02 01 06 05 08 07 09 0A 0B 0C 0D 0E 0F 10 ";
inline const std::string kTestService = "0B 00 00 00  54 65 73 74 53 65 72 76 69 63 65 ";  // "TestService"

// A call of TestService: the message name and the values, as hex.
inline std::string call_hex(std::string_view message_name, std::string_view values) {
    return kCallHeader + kTestService + std::string(message_name) + " " + std::string(values);
}

inline const std::string kScalars = "07 00 00 00  53 63 61 6C 61 72 73 ";
inline const std::string kTexts = "05 00 00 00  54 65 78 74 73 ";
inline const std::string kBlob = "04 00 00 00  42 6C 6F 62 ";
inline const std::string kVariants = "08 00 00 00  56 61 72 69 61 6E 74 73 ";
inline const std::string kPerson = "06 00 00 00  50 65 72 73 6F 6E ";
inline const std::string kLists = "05 00 00 00  4C 69 73 74 73 ";
inline const std::string kNothing = "07 00 00 00  4E 6F 74 68 69 6E 67 ";
inline const std::string kTPersonName = "07 00 00 00  54 50 65 72 73 6F 6E ";
inline const std::string kTAddressName = "08 00 00 00  54 41 64 64 72 65 73 73 ";

// Scalars(-2, 0x0102030405060708, 1.5, 45000.25, 12.3456, true, Blue)
inline const std::string kScalarsCall = call_hex(kScalars,
    "FE FF FF FF "                 // Integer -2
    "08 07 06 05 04 03 02 01 "     // Int64
    "00 00 00 00 00 00 F8 3F "     // Double 1.5
    "00 00 00 00 08 F9 E5 40 "     // DateTime 45000.25 (2023-03-15 06:00)
    "40 E2 01 00 00 00 00 00 "     // Currency 12.3456
    "01 00 00 00 "                 // Boolean true
    "02 00 00 00 ");               // Color Blue

// Texts("Año €", "Año", "Añ😀", "<a/>")
inline const std::string kTextsCall = call_hex(kTexts,
    "05 00 00 00  41 F1 6F 20 80 "               // AnsiString in Windows-1252
    "04 00 00 00  41 C3 B1 6F "                  // Utf8String
    "04 00 00 00  41 00 F1 00 3D D8 00 DE "      // Widestring: 4 UTF-16 units
    "04 00 00 00  3C 61 2F 3E ");                // Xml

inline const std::string kBlobCall = call_hex(kBlob, "01  03 00 00 00  00 FF 10");
inline const std::string kAbsentBlobCall = call_hex(kBlob, "00");

// Person(TPerson{Name "Ana", Home {"Sur", 7}, Addresses [{"N", 1}, absent], Photo 01, age 30}):
// fields in the order Addresses, age, Home, Name, Photo.
inline const std::string kPersonCall = call_hex(kPerson,
    "01 " + kTPersonName +
    "01 02 00 00 00 "                                        // Addresses: 2 elements
    "   01 " + kTAddressName + " 01 00 00 00  01 00 00 00 4E "  //   {Number 1, Street "N"}
    "   00 "                                                 //   absent
    "1E 00 00 00 "                                           // age 30
    "01 " + kTAddressName + " 07 00 00 00  03 00 00 00 53 75 72 "  // Home {7, "Sur"}
    "03 00 00 00  41 6E 61 "                                 // Name
    "01 01 00 00 00 01 ");                                   // Photo

// Person(a new TPerson): members never created travel as present and empty.
inline const std::string kNewPersonCall = call_hex(kPerson,
    "01 " + kTPersonName +
    "01 00 00 00 00 "                                        // Addresses: empty list
    "00 00 00 00 "                                           // age
    "01 " + kTAddressName + " 00 00 00 00  00 00 00 00 "     // Home: empty record
    "00 00 00 00 "                                           // Name
    "01 00 00 00 00 ");                                      // Photo: no bytes

inline const std::string kAbsentPersonCall = call_hex(kPerson, "00");

// Lists([{"A", 5}], [1, -1], ["x", ""])
inline const std::string kListsCall = call_hex(kLists,
    "01 01 00 00 00  01 " + kTAddressName + " 05 00 00 00  01 00 00 00 41 "
    "01 02 00 00 00  01 00 00 00  FF FF FF FF "
    "01 02 00 00 00  01 00 00 00 78  00 00 00 00 ");

// Lists(absent, [], absent)
inline const std::string kEmptyListsCall = call_hex(kLists, "00  01 00 00 00 00  00");

// Variants(array [1..3] of variants: Integer 7, Boolean true (one byte in an array), 8-bit text "x")
inline const std::string kVariantArrayCall = call_hex(kVariants,
    "0C 20 00 00  01 00 00 00  03 00 00 00 "
    "03 00 00 00  07 00 00 00 "
    "0B 00 00 00  01 "
    "00 01 00 00  01 00 00 00 78 ");

// Nothing(), compressed: the body as a zlib stream of one stored block.
inline const std::string kCompressedNothingCall =
    "52 4F 31 30 37  01  00  00 00 00 00 00  04 03 02 01 06 05 08 07 09 0A 0B 0C 0D 0E 0F 10 "
    "78 01  01 1A 00 E5 FF "
    "0B 00 00 00 54 65 73 74 53 65 72 76 69 63 65  07 00 00 00 4E 6F 74 68 69 6E 67 "
    "57 D2 07 5B";

// An error reply: kind name "EROException", text "Año malo" in Windows-1252.
inline const std::string kErrorReply =
    "52 4F 31 30 37  00  01  00 00 00 00 00  04 03 02 01 06 05 08 07 09 0A 0B 0C 0D 0E 0F 10 "
    "0C 00 00 00  45 52 4F 45 78 63 65 70 74 69 6F 6E "
    "08 00 00 00  41 F1 6F 20 6D 61 6C 6F";

inline std::vector<std::string> golden_messages() {
    return {kScalarsCall, kTextsCall, kBlobCall, kAbsentBlobCall, kPersonCall, kNewPersonCall,
            kAbsentPersonCall, kListsCall, kEmptyListsCall, kVariantArrayCall, kCompressedNothingCall,
            kErrorReply};
}

}  // namespace zelvantas::testing
