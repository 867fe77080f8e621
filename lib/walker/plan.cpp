#include "plan.h"

#include "../constraints/alphabet.h"
#include "../constraints/constraint_kinds.h"
#include "../constraints/size.h"
#include "../constraints/value_range.h"
#include "../schema/storage.h"
#include "checkable.h"
#include "walker.h"
#include "walk_rules.h"

namespace {

enum PlanKind {
    // A number in place, whose list is one range: quiet 0, then errCode,
    // errArg and errInt as the range check leaves them. Here and in the
    // size and enumeration steps, `low` is the lower bound and `high` how
    // far the upper bound lies above it (never below: an empty range is
    // left to the frameless walk).
    PLAN_RANGE_SIGNED,
    PLAN_RANGE_UNSIGNED,
    // A length or count in place, whose list is one size of one range or
    // single value: quiet 0, then code 24 or 25 with the size.
    PLAN_SIZE,
    // The implied alphabet of counted inline one-byte characters; `low` is
    // the byte table, `high` the characters' offset from the length, `code`
    // 1 when the table admits the codes below 128.
    PLAN_BYTES,
    // A size step whose PLAN_BYTES step follows it on the same length: the
    // two are taken at once.
    PLAN_SIZED_BYTES,
    // An ENUMERATED value list of consecutive numbers `low` to `high`.
    PLAN_ENUM_SIGNED,
    PLAN_ENUM_UNSIGNED,
    // A component tested for presence: when it is absent, the `high` steps
    // that follow are passed over. The bit is `low`, a mask, in the byte at
    // `offset`.
    PLAN_PRESENT_BIT,
    PLAN_PRESENT_POINTER,
    // An inline array: a count outside `low` to `high` is refused, the
    // bounds its first constraint fixes within the count its room holds.
    // A PLAN_ELEMENTS step follows. `code` 1: the array's own size step,
    // which every count within the bounds passes, is taken here (code 25
    // left with the count).
    PLAN_ARRAY,
    // The shape of the array's elements: `offset` is where the first lies
    // from the count, `low` the distance between two, `high` the number of
    // element steps that follow, `width` the furthest offset they read at;
    // `code` is 1 when those steps are one signed range at offset 0, and
    // (for a pointed array) 2 when they are that range behind a pointer.
    PLAN_ELEMENTS,
    // Parts left to the frameless walk; `low` is the type.
    PLAN_INNER,
    PLAN_LIST,
    PLAN_ALPHABET,
    PLAN_ENUMERATION,
    // The length of a leaf held to its storage (storage.h), before any
    // other step reads the leaf; `low` is the type, `width` 1 when the
    // leaf's data lies behind the pointer at `offset`.
    PLAN_STORAGE,
    // A pointed array (PLAN_POINTED: its count held to its storage first)
    // or a list (PLAN_NODES), whose blocks are mapped as the full walk maps
    // them; `low` is the type, `width` the count's, `high` the steps of the
    // group it takes itself (planMapped). A PLAN_ELEMENTS step follows, as
    // for an inline array (its `offset` the address's, or the element's in
    // a node); the type's own steps come after the element steps, then
    // PLAN_MAPPED_BACK, which maps the enclosing block again when a block
    // was mapped. `code` 1: the own steps are one size step, which the
    // mapped step takes with the PLAN_MAPPED_BACK one.
    PLAN_POINTED,
    PLAN_NODES,
    PLAN_MAPPED_BACK,
    // PLAN_BYTES for one-byte characters behind the address at `high` (from
    // the length); characters to read behind a null address are the full
    // walk's to report.
    PLAN_BYTES_POINTED,
    // PLAN_STORAGE for a length of at most four bytes counting the bytes
    // behind the address at `high`: they must end within the address space.
    PLAN_STORAGE_BYTES,
    // PLAN_SIZE for a list, whose size is the number of nodes its
    // PLAN_NODES step counted.
    PLAN_SIZE_NODES,
    // An indirect leaf: the `high` steps that follow read its data behind
    // the pointer at `offset`, at offsets up to `width` from it. A null
    // pointer is the full walk's to report.
    PLAN_INDIRECT,
    // A PLAN_STORAGE_BYTES step and the PLAN_SIZE step after it on the
    // same length, taken at once: `code` is the address's offset from the
    // length (the size's code is 24). PLAN_STORED_SIZED_BYTES takes the
    // PLAN_BYTES_POINTED step that follows as well.
    PLAN_STORED_SIZE,
    PLAN_STORED_SIZED_BYTES,
    // A SET or SEQUENCE held through the pointer at `offset`, `low` its
    // type: its block mapped as the full walk maps it, the `high` steps
    // that follow run on it (reading at offsets up to `width`), and the
    // enclosing block mapped again. A null pointer is the full walk's to
    // report.
    PLAN_BEHIND,
    // PLAN_RANGE_SIGNED, PLAN_RANGE_UNSIGNED or PLAN_SIZE, PLAN_SIZED_BYTES
    // and the enumeration steps, leaving no fields (planLeaveLastOnly).
    PLAN_QUIET_SIGNED,
    PLAN_QUIET_UNSIGNED,
    PLAN_QUIET_SIZED_BYTES,
    PLAN_QUIET_ENUM_SIGNED,
    PLAN_QUIET_ENUM_UNSIGNED,
    // Added to the kind of a number, size or enumeration step whose number
    // is read at 2 bytes or at 1 (planReadForms); the kind alone reads 4.
    PLAN_READ_HALF = 64,
    PLAN_READ_BYTE = 128
};

static_assert(PLAN_QUIET_ENUM_UNSIGNED < PLAN_READ_HALF, "a kind and its read widths apart");

// Whether the type's data lies behind a pointer the steps being written do
// not follow: those of an indirect leaf read its data where it lies.
inline bool planBehindPointer(const PlanWriter* w, const TypeDesc* type) {
    return (type->flags & TYPE_INDIRECT) && type != w->through;
}

PlanStep* planAdd(PlanWriter* w, uint8_t kind, int32_t offset) {
    if (w->plan->count == PLAN_MAX_STEPS) {
        w->failed = 1;
        return nullptr;
    }
    PlanStep* s = &w->plan->steps[w->plan->count++];
    s->kind = kind;
    s->code = 0;
    s->width = 0;
    s->offset = offset;
    s->low = 0;
    s->high = 0;
    if ((uint32_t)offset > w->reach) w->reach = (uint32_t)offset;
    return s;
}

void planGeneric(PlanWriter* w, uint8_t kind, const TypeDesc* type, int32_t offset) {
    PlanStep* s = planAdd(w, kind, offset);
    if (s) s->low = (uint32_t)(uintptr_t)type;
    w->plan->quick = 1;
}

// The type's list, when it is one entry that a step holds whole: the entry
// the walker's evaluation starts at (past the skipped ones) and the last.
const ConstraintEntry* planOnlyEntry(const SchemaTables* tables, const TypeDesc* type) {
    const ConstraintEntry* list = tables->constraints;
    uint32_t first = type->firstConstraint;
    while ((int8_t)list[first].link == LINK_SKIP) first++;
    const ConstraintEntry* e = &list[first];
    return (int8_t)e->link == LINK_LAST ? e : nullptr;
}

// A number of at most seven bytes against bounds of its own type: the
// range check compares such numbers in 32 bits.
bool planRange(PlanWriter* w, const TypeDesc* type, const ConstraintEntry* e, int32_t offset) {
    if (!kindFast<FAST_NUMBER>(type->kind) || type->width > 7 || planBehindPointer(w, type))
        return false;
    const uint8_t* bounds = asAddress(e->param);
    uint32_t wd = type->width;
    PlanStep* s;
    uint32_t low, high;
    bool isSigned = !kindHas<KIND_UNSIGNED_FORM>(type->kind);
    if (isSigned) {
        int32_t lower = (int32_t)readSigned(bounds, wd);
        int32_t upper = (int32_t)readSigned(bounds + wd, wd);
        if (lower > upper) return false;
        low = (uint32_t)lower;
        high = (uint32_t)upper;
    } else {
        low = (uint32_t)readUnsigned(bounds, wd);
        high = (uint32_t)readUnsigned(bounds + wd, wd);
        if (low > high) return false;
    }
    s = planAdd(w, isSigned ? PLAN_RANGE_SIGNED : PLAN_RANGE_UNSIGNED, offset);
    if (!s) return true;
    s->code = isSigned ? ERR_RANGE_SIGNED : ERR_RANGE_UNSIGNED;
    s->width = (uint16_t)wd;
    s->low = low;
    s->high = high - low;
    return true;
}

// A length or count in place against one size, one range or single value,
// with bounds of at most seven bytes.
// The bounds of a size step: true when the entry is one size list of one
// range or single value that a step holds.
bool planSizeBounds(const PlanWriter* w, const TypeDesc* type, const ConstraintEntry* e,
                    uint32_t* outLow, uint32_t* outHigh) {
    const SchemaTables* tables = w->tables;
    // A list's size is the number of its nodes, which only a plan that maps
    // them counts.
    bool counted = kindFast<FAST_SIZE>(type->kind) || kindSizedBy<SIZE_ORDINAL>(type->kind);
    if (constraintKindInfo(e)->plan != PLAN_ENTRY_SIZE || !counted || type->width > 7 ||
        planBehindPointer(w, type))
        return false;
    const ConstraintEntry* sizes = &tables->constraints[e->param];
    int8_t kind = (int8_t)sizes->kind;
    if ((int8_t)sizes->link != LINK_LAST ||
        (kind != CONSTRAINT_SINGLE_VALUE && kind != CONSTRAINT_RANGE))
        return false;
    const uint8_t* bounds = asAddress(sizes->param);
    uint32_t wd = type->width;
    *outLow = (uint32_t)readUnsigned(bounds, wd);
    *outHigh = kind == CONSTRAINT_RANGE ? (uint32_t)readUnsigned(bounds + wd, wd) : *outLow;
    return *outLow <= *outHigh;
}

bool planSize(PlanWriter* w, const TypeDesc* type, const ConstraintEntry* e, int32_t offset) {
    uint32_t low, high;
    if (!planSizeBounds(w, type, e, &low, &high)) return false;
    SizeSource source = sizeSourceOf(type->kind);
    uint32_t wd = type->width;
    PlanStep* s = planAdd(w, source == SIZE_ORDINAL ? PLAN_SIZE_NODES : PLAN_SIZE, offset);
    if (!s) return true;
    s->code = source == SIZE_COUNT || source == SIZE_ORDINAL ? ERR_SIZE_ELEMENTS : ERR_SIZE_STRING;
    s->width = (uint16_t)wd;
    s->low = low;
    s->high = high - low;
    return true;
}

// An enumeration 0, 1, 2 ... or any other run of consecutive numbers is a
// range of 32-bit words.
bool planEnumeration(PlanWriter* w, const TypeDesc* type, int32_t offset) {
    // A value wider than the list's words is left to enumeratedAdmits.
    if (planBehindPointer(w, type) || type->width > 4) return false;
    int32_t count = (int32_t)w->tables->words[type->firstMember];
    const uint32_t* list = (const uint32_t*)asAddress(w->tables->words[type->firstMember + 1]);
    if (count <= 0) return false;
    for (int32_t i = 1; i < count; i++)
        if (list[i] != list[0] + (uint32_t)i || list[i] < list[0]) return false;
    PlanStep* s = planAdd(
        w, kindHas<KIND_UNSIGNED_FORM>(type->kind) ? PLAN_ENUM_UNSIGNED : PLAN_ENUM_SIGNED, offset);
    if (!s) return true;
    s->code = ERR_ENUMERATED;
    s->width = type->width;
    s->low = list[0];
    s->high = list[count - 1] - list[0];
    return true;
}

// A leaf's length held to its storage, unless the leaf's only check is a
// size step whose upper bound the room holds: that step refuses every
// length the room refuses, before anything else of the leaf is read.
void planStorage(PlanWriter* w, const TypeDesc* type, int32_t offset) {
    StorageForm form = storageFormOf(type);
    if (form == STORAGE_FIXED) return;
    if (form == STORAGE_INLINE && (type->flags & TYPE_CONSTRAINED) && isCheckable(w->tables, type)) {
        const ConstraintEntry* only = planOnlyEntry(w->tables, type);
        uint32_t low, high;
        if (only && planSizeBounds(w, type, only, &low, &high) && high <= storageRoom(type))
            return;
    }
    // The step of one-byte units reads the length and the address in place:
    // a leaf held by pointer has them behind it, which PLAN_STORAGE follows.
    if (form == STORAGE_POINTED && kindCountsIn<UNIT_BYTE>(type->kind) && type->width <= 4 &&
        !(type->flags & TYPE_HOST_STORAGE) && !planBehindPointer(w, type)) {
        PlanStep* s = planAdd(w, PLAN_STORAGE_BYTES, offset);
        if (s) {
            s->width = type->width;
            s->high = type->dataOffset;
        }
        return;
    }
    PlanStep* s = planAdd(w, PLAN_STORAGE, offset);
    if (!s) return;
    s->code = (uint8_t)form;
    s->width = planBehindPointer(w, type) ? 1 : 0;
    s->low = (uint32_t)(uintptr_t)type;
}

// A leaf's storage step of bytes behind an address, followed by its own
// list as one size step (and perhaps its alphabet's step on the
// characters there), all on one length: the storage step goes into the
// size step. `listed` is where the leaf's own steps begin; its storage step
// (planStorage) stands right before them.
void planStoredSize(PlanWriter* w, int32_t offset, uint32_t listed) {
    ElementPlan* plan = w->plan;
    if (w->failed || listed == 0 || plan->count <= listed) return;
    PlanStep* storage = &plan->steps[listed - 1];
    PlanStep* size = storage + 1;
    uint32_t own = plan->count - listed;
    if (storage->kind != PLAN_STORAGE_BYTES || storage->offset != offset ||
        size->kind != PLAN_SIZE || size->offset != offset || size->width != storage->width ||
        size->code != ERR_SIZE_STRING || storage->high > UINT8_MAX)
        return;
    bool chars = own == 2 && size[1].kind == PLAN_BYTES_POINTED && size[1].high == storage->high;
    if (own != 1 && !chars) return;
    size->kind = chars ? PLAN_STORED_SIZED_BYTES : PLAN_STORED_SIZE;
    size->code = (uint8_t)storage->high;
    for (uint32_t i = listed - 1; i + 1 < plan->count; i++) plan->steps[i] = plan->steps[i + 1];
    plan->count--;
}

// A step over one-byte characters, inline or behind an address: the implied
// alphabet's table and where the length and the characters lie.
void planBytesStep(PlanStep* s, const TypeDesc* type) {
    const AlphabetBytes* table = alphabetImpliedBytes(type->tagNumber);
    s->code = alphabetIsBelow128(table) ? 1 : 0;
    s->width = type->width;
    s->low = (uint32_t)(uintptr_t)table;
    s->high = type->dataOffset;
}

// The checks of the type itself, after its inner values, in the walk's
// order: its list, the implied alphabet, the ENUMERATED value list.
void planOwnChecks(PlanWriter* w, const TypeDesc* type, int32_t offset) {
    uint32_t listed = w->plan->count;
    if (type->flags & TYPE_CONSTRAINED) {
        // A list of one entry may be a step of the kind the constraint
        // kinds' table names for it; any other list is the frameless walk's.
        const ConstraintEntry* only = planOnlyEntry(w->tables, type);
        uint8_t step = only ? constraintKindInfo(only)->plan : (uint8_t)PLAN_ENTRY_NONE;
        bool taken = (step == PLAN_ENTRY_RANGE && planRange(w, type, only, offset)) ||
                     (step == PLAN_ENTRY_SIZE && planSize(w, type, only, offset));
        if (!taken) planGeneric(w, PLAN_LIST, type, offset);
    }
    if (walkChecksAlphabet(type)) {
        // Inline characters need neither the host nor a pointer.
        if (kindFast<FAST_INLINE_CHARS>(type->kind) && !planBehindPointer(w, type) &&
            type->width <= 7) {
            PlanStep* s = planAdd(w, PLAN_BYTES, offset);
            // The type's own list a size step alone: both read one length.
            if (s && w->plan->count == listed + 2 && s[-1].kind == PLAN_SIZE)
                s[-1].kind = PLAN_SIZED_BYTES;
            if (s) planBytesStep(s, type);
        } else if (kindFast<FAST_POINTED_CHARS>(type->kind) && !planBehindPointer(w, type) &&
                   type->width <= 7) {
            PlanStep* s = planAdd(w, PLAN_BYTES_POINTED, offset);
            if (s) planBytesStep(s, type);
        } else {
            planGeneric(w, PLAN_ALPHABET, type, offset);
        }
    }
    if (walkChecksEnumeration(type) && !planEnumeration(w, type, offset))
        planGeneric(w, PLAN_ENUMERATION, type, offset);
    planStoredSize(w, offset, listed);
}

void planValue(PlanWriter* w, const TypeDesc* type, int32_t offset, uint32_t depth);

// The byte and mask of testPresenceBit's bit: in a bitmask of one word
// (widths 1, 2 and 4) numbered from the word's top, little-endian; in any
// other a byte array from the top bit of byte 0. A bit past a word's end is
// never set: its mask is 0.
PlanStep* planPresenceBit(PlanWriter* w, uint32_t width, uint32_t bit, int32_t offset) {
    uint32_t byte, mask;
    if (width == 1 || width == 2 || width == 4) {
        uint32_t place = bit < 8 * width ? 8 * width - 1 - bit : 0;
        byte = place / 8;
        mask = bit < 8 * width ? 1u << (place % 8) : 0;
    } else {
        byte = bit / 8;
        mask = 1u << (7 - bit % 8);
    }
    if ((int64_t)offset + byte > INT32_MAX) {
        w->failed = 1;
        return nullptr;
    }
    PlanStep* s = planAdd(w, PLAN_PRESENT_BIT, offset + (int32_t)byte);
    if (s) s->low = mask;
    return s;
}

void planComponents(PlanWriter* w, const TypeDesc* type, int32_t offset, uint32_t depth) {
    const FieldDesc* d = &w->tables->fields[type->firstMember];
    const FieldDesc* end = d + type->extent;
    for (; d != end && !w->failed; d++) {
        if (skippedComponent(d)) continue;
        // A key component registers a relation item with the host.
        if (d->flags & FIELD_KEY) {
            w->failed = 1;
            return;
        }
        int64_t at = (int64_t)offset + d->offset;
        if (d->offset < 0 || at > INT32_MAX) {
            w->failed = 1;
            return;
        }
        PlanStep* presence = nullptr;
        uint32_t before = w->plan->count;
        if (d->flags & FIELD_TESTED) {
            if (d->presenceBit < 0) {
                presence = planAdd(w, PLAN_PRESENT_POINTER, (int32_t)at);
            } else {
                presence = planPresenceBit(w, type->width, (uint32_t)d->presenceBit, offset);
            }
            if (!presence) return;
        }
        planValue(w, &w->tables->types[d->typeIndex], (int32_t)at, depth + 1);
        if (!presence) continue;
        presence->high = w->plan->count - before - 1;
        // A component with no steps of its own needs no presence test.
        if (presence->high == 0 && !w->failed) w->plan->count--;
    }
}

// The element type's steps after `shape`, laid out from the element's own
// start; `shape` takes their reach (width) and their number (high). 1 when
// they are one signed number at the element's start, 2 when that number
// lies behind a pointer there (an indirect INTEGER), which the numbers loop
// checks without running steps; else 0.
uint8_t planElementSteps(PlanWriter* w, const TypeDesc* type, PlanStep* shape, uint32_t depth) {
    uint32_t outer = w->reach;
    uint32_t first = w->plan->count;
    w->reach = 0;
    planValue(w, &w->tables->types[type->firstMember], 0, depth + 1);
    if (w->reach > UINT16_MAX) w->failed = 1;
    shape->width = (uint16_t)w->reach;
    shape->high = w->plan->count - first;
    w->reach = outer;
    const PlanStep* only = &w->plan->steps[first];
    if (shape->high == 1 && only->kind == PLAN_RANGE_SIGNED && only->offset == 0) return 1;
    bool held = shape->high == 2 && only->kind == PLAN_INDIRECT && only->offset == 0 &&
                only->width == 0 && only[1].kind == PLAN_RANGE_SIGNED && only[1].offset == 0;
    return held ? 2 : 0;
}

void planArray(PlanWriter* w, const TypeDesc* type, int32_t offset, uint32_t depth) {
    PlanStep* array = planAdd(w, PLAN_ARRAY, offset);
    PlanStep* shape = planAdd(w, PLAN_ELEMENTS, type->dataOffset);
    if (!shape) return;
    // Counts and bounds of up to seven bytes are 32-bit numbers.
    uint64_t lower, upper;
    if (type->width > 7) {
        w->failed = 1;
        return;
    }
    array->width = type->width;
    uint64_t room = storageRoom(type);
    array->low = 0;
    array->high = room > UINT32_MAX ? UINT32_MAX : (uint32_t)room;
    if (countBounds(w->tables, type, &lower, &upper)) {
        array->low = (uint32_t)lower;
        if (upper < array->high) array->high = (uint32_t)upper;
    }
    shape->low = type->extent;
    if (planElementSteps(w, type, shape, depth) == 1) shape->code = 1;
    uint32_t own = w->plan->count;
    planOwnChecks(w, type, offset);
    // A size step that admits every count the array step admits only
    // leaves its fields: the array step leaves them itself (`code` 1).
    const PlanStep* size = &w->plan->steps[own];
    if (!w->failed && w->plan->count == own + 1 && size->kind == PLAN_SIZE &&
        size->offset == offset && size->width == type->width && size->code == ERR_SIZE_ELEMENTS &&
        size->low <= array->low && array->high - size->low <= size->high) {
        array->code = 1;
        w->plan->count--;
    }
}

// A pointed array or a list: its elements' steps, laid out from each
// element's own start, between the step that maps their blocks and the
// type's own steps.
void planMapped(PlanWriter* w, const TypeDesc* type, int32_t offset, uint32_t depth, uint8_t kind) {
    if (type->width > 7) {
        w->failed = 1;
        return;
    }
    PlanStep* mapped = planAdd(w, kind, offset);
    w->plan->maps = 1;
    PlanStep* shape = planAdd(w, PLAN_ELEMENTS, kind == PLAN_POINTED ? type->dataOffset : 0);
    if (!shape) return;
    mapped->low = (uint32_t)(uintptr_t)type;
    mapped->width = type->width;
    shape->low = type->extent;
    uint8_t numbers = planElementSteps(w, type, shape, depth);
    // A list's node loop takes one number a node, not one behind a pointer.
    shape->code = kind == PLAN_POINTED || numbers == 1 ? numbers : 0;
    uint32_t own = w->plan->count;
    planOwnChecks(w, type, offset);
    PlanStep* back = planAdd(w, PLAN_MAPPED_BACK, offset);
    // A size step alone among the type's own checks: the mapped step takes
    // it and the mapping back itself (`code` 1), in the same order.
    if (back && w->plan->count - own == 2 &&
        w->plan->steps[own].kind == (kind == PLAN_POINTED ? PLAN_SIZE : PLAN_SIZE_NODES))
        mapped->code = 1;
    // The steps of the group the mapped step runs itself: PLAN_ELEMENTS,
    // the element steps and, with `code` 1, the size step and the mapping
    // back.
    mapped->high = shape->high + 1 + 2 * mapped->code;
}

// An indirect leaf: its storage and own checks as steps on the data behind
// its pointer. Steps left to the frameless walk read the value through its
// pointer themselves, so a leaf that needs one is the frameless walk's
// whole, as before (PLAN_INNER).
void planIndirectLeaf(PlanWriter* w, const TypeDesc* type, int32_t offset) {
    ElementPlan* plan = w->plan;
    uint32_t before = plan->count;
    uint32_t quick = plan->quick;
    PlanStep* indirect = planAdd(w, PLAN_INDIRECT, offset);
    if (!indirect) return;
    uint32_t outer = w->reach;
    w->reach = 0;
    const TypeDesc* through = w->through;
    w->through = type;
    planStorage(w, type, 0);
    planOwnChecks(w, type, 0);
    w->through = through;
    if (w->failed) return;
    bool own = w->reach <= UINT16_MAX;
    for (uint32_t i = before + 1; i < plan->count && own; i++) {
        uint8_t kind = plan->steps[i].kind;
        own = kind != PLAN_INNER && kind != PLAN_LIST && kind != PLAN_ALPHABET &&
              kind != PLAN_ENUMERATION;
    }
    uint32_t steps = plan->count - before - 1;
    if (own && steps != 0) {
        indirect->width = (uint16_t)w->reach;
        indirect->high = steps;
        w->reach = outer;
        // Run by the plan's copy that takes the steps out of the loop.
        plan->maps = 1;
        return;
    }
    plan->count = before;
    plan->quick = quick;
    w->reach = outer;
    planGeneric(w, PLAN_INNER, type, offset);
}

// A SET or SEQUENCE held through a pointer (fastTakesType: with no list
// of its own): its components' steps on its block, behind a PLAN_BEHIND
// step.
void planBehind(PlanWriter* w, const TypeDesc* type, int32_t offset, uint32_t depth) {
    PlanStep* behind = planAdd(w, PLAN_BEHIND, offset);
    if (!behind) return;
    w->plan->maps = 1;
    behind->low = (uint32_t)(uintptr_t)type;
    uint32_t outer = w->reach;
    uint32_t first = w->plan->count;
    w->reach = 0;
    planComponents(w, type, 0, depth);
    if (w->reach > UINT16_MAX) w->failed = 1;
    behind->width = (uint16_t)w->reach;
    behind->high = w->plan->count - first;
    w->reach = outer;
}

// The steps of one value at `offset`, as walkQuick's walk of it would take
// them.
void planValue(PlanWriter* w, const TypeDesc* type, int32_t offset, uint32_t depth) {
    if (w->failed) return;
    if (depth > PLAN_MAX_DEPTH) {
        w->failed = 1;
        return;
    }
    WalkClass walkClass = walkClassOf(type->kind);
    // An indirect leaf's length is the frameless walk's to hold (PLAN_INNER),
    // unless nothing checks the leaf: then a storage step holds it, behind
    // the pointer, as the full walk holds a string it passes over.
    bool checkable = isCheckable(w->tables, type);
    if (walkClass == CLASS_LEAF && (!(type->flags & TYPE_INDIRECT) || !checkable))
        planStorage(w, type, offset);
    if (!checkable) return;
    if (!fastTakesType(type, walkClass, w->maps != 0)) {
        w->failed = 1;
        return;
    }
    switch (walkClass) {
    case CLASS_LEAF:
        if (type->flags & TYPE_INDIRECT) {
            planIndirectLeaf(w, type, offset);
            return;
        }
        break;
    case CLASS_COMPONENTS:
        if (type->flags & TYPE_INDIRECT) {
            planBehind(w, type, offset, depth);
            return;
        }
        planComponents(w, type, offset, depth);
        break;
    case CLASS_ARRAY:
        planArray(w, type, offset, depth);
        return;
    case CLASS_POINTED:
        planMapped(w, type, offset, depth, PLAN_POINTED);
        return;
    case CLASS_LIST:
        planMapped(w, type, offset, depth, PLAN_NODES);
        return;
    default:
        planGeneric(w, PLAN_INNER, type, offset);
        return;
    }
    planOwnChecks(w, type, offset);
}

// The same modular address arithmetic as a frame's base + offset.
uint8_t* planAt(uint8_t* base, uint32_t offset) {
    return (uint8_t*)((uintptr_t)base + offset);
}

// Whether a part whose steps read at offsets up to `reach` from `at` lies
// clear of address 0, which the walk would report as a null value.
inline bool planClearOfNull(const uint8_t* at, uint32_t reach) {
    return at && (uintptr_t)at <= UINTPTR_MAX - reach;
}

// A PLAN_BYTES step over the `length` characters of the string at `at`.
__attribute__((always_inline)) inline bool planBytesHold(HostEnv* env, const PlanStep* s,
                                                         uint8_t* at, uint32_t length) {
    const uint8_t* chars = planAt(at, s->high);
    uint32_t count = alphabetReachableBytes(chars, length);
    return alphabetBytesPass(env, chars, count, (const AlphabetBytes*)(uintptr_t)s->low, s->code);
}

// What a number, size or enumeration step leaves: quiet 0, then errCode,
// errArg and errInt as its checker leaves them. In a run that certainly
// passes such a step (`Leaves`: ElementPlan.leaves) quiet and errArg,
// which every such step sets alike and no step reads, are set once, when
// the run has passed (planLeft).
template <bool Leaves>
__attribute__((always_inline)) inline void planLeave(HostEnv* env, int32_t code, int64_t value) {
    if (Leaves) {
        leaveIntFields(env, code, value);
    } else {
        env->quiet = 0;
        leaveIntFailure(env, code, value);
    }
}

inline void planLeft(HostEnv* env) {
    env->quiet = 0;
    env->errArg = &env->errInt;
}

// The loops over many numbers read them at a width chosen once: `Wide`, the
// least of 4, 2 and 1 that the width reaches, is what readSigned32 reads.
template <uint32_t Wide, bool Held>
__attribute__((always_inline)) inline bool planNumbersRun(uint8_t* element, uint32_t stride,
                                                          uint32_t count, uint32_t low,
                                                          uint32_t high, int32_t* last) {
    int32_t v = 0;
    for (uint32_t left = count; left != 0; left--) {
        const uint8_t* number = Held ? readPointer(element) : element;
        if (!planClearOfNull(number, 0)) return false;
        v = readSigned32(number, Wide);
        if (!rangeWithin((uint32_t)v, low, high)) return false;
        element = planAt(element, stride);
    }
    *last = v;
    return true;
}

// `count` (not 0) signed numbers of one range step, `stride` bytes apart,
// or (`Held`) behind the pointers that lie so. The fields the last one
// leaves are left unless `taken`: the array's own size step, which the
// array's step takes right after, writes them all again.
template <bool Leaves, bool Held = false>
__attribute__((always_inline)) inline bool planNumbersHold(HostEnv* env, const PlanStep* range,
                                                           uint8_t* element, uint32_t stride,
                                                           uint32_t count, bool taken) {
    uint32_t low = range->low, high = range->high;
    int32_t v;
    uint32_t width = range->width;
    bool holds = width >= 4   ? planNumbersRun<4, Held>(element, stride, count, low, high, &v)
                 : width >= 2 ? planNumbersRun<2, Held>(element, stride, count, low, high, &v)
                              : planNumbersRun<1, Held>(element, stride, count, low, high, &v);
    if (!holds) return false;
    if (!taken) {
        planLeave<Leaves>(env, range->code, v);
    }
    return true;
}

template <bool Maps, bool Leaves>
bool planRun(ElementPlan* plan, const PlanStep* s, const PlanStep* end, uint8_t* base);

// What a PLAN_ARRAY step leaves after its elements: the number walked, as
// the signed 32-bit ordinal the walk counts them in, and with `code` 1 what
// the size step it took leaves.
template <bool Leaves>
__attribute__((always_inline)) inline void planArrayLeaves(HostEnv* env, const PlanStep* array,
                                                           uint32_t count) {
    if (array->code == 1) {
        planLeave<Leaves>(env, ERR_SIZE_ELEMENTS, (int64_t)count);
    } else {
        env->errInt = (int32_t)count;
    }
}

// A PLAN_MAPPED_BACK step after a block was mapped: the enclosing block is
// mapped again, as the walk of the pointed array or list ends; one the host
// puts elsewhere is left to the full walk, which reads it where it now lies.
inline bool planMappedBack(ElementPlan* plan) {
    const PlanBlock* block = plan->block;
    uint8_t* again;
    plan->remapped = 0;
    return replayRecorded(plan->walk.env, plan->record, block->value, block->value, block->size,
                          &again) &&
           again == block->base;
}

// A PLAN_MAPPED_BACK step: nothing to do unless a block was mapped since
// the enclosing one was.
inline bool planBackMapped(ElementPlan* plan) { return !plan->remapped || planMappedBack(plan); }

// A size step on `v`, the length or count it reads: what checkSize leaves.
template <bool Leaves = false>
inline bool planSizeHolds(HostEnv* env, const PlanStep* s, uint32_t v) {
    planLeave<Leaves>(env, s->code, (int64_t)v);
    return rangeWithin(v, s->low, s->high);
}

// The steps that map a block, or read through a pointer, run inside the
// step loop; a list's node loop is a function of its own. Measured under
// callgrind on the benchmark's layouts, that way round costs the fewest
// instructions on each of them.

// A PLAN_POINTED step on the count and address at `at`, in `block`: the
// count held to its storage, the elements' block mapped as followLink maps
// it, every element through the steps after the PLAN_ELEMENTS one, and
// errInt left as the walk leaves it, the count as its ordinal.
template <bool Leaves>
__attribute__((always_inline)) inline bool planPointedHolds(ElementPlan* plan, const PlanStep* s,
                                                            uint8_t* at) {
    const PlanBlock* block = plan->block;
    HostEnv* env = plan->walk.env;
    const TypeDesc* type = (const TypeDesc*)(uintptr_t)s->low;
    const PlanStep* shape = s + 1;
    const PlanStep* first = shape + 1;
    const PlanStep* last = first + shape->high;
    uint8_t* target = readPointer(planAt(at, (uint32_t)shape->offset));
    uint64_t count;
    uint32_t size;
    if (s->width <= 4) {
        // A count of 32 bits: the storage test (storageBlockFits) and the
        // block's size (elementBlockSize) from one product, whose overflow
        // runs past the top of memory below any block that lies above 0.
        uint32_t narrow = (uint32_t)readUnsigned(at, s->width);
        uint32_t bytes;
        bool over = __builtin_mul_overflow(narrow, type->extent, &bytes);
        if (target && (over || bytes > 0u - (uint32_t)(uintptr_t)target)) return false;
        count = narrow;
        size = over ? UINT32_MAX : bytes;
    } else {
        uint64_t number;
        if (storageRefusal(type, at, &number)) return false;
        count = readUnsigned(at, s->width);
        size = elementBlockSize(type, count);
    }
    int32_t ordinal = 0;
    if (target) {
        uint8_t* mapped;
        if (!replayRecorded(env, plan->record, block->value, target, size, &mapped)) return false;
        PlanBlock elements = {target, mapped, size};
        // Elements that take no storage are all the same value: one stands
        // for all. Any other count the storage held above lies below 2^32.
        uint32_t walked = shape->low == 0 ? count != 0 : (uint32_t)count;
        if (shape->code == 1) {
            if (walked != 0 &&
                !planNumbersHold<Leaves>(env, first, mapped, shape->low, walked, s->code))
                return false;
        } else if (shape->code == 2) {
            if (walked != 0 &&
                !planNumbersHold<Leaves, true>(env, first + 1, mapped, shape->low, walked,
                                                s->code))
                return false;
        } else {
            plan->block = &elements;
            uint8_t* element = mapped;
            for (uint32_t left = walked; left != 0; left--) {
                if (!planClearOfNull(element, shape->width) ||
                    !planRun<true, Leaves>(plan, first, last, element))
                    return false;
                element = planAt(element, shape->low);
            }
            plan->block = block;
        }
        // Set after the elements' own pointed parts have mapped theirs back.
        plan->remapped = 1;
        ordinal = (int32_t)count;
    }
    // The size step it takes, then the mapping back; the step leaves errInt
    // again.
    if (s->code == 1)
        return planSizeHolds<Leaves>(env, last, (uint32_t)count) && planBackMapped(plan);
    env->errInt = ordinal;
    return true;
}

// A PLAN_BEHIND step on the pointer at `at`: the block behind it mapped as
// walkValue maps an indirect value, its components' steps run on it, and
// the enclosing block mapped back, as the walk of the value ends.
template <bool Leaves>
__attribute__((always_inline)) inline bool planBehindHolds(ElementPlan* plan, const PlanStep* s,
                                                           uint8_t* at) {
    const PlanBlock* block = plan->block;
    const TypeDesc* type = (const TypeDesc*)(uintptr_t)s->low;
    uint8_t* target = readPointer(at);
    uint32_t size = type->valueSize;
    uint8_t* mapped;
    if (!target ||
        !replayRecorded(plan->walk.env, plan->record, block->value, target, size, &mapped))
        return false;
    PlanBlock inner = {target, mapped, size};
    plan->block = &inner;
    bool holds = planClearOfNull(mapped, s->width) &&
                 planRun<true, Leaves>(plan, s + 1, s + 1 + s->high, mapped);
    plan->block = block;
    return holds && planMappedBack(plan);
}

// A PLAN_INDIRECT step on the pointer at `at`: the leaf's steps on its data.
template <bool Leaves>
__attribute__((always_inline)) inline bool planIndirectHolds(ElementPlan* plan, const PlanStep* s,
                                                             uint8_t* at) {
    uint8_t* data = readPointer(at);
    return planClearOfNull(data, s->width) &&
           planRun<true, Leaves>(plan, s + 1, s + 1 + s->high, data);
}

// What a PLAN_NODES step leaves once its `nodes` nodes have passed: errInt
// and the frameless walk's ordinal (which its size check reads for a list)
// the number of nodes; with `code` 1 the size step it takes, then the
// mapping back.
template <bool Leaves>
__attribute__((always_inline)) inline bool planNodesEnd(ElementPlan* plan, const PlanStep* s,
                                                        int32_t nodes) {
    HostEnv* env = plan->walk.env;
    if (nodes) plan->remapped = 1;
    plan->walk.frame.ordinal = nodes;
    // The size step leaves errInt itself.
    if (s->code == 1)
        return planSizeHolds<Leaves>(env, s + 2 + s[1].high, (uint32_t)nodes) &&
               planBackMapped(plan);
    env->errInt = nodes;
    return true;
}

// A PLAN_NODES step on the list whose first node's address is at `at`, in
// `block`: each node mapped from the one before as followLink maps it, the
// chain watched as the walk watches it, so that the plan stops where the
// walk would report, before it makes a call the walk would not; every
// element through the element steps; then planNodesEnd.
template <bool Leaves>
__attribute__((noinline)) bool planNodesHold(ElementPlan* plan, const PlanStep* s, uint8_t* at) {
    const PlanBlock* block = plan->block;
    HostEnv* env = plan->walk.env;
    const TypeDesc* type = (const TypeDesc*)(uintptr_t)s->low;
    const PlanStep* shape = s + 1;
    const PlanStep* first = shape + 1;
    const PlanStep* last = first + shape->high;
    uint32_t size = type->dataOffset + type->extent;
    ListWatch watch = listWatchFrom(0, 1);
    void* current = block->value;
    uint8_t* link = at;
    int32_t nodes = 0;
    for (uint8_t* target = readPointer(link); target; target = readPointer(link)) {
        uint8_t* mapped;
        listWatchMove(&watch, (uint32_t)nodes, current);
        if (!replayRecorded(env, plan->record, current, target, size, &mapped)) return false;
        nodes++;
        if (target == watch.mark) return false;
        uint8_t* element = planAt(mapped, type->dataOffset);
        PlanBlock node = {target, mapped, size};
        plan->block = &node;
        bool holds = planClearOfNull(element, shape->width) &&
                     planRun<true, Leaves>(plan, first, last, element);
        plan->block = block;
        if (!holds) return false;
        current = target;
        link = mapped;
    }
    return planNodesEnd<Leaves>(plan, s, nodes);
}

// planNodesHold of a list of one number a node against one range (the
// PLAN_ELEMENTS step's `code` 1): no steps to run, and what the range step
// leaves is the last node's. Nothing but this loop writes the record
// meanwhile, so its cursor stays in a register and the record's count is
// written once, on the way out; the count of nodes is the cursor's advance.
// The numbers are read at `Wide`, as planNumbersRun reads them; a record
// with no outer chain (`Outer` false) has its calls made by the host
// straight away. The size step it takes leaves its fields as the plan's
// other steps leave theirs (`Leaves`: planLeave).
template <uint32_t Wide, bool Outer, bool Leaves>
__attribute__((noinline)) bool planNodeNumbersHold(ElementPlan* plan, const PlanStep* s,
                                                   uint8_t* at) {
    HostEnv* env = plan->walk.env;
    const TypeDesc* type = (const TypeDesc*)(uintptr_t)s->low;
    const PlanStep* range = s + 2;
    uint32_t dataOffset = type->dataOffset;
    uint32_t size = dataOffset + type->extent;
    MapReplay* record = plan->record;
    MapCall* const first = &record->calls[record->count];
    MapCall* call = first;
    const MapCall* full = &record->calls[REPLAY_MAX_CALLS];
    void* current = plan->block->value;
    int32_t v = 0;
    // The nodes are counted by the cursor, sizeof (MapCall) a node.
    ListWatch watch = listWatchFrom((uintptr_t)first, sizeof(MapCall));
    // The loop ends on the null link that ends the list, or on the node the
    // full walk is left to report: a full record, a chain that comes back,
    // a node at address 0, a number out of range.
    uint8_t* target = readPointer(at);
    while (target && call != full) {
        listWatchMove(&watch, (uintptr_t)call, current);
        uint8_t* mapped = Outer ? replayRemap(env, record->outer, current, target, size)
                                : (uint8_t*)env->ops->remapValue(env, current, target, size);
        *call++ = MapCall{current, target, size, mapped};
        if (target == watch.mark) break;
        uint8_t* element = planAt(mapped, dataOffset);
        if (!element) break;
        v = readSigned32(element, Wide);
        if (!rangeWithin((uint32_t)v, range->low, range->high)) break;
        current = target;
        target = readPointer(mapped);
    }
    int32_t nodes = (int32_t)(call - first);
    bool passed = !target;
    if (passed && s->code == 1 && nodes) {
        // The list's own size step, taken, writes the fields again; then the
        // block the nodes were mapped from is mapped back as planMappedBack
        // maps it, through the cursor.
        const PlanBlock* block = plan->block;
        bool holds = planSizeHolds<Leaves>(env, range + 1, (uint32_t)nodes) && call != full;
        if (holds) {
            void* back = block->value;
            uint8_t* again =
                replayCall(env, Outer ? record->outer : nullptr, call++, back, back, block->size);
            plan->remapped = 0;
            holds = again == block->base;
        }
        record->count = (uint32_t)(call - record->calls);
        return holds;
    }
    record->count = (uint32_t)(call - record->calls);
    if (!passed) return false;
    if (nodes && s->code != 1) planLeave<Leaves>(env, range->code, v);
    return planNodesEnd<Leaves>(plan, s, nodes);
}

template <bool Outer, bool Leaves>
inline bool planNodeNumbersHoldOf(ElementPlan* plan, const PlanStep* s, uint8_t* at) {
    uint32_t width = s[2].width;
    return width >= 4   ? planNodeNumbersHold<4, Outer, Leaves>(plan, s, at)
           : width >= 2 ? planNodeNumbersHold<2, Outer, Leaves>(plan, s, at)
                        : planNodeNumbersHold<1, Outer, Leaves>(plan, s, at);
}

template <bool Leaves>
inline bool planNodeNumbersHold(ElementPlan* plan, const PlanStep* s, uint8_t* at) {
    return plan->record->outer ? planNodeNumbersHoldOf<true, Leaves>(plan, s, at)
                               : planNodeNumbersHoldOf<false, Leaves>(plan, s, at);
}

// The number, size and enumeration steps: the number read at `Wide` bytes,
// as the step's kind says (planReadForms), its fields left unless the step
// is one that leaves none (`Writes` false), and whether it lies within the
// bounds. A size step on a string's length (`sized`) takes the alphabet
// step that follows.
template <bool Leaves, bool Writes, uint32_t Wide>
__attribute__((always_inline)) inline bool planSignedHolds(HostEnv* env, const PlanStep* s,
                                                           const uint8_t* at) {
    int32_t v = readSigned32(at, Wide);
    if (Writes) planLeave<Leaves>(env, s->code, v);
    return rangeWithin((uint32_t)v, s->low, s->high);
}

template <bool Leaves, bool Writes, uint32_t Wide>
__attribute__((always_inline)) inline bool planUnsignedHolds(HostEnv* env, const PlanStep** s,
                                                             uint8_t* at, bool sized) {
    uint32_t v = readUnsigned32(at, Wide);
    if (Writes) planLeave<Leaves>(env, (*s)->code, (int64_t)v);
    if (!rangeWithin(v, (*s)->low, (*s)->high)) return false;
    return !sized || planBytesHold(env, ++*s, at, v);
}

template <bool Leaves, bool Writes, uint32_t Wide>
__attribute__((always_inline)) inline bool planEnumHolds(HostEnv* env, const PlanStep* s,
                                                         const uint8_t* at, bool isUnsigned) {
    uint32_t v = enumeratedNumber(isUnsigned, Wide, at);
    // What the ENUMERATED check leaves: code 33, the value as a signed
    // 32-bit number.
    if (Writes) planLeave<Leaves>(env, ERR_ENUMERATED, (int32_t)v);
    return rangeWithin(v, s->low, s->high);
}

// A number, size or enumeration step of kind `Kind` whose number is read
// at `Wide` bytes: each of the steps' kinds and read widths a case of its
// own, so that no body tests either again.
template <bool Leaves, uint8_t Kind, uint32_t Wide>
__attribute__((always_inline)) inline bool planNumberHolds(HostEnv* env, const PlanStep** s,
                                                           uint8_t* at) {
    switch (Kind) {
    case PLAN_RANGE_SIGNED:
        return planSignedHolds<Leaves, true, Wide>(env, *s, at);
    case PLAN_QUIET_SIGNED:
        return planSignedHolds<Leaves, false, Wide>(env, *s, at);
    case PLAN_RANGE_UNSIGNED:
    case PLAN_SIZE:
        return planUnsignedHolds<Leaves, true, Wide>(env, s, at, false);
    case PLAN_SIZED_BYTES:
        return planUnsignedHolds<Leaves, true, Wide>(env, s, at, true);
    case PLAN_QUIET_UNSIGNED:
        return planUnsignedHolds<Leaves, false, Wide>(env, s, at, false);
    case PLAN_QUIET_SIZED_BYTES:
        return planUnsignedHolds<Leaves, false, Wide>(env, s, at, true);
    case PLAN_ENUM_SIGNED:
    case PLAN_ENUM_UNSIGNED:
        return planEnumHolds<Leaves, true, Wide>(env, *s, at, Kind == PLAN_ENUM_UNSIGNED);
    default:  // PLAN_QUIET_ENUM_SIGNED, PLAN_QUIET_ENUM_UNSIGNED
        return planEnumHolds<Leaves, false, Wide>(env, *s, at, Kind == PLAN_QUIET_ENUM_UNSIGNED);
    }
}

// The three cases of a number step's kind, one for each read width.
#define PLAN_NUMBER_CASES(kind)                                                  \
    case kind:                                                                   \
        if (!planNumberHolds<Leaves, kind, 4>(env, &s, at)) return false;        \
        break;                                                                   \
    case kind + PLAN_READ_HALF:                                                  \
        if (!planNumberHolds<Leaves, kind, 2>(env, &s, at)) return false;        \
        break;                                                                   \
    case kind + PLAN_READ_BYTE:                                                  \
        if (!planNumberHolds<Leaves, kind, 1>(env, &s, at)) return false;        \
        break

// The steps from `s` to `end` on the part at `base`. Inline into the loop
// over the elements; the elements of an inner array take the call. A plan
// with steps that map blocks (`Maps`) runs its own copy, so that the loop
// of every other plan stays as it was.
template <bool Maps, bool Leaves>
__attribute__((always_inline)) inline bool planSteps(ElementPlan* plan, HostEnv* env,
                                                     const PlanStep* s, const PlanStep* end,
                                                     uint8_t* base) {
    for (; s != end; s++) {
        uint8_t* at = planAt(base, (uint32_t)s->offset);
        switch (s->kind) {
        PLAN_NUMBER_CASES(PLAN_RANGE_SIGNED);
        PLAN_NUMBER_CASES(PLAN_QUIET_SIGNED);
        PLAN_NUMBER_CASES(PLAN_RANGE_UNSIGNED);
        PLAN_NUMBER_CASES(PLAN_SIZE);
        PLAN_NUMBER_CASES(PLAN_SIZED_BYTES);
        PLAN_NUMBER_CASES(PLAN_QUIET_UNSIGNED);
        PLAN_NUMBER_CASES(PLAN_QUIET_SIZED_BYTES);
        PLAN_NUMBER_CASES(PLAN_ENUM_SIGNED);
        PLAN_NUMBER_CASES(PLAN_ENUM_UNSIGNED);
        PLAN_NUMBER_CASES(PLAN_QUIET_ENUM_SIGNED);
        PLAN_NUMBER_CASES(PLAN_QUIET_ENUM_UNSIGNED);
        case PLAN_BYTES:
            if (!planBytesHold(env, s, at, (uint32_t)readUnsigned(at, s->width))) return false;
            break;
        case PLAN_BYTES_POINTED: {
            uint32_t length = (uint32_t)readUnsigned(at, s->width);
            const uint8_t* chars = readPointer(planAt(at, s->high));
            if (length != 0 && !chars) return false;
            if (!alphabetBytesPass(env, chars, alphabetReachableBytes(chars, length),
                                   (const AlphabetBytes*)(uintptr_t)s->low, s->code))
                return false;
            break;
        }
        case PLAN_STORAGE_BYTES: {
            // As storageBlockFits: a length of 32 bits always fits below
            // address 0 (behind no address), else up to the top.
            uint32_t length = (uint32_t)readUnsigned(at, s->width);
            uintptr_t chars = (uintptr_t)readPointer(planAt(at, s->high));
            if (chars != 0 && length > (uint32_t)(0u - chars)) return false;
            break;
        }
        case PLAN_STORED_SIZE:
        case PLAN_STORED_SIZED_BYTES: {
            uint32_t length = (uint32_t)readUnsigned(at, s->width);
            const uint8_t* chars = readPointer(planAt(at, s->code));
            // Behind no address, a length of 32 bits always fits; characters
            // to read there are the full walk's to report, after the size.
            bool unread = !chars && length != 0;
            if (chars && length > (uint32_t)(0u - (uintptr_t)chars)) return false;
            planLeave<Leaves>(env, ERR_SIZE_STRING, (int64_t)length);
            if (!rangeWithin(length, s->low, s->high)) return false;
            if (s->kind == PLAN_STORED_SIZED_BYTES) {
                ++s;
                if (unread) return false;
                if (!alphabetBytesPass(env, chars, alphabetReachableBytes(chars, length),
                                       (const AlphabetBytes*)(uintptr_t)s->low, s->code))
                    return false;
            }
            break;
        }
        case PLAN_PRESENT_BIT:
            if (!(*at & s->low)) s += s->high;
            break;
        case PLAN_PRESENT_POINTER:
            if (!readPointer(at)) s += s->high;
            break;
        case PLAN_ARRAY: {
            uint32_t count = (uint32_t)readUnsigned(at, s->width);
            if (count < s->low || count > s->high) return false;
            const PlanStep* shape = s + 1;
            const PlanStep* first = shape + 1;
            const PlanStep* last = first + shape->high;
            uint8_t* element = planAt(at, (uint32_t)shape->offset);
            // Elements that take no storage are all the same value: one is
            // run for all, as the walks take them.
            uint32_t walked = shape->low != 0 ? count : count != 0;
            if (shape->code == 1) {
                // Numbers side by side, each against the same bounds: what
                // the range step leaves is the last one's.
                if (walked != 0 &&
                    !planNumbersHold<Leaves>(env, first, element, shape->low, walked, s->code))
                    return false;
                planArrayLeaves<Leaves>(env, s, count);
                s = last - 1;
                break;
            }
            for (uint32_t left = walked; left != 0; left--) {
                if (!planClearOfNull(element, shape->width) ||
                    !planRun<Maps, Leaves>(plan, first, last, element))
                    return false;
                element = planAt(element, shape->low);
            }
            planArrayLeaves<Leaves>(env, s, count);
            s = last - 1;
            break;
        }
        case PLAN_INNER:
            if (!quickInnerHolds(&plan->walk, (const TypeDesc*)(uintptr_t)s->low, at)) return false;
            break;
        case PLAN_LIST:
            if (!quickListHolds(&plan->walk, (const TypeDesc*)(uintptr_t)s->low, at)) return false;
            break;
        case PLAN_ALPHABET:
            if (!quickAlphabetHolds(&plan->walk, (const TypeDesc*)(uintptr_t)s->low, at))
                return false;
            break;
        case PLAN_ENUMERATION:
            if (!quickEnumerationHolds(&plan->walk, (const TypeDesc*)(uintptr_t)s->low, at))
                return false;
            break;
        case PLAN_STORAGE: {
            uint64_t number;
            const TypeDesc* leaf = (const TypeDesc*)(uintptr_t)s->low;
            // A leaf held by pointer: its data lies behind it, and behind a
            // null pointer there is nothing to hold.
            const uint8_t* data = s->width ? readPointer(at) : at;
            if (data && storageRefusalOf(leaf, (StorageForm)s->code, data, &number)) return false;
            break;
        }
        case PLAN_POINTED:
            if (!Maps || !planPointedHolds<Leaves>(plan, s, at)) return false;
            s += s->high;
            break;
        case PLAN_NODES:
            if (!Maps || !(s[1].code == 1 ? planNodeNumbersHold<Leaves>(plan, s, at)
                                          : planNodesHold<Leaves>(plan, s, at)))
                return false;
            s += s->high;
            break;
        case PLAN_MAPPED_BACK:
            if (!Maps || !planBackMapped(plan)) return false;
            break;
        case PLAN_SIZE_NODES:
            // The count as checkSize reads it from the list's frame.
            if (!Maps || !planSizeHolds<Leaves>(env, s, (uint32_t)plan->walk.frame.ordinal))
                return false;
            break;
        case PLAN_INDIRECT:
            // Out of the loop every element runs.
            if (!Maps || !planIndirectHolds<Leaves>(plan, s, at)) return false;
            s += s->high;
            break;
        case PLAN_BEHIND:
            if (!Maps || !planBehindHolds<Leaves>(plan, s, at)) return false;
            s += s->high;
            break;
        case PLAN_ELEMENTS:
            // Passed over by the step it follows, never run.
            return false;
        default:
            // The steps are this file's own, written by planAdd with the
            // kinds above: no test of the kind before the jump.
            __builtin_unreachable();
        }
    }
    return true;
}

#undef PLAN_NUMBER_CASES

template <bool Maps, bool Leaves>
bool planRun(ElementPlan* plan, const PlanStep* s, const PlanStep* end, uint8_t* base) {
    return planSteps<Maps, Leaves>(plan, plan->walk.env, s, end, base);
}

// The steps a group runs itself past `s`: the element steps of an array
// (and for a pointed array or list whose size step it takes, that step and
// the mapping back), as the step loop passes over them.
inline uint32_t planGroupSteps(const PlanStep* s) {
    switch (s->kind) {
    case PLAN_ARRAY:
        return s[1].high + 1;
    case PLAN_POINTED:
    case PLAN_NODES:
        return s->high;
    default:
        return 0;
    }
}

// Whether a step that runs leaves errCode and errInt whenever it passes.
inline bool planStepLeaves(const PlanStep* s) {
    switch (s->kind) {
    case PLAN_RANGE_SIGNED:
    case PLAN_RANGE_UNSIGNED:
    case PLAN_SIZE:
    case PLAN_SIZED_BYTES:
    case PLAN_STORED_SIZE:
    case PLAN_STORED_SIZED_BYTES:
    case PLAN_ENUM_SIGNED:
    case PLAN_ENUM_UNSIGNED:
        return true;
    case PLAN_ARRAY:
    case PLAN_POINTED:
    case PLAN_NODES:
        return s->code == 1;
    default:
        return false;
    }
}

// The last of the steps that leave errCode, errArg and errInt whenever they
// pass and run whatever the element holds (outside the parts that a
// presence bit or a count may pass over); `count` when there is none. The
// steps on a value behind a pointer (PLAN_INDIRECT, PLAN_BEHIND) run in
// every run that passes, since a null pointer is the full walk's.
uint32_t planLastLeaving(const ElementPlan* plan) {
    uint32_t last = plan->count;
    for (uint32_t i = 0; i < plan->count; i++) {
        const PlanStep* s = &plan->steps[i];
        if (planStepLeaves(s)) last = i;
        if (s->kind == PLAN_PRESENT_BIT || s->kind == PLAN_PRESENT_POINTER) i += s->high;
        i += planGroupSteps(s);
    }
    return last;
}

// In a plan that leaves errArg (and so has no part left to the frameless
// walk), what a step leaves that a later step always leaves again is never
// seen: a run that passes ends with the later step's, and one that does not
// is walked again in full, which leaves its own. The number, size and
// enumeration steps before `last`, planLastLeaving's, become the kinds that
// leave nothing. The steps within groups stay as they are: the groups'
// loops leave the fields of their last element.
void planLeaveLastOnly(ElementPlan* plan, uint32_t last) {
    for (uint32_t i = 0; i < last; i++) {
        PlanStep* s = &plan->steps[i];
        switch (s->kind) {
        case PLAN_RANGE_SIGNED:
            s->kind = PLAN_QUIET_SIGNED;
            break;
        case PLAN_RANGE_UNSIGNED:
        case PLAN_SIZE:
            s->kind = PLAN_QUIET_UNSIGNED;
            break;
        case PLAN_SIZED_BYTES:
            s->kind = PLAN_QUIET_SIZED_BYTES;
            break;
        case PLAN_ENUM_SIGNED:
            s->kind = PLAN_QUIET_ENUM_SIGNED;
            break;
        case PLAN_ENUM_UNSIGNED:
            s->kind = PLAN_QUIET_ENUM_UNSIGNED;
            break;
        default:
            i += planGroupSteps(s);
            break;
        }
    }
}

// Each number, size and enumeration step moves to the kind of the width its
// number is read at, as readSigned32 and readUnsigned32 read one of its
// width: the step loop then reads it with no test of the width. The plan
// writer reads no step's kind after this.
void planReadForms(ElementPlan* plan) {
    for (uint32_t i = 0; i < plan->count; i++) {
        PlanStep* s = &plan->steps[i];
        switch (s->kind) {
        case PLAN_RANGE_SIGNED:
        case PLAN_RANGE_UNSIGNED:
        case PLAN_SIZE:
        case PLAN_SIZED_BYTES:
        case PLAN_ENUM_SIGNED:
        case PLAN_ENUM_UNSIGNED:
        case PLAN_QUIET_SIGNED:
        case PLAN_QUIET_UNSIGNED:
        case PLAN_QUIET_SIZED_BYTES:
        case PLAN_QUIET_ENUM_SIGNED:
        case PLAN_QUIET_ENUM_UNSIGNED:
            if (s->width < 4) s->kind += s->width >= 2 ? PLAN_READ_HALF : PLAN_READ_BYTE;
            break;
        default:
            break;
        }
    }
}

}  // namespace

