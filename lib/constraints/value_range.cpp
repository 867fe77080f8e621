#include "value_range.h"

#include "../host/report.h"
#include "../schema/access.h"

namespace {

// The type whose representation the bounds have: the constrained type, or
// the type whose list the interpreter is applying to it.
const TypeDesc* rangeReferenceType(const SchemaTables* tables, const TypeDesc* type,
                                   const HostEnv* env) {
    return env->curMode == MODE_TYPE_REF ? &tables->types[env->curIndex] : type;
}

// A NaN value or a NaN lower bound admits nothing; a NaN upper bound leaves
// the range open above. A float is compared as the double it widens to.
bool rangeHoldsReal(double v, double lower, double upper) {
    if (__builtin_isnan(v) || __builtin_isnan(lower) || v < lower) return false;
    return __builtin_isnan(upper) || v <= upper;
}

}  // namespace

bool checkValueRange(const SchemaTables* tables, const TypeDesc* type, uint32_t entryIndex,
                     uint8_t* value, CheckFrame* frame) {
    int32_t kind = type->kind;
    if (kindRangedAs<RANGE_NONE>(kind)) return true;

    HostEnv* env = frame->env;
    if (type->flags & TYPE_INDIRECT) {
        value = readPointer(value);
        if (!value) {
            env->errArg = nullptr;
            env->errCode = ERR_NULL_VALUE;
            reportNullValue(env);
        }
    }

    const TypeDesc* ref = rangeReferenceType(tables, type, env);
    uint32_t w = ref->width;
    const uint8_t* at = asAddress(tables->constraints[entryIndex].param);

    if (kindRangedAs<RANGE_REAL>(kind)) {
        double v = readReal(value, type->width);
        env->errCode = ERR_RANGE_REAL;
        env->errArg = &env->errReal;
        env->errReal = v;
        return rangeHoldsReal(v, readReal(at, w), readReal(at + w, w));
    }

    return rangeCheckInteger(env, type, ref, at, value);
}
