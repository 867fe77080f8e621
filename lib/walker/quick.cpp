#include "quick.h"

#include "../constraints/alphabet.h"
#include "../constraints/constraint_kinds.h"
#include "../constraints/fold.h"
#include "../constraints/single_value.h"
#include "../constraints/size.h"
#include "../constraints/value_range.h"
#include "../schema/storage.h"
#include "checkable.h"
#include "plan.h"
#include "walk_rules.h"

namespace {

enum QuickOutcome { QUICK_HOLDS, QUICK_FAILS, QUICK_NEUTRAL, QUICK_NOT_CHECKED, QUICK_UNSURE };

QuickOutcome quickVerdict(bool holds) { return holds ? QUICK_HOLDS : QUICK_FAILS; }

uint8_t* quickAt(uint8_t* value, int32_t offset) {
    // The same modular address arithmetic as a frame's base + offset.
    return (uint8_t*)((uintptr_t)value + (uintptr_t)(intptr_t)offset);
}

// Whether checkAlphabet reads the characters without the host: none are in
// host-managed storage and none lie behind a null address (both of which it
// takes to the host, the second as a report).
inline bool quickCharsReadable(const TypeDesc* type, const uint8_t* value) {
    int32_t kind = type->kind;
    if (!kindHas<KIND_CHARACTERS>(kind)) return true;
    if (type->flags & TYPE_HOST_STORAGE) return false;
    if (type->flags & TYPE_INDIRECT) value = readPointer(value);
    if (!value) return false;
    if (kindHasAll<KIND_CHARACTERS | KIND_DATA_POINTED>(kind))
        return readUnsigned(value, type->width) == 0 ||
               readPointer(value + type->dataOffset) != nullptr;
    return true;
}

// Numbers and BOOLEAN compare in place (FAST_SINGLE); every other family
// may read data behind pointers or walk compound parts with frames.
inline QuickOutcome quickSingleValue(QuickWalk* q, const TypeDesc* type, uint32_t index,
                                     const ConstraintEntry*, uint8_t* value) {
    if (!kindFast<FAST_SINGLE>(type->kind)) return QUICK_UNSURE;
    q->env->errArg = nullptr;
    return quickVerdict(checkSingleValue(q->tables, type, index, value, &q->frame));
}

// A number in place is decided here, with the type as its own reference
// type (curMode is never 2 in this walk); REAL and pointed values go through
// the checker.
inline QuickOutcome quickRange(QuickWalk* q, const TypeDesc* type, uint32_t index,
                               const ConstraintEntry* e, uint8_t* value) {
    if (kindFast<FAST_NUMBER>(type->kind) && !(type->flags & TYPE_INDIRECT))
        return quickVerdict(rangeCheckInteger(q->env, type, type, asAddress(e->param), value));
    return quickVerdict(checkValueRange(q->tables, type, index, value, &q->frame));
}

inline QuickOutcome quickAlphabet(QuickWalk* q, const TypeDesc* type, uint32_t index,
                                  const ConstraintEntry*, uint8_t* value) {
    if (!quickCharsReadable(type, value)) return QUICK_UNSURE;
    return quickVerdict(checkAlphabet(q->tables, type, (int32_t)index, value, &q->frame));
}

// A size given through an INTEGER type evaluates that type's list, which may
// hold anything; the other size entries compare numbers.
inline QuickOutcome quickSize(QuickWalk* q, const TypeDesc* type, uint32_t index,
                              const ConstraintEntry* e, uint8_t* value) {
    const ConstraintEntry* list = q->tables->constraints;
    if ((int8_t)list[e->param].kind == CONSTRAINT_EXTENSIBLE) return QUICK_NOT_CHECKED;
    for (uint32_t j = e->param;; j++) {
        if ((int8_t)list[j].kind == CONSTRAINT_TYPE_REF) return QUICK_UNSURE;
        if (list[j].link == LINK_LAST) break;
    }
    // A length or count field in place is read here; the other forms go
    // through the checker.
    if (kindFast<FAST_SIZE>(type->kind) && !(type->flags & TYPE_INDIRECT)) {
        int32_t code = sizeSourceOf(type->kind) == SIZE_COUNT ? ERR_SIZE_ELEMENTS : ERR_SIZE_STRING;
        return quickVerdict(sizeListHolds(q->tables, &q->frame, e->param, type->width,
                                          readUnsigned(value, type->width), code, false));
    }
    return quickVerdict(checkSize(q->tables, type, index, value, &q->frame));
}

// One entry as the constraint kinds' table has the frameless walk decide
// it: the same checker where the entry needs neither frames nor the host,
// "unsure" where it does, and the same "not checked" for the kinds that end
// a list.
template <uint8_t Decision>
__attribute__((always_inline)) inline QuickOutcome quickDecide(QuickWalk* q, const TypeDesc* type,
                                                               uint32_t index,
                                                               const ConstraintEntry* e,
                                                               uint8_t* value) {
    switch (Decision) {
    case QUICK_ENTRY_NEUTRAL:
        return QUICK_NEUTRAL;
    case QUICK_ENTRY_SINGLE:
        return quickSingleValue(q, type, index, e, value);
    case QUICK_ENTRY_RANGE:
        return quickRange(q, type, index, e, value);
    case QUICK_ENTRY_ALPHABET:
        return quickAlphabet(q, type, index, e, value);
    case QUICK_ENTRY_SIZE:
        return quickSize(q, type, index, e, value);
    case QUICK_ENTRY_FULL_WALK:
        return QUICK_UNSURE;
    default:  // QUICK_ENTRY_NOT_CHECKED
        return QUICK_NOT_CHECKED;
    }
}

// The interpreter's dispatch, kind for kind, each kind's case the table's
// decision. A switch rather than the interpreter's table of handlers, so
// that the checks of the common kinds are inlined into the list's loop.
inline QuickOutcome quickEntry(QuickWalk* q, const TypeDesc* type, uint32_t index,
                               const ConstraintEntry* e, uint8_t* value) {
    switch ((int8_t)e->kind) {
#define QUICK_ENTRY_CASE(k) \
    case k:                 \
        return quickDecide<kConstraintKindTable[k].quick>(q, type, index, e, value);
        VALCHEK_EACH_CONSTRAINT_KIND(QUICK_ENTRY_CASE)
#undef QUICK_ENTRY_CASE
    default:
        return quickDecide<kConstraintKindOutside.quick>(q, type, index, e, value);
    }
}

// The type's own list as the walker's evaluation (walk mode, quiet 0) runs
// it: true when it holds, false on a violation or an entry to leave to the
// full walk.
bool quickList(QuickWalk* q, const TypeDesc* type, uint8_t* value) {
    const ConstraintEntry* list = q->tables->constraints;
    uint32_t first = type->firstConstraint;
    while ((int8_t)list[first].link == LINK_SKIP) first++;
    FoldState fold = {false, false};
    for (uint32_t i = first;; i++) {
        const ConstraintEntry* e = &list[i];
        int8_t previous = i > first ? (int8_t)list[i - 1].link : 0;
        QuickOutcome out = quickEntry(q, type, i, e, value);
        if (out == QUICK_UNSURE) return false;
        if (out == QUICK_NOT_CHECKED) return true;
        if (out != QUICK_NEUTRAL && foldVerdict(&fold, previous, (int8_t)e->link, out == QUICK_HOLDS))
            return false;
        if (e->link == LINK_LAST) return true;
    }
}

bool quickWalk(QuickWalk* q, const TypeDesc* type, uint8_t* value);

// Whether the walk may go on with the value at all: false where a fast path
// does not take the type (fastTakesType) or the full walk would report (a
// null value, or the null pointer of an indirect leaf, which its checks
// follow).
__attribute__((always_inline)) inline bool quickEnters(const TypeDesc* type, WalkClass walkClass,
                                                       const uint8_t* value) {
    if (!fastTakesType(type, walkClass)) return false;
    if ((type->flags & TYPE_INDIRECT) && !readPointer(value)) return false;
    return value != nullptr;
}

// Whether the value's length or count fits its storage (storage.h); a
// value that does not is the full walk's to report. Strings the checks pass
// over are held to it too, as the full walk holds them.
__attribute__((always_inline)) inline bool quickFits(const TypeDesc* type, const uint8_t* value) {
    uint64_t number;
    return !value || !storageRefusalAt(type, value, &number);
}

// The type's own checks, after its inner values, in the full walk's order:
// its constraint list, the implied alphabet, the ENUMERATED value list.
__attribute__((always_inline)) inline bool quickOwnChecks(QuickWalk* q, const TypeDesc* type,
                                                          uint8_t* value) {
    HostEnv* env = q->env;
    if (type->flags & TYPE_CONSTRAINED) {
        env->quiet = 0;
        if (!quickList(q, type, value)) return false;
    }
    if (walkChecksAlphabet(type) && !quickAlphabetHolds(q, type, value)) return false;
    return !walkChecksEnumeration(type) || quickEnumerationHolds(q, type, value);
}

// One inner value: a leaf is checked in place, without a call; anything
// else is walked.
__attribute__((always_inline)) inline bool quickInner(QuickWalk* q, const TypeDesc* type,
                                                      uint8_t* value) {
    WalkClass walkClass = walkClassOf(type->kind);
    if (walkClass != CLASS_LEAF) return quickWalk(q, type, value);
    if (!quickFits(type, value)) return false;
    if (!isCheckable(q->tables, type)) return true;
    return quickEnters(type, walkClass, value) && quickOwnChecks(q, type, value);
}

// A leaf whose checks are its constraint list alone, entered without a
// pointer: a number, mostly.
inline bool quickPlainLeaf(const QuickWalk* q, const TypeDesc* type) {
    return walkClassOf(type->kind) == CLASS_LEAF && isCheckable(q->tables, type) &&
           fastTakesType(type, CLASS_LEAF) && !(type->flags & TYPE_INDIRECT) && !walkChecksAlphabet(type) &&
           !walkChecksEnumeration(type);
}

bool quickComponents(QuickWalk* q, const TypeDesc* type, uint8_t* value) {
    // The checks write HostEnv, which the compiler cannot tell from the
    // tables: what the loop reads of them is read once, before it.
    const TypeDesc* types = q->tables->types;
    const FieldDesc* d = &q->tables->fields[type->firstMember];
    const FieldDesc* end = d + type->extent;
    uint32_t width = type->width;
    for (; d != end; d++) {
        if (skippedComponent(d)) continue;
        // A key component registers a relation item with the host.
        if (d->flags & FIELD_KEY) return false;
        if ((d->flags & FIELD_TESTED) && !componentPresent(d, value, width)) continue;
        if (!quickInner(q, &types[d->typeIndex], quickAt(value, d->offset))) return false;
    }
    return true;
}

bool quickAlternative(QuickWalk* q, const TypeDesc* type, uint8_t* value) {
    uint32_t alternative = choiceAlternative(type, value);
    if (alternative == 0) return true;
    const FieldDesc* d = &q->tables->fields[type->firstMember + alternative - 1];
    if (skippedComponent(d)) return true;
    return quickWalk(q, &q->tables->types[d->typeIndex], quickAt(value, d->offset));
}

bool quickElements(QuickWalk* q, const TypeDesc* type, uint8_t* value) {
    uint64_t count = readUnsigned(value, type->width);
    if (count > storageRoom(type) || countRefused(q->tables, type, count)) return false;
    const TypeDesc* element = &q->tables->types[type->firstMember];
    uint8_t* at = quickAt(value, type->dataOffset);
    int32_t step = (int32_t)type->extent;
    uint64_t walked = storageDistinct(count, type->extent);
    if (quickPlainLeaf(q, element)) {
        // What quickInner decides from the type alone is the same for every
        // element: only the address, the length of a sized element and the
        // element's own list remain.
        bool listed = (element->flags & TYPE_CONSTRAINED) != 0;
        StorageForm form = storageFormOf(element);
        bool sized = form != STORAGE_FIXED;
        uint64_t number;
        for (uint64_t left = walked; left != 0; left--) {
            if (!at || (sized && storageRefusalOf(element, form, at, &number))) return false;
            if (listed) {
                q->env->quiet = 0;
                if (!quickList(q, element, at)) return false;
            }
            at = quickAt(at, step);
        }
    } else if (!kElementPlans || walked < 2 ||
               planElementsPass(q->tables, element, q->env, at, (uint32_t)step, walked,
                                q->env->curIndex, q->env->curMode, q->depth + 1, nullptr,
                                nullptr) != walked) {
        // Elements of more than a number each go through their type's plan
        // first; where it has none, or an element does not pass it, they
        // are walked one by one, which decides alike.
        for (uint64_t left = walked; left != 0; left--) {
            if (!quickInner(q, element, at)) return false;
            at = quickAt(at, step);
        }
    }
    // What the full walk leaves: the number of elements walked, as the
    // signed 32-bit ordinal it counts them in.
    q->env->errInt = (int32_t)count;
    return true;
}

bool quickWalk(QuickWalk* q, const TypeDesc* type, uint8_t* value) {
    WalkClass walkClass = walkClassOf(type->kind);
    if (walkClass == CLASS_LEAF && !quickFits(type, value)) return false;
    if (!isCheckable(q->tables, type)) return true;
    if (!quickEnters(type, walkClass, value)) return false;
    bool inner = true;
    if (walkClass != CLASS_LEAF) {
        // One level deeper than the full walk goes: it reports.
        if (q->depth >= WALK_MAX_DEPTH) return false;
        q->depth++;
        switch (walkClass) {
        case CLASS_COMPONENTS:
            inner = quickComponents(q, type, value);
            break;
        case CLASS_ALTERNATIVE:
            inner = quickAlternative(q, type, value);
            break;
        default:
            inner = quickElements(q, type, value);
            break;
        }
        q->depth--;
    }
    return inner && quickOwnChecks(q, type, value);
}

}  // namespace