bool planElement(ElementPlan* plan, const SchemaTables* tables, const TypeDesc* element,
                 HostEnv* env, uint32_t depth, bool maps) {
    // The steps follow parts up to PLAN_MAX_DEPTH levels below the element
    // without counting them; the parts left to the frameless walk are taken
    // to stand that deep, which declines at worst a part the full walk
    // would take, never one it would report.
    if (depth + PLAN_MAX_DEPTH + 1 > WALK_MAX_DEPTH) return false;
    quickBegin(&plan->walk, tables, env, depth + PLAN_MAX_DEPTH);
    plan->count = 0;
    plan->quick = 0;
    plan->record = nullptr;
    plan->maps = 0;
    plan->block = nullptr;
    plan->remapped = 0;
    PlanWriter w = {plan, tables, 0, 0, maps ? 1u : 0u, nullptr};
    planValue(&w, element, 0, 0);
    plan->reach = w.reach;
    uint32_t last = planLastLeaving(plan);
    plan->leaves = !plan->quick && last != plan->count;
    if (plan->leaves) planLeaveLastOnly(plan, last);
    planReadForms(plan);
    return !w.failed;
}

bool planHolds(ElementPlan* plan, uint8_t* value, uint32_t index, uint8_t mode,
               const PlanBlock* block, MapReplay* record) {
    return planPasses(plan, value, 0, 1, index, mode, block, record) == 1;
}

