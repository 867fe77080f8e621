// What a check left for the host to read: the report when there was one,
// otherwise HostEnv's error fields as the last checker left them. Checkers
// write their code and argument whether or not the value conforms, so a
// test can assert them on both outcomes the same way.
#pragma once

#include <cstdint>
#include <string>

#include "host.h"

namespace kit {

struct ErrorFields {
    bool reported = false;
    int32_t code = 0;               // the reported code, or errCode
    const void* arg = nullptr;      // the argument, or errArg
    ArgKind argKind = ArgKind::None; // what it designates; None for another address
    int64_t intValue = 0;           // ArgKind::Int
    double realValue = 0;           // ArgKind::Real
    std::string text;               // ArgKind::Text
};

// `out` must be the outcome of the host's last check.
ErrorFields errorFields(Host& host, const Outcome& out);

}  // namespace kit
