// The host's mapping calls an element plan made for an element it then left
// to the full walk, handed to that walk so that the host sees each call
// once.
//
// A plan that takes a pointed array or a list maps their blocks through
// remapValue exactly as the full walk does, in the same order, with the
// same arguments. When an element then does not pass the plan (a violation,
// a part only the full walk takes, a block the host mapped elsewhere the
// second time), the full walk of that element makes the same calls again
// from its start: the first `count` of them are answered from here, each
// checked to be the call recorded, and the host is asked nothing twice.
#ifndef VALCHEK_WALKER_REPLAY_H
#define VALCHEK_WALKER_REPLAY_H

#include <valchek/env.h>

enum {
    REPLAY_MAX_CALLS = 10 /* an element whose plan would make more leaves the rest to the full walk */
};

/* One remapValue call: its arguments and what the host answered. */
typedef struct MapCall {
    void* current;   /* the block mapped until then, as the host knows it */
    void* target;    /* the block to map */
    uint32_t size;   /* bytes of the block */
    uint8_t* mapped; /* the host's answer */
} MapCall;

VALCHEK_SIZE(MapCall, 16);
VALCHEK_AT(MapCall, current, 0);
VALCHEK_AT(MapCall, target, 4);
VALCHEK_AT(MapCall, size, 8);
VALCHEK_AT(MapCall, mapped, 12);
VALCHEK_SIZE64(MapCall, 32);
VALCHEK_AT64(MapCall, current, 0);
VALCHEK_AT64(MapCall, target, 8);
VALCHEK_AT64(MapCall, size, 16);
VALCHEK_AT64(MapCall, mapped, 24);

// While a plan runs, its record is written (`next` 0, and no walk reads it);
// handed to the full walk, it is read from `next` 0. A plan
// that runs within a walk that is itself replaying (`outer`) takes its
// answers from there first, so a chain of records answers every call made
// before exactly once.
typedef struct MapReplay {
    struct MapReplay* outer; /* the replay the walk around this one reads, or null */
    uint32_t count;          /* calls recorded for the element */
    uint32_t next;           /* the next to answer */
    MapCall calls[REPLAY_MAX_CALLS];
} MapReplay;

VALCHEK_SIZE(MapReplay, 12 + 16 * REPLAY_MAX_CALLS);
VALCHEK_AT(MapReplay, outer, 0);
VALCHEK_AT(MapReplay, count, 4);
VALCHEK_AT(MapReplay, next, 8);
VALCHEK_AT(MapReplay, calls, 12);
VALCHEK_SIZE64(MapReplay, 16 + 32 * REPLAY_MAX_CALLS);
VALCHEK_AT64(MapReplay, outer, 0);
VALCHEK_AT64(MapReplay, count, 8);
VALCHEK_AT64(MapReplay, next, 12);
VALCHEK_AT64(MapReplay, calls, 16);

inline void replayBegin(MapReplay* replay, MapReplay* outer) {
    replay->outer = outer;
    replay->count = 0;
    replay->next = 0;
}

// A record being written, emptied for the next element's calls (its `next`
// is still 0: nothing has read it).
inline void replayRestart(MapReplay* replay) { replay->count = 0; }

// remapValue as the walks call it: answered from the first record of the
// chain from `replay` (null: none) with a call left to answer, otherwise by
// the host. A call that is not the one recorded ends that record.
inline uint8_t* replayRemap(HostEnv* env, MapReplay* replay, void* current, void* target,
                            uint32_t size) {
    for (; replay; replay = replay->outer) {
        if (replay->next >= replay->count) continue;
        const MapCall* c = &replay->calls[replay->next];
        if (c->current == current && c->target == target && c->size == size) {
            replay->next++;
            return c->mapped;
        }
        replay->count = replay->next;
    }
    return (uint8_t*)env->ops->remapValue(env, current, target, size);
}

// A plan's call, written at `call`, a free place of a record whose count
// the caller keeps: answered from `outer`, the record's outer chain, which
// holds the calls it could be answered from (the record being written
// answers nothing itself: its `next` stays 0 until it is handed to a walk),
// and with none by the host straight away.
inline uint8_t* replayCall(HostEnv* env, MapReplay* outer, MapCall* call, void* current,
                           void* target, uint32_t size) {
    uint8_t* mapped = outer ? replayRemap(env, outer, current, target, size)
                            : (uint8_t*)env->ops->remapValue(env, current, target, size);
    call->current = current;
    call->target = target;
    call->size = size;
    call->mapped = mapped;
    return mapped;
}

// A plan's call, recorded: false, and no call made, when the record is full.
inline bool replayRecorded(HostEnv* env, MapReplay* record, void* current, void* target,
                           uint32_t size, uint8_t** outMapped) {
    uint32_t n = record->count;
    if (n == REPLAY_MAX_CALLS) return false;
    *outMapped = replayCall(env, record->outer, &record->calls[n], current, target, size);
    record->count = n + 1;
    return true;
}

#endif