namespace {

// Each copy its own function, as planPassesOf's.
template <bool Leaves>
__attribute__((noinline)) PlanNodes planNodesPassOf(ElementPlan* plan, CheckFrame* frame,
                                                    const TypeDesc* list, int32_t* ordinal,
                                                    ChainWatch* watch, MapReplay* record) {
    HostEnv* env = plan->walk.env;
    const PlanStep* steps = plan->steps;
    const PlanStep* end = steps + plan->count;
    uint32_t reach = plan->reach;
    uint32_t dataOffset = list->dataOffset;
    MapReplay* outer = record->outer;
    // The steps read neither the frame nor the walk's watch: both are moved
    // on here and written back once, where the pass ends.
    PlanBlock block = {frame->value, frame->base, frame->size};
    ChainWatch w = *watch;
    int32_t at = *ordinal;
    uint32_t offset = (uint32_t)frame->offset;
    PlanNodes ended;
    plan->record = record;
    plan->block = &block;
    // A run that passes has mapped back every block it mapped.
    plan->remapped = 0;
    for (;;) {
        uint8_t* value = planAt(block.base, offset);
        replayRestart(record);
        if (!planClearOfNull(value, reach) ||
            !planSteps<true, Leaves>(plan, env, steps, end, value)) {
            ended = PLAN_NODE_LEFT;
            break;
        }
        // The link at the node's start, followed as followLink follows it.
        uint8_t* target = readPointer(planAt(value, 0u - dataOffset));
        if (!target) {
            ended = PLAN_NODES_ENDED;
            break;
        }
        uint32_t size = dataOffset + list->extent;
        block.base = replayRemap(env, outer, block.value, target, size);
        block.value = target;
        block.size = size;
        offset = dataOffset;
        at++;
        if (chainCloses(&w, target)) {
            ended = PLAN_NODES_CLOSED;
            break;
        }
    }
    frame->base = block.base;
    frame->value = block.value;
    frame->size = block.size;
    frame->offset = (int32_t)offset;
    // A node passed unless the first one was left: every node that passes
    // either ends the pass or moves the ordinal on.
    if (Leaves && (ended != PLAN_NODE_LEFT || at != *ordinal)) planLeft(env);
    frame->ordinal = at;
    *ordinal = at;
    *watch = w;
    return ended;
}

}  // namespace

