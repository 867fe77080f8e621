#include "value_range.h"

#include "../host/report.h"
#include "../schema/access.h"

namespace {

// The bounds of one entry as the reference type lays them out.
typedef struct IntBounds {
    int64_t lower; // as read: signed for a kind-0 reference type, else the unsigned bits
    int64_t upper;
} IntBounds;

// The type whose representation the bounds have: the constrained type, or
// the type whose list the interpreter is applying to it.
const TypeDesc* rangeReferenceType(const SchemaTables* tables, const TypeDesc* type,
                                   const HostEnv* env) {
    return env->curMode == MODE_TYPE_REF ? &tables->types[env->curIndex] : type;
}

// A signed INTEGER against signed bounds, or against unsigned ones, under
// which a negative value lies below every bound.
bool rangeHoldsSigned(int64_t v, const IntBounds* b, bool unsignedBounds) {
    if (!unsignedBounds) return b->lower <= v && v <= b->upper;
    if (v < 0) return false;
    return (uint64_t)b->lower <= (uint64_t)v && (uint64_t)v <= (uint64_t)b->upper;
}

// An unsigned INTEGER against unsigned bounds, or against signed ones: a
// negative upper bound excludes every unsigned value, a negative lower bound
// lies below all of them.
bool rangeHoldsUnsigned(uint64_t v, const IntBounds* b, bool signedBounds) {
    if (!signedBounds) return (uint64_t)b->lower <= v && v <= (uint64_t)b->upper;
    if (b->upper < 0) return false;
    if (v > (uint64_t)b->upper) return false;
    return b->lower < 0 || v >= (uint64_t)b->lower;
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
    if (kind != KIND_INTEGER && kind != KIND_UNSIGNED && kind != KIND_REAL) return true;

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

    if (kind == KIND_REAL) {
        double v = readReal(value, type->width);
        env->errCode = ERR_RANGE_REAL;
        env->errArg = &env->errReal;
        env->errReal = v;
        return rangeHoldsReal(v, readReal(at, w), readReal(at + w, w));
    }

    // An integer list applied through a type that is no integer has bounds
    // of no known layout: nothing is read, and the value is not taken as
    // conforming to a range that cannot be tested.
    bool refSigned = ref->kind == KIND_INTEGER;
    bool readable = refSigned || ref->kind == KIND_UNSIGNED;
    IntBounds b = {0, 0};
    if (refSigned) {
        b.lower = readSigned(at, w);
        b.upper = readSigned(at + w, w);
    } else if (readable) {
        b.lower = (int64_t)readUnsigned(at, w);
        b.upper = (int64_t)readUnsigned(at + w, w);
    }

    env->errArg = &env->errInt;
    bool holds;
    if (kind == KIND_INTEGER) {
        int64_t v = readSigned(value, type->width);
        env->errCode = ERR_RANGE_SIGNED;
        holds = readable && rangeHoldsSigned(v, &b, !refSigned);
        env->errInt = v;
    } else {
        uint64_t v = readUnsigned(value, type->width);
        env->errCode = ERR_RANGE_UNSIGNED;
        holds = readable && rangeHoldsUnsigned(v, &b, refSigned);
        env->errInt = (int64_t)v;
    }
    return holds;
}
