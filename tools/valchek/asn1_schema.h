// ASN.1 modules as the command's schema: the compiler's model (tools/asn1)
// lowered into a schema document, which the table emitter (schema_file.h)
// turns into the library's tables and value layouts.
//
//   valchek::Asn1Options o{{"s1ap.asn"}, {}, "S1AP-PDU"};
//   auto schema = valchek::compileAsn1(o);   // throws InputError, located
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "schema_file.h"

namespace valchek {

struct Asn1Options {
    std::vector<std::string> paths;    // files or folders of modules
    std::vector<std::string> imports;  // --import: where imported modules are found
    std::string type;                  // `Type` or `Module.Type`; "" for every type
    std::string layout = "pointers";   // "pointers" or "inline"
    std::ostream* warnings = nullptr;  // where "valchek: warning: file:line:column: ..." lines go
};

// Whether a schema path names module text rather than a JSON schema file.
bool isAsn1Path(const std::string& path);

// Compiles the modules and the types `o.type` needs. `unchecked` lists what
// the library cannot check (PATTERN, time formats, CONSTRAINED BY), each with
// its place in the module.
std::unique_ptr<CompiledSchema> compileAsn1(const Asn1Options& o);

// Every type without parameters of the modules of `o.paths` (those that
// cannot be laid out are left out), with CompiledSchema::assignments: the
// tables `valchek schema --emit` writes.
std::unique_ptr<CompiledSchema> compileEveryType(const Asn1Options& o);

// `valchek schema` on module text: every module, type and PDU, and what the
// library cannot check.
std::string describeAsn1(const Asn1Options& o);

}  // namespace valchek
