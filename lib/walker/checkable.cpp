#include "checkable.h"

#include "../host/report.h"
#include "../schema/access.h"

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
