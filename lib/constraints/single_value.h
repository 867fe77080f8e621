// checkSingleValue: equality of a value with the single value of a kind-1
// entry, compound values included.
#ifndef VALCHEK_CONSTRAINTS_SINGLE_VALUE_H
#define VALCHEK_CONSTRAINTS_SINGLE_VALUE_H

#include "../schema/checker.h"

// True when the value equals the single value of entry `entryIndex`; false
// when it differs, including in length, element count or CHOICE selector.
// Leaves errCode and errArg whether or not the value conforms: 16 with the
// value in errInt (INTEGER, ENUMERATED, BOOLEAN), 17 likewise (unsigned
// kinds), 18 with errReal (REAL), 19 with errText (character strings: up
// to 20 characters, then "..."), 20 without an argument (every other kind).
//
// The single value is at the entry's param, laid out as a value of the
// reference type: the type at curIndex while curMode is 2, the constrained
// type otherwise; a single value of another family, or of another compound
// representation, differs.
//
// SET OF values, and constraints taken over from a type of kind 31 to 44,
// are not compared: the verdict is "conforms" unless the entry follows an
// exclusion link. Data of the value behind a null address is reported at
// once as code 66, whatever quiet holds; data missing on the single
// value's side makes the pair differ.
bool checkSingleValue(const SchemaTables* tables, const TypeDesc* type, uint32_t entryIndex,
                      uint8_t* value, CheckFrame* frame);

// checkSingleValue of a nested compound part: `slot` (not null) is the
// matching slot of the enclosing single value, laid out like the part's own
// slot; both sides are read in the part's layout.
bool checkSingleValuePart(const SchemaTables* tables, const TypeDesc* type, uint32_t entryIndex,
                          uint8_t* value, CheckFrame* frame, const uint8_t* slot);

#endif
