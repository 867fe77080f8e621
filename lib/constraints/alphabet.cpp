#include "alphabet.h"

bool checkAlphabet(const SchemaTables*, const TypeDesc*, int32_t, uint8_t*, CheckFrame*) {
    return true;
}
