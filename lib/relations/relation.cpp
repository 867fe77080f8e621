#include "relation.h"

#include "context.h"

bool recordRelation(const SchemaTables*, const TypeDesc*, uint32_t, uint8_t*, CheckFrame*) {
    return true;
}

bool checkRelation(const SchemaTables*, const TypeDesc*, CheckFrame*) { return true; }

void runDeferredRelations(const SchemaTables*, const TypeDesc*, CheckFrame* ownerFrame) {
    closeRelationContext(ownerFrame->env);
}
