#include "contents.h"

#include "../host/memory.h"
#include "../host/report.h"
#include "../schema/access.h"

namespace {

const CodecTable* codecTableFor(const HostEnv* env) {
    return env->encodingRules == 0 || env->encodingRules == 3 ? env->codecTableA : env->codecTableB;
}

// Operation 0: the decoded value gains its encoding. The release node is
// taken before the encoder runs, so that an encoding never exists without
// the node through which the host releases it.
int32_t convertToEncoding(HostEnv* env, const SchemaTables* tables, OpenTypeValue* value,
                          bool hostManaged, uint32_t flags) {
    uint32_t node = allocateRecord(env, sizeof(ReleaseNode));
    void* encoded = nullptr;
    uint32_t length = 0;
    int32_t code = codecTableFor(env)->encode(env, value->pduNum, value->decoded, &encoded, &length,
                                              tables, flags & ~(uint32_t)RUN_KEEP_ENCODING);
    if (code != 0) {
        releaseRecord(env, node);
        return code;
    }
    value->encoded = encoded;
    value->length = length;
    ReleaseNode* release = (ReleaseNode*)lockRecord(env, node);
    release->next = env->releaseList;
    release->length = hostManaged ? -1 : length == 0xFFFFFFFFu ? 0 : (int32_t)length;
    release->encoded = encoded;
    release->openType = value;
    env->releaseList = node;
    unlockRecord(env, node);
    return 0;
}

// Operation 1: the encoding gains its decoded value and, unless the flags
// keep it in the value, moves to a release node of the host's.
int32_t convertToDecoded(HostEnv* env, const SchemaTables* tables, OpenTypeValue* value,
                         bool hostManaged, uint32_t flags) {
    void* encoded = value->encoded;
    uint32_t length = value->length;
    uint32_t spare = 0;
    int32_t code = codecTableFor(env)->decode(env, value, &encoded, &length, &value->decoded,
                                              &spare, tables, flags);
    if (code != 0) return code;
    if (flags & (RUN_KEEP_ENCODING | RUN_KEEP_ENCODING_2)) return 0;
    ReleaseNode* release = (ReleaseNode*)hostAllocRequired(env, sizeof(ReleaseNode));
    release->next = env->releaseList;
    release->length = hostManaged ? -1 : 0;
    release->encoded = value->encoded;
    release->openType = nullptr;
    env->releaseList = (HostHandle)release;
    value->length = 0;
    value->encoded = nullptr;
    return 0;
}

}  // namespace

void* hostAlloc(HostEnv* env, uint32_t size) {
    AllocFn allocate = nullptr;
    env->ops->memoryFunctions(env, &allocate, nullptr, nullptr);
    return allocate ? allocate(env, size) : nullptr;
}

void hostFree(HostEnv* env, void* block) {
    FreeFn release = nullptr;
    env->ops->memoryFunctions(env, nullptr, &release, nullptr);
    if (release) release(env, block);
}

void* hostAllocRequired(HostEnv* env, uint32_t size) {
    void* block = hostAlloc(env, size);
    if (!block) reportNoMemory(env, size);
    return block;
}

int32_t convertOpenType(HostEnv* env, const SchemaTables* tables, OpenTypeValue* value,
                        const TypeDesc* type) {
    if (!(env->runFlags & RUN_CONVERT)) return 0;
    bool hostManaged = (type->flags & TYPE_HOST_STORAGE) != 0;
    uint32_t flags = env->runFlags & ~(uint32_t)RUN_HOST_MANAGED;
    if (hostManaged) flags |= RUN_HOST_MANAGED;
    switch (env->operation) {
    case 0:
        return convertToEncoding(env, tables, value, hostManaged, flags);
    case 1:
        return convertToDecoded(env, tables, value, hostManaged, flags);
    default:
        // Checking only: the value stays as the host gave it.
        return 0;
    }
}

bool checkContents(const SchemaTables* tables, const TypeDesc* type, uint32_t entryIndex,
                   uint8_t* value, CheckFrame* frame) {
    HostEnv* env = frame->env;
    if (type->flags & TYPE_INDIRECT) {
        value = readPointer(value);
        if (!value) reportNullValue(env);
    }
    OpenTypeValue* contained = (OpenTypeValue*)value;
    uint32_t pdu = tables->constraints[entryIndex].param;
    env->errCode = ERR_CONTENTS;
    env->errArg = &env->errInt;
    env->errInt = (int32_t)contained->pduNum;

    // The decoding side learns the contained type from the constraint.
    if (env->operation == 1) {
        contained->pduNum = pdu;
        convertOpenType(env, tables, contained, type);
        return true;
    }
    // An encoding is taken as it stands: its type is the encoder's business.
    if (holdsEncoding(contained)) return true;
    if (contained->pduNum != pdu) return false;
    convertOpenType(env, tables, contained, type);
    return true;
}
