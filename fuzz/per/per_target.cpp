// libFuzzer target of the PER decoders (tools/per): any bytes as an
// ALIGNED or UNALIGNED encoding of a type of S1AP or of CAM, read into the
// tables' layout and written back out as JER (--show's writer, which reads
// every part of what was laid out). The first byte chooses the modules and
// the variant, the next two the type (0: the modules' message, S1AP-PDU
// or CAM; otherwise one of their PDUs, each IE's type among them), the
// rest is the encoding. A crash, a hang, a leak or memory
// past what the bits present can describe is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "asn1_schema.h"
#include "encoded.h"
#include "per_model.h"
#include "show.h"

#ifndef VALCHEK_CORPUS_DIR
#define VALCHEK_CORPUS_DIR "../shared/asn1"
#endif

namespace {

// Module text of its own, for a machine without the modules beside the
// repository: every kind of type the decoder reads.
const char kOwn[] = R"(Own DEFINITIONS AUTOMATIC TAGS ::= BEGIN
C ::= CLASS { &id INTEGER UNIQUE, &Type }
Objs C ::= { {&id 1, &Type INTEGER (0..7)} | {&id 2, &Type BIT STRING} , ... }
Pdu ::= SEQUENCE {
    a INTEGER (0..70000), b INTEGER, c INTEGER (5..MAX, ...), d BOOLEAN, e NULL,
    f ENUMERATED { x, y, ..., z }, g BIT STRING (SIZE (0..20, ...)), h OCTET STRING (SIZE (3)),
    i IA5String (FROM ("0123")), j NumericString (SIZE (1..4)), k BMPString, l UTF8String,
    m OBJECT IDENTIFIER, n REAL, o CHOICE { p INTEGER, q Pdu, ..., r BOOLEAN } OPTIONAL,
    s SEQUENCE (SIZE (0..MAX)) OF NULL, t SEQUENCE OF OCTET STRING,
    id C.&id ({Objs}), v C.&Type ({Objs}{@id}),
    ..., [[ w BOOLEAN, x2 INTEGER OPTIONAL ]], y2 GeneralizedTime OPTIONAL }
END
)";

struct Modules {
    std::unique_ptr<valchek::CompiledSchema> schema;
    uint16_t main = 0;  // the modules' message type, chosen by type number 0
    ber::Model model;
    per::Model per;
};

std::vector<Modules> gModules;

void load(const valchek::Asn1Options& o, const std::string& main) {
    try {
        Modules m;
        m.schema = valchek::compileAsn1(o);
        m.main = m.schema->named.at(main);
        m.model = valchek::berModelOf(*m.schema, m.schema->tables.tables());
        m.per = valchek::perModelOf(*m.schema, m.model);
        gModules.push_back(std::move(m));
    } catch (const std::exception&) {
        // Absent modules: the others are fuzzed.
    }
}

void init() {
    if (!gModules.empty()) return;
    std::string corpus = VALCHEK_CORPUS_DIR;
    // Only the types the messages need are compiled: under the sanitizers
    // the whole of S1AP's modules would take most of a short run.
    load({{corpus + "/pycrate/3GPP_EUTRAN_S1AP_36413"}, {}, "S1AP-PDU"}, "S1AP-PDU");
    load({{corpus + "/pycrate/ETSI_ITS_CAM_EN302637_2"}, {}, "CAM"}, "CAM");
    // The compiler reads module text from files: the module's own, one
    // per process, removed once read.
    std::string own = "/tmp/valchek_per_fuzz_own_" + std::to_string(getpid()) + ".asn";
    valchek::Asn1Options o;
    {
        FILE* f = std::fopen(own.c_str(), "w");
        if (f) {
            std::fputs(kOwn, f);
            std::fclose(f);
        }
    }
    o.paths = {own};
    o.type = "Pdu";
    load(o, "Pdu");
    std::remove(own.c_str());
}

}  // namespace

// The modules are compiled before the first input, so that no input's
// time holds them (under the sanitizers S1AP's take seconds).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    init();
    if (gModules.empty() || size < 3) return 0;
    Modules& m = gModules[data[0] % gModules.size()];
    per::Variant variant = (data[0] >> 4) & 1 ? per::Variant::Unaligned : per::Variant::Aligned;
    const std::vector<uint16_t>& pdus = m.schema->pduTypes;
    if (pdus.empty()) return 0;
    size_t pick = size_t(data[1]) << 8 | data[2];
    uint16_t type = pick == 0 ? m.main : pdus[(pick - 1) % pdus.size()];
    per::Decoder d(m.model, m.per, variant);
    ber::Arena arena;
    void* value = d.decode(type, data + 3, size - 3, arena);
    if (value) {
        // Whatever was laid out reads back; open types, still encoded,
        // decode as a type of the modules too (the first PDU, as any other).
        (void)valchek::showValue(*m.schema, m.model, &m.per, type, value);
        for (const ber::OpenValue& o : std::vector<ber::OpenValue>(d.openValues())) {
            per::Decoder inner(m.model, m.per, variant);
            void* v = inner.decode(pdus[0], static_cast<const uint8_t*>(o.value->encoded), o.value->length, arena);
            if (v) (void)valchek::showValue(*m.schema, m.model, &m.per, pdus[0], v);
        }
    } else if (d.error().message.empty()) {
        __builtin_trap();  // a failure must say why
    }
    return 0;
}
