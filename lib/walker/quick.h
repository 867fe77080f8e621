// walkQuick: the walk of a value whose checks need neither location frames
// nor the host, done without them.
//
// Most of a typical value is plain data: inline components and elements
// under ranges, sizes and alphabets. Walking it the full way costs a frame,
// a type name and the bookkeeping of curIndex, curMode and currentFrame per
// value, none of which anyone sees unless a violation is reported or the
// host is called. This walk does the same checks, in the same order, through
// the same checkers, and leaves the frames out.
#ifndef VALCHEK_WALKER_QUICK_H
#define VALCHEK_WALKER_QUICK_H

#include <valchek/env.h>
#include <valchek/tables.h>

// True when the value at `value` (its storage, as walkValue's value address;
// for an indirect type its pointer) and everything inside it conforms, and
// HostEnv holds what walkValue would have left there: errCode, errArg,
// errInt, errReal and errText as the last checker set them, quiet 0 after a
// type with a constraint list; the rest as on entry.
//
// False when this walk cannot answer alone: a violation (which must be
// reported with its location), or anything that needs the host or a frame
// (an indirect compound or a list form, whose blocks are mapped; relation
// bookkeeping; key components; user functions, object sets, contents,
// inner-subtype and nested lists; characters behind a null address or in
// host-managed storage). The caller then walks the same value with
// walkValue. Up to where it stopped this walk wrote HostEnv exactly as
// walkValue writes it, and walkValue, which calls the host nowhere in that
// part, writes the same fields again before its first host call, so the host
// never sees that two walks took place.
//
// Never calls the host and never reports. Runs only below a walked type,
// where curMode is 0 or 1: the checkers it calls tell the reference type by
// curMode 2 and an inner-subtype list by curMode 11, neither of which occurs
// here.
//
// `depth` is the value's depth, as walkValue's: a compound value deeper than
// WALK_MAX_DEPTH is left to the full walk, which reports it.
bool walkQuick(const SchemaTables* tables, const TypeDesc* type, uint8_t* value, HostEnv* env,
               uint32_t depth);

// One frameless walk, for the walks that take it further (plan.h). The
// checkers it calls take a value frame, of which the entry kinds this walk
// decides read only `env` (checkSize reads `ordinal` for the list forms
// alone, which this walk never reaches); `frame` carries the env, every
// other field filled as a frame of no block outside the chain.
typedef struct QuickWalk {
    const SchemaTables* tables;
    HostEnv* env;
    CheckFrame frame;
    uint32_t depth; /* of the compound value being walked; 0 above the first */
} QuickWalk;

VALCHEK_SIZE(QuickWalk, 52);
VALCHEK_AT(QuickWalk, tables, 0);
VALCHEK_AT(QuickWalk, env, 4);
VALCHEK_AT(QuickWalk, frame, 8);
VALCHEK_AT(QuickWalk, depth, 48);
VALCHEK_SIZE64(QuickWalk, 96);
VALCHEK_AT64(QuickWalk, tables, 0);
VALCHEK_AT64(QuickWalk, env, 8);
VALCHEK_AT64(QuickWalk, frame, 16);
VALCHEK_AT64(QuickWalk, depth, 88);

// `depth`: that of the value above the first one walked.
void quickBegin(QuickWalk* q, const SchemaTables* tables, HostEnv* env, uint32_t depth);

// Parts of walkQuick, each with its meaning of true and false:
// an inner value with everything inside it (a component or an element);
bool quickInnerHolds(QuickWalk* q, const TypeDesc* type, uint8_t* value);
// the type's own constraint list, as the walker runs it (quiet 0 first);
bool quickListHolds(QuickWalk* q, const TypeDesc* type, uint8_t* value);
// the implied alphabet of its tag (walkChecksAlphabet true);
bool quickAlphabetHolds(QuickWalk* q, const TypeDesc* type, uint8_t* value);
// the ENUMERATED value list (walkChecksEnumeration true).
bool quickEnumerationHolds(QuickWalk* q, const TypeDesc* type, uint8_t* value);

#endif
