#include "size.h"

#include "../host/report.h"
#include "../schema/access.h"
#include "fold.h"
#include "interpreter.h"

namespace {

// How a kind's size is measured; kinds without a size pass every size list.
enum SizeSource { SIZE_NONE, SIZE_LENGTH, SIZE_NUL, SIZE_COUNT, SIZE_ORDINAL };

SizeSource sizeSourceOf(int32_t kind) {
    switch (kind) {
    case KIND_BITS_POINTED:
    case KIND_BITS_INLINE:
    case KIND_OCTETS_POINTED:
    case KIND_OCTETS_INLINE:
    case KIND_CHARS_INLINE:
    case KIND_CHARS_POINTED:
    case KIND_BMP_STRING:
    case KIND_UNIVERSAL_STRING:
        return SIZE_LENGTH;
    case KIND_CHARS_NUL:
        return SIZE_NUL;
    case KIND_SET_OF_ARRAY:
    case KIND_SET_OF_POINTED:
    case KIND_SEQ_OF_ARRAY:
    case KIND_SEQ_OF_POINTED:
        return SIZE_COUNT;
    case KIND_SET_OF_LIST:
    case KIND_SEQ_OF_LIST:
    case KIND_SET_OF_DLIST:
    case KIND_SEQ_OF_DLIST:
        return SIZE_ORDINAL;
    default:
        return SIZE_NONE;
    }
}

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

// The INTEGER form: T's own list applied to the size, quietly, on a copy of
// the value frame that locates the number in this call's storage. The
// nested list is T's, so T is its reference type, whatever list encloses
// the size; errCode is the size's code again afterwards.
bool sizeThroughType(const SchemaTables* tables, uint32_t typeIndex, uint64_t size,
                     CheckFrame* frame) {
    const TypeDesc* t = &tables->types[typeIndex];
    if (!sizeFitsWidth(size, t->width)) return false;
    if (!(t->flags & TYPE_CONSTRAINED)) return true;

    uint64_t number = size; // little-endian: the low bytes are the narrower forms
    uint32_t pointer = (uint32_t)(uintptr_t)&number;
    CheckFrame copy = *frame;
    copy.base = (t->flags & TYPE_INDIRECT) ? (uint8_t*)&pointer : (uint8_t*)&number;
    copy.offset = 0;

    HostEnv* env = frame->env;
    int32_t savedCode = env->errCode;
    uint8_t savedQuiet = env->quiet;
    uint32_t savedIndex = env->curIndex;
    uint8_t savedMode = env->curMode;
    env->quiet = 1;
    env->curIndex = typeIndex;
    env->curMode = MODE_TYPE_REF;
    int r = evalConstraints(tables, t, &copy, (int32_t)t->firstConstraint);
    env->curIndex = savedIndex;
    env->curMode = savedMode;
    env->quiet = savedQuiet;
    env->errCode = savedCode;
    return r == 0;
}

}  // namespace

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
    bool refUnchecked = env->curMode == MODE_TYPE_REF && ref->kind >= KIND_UNCHECKED_FIRST &&
                        ref->kind <= KIND_UNCHECKED_LAST;
    uint32_t w = ref->width;

    // Every entry sees the same size: it is measured once, when the first
    // entry needs it.
    bool measured = false;
    uint64_t size = 0;
    FoldState fold = {false, false};
    uint32_t first = list[entryIndex].param;
    for (uint32_t j = first;; j++) {
        const ConstraintEntry* e = &list[j];
        int8_t previous = j > first ? (int8_t)list[j - 1].link : 0;
        int8_t kind = (int8_t)e->kind;
        if (kind != CONSTRAINT_TYPE_REF && refUnchecked) return previous <= LINK_UNION;

        if (!measured) {
            size = sizeMeasure(type, source, value, frame);
            measured = true;
        }
        env->errCode = code;
        env->errArg = &env->errInt;
        env->errInt = (int64_t)size;

        bool holds;
        const uint8_t* at = asAddress(e->param);
        if (kind == CONSTRAINT_SINGLE_VALUE)
            holds = size == readUnsigned(at, w);
        else if (kind == CONSTRAINT_RANGE)
            holds = readUnsigned(at, w) <= size && size <= readUnsigned(at + w, w);
        else if (kind == CONSTRAINT_TYPE_REF)
            holds = sizeThroughType(tables, e->param, size, frame);
        else
            holds = true;

        if (foldVerdict(&fold, previous, (int8_t)e->link, holds)) return false;
        if (e->link == LINK_LAST) return true;
    }
}
