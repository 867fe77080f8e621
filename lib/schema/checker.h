// The call shared by the checkers of the constraint kinds, those of
// lib/constraints and the table, relation and contents checks of
// lib/relations alike, on the floor both build on: true when the value
// conforms. On false the checker has left errCode and errArg (and the field
// errArg designates) describing the failure; it reports nothing itself
// except where its own header says so.
//   value: the value's storage; for an indirect type, the address of its
//          pointer, which the checker follows itself.
//   frame: the value frame; its env is the HostEnv.
#ifndef VALCHEK_SCHEMA_CHECKER_H
#define VALCHEK_SCHEMA_CHECKER_H

#include <valchek/env.h>
#include <valchek/tables.h>

typedef bool (*EntryChecker)(const SchemaTables* tables, const TypeDesc* type,
                             uint32_t entryIndex, uint8_t* value, CheckFrame* frame);

// The inner-subtype checkers receive the component frame the interpreter
// installed and the frame of the constrained value.
typedef bool (*InnerChecker)(const SchemaTables* tables, const TypeDesc* type,
                             uint32_t entryIndex, uint8_t* value, CheckFrame* componentFrame,
                             CheckFrame* valueFrame);

#endif
