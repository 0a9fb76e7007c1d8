/* The alphabets of the short codes that receivers show on screen. They are shared with the
 * receivers: a character's position in its alphabet is its digit value, so neither text may
 * change without the receivers changing too. The letters and digits that are easily read as one
 * another are left out. */
#ifndef KESTRO_CODE_ALPHABETS_H
#define KESTRO_CODE_ALPHABETS_H

#ifdef __cplusplus
namespace kestro {

/* 5-character codes: the ten digits and 24 upper-case letters (no I, no O). */
inline constexpr char kFiveCharacterCodeAlphabet[] = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";
inline constexpr unsigned kFiveCharacterCodeBase = 34;

/* 6-character codes: 8 digits (no 0, no 1), 17 upper-case and 16 lower-case letters. */
inline constexpr char kSixCharacterCodeAlphabet[] = "23456789ACEFHJKLMNPRTVWXYabdefghjkmnqrtuy";
inline constexpr unsigned kSixCharacterCodeBase = 41;

static_assert(sizeof kFiveCharacterCodeAlphabet == kFiveCharacterCodeBase + 1, "34 characters");
static_assert(sizeof kSixCharacterCodeAlphabet == kSixCharacterCodeBase + 1, "41 characters");

} /* namespace kestro */
#endif

#endif
