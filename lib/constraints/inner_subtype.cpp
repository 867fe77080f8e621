#include "inner_subtype.h"

bool checkWithComponents(const SchemaTables*, const TypeDesc*, uint32_t, uint8_t*, CheckFrame*,
                         CheckFrame*) {
    return true;
}

bool checkWithComponent(const SchemaTables*, const TypeDesc*, uint32_t, uint8_t*, CheckFrame*,
                        CheckFrame*) {
    return true;
}
