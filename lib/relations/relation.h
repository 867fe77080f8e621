// Component relation constraints: checks recorded while the owner is walked
// and run at its end, against the key components registered meanwhile.
#ifndef VALCHEK_RELATIONS_RELATION_H
#define VALCHEK_RELATIONS_RELATION_H

#include "../constraints/checker.h"

// Records a pending check for the kind-17 entry `entryIndex` of `type` in
// the innermost context. Its result is not used.
bool recordRelation(const SchemaTables* tables, const TypeDesc* type, uint32_t entryIndex,
                    uint8_t* value, CheckFrame* frame);

// The pending check whose record address is in curIndex.
bool checkRelation(const SchemaTables* tables, const TypeDesc* type, CheckFrame* frame);

// Runs and releases every pending check of the innermost context, newest
// first, then closes the context.
void runDeferredRelations(const SchemaTables* tables, const TypeDesc* type, CheckFrame* ownerFrame);

#endif
