// The library's side of the host's report callback.
#ifndef VALCHEK_HOST_REPORT_H
#define VALCHEK_HOST_REPORT_H

#include <valchek/env.h>
#include <valchek/errors.h>

// Leaves `code` with errInt, holding `value`, as its argument: what every
// check of a number, a length, a count or an ENUMERATED value leaves,
// whatever its verdict. The checkers and the element plans' steps that
// stand for them write their fields through this one routine.
inline void leaveIntFailure(HostEnv* env, int32_t code, int64_t value) {
    env->errArg = &env->errInt;
    env->errCode = code;
    env->errInt = value;
}

// The code and number of leaveIntFailure alone, for a run of plan steps
// that sets errArg once for all of them (plan_runner.cpp, ElementPlan.leaves).
inline void leaveIntFields(HostEnv* env, int32_t code, int64_t value) {
    env->errCode = code;
    env->errInt = value;
}

// Hands `code` and `arg` to the host's reportError. The host ends the check
// inside the callback and unwinds past every library frame, so nothing after
// this call runs; a host that returns anyway stops the process here rather
// than let the check go on with state it has already given up.
[[noreturn]] void reportFailure(HostEnv* env, int32_t code, void* arg);

// Reports what the failing check left in errCode and errArg.
[[noreturn]] void reportLastFailure(HostEnv* env);

// Code 45 for a failed allocation of `size` bytes. The size lives in the
// caller's storage until the host has copied it.
[[noreturn]] void reportNoMemory(HostEnv* env, uint32_t size);

// `code` with `number` in errInt, reported at once: errCode, errArg (at
// errInt) and errInt are set first, as a check that fails leaves them. For
// a length or count beyond the storage of its value (24, 25) and for a walk
// too deep or a list that comes back (67).
[[noreturn]] void reportNumber(HostEnv* env, int32_t code, uint64_t number);

// Code 66 for a value or characters behind a null address; errCode and
// errArg are left as they stand.
[[noreturn]] void reportNullValue(HostEnv* env);

#endif
