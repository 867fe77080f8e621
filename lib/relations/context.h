// The walker's relation bookkeeping: contexts of relation owners and the key
// components registered in them, all in host memory.
#ifndef VALCHEK_RELATIONS_CONTEXT_H
#define VALCHEK_RELATIONS_CONTEXT_H

#include <valchek/env.h>

// Pushes a new RelationContext with the next identifier of relationCounter.
void openRelationContext(HostEnv* env);

// Registers key component `fieldIndex`, absent for now, at the front of the
// innermost context's items, under the current scope (or the context's
// identifier when no scope is open). Returns the item's handle, or 0 when
// there is no context to register in.
uint32_t registerKeyItem(HostEnv* env, uint16_t fieldIndex);

// The registered component turned out to be present at `value`.
void setKeyItemValue(HostEnv* env, uint32_t item, void* value);

// Releases the innermost context's key items and the context itself, and
// makes the enclosing context innermost again.
void closeRelationContext(HostEnv* env);

#endif
