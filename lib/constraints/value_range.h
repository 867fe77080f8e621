// checkValueRange: INTEGER and REAL values between two inclusive bounds.
#ifndef VALCHEK_CONSTRAINTS_VALUE_RANGE_H
#define VALCHEK_CONSTRAINTS_VALUE_RANGE_H

#include "checker.h"

// True when the signed (kind 0), unsigned (55) or REAL (7) value lies
// between the bounds at the entry's param, both inclusive; any other kind
// conforms and no error field is touched. For those three kinds errCode
// (21, 22 or 23), errArg and errInt or errReal (the value) are written
// whatever the verdict.
//
// The bounds are laid out like values of the reference type: the
// constrained type, or under curMode 2 the type at curIndex whose list is
// being applied. Signed values meet unsigned bounds and the reverse by
// value, never by bit pattern. An INTEGER whose reference type is no
// integer type fails, since its bounds cannot be read. An indirect value
// behind a null pointer is reported at once as code 66.
bool checkValueRange(const SchemaTables* tables, const TypeDesc* type, uint32_t entryIndex,
                     uint8_t* value, CheckFrame* frame);

#endif
