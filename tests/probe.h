// User constraint functions for tests: fixed verdicts, and probes that
// record what the check's state was when the function ran.
#pragma once

#include <cstring>
#include <vector>

#include <valchek/valchek.h>

#include "schema.h"

namespace probe {

// Returns R: 0 accepts; anything else rejects with code 15 and errInt R.
template <int32_t R>
int32_t VALCHEK_STDCALL verdict(HostEnv*, void*, void**) {
    return R;
}

template <int32_t R>
kit::Entry fixed(uint8_t link = LINK_LAST) {
    return kit::user(verdict<R>, link);
}

// What a probe saw at one call.
struct Seen {
    uint8_t quiet, curMode, inTypeRef;
    uint32_t curIndex;
    int64_t errInt;
    const CheckFrame* current;  // only compared: the frame is gone after the call
    int32_t currentOrdinal;
    int32_t parentOrdinal;  // of the current frame's parent, or -1
    uint32_t currentName;
    const char* currentType;
    int32_t value;  // the first four bytes at the value address
    void* valueAddress;
    void* base;
};

inline std::vector<Seen>& log(int slot) {
    static std::vector<Seen> logs[8];
    return logs[slot];
}

inline void reset() {
    for (int i = 0; i < 8; i++) log(i).clear();
}

// Records the state into log(N) and returns R.
template <int N, int32_t R = 0>
int32_t VALCHEK_STDCALL record(HostEnv* env, void* value, void** baseCopy) {
    Seen s{};
    s.quiet = env->quiet;
    s.curMode = env->curMode;
    s.inTypeRef = env->inTypeRef;
    s.curIndex = env->curIndex;
    s.errInt = env->errInt;
    s.current = env->currentFrame;
    s.currentOrdinal = env->currentFrame->ordinal;
    s.parentOrdinal = env->currentFrame->parent ? env->currentFrame->parent->ordinal : -1;
    s.currentName = env->currentFrame->componentName;
    s.currentType = env->currentFrame->typeName;
    if (value) std::memcpy(&s.value, value, 4);
    s.valueAddress = value;
    s.base = *baseCopy;
    log(N).push_back(s);
    return R;
}

template <int N, int32_t R = 0>
kit::Entry recorder(uint8_t link = LINK_LAST) {
    return kit::user(record<N, R>, link);
}

// Rejects a 32-bit value equal to V with code 15 and errInt V.
template <int32_t V>
int32_t VALCHEK_STDCALL rejectValue(HostEnv*, void* value, void**) {
    int32_t v;
    std::memcpy(&v, value, 4);
    return v == V ? V : 0;
}

}  // namespace probe
