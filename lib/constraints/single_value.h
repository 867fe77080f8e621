// checkSingleValue: equality of a value with the single value of a kind-1
// entry, compound values included.
#ifndef VALCHEK_CONSTRAINTS_SINGLE_VALUE_H
#define VALCHEK_CONSTRAINTS_SINGLE_VALUE_H

#include "checker.h"

// errArg null on entry: the single value is at the entry's param; non-null:
// errArg is the matching slot of an enclosing single value.
bool checkSingleValue(const SchemaTables* tables, const TypeDesc* type, uint32_t entryIndex,
                      uint8_t* value, CheckFrame* frame);

#endif
