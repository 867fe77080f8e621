// walkValue: the recursive descent through a value by its type descriptors.
#ifndef VALCHEK_WALKER_WALKER_H
#define VALCHEK_WALKER_WALKER_H

#include <valchek/env.h>
#include <valchek/tables.h>
#include "replay.h"

// Walks the value located by `parentFrame` (base + offset is the value's
// storage; for an indirect type, its pointer): first every present
// component, the chosen alternative or every element, then the type's own
// checks (its constraint list, implied alphabet, deferred relations and
// ENUMERATED value list). Violations end the check inside reportError; a
// walk that returns has found none and returns 0. currentFrame, curIndex and
// curMode are as on entry when it returns, and the parent's block is mapped
// again (its new address in parentFrame.base) when the walk mapped others.
//
// `depth` is the value's depth (1 at the top): a compound value deeper than
// WALK_MAX_DEPTH is reported with ERR_TOO_DEEP, the depth in errInt.
int walkValue(const SchemaTables* tables, const TypeDesc* type, CheckFrame* parentFrame,
              uint32_t depth);

// followLink and elementBlockSize, the walk's steps along pointers, are
// walk_rules.h's.

#endif
