#include "verdict.h"

#include <cmath>
#include <cstdio>

namespace valchek {

namespace {

struct CodeText {
    int32_t code;
    const char* message;
    const char* label;  // what the argument is; "" when there is none
};

// One row per error code the library reports (errorCodeInfo's): the texts
// are this command's, what the argument is the library's table's.
const CodeText kCodes[] = {
    {ERR_USER_FUNCTION, "a user constraint function rejected the value", "result"},
    {ERR_SINGLE_SIGNED, "the value is not the permitted single value", "value"},
    {ERR_SINGLE_UNSIGNED, "the value is not the permitted single value", "value"},
    {ERR_SINGLE_REAL, "the REAL value is not the permitted single value", "value"},
    {ERR_SINGLE_TEXT, "the string is not the permitted single value", "value"},
    {ERR_SINGLE_OTHER, "the value is not the permitted single value", ""},
    {ERR_RANGE_SIGNED, "the INTEGER lies outside the permitted range", "value"},
    {ERR_RANGE_UNSIGNED, "the INTEGER lies outside the permitted range", "value"},
    {ERR_RANGE_REAL, "the REAL value lies outside the permitted range", "value"},
    {ERR_SIZE_STRING, "the length lies outside the permitted SIZE", "length"},
    {ERR_SIZE_ELEMENTS, "the number of elements lies outside the permitted SIZE", "elements"},
    {ERR_ALPHABET, "a character lies outside the permitted alphabet", "character"},
    {ERR_COMPONENT_PRESENT, "a component that must be absent is present", ""},
    {ERR_COMPONENT_ABSENT, "a component that must be present is absent", ""},
    {ERR_TABLE, "no object of the object set has this value", ""},
    {ERR_RELATION, "no object of the object set matches the related components", ""},
    {ERR_ENUMERATED, "the value is not one of the ENUMERATED type's values", "value"},
    {ERR_CONTENTS, "the contained value is not of the type that CONTAINING names", "contained type"},
    {ERR_NO_MEMORY, "the checker ran out of host memory", "bytes requested"},
    {ERR_NULL_VALUE, "a value lies behind a null address", ""},
    {ERR_TOO_DEEP, "the value nests too deeply or refers back to itself", "depth or element"},
};

const CodeText* find(int32_t code) {
    for (const auto& c : kCodes)
        if (c.code == code) return &c;
    return nullptr;
}

bool unsignedArgument(int32_t code) {
    const ErrorCodeInfo* info = errorCodeInfo(code);
    return info && (info->flags & ERR_UNSIGNED);
}

std::string character(int64_t c) {
    char buf[32];
    if (c >= 0x20 && c < 0x7F && c != '\'')
        std::snprintf(buf, sizeof buf, "'%c' (%lld)", static_cast<char>(c), static_cast<long long>(c));
    else
        std::snprintf(buf, sizeof buf, "U+%04llX (%lld)", static_cast<unsigned long long>(c),
                      static_cast<long long>(c));
    return buf;
}

std::string realText(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d < 0 ? "-INF" : "INF";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", d);
    // The shortest text that reads back as the same number.
    for (int p = 1; p < 17; p++) {
        char shorter[40];
        std::snprintf(shorter, sizeof shorter, "%.*g", p, d);
        if (std::strtod(shorter, nullptr) == d) return shorter;
    }
    return buf;
}

}  // namespace

std::string messageFor(int32_t code) {
    const CodeText* c = find(code);
    return c ? c->message : "error code " + std::to_string(code) + ", which this command does not know";
}

std::string valueLabelFor(int32_t code) {
    const CodeText* c = find(code);
    return c ? c->label : "argument";
}

std::string renderPath(const CompiledSchema& schema, const std::vector<FrameInfo>& chain,
                       const std::string& prefix, std::string* innermostType) {
    // The host's own frames begin at the root frame the entry linked in.
    size_t n = 0;
    while (n < chain.size() && chain[n].frameKind != FRAME_ROOT) n++;
    if (innermostType) *innermostType = n ? chain[0].typeName : "";
    if (n == 0) return prefix;
    std::string path = prefix.empty() ? chain[n - 1].typeName : prefix;
    for (size_t k = n; k-- > 0;) {
        const FrameInfo& f = chain[k];
        bool inner = k > 0;  // a frame below this one names the part visited
        if (f.componentName) {
            path += "." + schema.tables.nameOf(f.componentName);
        } else if (f.ordinal > 0 && (f.frameKind == FRAME_ELEMENTS || inner)) {
            path += "[" + std::to_string(f.ordinal - 1) + "]";
        }
    }
    return path;
}

Violation describeReport(const CompiledSchema& schema, const Report& report,
                         const std::string& prefix) {
    Violation v;
    v.code = report.code;
    v.message = messageFor(report.code);
    v.path = renderPath(schema, report.chain, prefix, &v.typeName);
    v.valueLabel = valueLabelFor(report.code);
    switch (report.argKind) {
    case ArgKind::None:
        break;
    case ArgKind::Real:
        v.hasValue = true;
        v.valueText = realText(report.realValue);
        v.value = std::isfinite(report.realValue) ? Json(report.realValue) : Json(v.valueText);
        break;
    case ArgKind::Text:
        v.hasValue = true;
        v.value = report.text;
        v.valueText = Json(report.text).dump();
        break;
    case ArgKind::Int: {
        v.hasValue = true;
        int64_t i = report.intValue;
        if (report.code == ERR_ALPHABET) {
            v.valueText = character(i);
            v.value = i;
        } else if (report.code == ERR_CONTENTS) {
            uint32_t pdu = static_cast<uint32_t>(i);
            v.valueText = "PDU " + std::to_string(pdu);
            if (pdu >= 1 && pdu <= schema.pduTypes.size())
                v.valueText += " (" + schema.typeLabel(schema.pduTypes[pdu - 1]) + ")";
            v.value = pdu;
        } else if (unsignedArgument(report.code)) {
            v.valueText = std::to_string(static_cast<uint64_t>(i));
            v.value = static_cast<uint64_t>(i);
        } else {
            v.valueText = std::to_string(i);
            v.value = i;
        }
        break;
    }
    }
    // Module text: times are held to their form by the command's function.
    if (schema.model && report.code == ERR_USER_FUNCTION && (v.typeName == "UTCTime" || v.typeName == "GeneralizedTime")) {
        v.message = "the text is not a " + v.typeName + " of the form X.680 gives it";
        v.hasValue = false;
    }
    // Module text: the type as the module writes it, and the values or
    // sizes its constraints permit.
    auto w = schema.written.find(v.typeName);
    if (w != schema.written.end()) {
        std::string name = v.typeName;
        v.typeName = w->second;
        bool isValue = report.code == ERR_SINGLE_SIGNED || report.code == ERR_SINGLE_UNSIGNED ||
                       report.code == ERR_RANGE_SIGNED || report.code == ERR_RANGE_UNSIGNED;
        bool isSize = report.code == ERR_SIZE_STRING || report.code == ERR_SIZE_ELEMENTS;
        auto p = isValue ? schema.permitted.find(name) : schema.permittedSize.find(name);
        auto pend = isValue ? schema.permitted.end() : schema.permittedSize.end();
        // A component narrowed by its owner's WITH COMPONENTS: what the
        // owner lets it hold.
        if (report.chain.size() >= 2 && report.chain[1].componentName) {
            const auto& inner = isValue ? schema.innerPermitted : schema.innerPermittedSize;
            auto i = inner.find(report.chain[1].typeName + "." + schema.tables.nameOf(report.chain[1].componentName));
            if (i != inner.end()) p = i, pend = inner.end();
        }
        if ((isValue || isSize) && v.hasValue && p != pend) {
            v.message = (report.code == ERR_SIZE_ELEMENTS ? "the number of elements " : v.valueLabel + " ") +
                        v.valueText + " is outside " + p->second;
            v.permitted = p->second;
        }
    }
    // A value field that its key relates to an object: the rule of its
    // SEQUENCE that refused it names the relation.
    bool single = report.code == ERR_SINGLE_SIGNED || report.code == ERR_SINGLE_UNSIGNED ||
                  report.code == ERR_SINGLE_TEXT || report.code == ERR_SINGLE_OTHER || report.code == ERR_SINGLE_REAL;
    if (single && report.chain.size() >= 2 && report.chain[1].componentName) {
        auto r = schema.relationRules.find(report.chain[1].typeName + "." +
                                           schema.tables.nameOf(report.chain[1].componentName));
        if (r != schema.relationRules.end()) v.message = r->second;
    }
    return v;
}

Violation describeTooLong(const CompiledSchema& schema, uint16_t type, uint64_t length, bool elements,
                          const std::string& path) {
    Violation v;
    v.code = elements ? ERR_SIZE_ELEMENTS : ERR_SIZE_STRING;
    v.path = path;
    const std::string& name = schema.types[type].name;
    auto w = schema.written.find(name);
    v.typeName = w != schema.written.end() ? w->second : schema.typeLabel(type);
    v.hasValue = true;
    v.valueLabel = valueLabelFor(v.code);
    v.valueText = std::to_string(length);
    v.value = length;
    auto p = schema.permittedSize.find(name);
    if (p != schema.permittedSize.end()) {
        v.permitted = p->second;
        v.message = (elements ? "the number of elements " : v.valueLabel + " ") + v.valueText + " is outside " + p->second;
    } else {
        v.message = messageFor(v.code);
    }
    return v;
}

Violation describeOutside(const CompiledSchema& schema, const HostViolation& h, const std::string& top) {
    Violation v;
    v.code = ERR_RANGE_SIGNED;
    v.path = top + h.place;
    const std::string& name = schema.types[h.type].name;
    auto w = schema.written.find(name);
    v.typeName = w != schema.written.end() ? w->second : schema.typeLabel(h.type);
    v.hasValue = true;
    v.valueLabel = "value";
    v.valueText = h.value;
    v.value = h.value;
    auto p = schema.permitted.find(name);
    if (p != schema.permitted.end()) {
        v.permitted = p->second;
        v.message = "value " + h.value + " is outside " + p->second;
    } else {
        v.message = messageFor(v.code);
    }
    return v;
}

}  // namespace valchek