PlanNodes planNodesPass(ElementPlan* plan, CheckFrame* frame, const TypeDesc* list,
                        int32_t* ordinal, ChainWatch* watch, MapReplay* record) {
    return plan->leaves ? planNodesPassOf<true>(plan, frame, list, ordinal, watch, record)
                        : planNodesPassOf<false>(plan, frame, list, ordinal, watch, record);
}

namespace {

// Each copy its own function: the registers of one loop are not the other's.
template <bool Maps, bool Leaves>
__attribute__((noinline)) uint64_t planPassesOf(ElementPlan* plan, uint8_t* first, uint32_t stride,
                                                uint64_t count, MapReplay* record) {
    uint64_t passed = 0;
    const PlanStep* steps = plan->steps;
    const PlanStep* end = steps + plan->count;
    uint32_t reach = plan->reach;
    for (uint8_t* at = first; passed != count; passed++) {
        // The record holds the calls of one element: the one that does not
        // pass, in the end.
        if (Maps && record) replayRestart(record);
        if (!planClearOfNull(at, reach) ||
            !planSteps<Maps, Leaves>(plan, plan->walk.env, steps, end, at))
            break;
        at = planAt(at, stride);
    }
    if (Leaves && passed != 0) planLeft(plan->walk.env);
    // Every element passed: their calls are made for good, none to replay.
    if (Maps && record && passed == count) replayRestart(record);
    return passed;
}

}  // namespace

