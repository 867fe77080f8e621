// checkSize: the size of a string or the element count of a SET OF or
// SEQUENCE OF against a size list.
#ifndef VALCHEK_CONSTRAINTS_SIZE_H
#define VALCHEK_CONSTRAINTS_SIZE_H

#include "checker.h"

// True when the size satisfies the size list that starts at the entry's
// param, its verdicts folded by the same rules as any list. On false errCode
// is 24 (bit, octet and character strings) or 25 (SET OF, SEQUENCE OF),
// errArg points at errInt, and errInt holds the size, or what the INTEGER
// type's checks left there when the list applies one (size-list entry of
// kind 2). Kinds without a size pass and touch no error field.
//
// Single sizes and size ranges are stored with the reference type's width
// (the type at curIndex under curMode 2, else the checked type). The
// INTEGER form runs that type's list quietly on the size, with curMode 2
// naming it; quiet, curIndex, curMode and errCode are put back afterwards
// and the value frame is not touched. A size too wide for that type's
// width fails without running its list. An indirect value behind a null
// pointer is reported at once as code 66.
bool checkSize(const SchemaTables* tables, const TypeDesc* type, uint32_t entryIndex,
               uint8_t* value, CheckFrame* frame);

#endif
