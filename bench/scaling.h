// Values whose size grows while the work per element stays the same: a
// list-form SEQUENCE OF, a recursive SEQUENCE nested deep, and long strings
// under FROM and SIZE. Each reports the cost per element, level or
// character, which must stay flat as the value grows.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <valchek/valchek.h>

#include "schema.h"

namespace bench {

enum ScalingShape { SHAPE_LIST, SHAPE_DEEP, SHAPE_STRING };

struct ScalingCase {
    kit::Schema schema;
    ScalingShape shape;
    uint32_t units = 0;  // elements, levels or characters
    uint16_t pdu = 0;
    void* value = nullptr;
    std::vector<uint8_t> characters;
};

// SEQUENCE (SIZE (0..2000000)) OF INTEGER (-100..100), as a linked list.
void buildListCase(ScalingCase* c, uint32_t elements);
// Node ::= SEQUENCE { value INTEGER (0..9), next Node OPTIONAL }, each node
// held by pointer, `levels` deep.
void buildDeepCase(ScalingCase* c, uint32_t levels);
// IA5String (SIZE (1..2097152) ^ FROM ("0".."9" | "A".."Z" | "a".."z")),
// the characters behind a pointer.
void buildStringCase(ScalingCase* c, uint32_t characters);

const char* shapeName(ScalingShape shape);
const char* unitName(ScalingShape shape);

}  // namespace bench
