// Display names of types for location frames. The texts are constants
// shared by every check and handed to the host by address.
#ifndef VALCHEK_SCHEMA_NAMES_H
#define VALCHEK_SCHEMA_NAMES_H

#include <valchek/tables.h>

// The built-in display name of a type; never null for kinds 0 to 84.
const char* typeDisplayName(const TypeDesc* type);

// The name of a character-string type by universal tag, or null.
const char* charStringName(uint32_t tag);

// What a frame shows for a type: its reference name, or its display name
// when TYPE_DISPLAY_NAME is set or it has no name.
const char* frameTypeName(const TypeDesc* type);

#endif
