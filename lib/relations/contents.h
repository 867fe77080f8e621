// Contents constraints and the conversion of contained values between their
// decoded form and their encoding through the host's codecs.
#ifndef VALCHEK_RELATIONS_CONTENTS_H
#define VALCHEK_RELATIONS_CONTENTS_H

#include "../constraints/checker.h"

bool checkContents(const SchemaTables* tables, const TypeDesc* type, uint32_t entryIndex,
                   uint8_t* value, CheckFrame* frame);

// 0, or the non-zero code the host codec returned.
int32_t convertOpenType(HostEnv* env, const SchemaTables* tables, OpenTypeValue* value,
                        const TypeDesc* type);

// Blocks from the host's memory functions; null when the host has none.
void* hostAlloc(HostEnv* env, uint32_t size);
void hostFree(HostEnv* env, void* block);

#endif
