// What the full walk, the frameless walk (quick.h) and the element plans
// decide alike from the tables and the value: where a frame's value lies
// and how a frame steps along a pointer, the depth limit and the watch over
// a list's links, which components are walked, which own checks run, and
// the element-count pre-check of the array forms.
#ifndef VALCHEK_WALKER_WALK_RULES_H
#define VALCHEK_WALKER_WALK_RULES_H

#include "../schema/access.h"
#include "../schema/kinds.h"
#include "replay.h"
#include <valchek/env.h>
#include <valchek/tables.h>

// How deep a walk nests: the value at the top is at depth 1, each
// component, alternative or element one deeper. A compound value deeper
// than this is reported with ERR_TOO_DEEP, and a chain of pointers that
// comes back to a value being walked ends here too. Set so that the shape
// costing the most stack per level (a value compared part by part with a
// single value of the whole, 352 bytes) stays within half of a 1 MiB
// stack with room to spare; the README gives each shape's cost.
enum { WALK_MAX_DEPTH = 1000 };

// Where the value a frame locates lies: base + offset, in integer
// arithmetic, so that a block the host mapped at 0 comes out as a null
// value address, which the walk reports as a null value (code 66), not as
// undefined pointer arithmetic. Each file's own (static, not inline): the
// compiler then inlines it where it inlined walker.cpp's own copy, which
// costs the walks the fewest instructions.
__attribute__((unused)) static uint8_t* valueAt(const CheckFrame* frame) {
    return (uint8_t*)((uintptr_t)frame->base + (uintptr_t)(intptr_t)frame->offset);
}

// Makes the frame stand at the start of `node`, a block of `size` bytes,
// mapped through remapValue from the block it stood on.
__attribute__((always_inline)) inline void standOnNode(CheckFrame* frame, uint8_t* node,
                                                       uint32_t size, MapReplay* replay = nullptr) {
    HostEnv* env = frame->env;
    frame->base = replayRemap(env, replay, frame->value, node, size);
    frame->offset = 0;
    frame->size = size;
    frame->value = node;
}

// Steps from a block to the block whose address is stored at
// frame.base + frame.offset: maps it through remapValue (through the
// replay's record when there is one) and makes the frame locate its start.
// False, with the frame unchanged, for a null address. The walk's one step
// along a pointer it does not walk as a type: a list's links and a pointed
// array's elements.
inline bool followLink(CheckFrame* frame, uint32_t size,
                                                 MapReplay* replay = nullptr) {
    uint8_t* target = readPointer(valueAt(frame));
    if (!target) return false;
    standOnNode(frame, target, size, replay);
    return true;
}

// The block a pointed array's address designates holds `count` elements,
// `extent` bytes apart: that is what the host is asked to map (the type's
// valueSize is the size of the count and the address, not of the
// elements). Elements of no storage take no block, however many they are;
// a block past 2^32 bytes is asked for as the largest the host can map.
__attribute__((noinline)) inline uint32_t elementBlockSize(const TypeDesc* type, uint64_t count) {
    if (type->extent == 0) return 0;
    if (count > UINT32_MAX) return UINT32_MAX;
    uint64_t bytes = count * type->extent;
    return bytes > UINT32_MAX ? UINT32_MAX : (uint32_t)bytes;
}

// The watch over a list's links for a chain that comes back to a node
// already walked (Brent's method): each node is compared with one marked
// node, and the mark moves on to the node at which `steps` reaches `span`,
// the span doubling each time. A cycle is met within about twice its
// length past where it begins, at one comparison and one count per node.
typedef struct ChainWatch {
    const void* mark; /* the marked node, as the host knows it */
    uint32_t span;    /* nodes between moves of the mark */
    uint32_t steps;   /* nodes since the mark last moved */
    const void* head; /* the first node, from which a closed chain is measured */
} ChainWatch;

VALCHEK_SIZE(ChainWatch, 16);
VALCHEK_AT(ChainWatch, mark, 0);
VALCHEK_AT(ChainWatch, span, 4);
VALCHEK_AT(ChainWatch, steps, 8);
VALCHEK_AT(ChainWatch, head, 12);
VALCHEK_SIZE64(ChainWatch, 24);
VALCHEK_AT64(ChainWatch, mark, 0);
VALCHEK_AT64(ChainWatch, span, 8);
VALCHEK_AT64(ChainWatch, steps, 12);
VALCHEK_AT64(ChainWatch, head, 16);

