// A value as it lies in memory, written as JER (X.697): what `--show`
// prints beside each verdict, so that the reading of an encoding can be
// compared with another tool's. Open types and contained values show the
// value the library had decoded, or their encoding in hexadecimal.
#pragma once

#include "per/decoder.h"
#include "schema_file.h"

namespace valchek {

// `per`, when given, tells the BIT STRINGs of one size (written as their
// hexadecimal digits alone).
Json showValue(const CompiledSchema& schema, const ber::Model& model, const per::Model* per, uint16_t type,
               const void* value);

}  // namespace valchek