void quickBegin(QuickWalk* q, const SchemaTables* tables, HostEnv* env, uint32_t depth) {
    q->tables = tables;
    q->env = env;
    q->depth = depth;
    // Only env is read (see QuickWalk), but every field holds what a frame
    // of no block, outside the chain, holds: a checker that came to read
    // another would find a defined frame, never what the stack held before.
    q->frame.parent = nullptr;
    q->frame.componentName = 0;
    q->frame.typeName = nullptr;
    q->frame.ordinal = 0;
    q->frame.env = env;
    q->frame.base = nullptr;
    q->frame.value = nullptr;
    q->frame.offset = 0;
    q->frame.size = 0;
    q->frame.frameKind = FRAME_TYPE;
}

bool quickInnerHolds(QuickWalk* q, const TypeDesc* type, uint8_t* value) {
    return quickInner(q, type, value);
}

bool quickListHolds(QuickWalk* q, const TypeDesc* type, uint8_t* value) {
    q->env->quiet = 0;
    return quickList(q, type, value);
}

bool quickAlphabetHolds(QuickWalk* q, const TypeDesc* type, uint8_t* value) {
    return quickCharsReadable(type, value) && checkAlphabet(q->tables, type, -1, value, &q->frame);
}

bool quickEnumerationHolds(QuickWalk* q, const TypeDesc* type, uint8_t* value) {
    const uint8_t* data = (type->flags & TYPE_INDIRECT) ? readPointer(value) : value;
    return enumeratedAdmits(q->tables, type, data, q->env);
}

bool walkQuick(const SchemaTables* tables, const TypeDesc* type, uint8_t* value, HostEnv* env,
               uint32_t depth) {
    QuickWalk q;
    quickBegin(&q, tables, env, depth - 1);
    return quickWalk(&q, type, value);
}
