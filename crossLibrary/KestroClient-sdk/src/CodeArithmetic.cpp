/*
 * Turns connection codes into IPv4 addresses held as host-order integers. Eight-digit and
 * five-character codes carry just the low part of an address, so their candidate functions take
 * the high part from a local adapter's address; a six-character code yields all 32 bits. Malformed
 * codes give an empty optional, which keeps them apart from the valid value 0.
 */
#include "CodeArithmetic.h"

#include "KestroCodeAlphabets.h"

#include <arpa/inet.h>
#include <cstring>

namespace kestro::code {

namespace {

// Position of c in the alphabet, or -1; the terminator is not a character of it.
int AlphabetPosition(const char* alphabet, char c)
{
    // strchr also finds the terminator, which would otherwise count as a digit equal to the
    // alphabet's length.
    if (c == '\0')
        return -1;
    const char* at = std::strchr(alphabet, c);
    return at == nullptr ? -1 : static_cast<int>(at - alphabet);
}

// Digits of a code in the given alphabet, least significant first, summed modulo 2^32.
std::optional<uint32_t> CodeValue(const char* code, const char* alphabet, uint32_t base, size_t length)
{
    if (code == nullptr || std::strlen(code) != length)
        return std::nullopt;
    uint32_t value = 0;
    uint32_t weight = 1;
    for (size_t i = 0; i < length; ++i) {
        const int digit = AlphabetPosition(alphabet, code[i]);
        if (digit < 0)
            return std::nullopt;
        // The first character weighs 1 and the second weighs base, so digits 3, 1 and then zeros
        // give 3 + base.
        value += static_cast<uint32_t>(digit) * weight;
        weight *= base;
    }
    return value;
}

// Does no checking: the caller has already made sure that these are digits.
int Decimal(const char* text, size_t count)
{
    int value = 0;
    for (size_t i = 0; i < count; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

} // namespace

std::optional<EightDigitParts> EightDigitCodeParts(const char* code)
{
    if (code == nullptr || std::strlen(code) != 8)
        return std::nullopt;
    for (size_t i = 0; i < 8; ++i)
        if (code[i] < '0' || code[i] > '9')
            return std::nullopt;
    EightDigitParts parts;
    parts.prefix = Decimal(code, 2);
    parts.octet3 = Decimal(code + 2, 3) ^ parts.prefix;
    parts.octet4 = Decimal(code + 5, 3) ^ parts.prefix;
    // The prefix is at most 99, so the XOR changes just the low seven bits and a group above 255
    // stays above it.
    if (parts.octet3 > 255 || parts.octet4 > 255)
        return std::nullopt;
    return parts;
}

uint32_t EightDigitCandidate(uint32_t adapterAddress, const EightDigitParts& parts)
{
    return (adapterAddress & 0xFFFF0000u) | (static_cast<uint32_t>(parts.octet3) << 8) | static_cast<uint32_t>(parts.octet4);
}

std::optional<uint32_t> FiveCharacterCodeValue(const char* code)
{
    return CodeValue(code, kestro::kFiveCharacterCodeAlphabet, kestro::kFiveCharacterCodeBase, 5);
}

uint32_t FiveCharacterCandidate(uint32_t adapterAddress, uint32_t value)
{
    // Keeps the adapter's first octet; bits of value above the low 24 are dropped.
    return (adapterAddress & 0xFF000000u) | (value & 0x00FFFFFFu);
}

std::optional<uint32_t> SixCharacterCodeAddress(const char* code)
{
    return CodeValue(code, kestro::kSixCharacterCodeAlphabet, kestro::kSixCharacterCodeBase, 6);
}

std::string DottedAddress(uint32_t address)
{
    in_addr a {};
    a.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

std::optional<uint32_t> ParseDottedAddress(const char* text)
{
    in_addr a {};
    if (text == nullptr || inet_pton(AF_INET, text, &a) != 1)
        return std::nullopt;
    return ntohl(a.s_addr);
}

} // namespace kestro::code
