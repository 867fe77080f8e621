// WITH COMPONENTS on SET, SEQUENCE and CHOICE values, WITH COMPONENT on the
// elements of SET OF and SEQUENCE OF values. Inner lists are evaluated
// quietly on the component frame, so a violation inside a component is
// reported once, by the enclosing list, with the code of the checker that
// found it.
//
// Both checks receive the component frame (current during the call, its
// parent the value frame) and the value frame. They point the component
// frame at the part being checked (typeName, base, offset 0, and the ordinal
// the walker would leave in that part's own frame) and name the part in the
// value frame (componentName for a component, ordinal for an element), so
// that a report locates the part. quiet, curIndex and curMode are as on
// entry when they return; around an inner list they say where the walker
// would stand: the component's FieldDesc index in mode 0, the element type's
// index in mode 1.
#ifndef VALCHEK_CONSTRAINTS_INNER_SUBTYPE_H
#define VALCHEK_CONSTRAINTS_INNER_SUBTYPE_H

#include "../schema/checker.h"

// True when the value satisfies the kind-9 (full form: every component
// listed, the others absent) or kind-10 (partial form, the one opening with
// "...") entry at entryIndex. On false errCode is 27 (a component or
// alternative there that must be absent: an ABSENT rule, or in the full form
// one that no rule names) or 28 (a PRESENT component
// absent), with errArg null; or the inner checker's code and argument when
// a component's inner list failed. Types other than SET, SEQUENCE and
// CHOICE conform. A rule without presence requirement does not evaluate the
// inner list of a component that may be absent and is absent. An indirect
// value behind a null pointer is reported at once (code 66).
bool checkWithComponents(const SchemaTables* tables, const TypeDesc* type, uint32_t entryIndex,
                         uint8_t* value, CheckFrame* componentFrame, CheckFrame* valueFrame);

// True when every element of the SET OF or SEQUENCE OF value satisfies the
// inner list of the kind-8 entry at entryIndex, checked in order up to the
// first that fails; on false the inner checker's code and argument are
// left and the value frame's ordinal numbers the failing element (from 1).
// List forms are followed up to their null link, as the walker counts them.
// Other kinds conform. An indirect value behind a null pointer is reported
// at once (code 66).
bool checkWithComponent(const SchemaTables* tables, const TypeDesc* type, uint32_t entryIndex,
                        uint8_t* value, CheckFrame* componentFrame, CheckFrame* valueFrame);

#endif
