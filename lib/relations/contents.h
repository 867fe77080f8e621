// Contents constraints and the conversion of contained values between their
// decoded form and their encoding through the host's codecs.
#ifndef VALCHEK_RELATIONS_CONTENTS_H
#define VALCHEK_RELATIONS_CONTENTS_H

#include "../schema/checker.h"

// A contained value holds an encoding when both its address and its length
// are non-zero.
static inline bool holdsEncoding(const OpenTypeValue* value) {
    return value->encoded != nullptr && value->length != 0;
}

// True when the contained value may stand under the constraint's PDU
// number: always in operation 1 (which sets the number), otherwise when it
// already holds an encoding or names that PDU. Leaves errCode 38 and errArg
// at errInt, holding the value's PDU number, whatever the outcome. A
// conforming value is converted as convertOpenType says, which may report
// code 45; a null pointer behind an indirect value is reported as 66.
bool checkContents(const SchemaTables* tables, const TypeDesc* type, uint32_t entryIndex,
                   uint8_t* value, CheckFrame* frame);

// Converts the contained value when runFlags asks for it: operation 0
// encodes the decoded value, operation 1 decodes the encoding, and either
// hands what the host must release to releaseList. Returns 0, or the
// non-zero code the host codec returned (then the value keeps what it had,
// apart from what the codec wrote). A release node the host cannot provide
// is reported at once as code 45; nothing is converted in operation 0 then.
int32_t convertOpenType(HostEnv* env, const SchemaTables* tables, OpenTypeValue* value,
                        const TypeDesc* type);

// Blocks from the host's memory functions; null when the host has none or
// its allocator has no memory.
void* hostAlloc(HostEnv* env, uint32_t size);
void hostFree(HostEnv* env, void* block);

// A block that the check cannot go on without: a null block is reported at
// once as code 45 with the size, so the caller never writes through it.
void* hostAllocRequired(HostEnv* env, uint32_t size);

#endif
