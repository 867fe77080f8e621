// Fuzz target: BER and DER values (bytes, hexadecimal text, PEM) decoded
// and checked by the command against fixed schemas: PKIX's Certificate,
// SNMP's Message, LDAP's LDAPMessage and a schema of every kind of value.
// The first byte chooses the schema, the form and the layout; the rest is
// the input.
#include <fstream>

#include "command_fuzz.h"

namespace {

struct Schema {
    std::vector<std::string> args;
};

std::vector<Schema> schemas() {
    std::string src = command_fuzz::sourceDir(), pub = command_fuzz::corpusDir();
    return {
        {{pub + "/pkix-2009/PKIX1Explicit-2009.asn1", "--import", pub + "/pkix-2009", "Certificate"}},
        {{src + "/examples/snmp/snmpv2c-message.asn1", "Message"}},
        {{pub + "/standards/ietf/rfc4511.asn", "LDAPMessage"}},
        {{src + "/fuzz/command/schemas/kinds.asn", "Values"}},
    };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<Schema> all = schemas();
    static std::shared_ptr<valchek::CompiledSchema> once[8];
    if (size < 1) return 0;
    uint8_t how = data[0];
    size_t schema = how & 3;
    // Without the public modules beside the repository (CI has them), the
    // schemas read from there are passed over.
    static bool told = false;
    if (!std::ifstream(all[schema].args[0])) {
        if (!told) std::fprintf(stderr, "skipped: %s is missing\n", all[schema].args[0].c_str());
        told = true;
        return 0;
    }
    bool inlined = how & 4;
    std::vector<std::string> args = all[schema].args;
    args.insert(args.end(), {"--layout", inlined ? "inline" : "pointers"});
    switch ((how >> 3) % 5) {
    case 0: args.insert(args.end(), {"--in", "ber"}); break;
    case 1: args.insert(args.end(), {"--in", "der"}); break;
    case 2: break;  // told from the content: BER, PEM
    case 3: args.insert(args.end(), {"--in", "ber", "--hex"}); break;
    case 4: args.insert(args.end(), {"--in", "der", "--hex"}); break;
    }
    // Contained values converted (the default) or left as they are.
    if (how & 0x80) args.insert(args.end(), {"--run-flags", "0"});
    command_fuzz::check(args, data + 1, size - 1, once[schema * 2 + inlined]);
    return 0;
}
