// checkValueRange: INTEGER and REAL values between two inclusive bounds.
#ifndef VALCHEK_CONSTRAINTS_VALUE_RANGE_H
#define VALCHEK_CONSTRAINTS_VALUE_RANGE_H

#include <valchek/errors.h>
#include "../host/report.h"
#include "../schema/access.h"
#include "../schema/kinds.h"
#include "../schema/checker.h"

// True when the signed (kind 0), unsigned (55) or REAL (7) value lies
// between the bounds at the entry's param, both inclusive; any other kind
// conforms and no error field is touched. For those three kinds errCode
// (21, 22 or 23), errArg and errInt or errReal (the value) are written
// whatever the verdict.
//
// The bounds are laid out like values of the reference type: the
// constrained type, or under curMode 2 the type at curIndex whose list is
// being applied. Signed values meet unsigned bounds and the reverse by
// value, never by bit pattern. An INTEGER whose reference type is no
// integer type fails, since its bounds cannot be read. An indirect value
// behind a null pointer is reported at once as code 66.
bool checkValueRange(const SchemaTables* tables, const TypeDesc* type, uint32_t entryIndex,
                     uint8_t* value, CheckFrame* frame);

// The bounds of one entry as the reference type lays them out.
typedef struct IntBounds {
    int64_t lower; // as read: signed for a kind-0 reference type, else the unsigned bits
    int64_t upper;
} IntBounds;

// A signed INTEGER against signed bounds, or against unsigned ones, under
// which a negative value lies below every bound.
inline bool rangeHoldsSigned(int64_t v, const IntBounds* b, bool unsignedBounds) {
    if (!unsignedBounds) return b->lower <= v && v <= b->upper;
    if (v < 0) return false;
    return (uint64_t)b->lower <= (uint64_t)v && (uint64_t)v <= (uint64_t)b->upper;
}

// An unsigned INTEGER against unsigned bounds, or against signed ones: a
// negative upper bound excludes every unsigned value, a negative lower bound
// lies below all of them.
inline bool rangeHoldsUnsigned(uint64_t v, const IntBounds* b, bool signedBounds) {
    if (!signedBounds) return (uint64_t)b->lower <= v && v <= (uint64_t)b->upper;
    if (b->upper < 0) return false;
    if (v > (uint64_t)b->upper) return false;
    return b->lower < 0 || v >= (uint64_t)b->lower;
}

// A 32-bit number against bounds known to be in order, as its distance
// above the lower one: one comparison. The element plans' range, size and
// enumeration steps, whose bounds were put in order when the plan was
// written, decide through it; rangeCheckNarrow below reads its bounds from
// the entry, in no known order, and compares them as they stand.
inline bool rangeWithin(uint32_t v, uint32_t low, uint32_t span) { return v - low <= span; }

// rangeCheckInteger where the value and both bounds are at most seven
// bytes wide, so each is a 32-bit number of its own signedness: the same
// decisions as rangeHoldsSigned and rangeHoldsUnsigned, compared in 32 bits.
inline bool rangeCheckNarrow(HostEnv* env, bool valueSigned, uint32_t valueWidth,
                             const uint8_t* data, bool refSigned, bool readable, uint32_t w,
                             const uint8_t* bounds) {
    if (valueSigned) {
        int32_t v = (int32_t)readSigned(data, valueWidth);
        leaveIntFailure(env, ERR_RANGE_SIGNED, v);
        if (refSigned)
            return (int32_t)readSigned(bounds, w) <= v && v <= (int32_t)readSigned(bounds + w, w);
        return readable && v >= 0 && (uint32_t)readUnsigned(bounds, w) <= (uint32_t)v &&
               (uint32_t)v <= (uint32_t)readUnsigned(bounds + w, w);
    }
    uint32_t v = (uint32_t)readUnsigned(data, valueWidth);
    leaveIntFailure(env, ERR_RANGE_UNSIGNED, (int64_t)v);
    if (!readable) return false;
    if (!refSigned)
        return (uint32_t)readUnsigned(bounds, w) <= v && v <= (uint32_t)readUnsigned(bounds + w, w);
    int32_t lower = (int32_t)readSigned(bounds, w), upper = (int32_t)readSigned(bounds + w, w);
    if (upper < 0 || v > (uint32_t)upper) return false;
    return lower < 0 || v >= (uint32_t)lower;
}

// The decision of checkValueRange for an INTEGER (kind 0 or 55) whose data
// lies at `data`, against the bounds at `bounds` laid out as values of the
// reference type `ref`. Sets errCode (21 or 22), errArg and errInt whether
// or not the value conforms. Inline: the frameless walk calls it for every
// constrained number it meets.
inline bool rangeCheckInteger(HostEnv* env, const TypeDesc* type, const TypeDesc* ref,
                              const uint8_t* bounds, const uint8_t* data) {
    // An integer list applied through a type that is no integer has bounds
    // of no known layout: nothing is read, and the value is not taken as
    // conforming to a range that cannot be tested.
    uint32_t w = ref->width;
    bool refSigned = kindRangedSigned(ref->kind);
    bool readable = kindRangedAs<RANGE_INTEGER>(ref->kind);
    bool valueSigned = kindRangedSigned(type->kind);
    if (w <= 7 && type->width <= 7)
        return rangeCheckNarrow(env, valueSigned, type->width, data, refSigned, readable, w, bounds);
    IntBounds b = {0, 0};
    if (refSigned) {
        b.lower = readSigned(bounds, w);
        b.upper = readSigned(bounds + w, w);
    } else if (readable) {
        b.lower = (int64_t)readUnsigned(bounds, w);
        b.upper = (int64_t)readUnsigned(bounds + w, w);
    }

    if (valueSigned) {
        int64_t v = readSigned(data, type->width);
        leaveIntFailure(env, ERR_RANGE_SIGNED, v);
        return readable && rangeHoldsSigned(v, &b, !refSigned);
    }
    uint64_t v = readUnsigned(data, type->width);
    leaveIntFailure(env, ERR_RANGE_UNSIGNED, (int64_t)v);
    return readable && rangeHoldsUnsigned(v, &b, refSigned);
}

#endif
