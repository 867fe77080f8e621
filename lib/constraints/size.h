// checkSize: the size of a string or the element count of a SET OF or
// SEQUENCE OF against a size list.
#ifndef VALCHEK_CONSTRAINTS_SIZE_H
#define VALCHEK_CONSTRAINTS_SIZE_H

#include "checker.h"

bool checkSize(const SchemaTables* tables, const TypeDesc* type, uint32_t entryIndex,
               uint8_t* value, CheckFrame* frame);

#endif
