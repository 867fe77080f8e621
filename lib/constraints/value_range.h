// checkValueRange: INTEGER and REAL values between two inclusive bounds.
#ifndef VALCHEK_CONSTRAINTS_VALUE_RANGE_H
#define VALCHEK_CONSTRAINTS_VALUE_RANGE_H

#include "checker.h"

bool checkValueRange(const SchemaTables* tables, const TypeDesc* type, uint32_t entryIndex,
                     uint8_t* value, CheckFrame* frame);

#endif
