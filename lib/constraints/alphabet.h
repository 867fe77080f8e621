// checkAlphabet: every character of a string in a permitted alphabet.
#ifndef VALCHEK_CONSTRAINTS_ALPHABET_H
#define VALCHEK_CONSTRAINTS_ALPHABET_H

#include "checker.h"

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

// Whether values of the kind have characters for checkAlphabet to read:
// kinds 22 to 25, 53 and 54. Inline: every string checked asks it, twice.
inline bool alphabetHasCharacters(int32_t kind) {
    return (uint32_t)(kind - KIND_CHARS_FIXED) <= KIND_CHARS_POINTED - KIND_CHARS_FIXED ||
           (uint32_t)(kind - KIND_BMP_STRING) <= KIND_UNIVERSAL_STRING - KIND_BMP_STRING;
}

#endif
