// evalConstraints: does one value satisfy one constraint list?
#ifndef VALCHEK_CONSTRAINTS_INTERPRETER_H
#define VALCHEK_CONSTRAINTS_INTERPRETER_H

#include "../schema/checker.h"

// Evaluates the list starting at entry `start` for the value at
// frame.base + frame.offset. A negative start is the type's own list from
// its firstConstraint in walk mode (the walker's first pass, where a
// component relation is recorded instead of checked). Leading entries with
// link 5 are skipped.
//
// With quiet 0 a violated list is reported through reportError and the call
// does not return; with quiet set the result is 1 and nothing is reported.
// Otherwise the result is 0, also when an entry that is not checked ended
// the list. curIndex, curMode, quiet and inTypeRef are as on entry when it
// returns, and so is currentFrame.
int evalConstraints(const SchemaTables* tables, const TypeDesc* type, CheckFrame* frame,
                    int32_t start);

#endif
