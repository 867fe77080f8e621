// What a check's report means in words: a message for every error code of
// the library, the offending value, and the location path rendered from
// the frame chain (for example `Batch[3].name`).
#pragma once

#include <string>

#include "check_host.h"
#include "schema_file.h"
#include "values.h"

namespace valchek {

// The message for an error code ("the INTEGER lies outside the permitted
// range"), and what the offending value is ("value", "length", ...).
std::string messageFor(int32_t code);
std::string valueLabelFor(int32_t code);

struct Violation {
    int32_t code = 0;
    std::string message;
    std::string path;      // "PDUs.get-request.variable-bindings[2].name"
    std::string typeName;  // the innermost type's name
    bool hasValue = false;
    std::string valueLabel;
    std::string valueText;  // for people
    Json value;             // for --json
    std::string permitted;  // module text: what the constraints permit, "" unknown
};

// Reads a report. `prefix` replaces the top type's name in the path for a
// contained value checked on its own ("AlgorithmIdentifier.parameters").
Violation describeReport(const CompiledSchema& schema, const Report& report,
                         const std::string& prefix = "");

// A huge INTEGER outside its permitted values, found by the host (code 21,
// as the library reports a range); `top` is the checked type's label.
Violation describeOutside(const CompiledSchema& schema, const HostViolation& h, const std::string& top);

// A decoded value longer than the slot its type's SIZE gives it in an
// inline layout (ber::DecodeError::tooLongType): the size violation
// (code 24 or 25) the library would report of it.
Violation describeTooLong(const CompiledSchema& schema, uint16_t type, uint64_t length, bool elements,
                          const std::string& path);

// The path of a location chain, innermost frame first as the host records
// it; element indexes count from 0, as in the value's JSON.
std::string renderPath(const CompiledSchema& schema, const std::vector<FrameInfo>& chain,
                       const std::string& prefix, std::string* innermostType);

}  // namespace valchek
