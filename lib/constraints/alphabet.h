// checkAlphabet: every character of a string in a permitted alphabet.
#ifndef VALCHEK_CONSTRAINTS_ALPHABET_H
#define VALCHEK_CONSTRAINTS_ALPHABET_H

#include "../schema/checker.h"

// True when every character of a character-string value (kinds 22 to 25, 53
// and 54) is permitted; other kinds pass. entryIndex -1: the implied
// alphabet of the type's tag alone (NumericString, PrintableString,
// IA5String, VisibleString; other tags imply none); otherwise the entry's
// explicit alphabet, then the implied one, over the same characters. On
// false errCode is 26, errArg points at errInt and errInt holds the first
// character refused: the byte, or a wide string's code unit as read. A wide
// string's alphabet bytes stand for the code points from the type's base
// code point on, taken from the WordPool of HostEnv tables.
//
// For a type with host-managed storage the host is asked once per call where
// the characters lie, before they are counted or read. Characters to be
// read through a null address are reported at once as code 66 with a null
// argument, whatever quiet holds; reportError does not return.
bool checkAlphabet(const SchemaTables* tables, const TypeDesc* type, int32_t entryIndex,
                   uint8_t* value, CheckFrame* frame);

// One byte per code, 1 when the alphabet holds it: a single load per
// character for the one-byte strings, which is where the implied check
// spends its time.
typedef struct AlphabetBytes {
    uint8_t admits[256];
} AlphabetBytes;

VALCHEK_SIZE(AlphabetBytes, 256);
VALCHEK_AT(AlphabetBytes, admits, 0);
VALCHEK_SIZE64(AlphabetBytes, 256);
VALCHEK_AT64(AlphabetBytes, admits, 0);

// The implied alphabet of a tag for one-byte characters; null for the tags
// that imply none.
const AlphabetBytes* alphabetImpliedBytes(uint32_t tag);

// Whether a table admits exactly the codes below 128 (IA5String's): its
// characters are then tested eight at a time by their top bits.
bool alphabetIsBelow128(const AlphabetBytes* table);

// Leaves code 26 with the first character the table refuses, of a text
// known to hold one, and returns false.
bool alphabetRefuseFirst(HostEnv* env, const uint8_t* chars, const AlphabetBytes* table);

// Bytes from `chars` to the top of the address space, at most 2^32 - 1: no
// length or count the storage admits reaches further.
inline uint32_t alphabetRoom(const uint8_t* chars) {
    uintptr_t room = UINTPTR_MAX - (uintptr_t)chars;
    return room > UINT32_MAX ? UINT32_MAX : (uint32_t)room;
}

// One-byte characters that fit between `chars` and the top of the address
// space: a length beyond it can only be read up to the fault, never cut
// short into a pass.
inline uint32_t alphabetReachableBytes(const uint8_t* chars, uint64_t count) {
    uint32_t room = alphabetRoom(chars);
    return count > room ? room : (uint32_t)count;
}

// The scans of one-byte characters, which answer whether all are admitted
// and write nothing; the answers of several characters (eight by their top
// bits, four through a table) are gathered and tested once a step. Inline:
// the walks call them for every string they check.
__attribute__((always_inline)) inline bool alphabetBelow128(const uint8_t* chars, uint32_t count) {
    const uint8_t* p = chars;
    const uint8_t* eights = chars + (count & ~7u);
    uint32_t top = 0;
    for (; p != eights; p += 8) {
        uint32_t four, next;
        __builtin_memcpy(&four, p, 4);
        __builtin_memcpy(&next, p + 4, 4);
        top |= four | next;
        if (top & 0x80808080u) return false;
    }
    // The last characters: as the four after the eights and the last four
    // (some read twice) when there are four, else one by one into the low
    // byte.
    if (count >= 4) {
        uint32_t last;
        __builtin_memcpy(&last, chars + count - 4, 4);
        if (count & 4) {
            uint32_t four;
            __builtin_memcpy(&four, p, 4);
            last |= four;
        }
        return !(last & 0x80808080u);
    }
    for (const uint8_t* end = chars + count; p != end; p++) top |= *p;
    return !(top & 0x80u);
}

__attribute__((always_inline)) inline bool alphabetBytesAdmitted(const AlphabetBytes* table,
                                                                 const uint8_t* chars,
                                                                 uint32_t count) {
    const uint8_t* t = table->admits;
    uint8_t all = 1;
    uint32_t i = 0;
    for (; count - i >= 4 && all; i += 4)
        all = t[chars[i]] & t[chars[i + 1]] & t[chars[i + 2]] & t[chars[i + 3]];
    if (all)
        for (; i < count; i++) all &= t[chars[i]];
    return all != 0;
}

// The pass over one-byte characters against a table of alphabetImpliedBytes
// (`below128`: alphabetIsBelow128 of it): true when every one is admitted,
// else code 26 with the first refused.
__attribute__((always_inline)) inline bool alphabetBytesPass(HostEnv* env, const uint8_t* chars,
                                                             uint32_t count,
                                                             const AlphabetBytes* table,
                                                             bool below128) {
    bool admitted = below128 ? alphabetBelow128(chars, count)
                             : alphabetBytesAdmitted(table, chars, count);
    return admitted || alphabetRefuseFirst(env, chars, table);
}

#endif
