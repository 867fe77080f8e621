// Component relation constraints: checks recorded while the owner is walked
// and run at its end, against the key components registered meanwhile.
//
// Every record lives in host memory and is linked into the innermost
// RelationContext as soon as it exists (pending checks, their key
// references, their copied location chains), so that when a report ends the
// check the host reaches everything still live from relationContexts.
#ifndef VALCHEK_RELATIONS_RELATION_H
#define VALCHEK_RELATIONS_RELATION_H

#include "../schema/checker.h"

// Records a pending check for the kind-17 entry `entryIndex` of `type` in
// the innermost context: the constrained value (past its indirect pointer),
// where it came from (curIndex, curMode), its key references, and outside
// operation 2 a copy of the location chain from `frame` outwards. Its
// result is not used. A failed allocation is reported at once as code 45,
// a null pointer behind an indirect value as code 66. Without a context
// nothing is recorded.
bool recordRelation(const SchemaTables* tables, const TypeDesc* type, uint32_t entryIndex,
                    uint8_t* value, CheckFrame* frame);

// True when some object of the relation's set matches the pending check's
// resolved references (and, for a value that is not an open type, the
// value itself), or the set is extensible, or the host has no object sets.
// The pending check is the one whose locked record address is in curIndex;
// where curIndex holds no pending check of the innermost context (the entry
// was reached through another type's list), the relation cannot be checked
// here and holds. Fixes, fills in or converts an open type as the operation
// says. Leaves errCode 32 with a null errArg; on false outside operation 2
// the recorded location chain is made the current frame, so that the
// interpreter's report names the constrained component.
bool checkRelation(const SchemaTables* tables, const TypeDesc* type, CheckFrame* frame);

// True when every key reference of the list starting at entry
// `firstReferenceEntry` matches its field in `objectRecord`, the reference
// items starting at handle `firstReference` standing for the entries one by
// one. An unresolved (null) reference matches nothing.
bool matchReferences(const SchemaTables* tables, uint32_t firstReferenceEntry,
                     const uint8_t* objectRecord, uint32_t firstReference, CheckFrame* frame);

// Runs every pending check of the innermost context, newest first, each
// through the constrained type's whole list with violations reported;
// releases each check with its references and location copies, then closes
// the context. curIndex, curMode and quiet are as on entry when it returns,
// and ownerFrame is the current frame.
void runDeferredRelations(const SchemaTables* tables, const TypeDesc* type, CheckFrame* ownerFrame);

#endif
