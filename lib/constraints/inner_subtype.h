// WITH COMPONENTS on SET, SEQUENCE and CHOICE values, WITH COMPONENT on the
// elements of SET OF and SEQUENCE OF values. Inner lists are evaluated
// quietly on the component frame.
#ifndef VALCHEK_CONSTRAINTS_INNER_SUBTYPE_H
#define VALCHEK_CONSTRAINTS_INNER_SUBTYPE_H

#include "checker.h"

bool checkWithComponents(const SchemaTables* tables, const TypeDesc* type, uint32_t entryIndex,
                         uint8_t* value, CheckFrame* componentFrame, CheckFrame* valueFrame);

bool checkWithComponent(const SchemaTables* tables, const TypeDesc* type, uint32_t entryIndex,
                        uint8_t* value, CheckFrame* componentFrame, CheckFrame* valueFrame);

#endif
