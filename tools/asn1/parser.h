// The recursive-descent parser of module text: a file's tokens in, its
// modules (model.h) out. Braced values, defined objects and object set
// bodies are kept as token spans and read again once their governor is
// known (readBracedValue, readObjectSetBody), because their meaning
// depends on the type or class that governs them.
#pragma once

#include "compiler.h"

namespace valchek::asn1 {

// Parses every module of `file` into `c`. Throws CompileError.
void parseFile(Compilation& c, File& file);

// Fills `v->items` of a Braced value from its tokens.
void readBracedValue(Compilation& c, const File& file, Value* v);

// Reads an object set or value set body `{ ... }` into `set->elements`.
void readObjectSetBody(Compilation& c, const File& file, ObjectSet* set);

// Reads a defined object `{ ... }` in the default syntax (`&field setting,
// ...`) into `o->settings`; WITH SYNTAX objects go through readObjectSyntax.
void readObjectDefault(Compilation& c, const File& file, Object* o);

// Reads a defined object against a class's WITH SYNTAX list.
void readObjectSyntax(Compilation& c, const File& file, Object* o, const ObjectClass& cls);

// The tokens [first, end) joined as a reader would write them.
std::string joinTokens(const File& file, uint32_t first, uint32_t end);

}  // namespace valchek::asn1
