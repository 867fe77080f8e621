// checkAlphabet: every character of a string in a permitted alphabet.
#ifndef VALCHEK_CONSTRAINTS_ALPHABET_H
#define VALCHEK_CONSTRAINTS_ALPHABET_H

#include "checker.h"

// entryIndex -1: the implied alphabet of the type's tag alone; otherwise the
// entry's explicit alphabet, then the implied one. Code 26 with the
// character in errInt on false. Characters behind a null address are
// reported at once as code 66, whatever quiet holds.
bool checkAlphabet(const SchemaTables* tables, const TypeDesc* type, int32_t entryIndex,
                   uint8_t* value, CheckFrame* frame);

#endif