// True when `node` is the marked one: the chain has come back.
inline bool chainCloses(ChainWatch* w, const void* node) {
    if (node == w->mark) return true;
    if (++w->steps == w->span) {
        w->mark = node;
        w->span <<= 1;
        w->steps = 0;
    }
    return false;
}

// chainCloses for a watch begun at a list's first node, as a plan holds
// it: the mark and where it next moves. Brent's span runs out at nodes 1,
// 3, 7, 15 …, so the mark moves to those nodes and both forms stop at the
// same node. `at` counts the nodes met in any unit, `step` to a node: the
// nodes themselves, or the place of their calls in a record, which the
// plan moves on anyway.
typedef struct ListWatch {
    const void* mark; /* the marked node, as the host knows it */
    uintptr_t moves;  /* where the count stands when the mark next moves */
    uintptr_t span;   /* how far the count goes from there to the next move */
} ListWatch;

VALCHEK_SIZE(ListWatch, 12);
VALCHEK_AT(ListWatch, mark, 0);
VALCHEK_AT(ListWatch, moves, 4);
VALCHEK_AT(ListWatch, span, 8);
VALCHEK_SIZE64(ListWatch, 24);
VALCHEK_AT64(ListWatch, mark, 0);
VALCHEK_AT64(ListWatch, moves, 8);
VALCHEK_AT64(ListWatch, span, 16);

inline ListWatch listWatchFrom(uintptr_t at, uintptr_t step) {
    return ListWatch{nullptr, at + step, 2 * step};
}

// Before the next node is met: `at` where the count stands, `last` the
// last node met. The node then met closes the chain if it is `mark`.
__attribute__((always_inline)) inline void listWatchMove(ListWatch* w, uintptr_t at,
                                                         const void* last) {
    if (at == w->moves) {
        w->mark = last;
        w->moves += w->span;
        w->span <<= 1;
    }
}

// Whether an optional (or presence-tested) component is there: its pointer
// is set, or its bit in the enclosing value's presence bitmask.
inline bool componentPresent(const FieldDesc* d, const uint8_t* value, uint32_t width) {
    if (d->presenceBit < 0) return readPointer(value + d->offset) != nullptr;
    return testPresenceBit(value, (uint32_t)d->presenceBit, width) == 1;
}

// Whether a type's own checks include the implied alphabet of its tag (the
// four string types that carry one, unless switched off or held in
// host-managed storage).
inline bool walkChecksAlphabet(const TypeDesc* type) {
    uint32_t tag = type->tagNumber;
    return (tag == TAG_NUMERIC_STRING || tag == TAG_PRINTABLE_STRING || tag == TAG_IA5_STRING ||
            tag == TAG_VISIBLE_STRING) &&
           !(type->flags2 & TYPE2_NO_ALPHABET) && !(type->flags & TYPE_HOST_STORAGE);
}

// Whether a type's own checks include its ENUMERATED value list: an
// enumeration without extension marker.
inline bool walkChecksEnumeration(const TypeDesc* type) {
    return kindHas<KIND_ENUMERATION>(type->kind) && !(type->flags & TYPE_EXTENSIBLE);
}

// Whether a fast path (the frameless walk, an element plan) takes a value of
// the type at all: not where the full walk calls the host for the type
// itself, which is relation bookkeeping, and mapping the blocks of a
// pointed array, a list (kinds without FAST_WALK) or an indirect compound.
// The one test of it: both fast paths ask it of every type they meet.
// `walkClass` is walkClassOf the type's kind, which the walks have at hand:
// the kinds FAST_WALK names are those of the classes other than the pointed
// and list forms (kindsWalkedFast holds the table to it).
constexpr bool kindsWalkedFast() {
    for (int32_t k = 0; k < KIND_COUNT; k++) {
        uint8_t c = kKindTable[k].walkClass;
        bool mapped = c == CLASS_POINTED || c == CLASS_LIST;
        if (((kKindTable[k].fast & FAST_WALK) != 0) == mapped) return false;
        if (((kKindTable[k].fast & FAST_MAPPED) != 0) != mapped) return false;
    }
    return (kKindOutside.fast & FAST_WALK) != 0 && kKindOutside.walkClass == CLASS_LEAF;
}
static_assert(kindsWalkedFast(),
              "the fast paths take every class but the pointed and list forms, which only "
              "the plans that map take");

