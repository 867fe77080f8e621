#include "memory.h"

#include "report.h"

uint32_t allocateRecord(HostEnv* env, uint32_t size) {
    uint32_t handle = env->ops->allocate(env, size);
    if (handle == 0) reportNoMemory(env, size);
    return handle;
}
