// libFuzzer target of the OER decoder (tools/per/oer.cpp): the first byte
// picks the type and basic or canonical OER, the rest is the encoding. The
// types are those of fuzz/oer/module.asn (every OER form) and, when the
// modules lie beside the repository, IEEE 1609.2's Ieee1609Dot2Data. A
// crash, a hang, a leak or memory past the decoder's bounds is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "asn1_schema.h"
#include "encoded.h"
#include "per_model.h"

namespace {

struct Target {
    std::unique_ptr<valchek::CompiledSchema> schema;
    ber::Model model;
    per::Model per;
    uint16_t type = 0;
};

std::vector<std::unique_ptr<Target>> targets;

void add(const std::string& path, const std::string& type) {
    valchek::Asn1Options o;
    o.paths = {path};
    o.type = type;
    auto t = std::make_unique<Target>();
    try {
        t->schema = valchek::compileAsn1(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "oer target: %s: %s (left out)\n", path.c_str(), e.what());
        return;
    }
    t->model = valchek::berModelOf(*t->schema, t->schema->tables.tables());
    t->per = valchek::perModelOf(*t->schema, t->model);
    t->type = t->schema->named.at(type);
    targets.push_back(std::move(t));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* source = std::getenv("VALCHEK_SOURCE_DIR");
    std::string root = source ? source : ".";
    add(root + "/fuzz/oer/module.asn", "R");
    add(root + "/../shared/asn1/pycrate/ETSI_ITS_IEEE1609_2", "Ieee1609Dot2Data");
    if (targets.empty()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Target& t = *targets[(data[0] >> 1) % targets.size()];
    per::Decoder decoder(t.model, t.per, (data[0] & 1) ? per::Variant::CanonicalOer : per::Variant::Oer);
    ber::Arena arena;
    decoder.setPathBase(t.schema->typeLabel(t.type));
    void* value = decoder.decode(t.type, data + 1, size - 1, arena);
    // A value decodes, or fails with a place; never both, never neither.
    if (!value && decoder.error().message.empty()) __builtin_trap();
    return 0;
}
