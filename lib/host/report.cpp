#include "report.h"

void reportFailure(HostEnv* env, int32_t code, void* arg) {
    env->reportError(env, code, arg);
    __builtin_trap();
}

void reportLastFailure(HostEnv* env) { reportFailure(env, env->errCode, env->errArg); }

void reportNoMemory(HostEnv* env, uint32_t size) {
    // The argument must outlive this frame only until the host has read it,
    // which it does inside reportError, before it unwinds.
    int64_t requested = size;
    reportFailure(env, ERR_NO_MEMORY, &requested);
}

void reportNullValue(HostEnv* env) { reportFailure(env, ERR_NULL_VALUE, nullptr); }

void reportNumber(HostEnv* env, int32_t code, uint64_t number) {
    env->errCode = code;
    env->errArg = &env->errInt;
    env->errInt = (int64_t)number;
    reportFailure(env, code, &env->errInt);
}
