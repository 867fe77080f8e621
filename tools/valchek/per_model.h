// The packed encodings' view of a compiled schema: each type's PER-visible
// constraints and the numbering of its extension additions (per::Model),
// beside the BER decoder's model that the PER decoder also reads.
#pragma once

#include "per/decoder.h"
#include "schema_file.h"

namespace valchek {

per::Model perModelOf(const CompiledSchema& schema, const ber::Model& model);

}  // namespace valchek
