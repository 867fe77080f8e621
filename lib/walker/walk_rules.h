// What the full walk and the frameless walk (quick.h) both decide from the
// tables and the value: a kind's walk class, which components are walked,
// and the element-count pre-check of the array forms.
#ifndef VALCHEK_WALKER_WALK_RULES_H
#define VALCHEK_WALKER_WALK_RULES_H

#include "../schema/access.h"
#include "../schema/tables.h"

enum WalkClass { CLASS_LEAF, CLASS_COMPONENTS, CLASS_ALTERNATIVE, CLASS_ARRAY, CLASS_POINTED, CLASS_LIST };

inline WalkClass walkClassOf(int32_t kind) {
    switch (kind) {
    case KIND_SET:
    case KIND_SEQUENCE:
        return CLASS_COMPONENTS;
    case KIND_CHOICE:
        return CLASS_ALTERNATIVE;
    case KIND_SET_OF_ARRAY:
    case KIND_SEQ_OF_ARRAY:
        return CLASS_ARRAY;
    case KIND_SET_OF_POINTED:
    case KIND_SEQ_OF_POINTED:
        return CLASS_POINTED;
    case KIND_SET_OF_LIST:
    case KIND_SEQ_OF_LIST:
    case KIND_SET_OF_DLIST:
    case KIND_SEQ_OF_DLIST:
        return CLASS_LIST;
    default:
        return CLASS_LEAF;
    }
}

// Whether an optional (or presence-tested) component is there: its pointer
// is set, or its bit in the enclosing value's presence bitmask.
inline bool componentPresent(const FieldDesc* d, const uint8_t* value, uint32_t width) {
    if (d->presenceBit < 0) return readPointer(value + d->offset) != nullptr;
    return testPresenceBit(value, (uint32_t)d->presenceBit, width) == 1;
}

// A component whose DEFAULT is not recorded as present or absent is never
// walked and never compared.
inline bool skippedComponent(const FieldDesc* d) {
    return (d->flags & (FIELD_DEFAULT | FIELD_OPTIONAL)) == FIELD_DEFAULT;
}

// True when an array form's element count is refused before its elements
// are walked, because the type's own list is sure to report it.
bool countRefused(const SchemaTables* tables, const TypeDesc* type, uint64_t count);

#endif
