#include "walker.h"

#include "../constraints/alphabet.h"
#include "../constraints/interpreter.h"
#include "../host/report.h"
#include "../relations/context.h"
#include "../relations/relation.h"
#include "../schema/access.h"
#include "../schema/names.h"
#include "../schema/storage.h"
#include "checkable.h"
#include "plan.h"
#include "quick.h"
#include "walk_rules.h"

namespace {

// The location fields of a frame that serve the checker's own access.
void copyAccess(CheckFrame* to, const CheckFrame* from) {
    to->env = from->env;
    to->base = from->base;
    to->value = from->value;
    to->offset = from->offset;
    to->size = from->size;
}

// Opens the frame of a value of `type` below `parent`. Below a stand-in
// root it takes the host frame's place in the chain (same parent, names and
// ordinal; the host's frame stays the current one) until the inner values
// are done, so the check's locations continue the host's own; elsewhere it
// is a frame of its own, made the current one.
__attribute__((always_inline)) inline void openTypeFrame(CheckFrame* frame, const TypeDesc* type,
                                                         CheckFrame* parent) {
    if (parent->frameKind == FRAME_STANDIN) {
        *frame = *parent;
        frame->frameKind = FRAME_TYPE;
        return;
    }
    frame->parent = parent;
    frame->componentName = 0;
    frame->typeName = frameTypeName(type);
    frame->ordinal = 0;
    copyAccess(frame, parent);
    frame->frameKind = FRAME_TYPE;
    parent->env->currentFrame = frame;
}

// The walk of a value, and of everything in it, comes in two builds: the
// common one, and one that replays the mapping calls a plan made for it
// (`Replays`), so that the common one carries no record through every
// level of every value.
int walkValueReplaying(const SchemaTables* tables, const TypeDesc* type, CheckFrame* parent,
                       uint32_t depth, MapReplay* replay);

// Walks one inner value below `frame`, telling its checks where it stands.
template <bool Replays>
__attribute__((always_inline)) inline int walkInnerBody(const SchemaTables* tables,
                                                        const TypeDesc* inner, CheckFrame* frame,
                                                        AddressWord index, uint8_t mode,
                                                        uint32_t depth, MapReplay* replay) {
    HostEnv* env = frame->env;
    AddressWord savedIndex = env->curIndex;
    uint8_t savedMode = env->curMode;
    env->curIndex = index;
    env->curMode = mode;
    // Plain data is walked without frames; only what that walk cannot
    // answer alone is walked in full, from the start of the inner value.
    int r = kFramelessWalk && walkQuick(tables, inner, valueAt(frame), env, depth)
                ? 0
                : Replays ? walkValueReplaying(tables, inner, frame, depth, replay)
                          : walkValue(tables, inner, frame, depth);
    env->curIndex = savedIndex;
    env->curMode = savedMode;
    return r;
}

// The two builds of walkInner, the common one without the record.
int walkInnerPlain(const SchemaTables* tables, const TypeDesc* inner, CheckFrame* frame,
                   AddressWord index, uint8_t mode, uint32_t depth) {
    return walkInnerBody<false>(tables, inner, frame, index, mode, depth, nullptr);
}

__attribute__((noinline)) int walkInnerReplaying(const SchemaTables* tables,
                                                 const TypeDesc* inner, CheckFrame* frame,
                                                 AddressWord index, uint8_t mode, uint32_t depth,
                                                 MapReplay* replay) {
    return walkInnerBody<true>(tables, inner, frame, index, mode, depth, replay);
}

template <bool Replays>
__attribute__((always_inline)) inline int walkInner(const SchemaTables* tables,
                                                    const TypeDesc* inner, CheckFrame* frame,
                                                    AddressWord index, uint8_t mode, uint32_t depth,
                                                    MapReplay* replay) {
    return Replays ? walkInnerReplaying(tables, inner, frame, index, mode, depth, replay)
                   : walkInnerPlain(tables, inner, frame, index, mode, depth);
}

// The link of `node`, a list node of `size` bytes, mapped for the frame.
const void* linkOf(CheckFrame* frame, const void* node, uint32_t size) {
    standOnNode(frame, (uint8_t*)node, size);
    return readPointer(frame->base);
}

// A list's links came back to the marked node. Its distance from the mark
// is the cycle's length; two cursors that far apart from the first node
// meet first where the cycle begins, and the node a cycle's length less one
// past it is the one whose link closes the chain: its number is reported,
// the frame standing on it.
__attribute__((noinline, cold)) void reportChainClosed(CheckFrame* frame, const ChainWatch* watch,
                                                       uint32_t size) {
    HostEnv* env = frame->env;
    uint32_t cycle = watch->steps + 1;
    const void* behind = watch->head;
    const void* ahead = watch->head;
    for (uint32_t k = 0; k < cycle; k++) ahead = linkOf(frame, ahead, size);
    int32_t start = 1;
    while (behind != ahead) {
        behind = linkOf(frame, behind, size);
        ahead = linkOf(frame, ahead, size);
        start++;
    }
    int32_t closing = start + (int32_t)cycle - 1;
    frame->ordinal = closing;
    // At a stand-in root no element walked in full may have made the
    // list's frame the current one yet: it is made so here, as every
    // element's walk would leave it.
    env->currentFrame = frame;
    reportNumber(env, ERR_TOO_DEEP, (uint64_t)closing);
}

// From the second element of a list on, the element type's plan checks the
// elements for as long as they pass it; the element it does not pass, and
// every one after it, is walked in full. No plan is held while an element
// is walked in full (see planElementsPass and walkPlannedNodes), so plans
// stack up only as deep as inline types nest, never as deep as a value's
// pointers lead.

// The nodes of a list from the one the frame stands on (its element), for
// as long as they pass the plan, following the links as the walk of each
// node does. True when the frame stands on a node left to walk in full,
// false at the end of the list.
__attribute__((noinline)) bool walkPlannedNodes(const SchemaTables* tables, const TypeDesc* type,
                                                CheckFrame* frame, int32_t* ordinal,
                                                uint32_t depth, ChainWatch* watch,
                                                MapReplay* record) {
    HostEnv* env = frame->env;
    ElementPlan plan;
    if (!planElement(&plan, tables, &tables->types[type->firstMember], env, depth, true))
        return true;
    MapReplay* outer = record->outer;
    uint32_t size = type->dataOffset + type->extent;
    // A plan with nothing left to the frameless walk runs its nodes in one
    // loop of its own, whether it maps blocks or not.
    if (!plan.quick) {
        switch (planNodesPass(&plan, frame, type, ordinal, watch, record)) {
        case PLAN_NODE_LEFT:
            return true;
        case PLAN_NODES_ENDED:
            return false;
        case PLAN_NODES_CLOSED:
            reportChainClosed(frame, watch, size);
        }
    }
    // A plan with parts left to the frameless walk runs node by node (a plan
    // that maps nothing reads neither the block nor the record).
    for (;;) {
        PlanBlock block = {frame->value, frame->base, frame->size};
        if (!planHolds(&plan, valueAt(frame), type->firstMember, MODE_ELEMENT, &block, record))
            return true;
        frame->offset -= type->dataOffset;
        if (!followLink(frame, size, outer)) return false;
        frame->ordinal = ++*ordinal;
        if (chainCloses(watch, frame->value)) reportChainClosed(frame, watch, size);
        frame->offset += type->dataOffset;
    }
}

// What the planned part of a list left to its walk.
enum ListPlanned { LIST_ENDED, LIST_WALK_NODE, LIST_NODE_WALKED };

// walkPlannedNodes, and the full walk of the node it stopped at when the
// plan made mapping calls for that node: its walk is handed them to replay.
// The plan is gone by then; only the record of its calls stays, here.
__attribute__((noinline)) ListPlanned walkListPlanned(const SchemaTables* tables,
                                                      const TypeDesc* type, CheckFrame* frame,
                                                      int32_t* ordinal, uint32_t depth,
                                                      ChainWatch* watch, int* result,
                                                      MapReplay* outer) {
    MapReplay replay;
    replayBegin(&replay, outer);
    if (!walkPlannedNodes(tables, type, frame, ordinal, depth, watch, &replay)) return LIST_ENDED;
    if (replay.count == 0) return LIST_WALK_NODE;
    replay.next = 0;
    int r = walkInner<true>(tables, &tables->types[type->firstMember], frame, type->firstMember,
                            MODE_ELEMENT, depth, &replay);
    if (r > *result) *result = r;
    return LIST_NODE_WALKED;
}

// From the second of `count` elements side by side, the frame on it: how
// many pass the element type's plan, and, when the plan made mapping calls
// for the element it stopped at, that element walked in full with them to
// replay (counted too). The frame is left on the first element not walked.
__attribute__((noinline)) uint64_t walkElementsPlanned(const SchemaTables* tables,
                                                       const TypeDesc* type, CheckFrame* frame,
                                                       uint64_t count, uint32_t depth,
                                                       int* result, MapReplay* outer) {
    HostEnv* env = frame->env;
    const TypeDesc* element = &tables->types[type->firstMember];
    MapReplay replay;
    replayBegin(&replay, outer);
    PlanBlock block = {frame->value, frame->base, frame->size};
    uint64_t passed = planElementsPass(tables, element, env, valueAt(frame), type->extent, count - 1,
                                       type->firstMember, MODE_ELEMENT, depth, &block, &replay);
    frame->offset = (int32_t)((uint32_t)frame->offset + (uint32_t)(passed * type->extent));
    if (replay.count == 0) return passed;
    replay.next = 0;
    frame->ordinal = (int32_t)(passed + 2);
    int r = walkInner<true>(tables, element, frame, type->firstMember, MODE_ELEMENT, depth,
                            &replay);
    if (r > *result) *result = r;
    frame->offset += (int32_t)type->extent;
    return passed + 1;
}

// The elements of an array, a pointed block or a list, the frame standing on
// each in turn; leaves errInt with the number walked. Its own function, so
// that walkValue, which every walked value enters, keeps a small frame.
template <bool Replays>
__attribute__((always_inline)) inline int walkElementsBody(const SchemaTables* tables,
                                                           const TypeDesc* type, CheckFrame* frame,
                                                           WalkClass walkClass, uint8_t* value,
                                                           bool* remapped, uint32_t depth,
                                                           MapReplay* replay) {
    HostEnv* env = frame->env;
    if (!Replays) replay = nullptr;
    const TypeDesc* element = &tables->types[type->firstMember];
    uint32_t index = type->firstMember;
    int result = 0;
    // The number of elements walked, which the size check reads for a list
    // form: 0 for none, not the ordinal a stand-in root came with.
    frame->ordinal = 0;
    if (walkClass == CLASS_LIST) {
        int32_t i = 0;
        ChainWatch watch = {nullptr, 1, 0, readPointer(valueAt(frame))};
        while (followLink(frame, type->dataOffset + type->extent, replay)) {
            *remapped = true;
            frame->ordinal = ++i;
            if (chainCloses(&watch, frame->value))
                reportChainClosed(frame, &watch, type->dataOffset + type->extent);
            frame->offset += type->dataOffset;
            ListPlanned planned = LIST_WALK_NODE;
            if (kElementPlans && i == 2)
                planned = walkListPlanned(tables, type, frame, &i, depth, &watch, &result, replay);
            if (planned == LIST_ENDED) break;
            if (planned == LIST_WALK_NODE) {
                int r = walkInner<Replays>(tables, element, frame, index, MODE_ELEMENT, depth, replay);
                if (r > result) result = r;
            }
            frame->offset -= type->dataOffset;
        }
    } else {
        // An element count is never negative: a count field with its top bit
        // set holds that many elements, as the size check reads it.
        uint64_t count = readUnsigned(value, type->width);
        frame->offset += type->dataOffset;
        if (walkClass == CLASS_ARRAY) {
            if (countRefused(tables, type, count)) return 0;
        } else if (followLink(frame, elementBlockSize(type, count), replay)) {
            *remapped = true;
        } else {
            count = 0;
        }
        // The count is left as if each element had been walked.
        uint64_t walked = storageDistinct(count, type->extent);
        for (uint64_t i = 1; i <= walked; i++) {
            frame->ordinal = (int32_t)i;
            if (kElementPlans && i == 2) {
                i += walkElementsPlanned(tables, type, frame, count, depth, &result, replay);
                if (i > count) {
                    // The frame stands on the last element, as the walk of
                    // each in turn would leave it.
                    frame->ordinal = (int32_t)count;
                    break;
                }
                frame->ordinal = (int32_t)i;
            }
            int r = walkInner<Replays>(tables, element, frame, index, MODE_ELEMENT, depth, replay);
            if (r > result) result = r;
            frame->offset += (int32_t)type->extent;
        }
        if (walked != count) frame->ordinal = (int32_t)count;
    }
    env->errInt = frame->ordinal;
    return result;
}

__attribute__((noinline)) int walkElementsPlain(const SchemaTables* tables, const TypeDesc* type,
                                                CheckFrame* frame, WalkClass walkClass,
                                                uint8_t* value, bool* remapped, uint32_t depth) {
    return walkElementsBody<false>(tables, type, frame, walkClass, value, remapped, depth, nullptr);
}

__attribute__((noinline)) int walkElementsReplaying(const SchemaTables* tables,
                                                    const TypeDesc* type, CheckFrame* frame,
                                                    WalkClass walkClass, uint8_t* value,
                                                    bool* remapped, uint32_t depth,
                                                    MapReplay* replay) {
    return walkElementsBody<true>(tables, type, frame, walkClass, value, remapped, depth, replay);
}

// A string the checker passes over is still compared by the single values
// of what holds it, so its length is held to its storage all the same; it
// is reported at a frame of its own, as a walked value would be.
__attribute__((noinline)) void refuseUncheckedStorage(const TypeDesc* type, CheckFrame* parent) {
    const uint8_t* value = valueAt(parent);
    uint64_t number;
    int32_t refusal = value ? storageRefusalAt(type, value, &number) : 0;
    if (!refusal) return;
    CheckFrame frame;
    openTypeFrame(&frame, type, parent);
    reportNumber(parent->env, refusal, number);
}

// Name words are numbers below 2^32 on every target: a frame holds 32 bits.
uint32_t nameWord(const SchemaTables* tables, const FieldDesc* d) {
    return (d->flags & FIELD_NAMED) ? (uint32_t)tables->words[d->wordIndex] : 0;
}

template <bool Replays>
__attribute__((always_inline)) inline int walkValueBody(const SchemaTables* tables,
                                                        const TypeDesc* type, CheckFrame* parent,
                                                        uint32_t depth, MapReplay* replay) {
    if (!Replays) replay = nullptr;
    if (!isCheckable(tables, type)) {
        refuseUncheckedStorage(type, parent);
        return 0;
    }
    HostEnv* env = parent->env;

    CheckFrame frame;
    openTypeFrame(&frame, type, parent);

    WalkClass walkClass = walkClassOf(type->kind);
    // A value nested deeper than a walk goes: its frame is the innermost, so
    // the report is located at it through every level above.
    if (depth > WALK_MAX_DEPTH && walkClass != CLASS_LEAF) reportNumber(env, ERR_TOO_DEEP, depth);
    if (walkClass >= CLASS_ARRAY) frame.frameKind = FRAME_ELEMENTS;

    bool remapped = false;
    bool descended = false;
    const CheckFrame* current = parent;
    if (walkClass != CLASS_LEAF && (type->flags & TYPE_INDIRECT)) {
        uint8_t* target = readPointer(valueAt(parent));
        frame.value = target;
        if (target) {
            frame.size = type->valueSize;
            remapped = true;
            frame.base = replayRemap(env, replay, parent->value, target, type->valueSize);
        } else {
            frame.base = nullptr;
        }
        frame.offset = 0;
        current = &frame;
    } else if (walkClass == CLASS_LIST) {
        current = &frame;
    }
    uint8_t* value = valueAt(current);

    if (type->flags2 & TYPE2_RELATION_OWNER)
        openRelationContext(env);
    else if (type->flags2 & TYPE2_RELATION_SCOPE)
        env->relationScope = env->relationCounter++;

    if (!value) {
        env->errArg = nullptr;
        env->errCode = ERR_NULL_VALUE;
        reportNullValue(env);
    }

    // Before any of the data is read: a length or count its storage cannot
    // hold is the value's own violation. An indirect leaf's data lies behind
    // its pointer, which its checks follow themselves.
    uint64_t number;
    int32_t refusal = walkClass == CLASS_LEAF ? storageRefusalAt(type, value, &number)
                                              : storageRefusal(type, value, &number);
    if (refusal) {
        // Located as the size check locates a count: at the type's frame.
        frame.frameKind = FRAME_TYPE;
        reportNumber(env, refusal, number);
    }

    int result = 0;
    const TypeDesc* types = tables->types;
    switch (walkClass) {
    case CLASS_COMPONENTS: {
        // Below a stand-in root the frame came with the host's ordinal; the
        // type's checks read the number of its last component (0 for none).
        frame.ordinal = 0;
        for (uint32_t j = 0; j < type->extent; j++) {
            uint32_t index = type->firstMember + j;
            const FieldDesc* d = &tables->fields[index];
            frame.ordinal = (int32_t)(j + 1);
            frame.componentName = nameWord(tables, d);
            if (skippedComponent(d)) continue;
            // Key components are registered before the presence test, so an
            // absent one resolves to a null value rather than to nothing.
            uint32_t item = (d->flags & FIELD_KEY) ? registerKeyItem(env, (uint16_t)index) : 0;
            if ((d->flags & FIELD_TESTED) && !componentPresent(d, value, type->width)) continue;
            if (item) setKeyItemValue(env, item, value + d->offset);
            frame.offset += d->offset;
            int r = walkInner<Replays>(tables, &types[d->typeIndex], &frame, index,
                                       MODE_COMPONENT, depth + 1, replay);
            if (r > result) result = r;
            frame.offset -= d->offset;
        }
        if (type->flags2 & TYPE2_RELATION_SCOPE) env->relationScope = 0;
        descended = true;
        break;
    }
    case CLASS_ALTERNATIVE: {
        frame.ordinal = (int32_t)readSigned(value, type->width);
        uint32_t alternative = choiceAlternative(type, value);
        if (alternative != 0) {
            uint32_t index = type->firstMember + alternative - 1;
            const FieldDesc* d = &tables->fields[index];
            if (!skippedComponent(d)) {
                frame.componentName = nameWord(tables, d);
                frame.offset += d->offset;
                int r = walkInner<Replays>(tables, &types[d->typeIndex], &frame, index,
                                           MODE_COMPONENT, depth + 1, replay);
                if (r > result) result = r;
                descended = true;
            }
        }
        break;
    }
    case CLASS_ARRAY:
    case CLASS_POINTED:
    case CLASS_LIST:
        result = Replays ? walkElementsReplaying(tables, type, &frame, walkClass, value, &remapped,
                                                 depth + 1, replay)
                         : walkElementsPlain(tables, type, &frame, walkClass, value, &remapped,
                                             depth + 1);
        descended = true;
        break;
    case CLASS_LEAF:
        break;
    }

    // The type's own checks see the value at the place of its storage in the
    // parent: for an indirect type, the pointer, which they follow themselves.
    if (descended) {
        copyAccess(&frame, parent);
        frame.frameKind = FRAME_TYPE;
        frame.componentName = 0;
        frame.parent = parent;
        frame.typeName = frameTypeName(type);
        env->currentFrame = &frame;
    } else if (walkClass == CLASS_ALTERNATIVE && (type->flags & TYPE_INDIRECT)) {
        copyAccess(&frame, parent);
    }

    if (type->flags & TYPE_CONSTRAINED) {
        env->quiet = 0;
        int r = evalConstraints(tables, type, &frame, -1);
        if (r > result) result = r;
    }

    if (walkChecksAlphabet(type)) {
        if (!checkAlphabet(tables, type, -1, value, &frame)) reportLastFailure(env);
    }

    if (type->flags2 & TYPE2_RELATION_OWNER) runDeferredRelations(tables, type, &frame);

    if (walkChecksEnumeration(type)) checkEnumerated(tables, type, &frame);

    // A nested walk moved the mapping to other blocks: map the parent's block
    // again so the enclosing walk reads its own block at its new address.
    if (remapped)
        parent->base = replayRemap(env, replay, frame.value, parent->value, parent->size);

    env->currentFrame = parent;
    return result;
}

}  // namespace

int walkValue(const SchemaTables* tables, const TypeDesc* type, CheckFrame* parent,
              uint32_t depth) {
    return walkValueBody<false>(tables, type, parent, depth, nullptr);
}

namespace {

__attribute__((noinline)) int walkValueReplaying(const SchemaTables* tables, const TypeDesc* type,
                                                 CheckFrame* parent, uint32_t depth,
                                                 MapReplay* replay) {
    return walkValueBody<true>(tables, type, parent, depth, replay);
}

}  // namespace
