#include "checkable.h"

#include "../host/report.h"
#include "../schema/access.h"

bool enumeratedAdmits(const SchemaTables* tables, const TypeDesc* type, const uint8_t* data,
                      HostEnv* env) {
    int32_t count = (int32_t)tables->words[type->firstMember];
    const uint32_t* list = (const uint32_t*)asAddress(tables->words[type->firstMember + 1]);
    // Enumeration numbers are 32-bit words: a wider value is compared on its
    // low half.
    uint32_t v = type->kind == KIND_ENUMERATED ? (uint32_t)readSigned(data, type->width)
                                               : (uint32_t)readUnsigned(data, type->width);
    bool found = false;
    for (int32_t i = 0; i < count && !found; i++) found = list[i] == v;

    env->errArg = &env->errInt;
    env->errInt = (int32_t)v;
    env->errCode = ERR_ENUMERATED;
    return found;
}

void checkEnumerated(const SchemaTables* tables, const TypeDesc* type, CheckFrame* frame) {
    HostEnv* env = frame->env;
    const uint8_t* value = frame->base + frame->offset;
    if (type->flags & TYPE_INDIRECT) {
        value = readPointer(value);
        if (!value) reportNullValue(env);
    }
    if (!enumeratedAdmits(tables, type, value, env))
        reportFailure(env, ERR_ENUMERATED, &env->errInt);
}
