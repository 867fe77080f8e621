// Records in host memory, reached by handle. Every read or write of a
// record lies between lockRecord and unlockRecord.
#ifndef VALCHEK_HOST_MEMORY_H
#define VALCHEK_HOST_MEMORY_H

#include <valchek/env.h>

// A handle of `size` bytes from HostOps allocate. A handle of 0 is reported
// at once as code 45 with the size; nothing is written through it.
uint32_t allocateRecord(HostEnv* env, uint32_t size);

static inline void* lockRecord(HostEnv* env, uint32_t handle) {
    return env->ops->lock(env, handle);
}

static inline void unlockRecord(HostEnv* env, uint32_t handle) {
    env->ops->unlock(env, handle, 0);
}

// Frees the block, locked or not.
static inline void releaseRecord(HostEnv* env, uint32_t handle) {
    env->ops->unlock(env, handle, 1);
}

#endif