uint64_t planPasses(ElementPlan* plan, uint8_t* first, uint32_t stride, uint64_t count,
                    uint32_t index, uint8_t mode, const PlanBlock* block, MapReplay* record) {
    HostEnv* env = plan->walk.env;
    uint32_t savedIndex = env->curIndex;
    uint8_t savedMode = env->curMode;
    if (plan->quick) {
        env->curIndex = index;
        env->curMode = mode;
    }
    uint64_t passed;
    if (plan->maps) {
        plan->record = record;
        plan->block = block;
        plan->remapped = 0;
        passed = plan->leaves ? planPassesOf<true, true>(plan, first, stride, count, record)
                              : planPassesOf<true, false>(plan, first, stride, count, record);
    } else {
        passed = plan->leaves ? planPassesOf<false, true>(plan, first, stride, count, nullptr)
                              : planPassesOf<false, false>(plan, first, stride, count, nullptr);
    }
    if (plan->quick) {
        env->curIndex = savedIndex;
        env->curMode = savedMode;
    }
    return passed;
}

uint64_t planElementsPass(const SchemaTables* tables, const TypeDesc* element, HostEnv* env,
                          uint8_t* first, uint32_t stride, uint64_t count, uint32_t index,
                          uint8_t mode, uint32_t depth, const PlanBlock* block,
                          MapReplay* record) {
    ElementPlan plan;
    if (!planElement(&plan, tables, element, env, depth, block != nullptr)) return 0;
    return planPasses(&plan, first, stride, count, index, mode, block, record);
}
