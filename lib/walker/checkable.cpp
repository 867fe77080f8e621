#include "checkable.h"

#include "../host/report.h"
#include "../schema/access.h"

bool isCheckable(const SchemaTables*, const TypeDesc* type) {
    int32_t kind = type->kind;
    if (kind >= KIND_CHARS_FIXED && kind <= KIND_CHARS_POINTED) {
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
    return kind < KIND_UNCHECKED_FIRST || kind > KIND_UNCHECKED_LAST;
}

void checkEnumerated(const SchemaTables* tables, const TypeDesc* type, CheckFrame* frame) {
    HostEnv* env = frame->env;
    int32_t count = (int32_t)tables->words[type->firstMember];
    const uint32_t* list = (const uint32_t*)asAddress(tables->words[type->firstMember + 1]);

    const uint8_t* value = frame->base + frame->offset;
    if (type->flags & TYPE_INDIRECT) {
        value = readPointer(value);
        if (!value) reportNullValue(env);
    }
    // Enumeration numbers are 32-bit words: a wider value is compared on its
    // low half.
    uint32_t v = type->kind == KIND_ENUMERATED ? (uint32_t)readSigned(value, type->width)
                                               : (uint32_t)readUnsigned(value, type->width);
    bool found = false;
    for (int32_t i = 0; i < count && !found; i++) found = list[i] == v;

    env->errArg = &env->errInt;
    env->errInt = (int32_t)v;
    env->errCode = ERR_ENUMERATED;
    if (!found) reportFailure(env, ERR_ENUMERATED, &env->errInt);
}
