// Two decisions of the walker that come from the type alone, not from a
// constraint list: whether a value is checked at all, and the value list of
// an ENUMERATED type without extension marker.
#ifndef VALCHEK_WALKER_CHECKABLE_H
#define VALCHEK_WALKER_CHECKABLE_H

#include <valchek/env.h>
#include <valchek/errors.h>
#include "../host/report.h"
#include "../schema/access.h"
#include "../schema/kinds.h"
#include <valchek/tables.h>

// False for the character strings whose repertoire the checker does not
// model and for the string forms of kinds 31 to 44: such values, and
// everything inside them, are passed over.
// Inline: every walked value asks first.
inline bool isCheckable(const SchemaTables*, const TypeDesc* type) {
    if (kindHas<KIND_UNCHECKED>(type->kind)) return false;
    if (!kindHas<KIND_TAG_REPERTOIRE>(type->kind)) return true;
    switch (type->tagNumber) {
    case TAG_OBJECT_DESCRIPTOR:
    case TAG_TELETEX_STRING:
    case TAG_VIDEOTEX_STRING:
    case TAG_UTC_TIME:
    case TAG_GENERALIZED_TIME:
    case TAG_GRAPHIC_STRING:
    case TAG_GENERAL_STRING:
        return false;
    default:
        return true;
    }
}

// Reports code 33 (errInt: the value as a signed 32-bit number) when the
// value at frame.base + frame.offset is not one of the type's enumeration
// numbers, and 66 for an indirect value behind a null pointer. Returns only
// when the value is in the list; errCode, errArg and errInt are set either
// way (except for 66).
void checkEnumerated(const SchemaTables* tables, const TypeDesc* type, CheckFrame* frame);

// An ENUMERATED value as its list holds the numbers: a 32-bit word. A wider
// value that no 32-bit number holds is in no list (enumeratedFits); the
// check and the element plans' step read the word alike.
inline uint32_t enumeratedNumber(bool isUnsigned, uint32_t width, const uint8_t* data) {
    return isUnsigned ? (uint32_t)readUnsigned(data, width) : (uint32_t)readSigned(data, width);
}

// Whether a value of `width` bytes is the 32-bit number it is compared as:
// 2^32 + 2 in an 8-byte ENUMERATED is not the enumeration number 2.
inline bool enumeratedFits(bool isUnsigned, uint32_t width, const uint8_t* data) {
    if (width <= 4) return true;
    return isUnsigned ? readUnsigned(data, width) <= UINT32_MAX
                      : (int64_t)(int32_t)readSigned(data, width) == readSigned(data, width);
}

// What the ENUMERATED check leaves: code 33, the value as a signed 32-bit
// number.
inline void enumeratedLeave(HostEnv* env, uint32_t v) {
    leaveIntFailure(env, ERR_ENUMERATED, (int32_t)v);
}

// The decision of checkEnumerated for the value's data (past any pointer):
// true when it is one of the enumeration numbers. Sets errCode 33, errArg
// and errInt either way and reports nothing.
inline bool enumeratedAdmits(const SchemaTables* tables, const TypeDesc* type,
                             const uint8_t* data, HostEnv* env) {
    int32_t count = (int32_t)tables->words[type->firstMember];
    const uint32_t* list = (const uint32_t*)asAddress(tables->words[type->firstMember + 1]);
    bool isUnsigned = kindHas<KIND_UNSIGNED_FORM>(type->kind);
    uint32_t v = enumeratedNumber(isUnsigned, type->width, data);
    if (!enumeratedFits(isUnsigned, type->width, data)) {
        // The whole number, which no list word is.
        leaveIntFailure(env, ERR_ENUMERATED,
                        isUnsigned ? (int64_t)readUnsigned(data, type->width)
                                   : readSigned(data, type->width));
        return false;
    }
    bool found = false;
    for (int32_t i = 0; i < count && !found; i++) found = list[i] == v;
    enumeratedLeave(env, v);
    return found;
}


#endif
