#include "context.h"

#include "../host/memory.h"

void openRelationContext(HostEnv* env) {
    uint32_t handle = allocateRecord(env, sizeof(RelationContext));
    RelationContext* context = (RelationContext*)lockRecord(env, handle);
    context->keyItems = 0;
    context->pendingChecks = 0;
    context->contextId = env->relationCounter++;
    context->previous = env->relationContexts;
    env->relationContexts = handle;
    unlockRecord(env, handle);
}

uint32_t registerKeyItem(HostEnv* env, uint16_t fieldIndex) {
    uint32_t contextHandle = env->relationContexts;
    if (contextHandle == 0) return 0;
    uint32_t handle = allocateRecord(env, sizeof(RelationItem));
    RelationItem* item = (RelationItem*)lockRecord(env, handle);
    item->value = nullptr;
    item->fieldIndex = fieldIndex;
    item->padding = 0;
    RelationContext* context = (RelationContext*)lockRecord(env, contextHandle);
    item->scopeId = env->relationScope != 0 ? env->relationScope : context->contextId;
    item->next = context->keyItems;
    context->keyItems = handle;
    unlockRecord(env, contextHandle);
    unlockRecord(env, handle);
    return handle;
}

void setKeyItemValue(HostEnv* env, uint32_t handle, void* value) {
    RelationItem* item = (RelationItem*)lockRecord(env, handle);
    item->value = value;
    unlockRecord(env, handle);
}

void closeRelationContext(HostEnv* env) {
    uint32_t handle = env->relationContexts;
    RelationContext* context = (RelationContext*)lockRecord(env, handle);
    uint32_t item = context->keyItems;
    uint32_t previous = context->previous;
    unlockRecord(env, handle);
    while (item != 0) {
        uint32_t next = ((RelationItem*)lockRecord(env, item))->next;
        releaseRecord(env, item);
        item = next;
    }
    env->relationContexts = previous;
    releaseRecord(env, handle);
}
