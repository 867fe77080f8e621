// Fuzz target: ASN.1 module text compiled to the library's tables, every
// type of it lowered. Any fault must be a located error of the module
// (InputError); anything else escaping, a crash, or a hang is the
// compiler's.
#include <unistd.h>

#include <fstream>

#include "asn1_schema.h"
#include "command_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The compiler reads files: the input is written to one of this
    // process's own.
    static const std::string path = "/tmp/valchek_fuzz_compiler_" + std::to_string(getpid()) + ".asn";
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    for (const char* layout : {"pointers", "inline"}) {
        valchek::Asn1Options o;
        o.paths = {path};
        o.layout = layout;
        try {
            (void)valchek::compileAsn1(o);
        } catch (const valchek::InputError&) {
            return 0;  // the same text fails alike in either layout
        }
    }
    return 0;
}
