// Turning the codes that receivers show into IPv4 addresses. Addresses are host-order numbers
// (first octet in the top byte).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestro::code {

// An 8-digit code PPAAABBB: the prefix P and the last two address octets A^P and B^P.
struct EightDigitParts {
    int prefix = 0;
    int octet3 = 0;
    int octet4 = 0;
};

// Empty when the text is not 8 decimal digits or an octet would exceed 255.
std::optional<EightDigitParts> EightDigitCodeParts(const char* code);
// The adapter's first two octets followed by the code's two.
uint32_t EightDigitCandidate(uint32_t adapterAddress, const EightDigitParts& parts);

// The value of a 5-character code (first character least significant); empty when the text is
// not 5 characters of the 34-character alphabet.
std::optional<uint32_t> FiveCharacterCodeValue(const char* code);
// The adapter's first octet followed by bits 16-23, 8-15 and 0-7 of the value.
uint32_t FiveCharacterCandidate(uint32_t adapterAddress, uint32_t value);

// The address of a 6-character code: its value modulo 2^32 (first character least significant);
// empty when the text is not 6 characters of the 41-character alphabet.
std::optional<uint32_t> SixCharacterCodeAddress(const char* code);

// Dotted text of a host-order address, and back (empty when the text is not dotted IPv4).
std::string DottedAddress(uint32_t address);
std::optional<uint32_t> ParseDottedAddress(const char* text);

} // namespace kestro::code
