// Table constraints: a value must equal the key field of an object of an
// object set in HostEnv.objectSets.
#ifndef VALCHEK_RELATIONS_OBJECT_SET_H
#define VALCHEK_RELATIONS_OBJECT_SET_H

#include "../constraints/checker.h"

bool checkObjectSet(const SchemaTables* tables, const TypeDesc* type, uint32_t entryIndex,
                    uint8_t* value, CheckFrame* frame);

// Both addresses point at data in the representation of `type`, already
// past any indirect pointer. env gives the tables for CHOICE keys.
bool matchKeyValue(const uint8_t* keyAddress, const uint8_t* valueAddress, const TypeDesc* type,
                   HostEnv* env);
bool matchInlineData(const uint8_t* keyAddress, const uint8_t* valueAddress, const TypeDesc* type);
bool matchPointedData(const uint8_t* keyAddress, const uint8_t* valueAddress,
                      const TypeDesc* type);

#endif