// With `maps` the fast path is an element plan the full walk runs from a
// frame, which maps the blocks of pointed arrays and lists held in place
// (FAST_MAPPED) as the full walk maps them.
__attribute__((always_inline)) inline bool fastTakesType(const TypeDesc* type, WalkClass walkClass,
                                                         bool maps = false) {
    if (type->flags2 & (TYPE2_RELATION_OWNER | TYPE2_RELATION_SCOPE)) return false;
    if (walkClass == CLASS_POINTED || walkClass == CLASS_LIST)
        return maps && !(type->flags & TYPE_INDIRECT);
    // A SET or SEQUENCE held through a pointer: its block is mapped as the
    // full walk maps it, and its own list (which follows the pointer
    // itself) is the full walk's.
    if (walkClass == CLASS_COMPONENTS && (type->flags & TYPE_INDIRECT))
        return maps && !(type->flags & TYPE_CONSTRAINED);
    return walkClass == CLASS_LEAF || !(type->flags & TYPE_INDIRECT);
}

// A component whose DEFAULT is not recorded as present or absent is never
// walked and never compared.
inline bool skippedComponent(const FieldDesc* d) {
    return (d->flags & (FIELD_DEFAULT | FIELD_OPTIONAL)) == FIELD_DEFAULT;
}

// Whether a failing entry decides its list: it is the last or stands before
// an intersection.
inline bool walkFailureDecides(const ConstraintEntry* e) {
    return (int8_t)e->link == LINK_LAST || (int8_t)e->link == LINK_INTERSECTION;
}

// The inline arrays whose single value is compared, element by element: a
// SEQUENCE OF (kind 17). Of the arrays, the one test of a code it takes.
constexpr KindSet kArraysComparedBySingle =
    kindSetOf([](const KindInfo& i) { return i.walkClass == CLASS_ARRAY && (i.traits & KIND_BY_PARTS); });

// Array forms whose size the first constraint fixes are refused before
// their elements are walked: the size check then reports the count itself,
// instead of a violation deep inside an element that should not be there.
// The refusal must be one the type's list is sure to report: the entry it
// rests on (and the kind-11 entry leading to it, and the size list's first
// entry) must decide its list when it fails, so none of them may stand in a
// union or before an exclusion; and bounds compare as the size check
// compares them, unsigned. Otherwise elements would go unchecked in a value
// that then passes.
//
// True when the type refuses counts outside `lower` to `upper` (equal for a
// single value); the bounds come from the tables alone, so a walk of many
// arrays of one type reads them once.
inline bool countBounds(const SchemaTables* tables, const TypeDesc* type, uint64_t* lower,
                        uint64_t* upper) {
    if ((type->flags & (TYPE_CONSTRAINED | TYPE_EXTENSIBLE)) != TYPE_CONSTRAINED) return false;
    const ConstraintEntry* list = tables->constraints;
    uint32_t k = type->firstConstraint;
    while ((int8_t)list[k].link == LINK_SKIP) k++;
    const ConstraintEntry* e = &list[k];
    if (!walkFailureDecides(e)) return false;
    if ((int8_t)e->kind == CONSTRAINT_NESTED) {
        e = &list[e->param];
        if (!walkFailureDecides(e)) return false;
    }
    if ((int8_t)e->kind == CONSTRAINT_SIZE) {
        e = &list[e->param];
        if (!walkFailureDecides(e)) return false;
        if ((int8_t)e->kind != CONSTRAINT_SINGLE_VALUE && (int8_t)e->kind != CONSTRAINT_RANGE)
            return false;
    } else if ((int8_t)e->kind != CONSTRAINT_SINGLE_VALUE || !kindIn(type->kind, kArraysComparedBySingle)) {
        // A single value of a SET OF is not compared: it would not report
        // the count the walk was refused for.
        return false;
    }
    const uint8_t* bounds = asAddress(e->param);
    *lower = readUnsigned(bounds, type->width);
    *upper = (int8_t)e->kind == CONSTRAINT_RANGE ? readUnsigned(bounds + type->width, type->width)
                                                 : *lower;
    return true;
}

// Whether the walk of an array of `count` elements is refused. Inline: both
// walks ask it of every array they meet.
inline bool countRefused(const SchemaTables* tables, const TypeDesc* type, uint64_t count) {
    uint64_t lower, upper;
    return countBounds(tables, type, &lower, &upper) && (count < lower || count > upper);
}

#endif
