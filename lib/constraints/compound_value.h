// compareCompound: the single-value comparison of SET, SEQUENCE, CHOICE and
// SEQUENCE OF values, part by part.
#ifndef VALCHEK_CONSTRAINTS_COMPOUND_VALUE_H
#define VALCHEK_CONSTRAINTS_COMPOUND_VALUE_H

#include "../schema/checker.h"

// True when the value of `type` (kinds 11, 12, 13, 17, 18, 19 and 48) equals
// its single value; false on the first difference, including a structural
// one: element counts or CHOICE selectors that differ, an optional
// component present on one side only without a DEFAULT, lists of different
// length. Sets errCode to 20 first; code 20 carries no argument.
//
// The single value is at the entry's param when `slot` is null, otherwise
// `slot` is the enclosing single value's slot for this part. A compound
// part is compared by a nested checkSingleValuePart given the single
// value's slot for it. Both sides are read in the layout of `type`.
//
// Data of the value behind a null address is reported at once (code 66);
// on the single value's side it makes the pair differ (value_datum.h).
bool compareCompound(const SchemaTables* tables, const TypeDesc* type, uint32_t entryIndex,
                     uint8_t* value, CheckFrame* frame, const uint8_t* slot);

#endif
