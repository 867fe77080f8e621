#include "size.h"

#include "../host/place.h"
#include "../host/report.h"
#include "../schema/access.h"
#include "../schema/kinds.h"
#include "fold.h"
#include "interpreter.h"

namespace {

// The size of the value: its length or count field, the characters before
// its NUL, or, for the list forms, the element count the walker left in the
// value frame's ordinal (nothing in a list's storage holds it).
uint64_t sizeMeasure(const TypeDesc* type, SizeSource source, uint8_t* value,
                     const CheckFrame* frame) {
    if (source == SIZE_ORDINAL) return (uint64_t)(int64_t)frame->ordinal;
    if (type->flags & TYPE_INDIRECT) {
        value = readPointer(value);
        if (!value) {
            HostEnv* env = frame->env;
            env->errArg = nullptr;
            env->errCode = ERR_NULL_VALUE;
            reportNullValue(env);
        }
    }
    if (source == SIZE_NUL) {
        uint64_t n = 0;
        while (value[n] != 0) n++;
        return n;
    }
    return readUnsigned(value, type->width);
}

// The size presented as a value of the INTEGER type T in the bytes that T's
// checks read for its width. A size that does not fit them cannot satisfy
// T's constraints and must not be cut to its low bytes.
bool sizeFitsWidth(uint64_t size, uint32_t width) {
    if (width <= 1) return size <= 0xFFu;
    if (width <= 3) return size <= 0xFFFFu;
    if (width <= 7) return size <= 0xFFFFFFFFu;
    return true;
}

}  // namespace

// The INTEGER form: T's own list applied to the size, quietly, on a copy of
// the value frame that locates the number in this call's storage. The
// nested list is T's, so T is its reference type, whatever list encloses
// the size; errCode is the size's code again afterwards, errArg errInt.
bool sizeThroughType(const SchemaTables* tables, uint32_t typeIndex, uint64_t size,
                     CheckFrame* frame) {
    const TypeDesc* t = &tables->types[typeIndex];
    if (!sizeFitsWidth(size, t->width)) return false;
    if (!(t->flags & TYPE_CONSTRAINED)) return true;

    uint64_t number = size; // little-endian: the low bytes are the narrower forms
    uintptr_t pointer = (uintptr_t)&number;
    CheckFrame copy = *frame;
    copy.base = (t->flags & TYPE_INDIRECT) ? (uint8_t*)&pointer : (uint8_t*)&number;
    copy.offset = 0;

    HostEnv* env = frame->env;
    int32_t savedCode = env->errCode;
    CheckPlace saved = enterQuietPlace(env, typeIndex, MODE_TYPE_REF);
    int r = evalConstraints(tables, t, &copy, (int32_t)t->firstConstraint);
    restorePlace(env, saved);
    // The size's code again, with the argument it carries: T's checks may
    // have left errArg null (a table constraint) or at another field.
    env->errCode = savedCode;
    env->errArg = &env->errInt;
    return r == 0;
}

bool checkSize(const SchemaTables* tables, const TypeDesc* type, uint32_t entryIndex,
               uint8_t* value, CheckFrame* frame) {
    SizeSource source = sizeSourceOf(type->kind);
    if (source == SIZE_NONE) return true;

    HostEnv* env = frame->env;
    const ConstraintEntry* list = tables->constraints;
    bool elements = source == SIZE_COUNT || source == SIZE_ORDINAL;
    int32_t code = elements ? ERR_SIZE_ELEMENTS : ERR_SIZE_STRING;
    const TypeDesc* ref = env->curMode == MODE_TYPE_REF ? &tables->types[env->curIndex] : type;
    // A referenced type that is never checked gives no size to compare with:
    // its list stops at the first size entry and holds, except right after
    // an exclusion, which the stop cannot show to have been missed.
    bool refUnchecked = env->curMode == MODE_TYPE_REF && kindHas<KIND_UNCHECKED>(ref->kind);
    uint32_t w = ref->width;

    // Every entry sees the same size, measured once, unless the list stops
    // at its first entry without one.
    uint32_t first = list[entryIndex].param;
    if (refUnchecked && (int8_t)list[first].kind != CONSTRAINT_TYPE_REF) return true;
    uint64_t size = sizeMeasure(type, source, value, frame);
    return sizeListHolds(tables, frame, first, w, size, code, refUnchecked);
}
