// checkSize: the size of a string or the element count of a SET OF or
// SEQUENCE OF against a size list.
#ifndef VALCHEK_CONSTRAINTS_SIZE_H
#define VALCHEK_CONSTRAINTS_SIZE_H

#include <valchek/errors.h>
#include "../host/report.h"
#include "../schema/access.h"
#include "../schema/kinds.h"
#include "../schema/checker.h"
#include "fold.h"

// True when the size satisfies the size list that starts at the entry's
// param, its verdicts folded by the same rules as any list. On false errCode
// is 24 (bit, octet and character strings) or 25 (SET OF, SEQUENCE OF),
// errArg points at errInt, and errInt holds the size, or what the INTEGER
// type's checks left there when the list applies one (size-list entry of
// kind 2). Kinds without a size pass and touch no error field.
//
// Single sizes and size ranges are stored with the reference type's width
// (the type at curIndex under curMode 2, else the checked type). The
// INTEGER form runs that type's list quietly on the size, with curMode 2
// naming it; quiet, curIndex, curMode and errCode are put back afterwards
// and the value frame is not touched. A size too wide for that type's
// width fails without running its list. An indirect value behind a null
// pointer is reported at once as code 66.
bool checkSize(const SchemaTables* tables, const TypeDesc* type, uint32_t entryIndex,
               uint8_t* value, CheckFrame* frame);

// The INTEGER form of a size entry: true when the size, presented as a value
// of the type at `typeIndex`, satisfies that type's list (evaluated quietly
// on a copy of `frame`).
bool sizeThroughType(const SchemaTables* tables, uint32_t typeIndex, uint64_t size,
                     CheckFrame* frame);

// One run of a size list; `narrow` is a constant at each call, so the list
// of 32-bit sizes and bounds, the common one, compiles to its own loop free
// of 64-bit comparisons.
__attribute__((always_inline)) inline bool sizeListRun(const SchemaTables* tables,
                                                       CheckFrame* frame, uint32_t first,
                                                       uint32_t w, uint64_t size, int32_t code,
                                                       bool refUnchecked, bool narrow) {
    HostEnv* env = frame->env;
    const ConstraintEntry* list = tables->constraints;
    uint32_t small = (uint32_t)size;
    FoldState fold = {false, false};
    for (uint32_t j = first;; j++) {
        const ConstraintEntry* e = &list[j];
        int8_t previous = j > first ? (int8_t)list[j - 1].link : 0;
        int8_t kind = (int8_t)e->kind;
        if (kind != CONSTRAINT_TYPE_REF && refUnchecked) return previous <= LINK_UNION;

        leaveIntFailure(env, code, narrow ? (int64_t)small : (int64_t)size);

        bool holds;
        const uint8_t* at = asAddress(e->param);
        if (kind == CONSTRAINT_SINGLE_VALUE)
            holds = narrow ? (uint32_t)readUnsigned(at, w) == small : size == readUnsigned(at, w);
        else if (kind == CONSTRAINT_RANGE)
            holds = narrow ? (uint32_t)readUnsigned(at, w) <= small &&
                                 small <= (uint32_t)readUnsigned(at + w, w)
                           : readUnsigned(at, w) <= size && size <= readUnsigned(at + w, w);
        else if (kind == CONSTRAINT_TYPE_REF)
            holds = sizeThroughType(tables, e->param, size, frame);
        else
            holds = true;

        if (foldVerdict(&fold, previous, (int8_t)e->link, holds)) return false;
        if (e->link == LINK_LAST) return true;
    }
}

// The size list from entry `first` applied to a measured size: bounds of
// `w` bytes, errCode `code` (24 or 25), errArg and errInt (the size) set for
// every entry tested, verdicts folded by the rule table. `refUnchecked`: the
// list is a referenced type's of kinds 31 to 44, which stops at any entry
// but the INTEGER form. Inline: the frameless walk calls it for every sized
// value it meets.
__attribute__((always_inline)) inline bool sizeListHolds(const SchemaTables* tables, CheckFrame* frame, uint32_t first,
                          uint32_t w, uint64_t size, int32_t code, bool refUnchecked) {
    // Bounds of up to seven bytes are 32-bit numbers; so is nearly every size.
    if (w <= 7 && (size >> 32) == 0)
        return sizeListRun(tables, frame, first, w, size, code, refUnchecked, true);
    return sizeListRun(tables, frame, first, w, size, code, refUnchecked, false);
}

#endif
