// Two decisions of the walker that come from the type alone, not from a
// constraint list: whether a value is checked at all, and the value list of
// an ENUMERATED type without extension marker.
#ifndef VALCHEK_WALKER_CHECKABLE_H
#define VALCHEK_WALKER_CHECKABLE_H

#include "../host/env.h"
#include "../schema/tables.h"

// False for the character strings whose repertoire the checker does not
// model and for the string forms of kinds 31 to 44: such values, and
// everything inside them, are passed over.
bool isCheckable(const SchemaTables* tables, const TypeDesc* type);

// Reports code 33 (errInt: the value as a signed 32-bit number) when the
// value at frame.base + frame.offset is not one of the type's enumeration
// numbers, and 66 for an indirect value behind a null pointer. Returns only
// when the value is in the list; errCode, errArg and errInt are set either
// way (except for 66).
void checkEnumerated(const SchemaTables* tables, const TypeDesc* type, CheckFrame* frame);

#endif
