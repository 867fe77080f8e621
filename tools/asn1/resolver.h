// The resolver: completes the model of the modules given (model.h's
// "resolved" fields) and reports what the text means wrongly, located:
// a symbol imported from a module that does not define it, an undefined
// reference, a value that is not of its type (a DEFAULT outside the type's
// constraints), a cycle of types with no indirection.
#pragma once

#include "compiler.h"

namespace valchek::asn1 {

void resolveModules(Compilation& c, const std::vector<Module*>& modules);

// " (did you mean 'X'?)" for the candidate nearest to a misspelt name (at
// most two edits, fewer than half its letters, letter case ignored; a type
// reference for a type reference), or "" when none is near.
std::string didYouMean(const std::string& name, const std::vector<std::string>& candidates);

// The assignment `name` designates in module `m`: its own, or the one it
// imports (followed through modules that import it in turn); null when none.
const Assignment* lookupSymbol(const Compilation& c, const Module* m, const std::string& name);

// Whether an INTEGER type's constraints (their roots and additions) allow
// `v`; true when they cannot be evaluated here.
bool integerAllows(const Compilation& c, const Module* m, const Type* t, long long v);

// The number a value designates (a number, a value reference, a named
// number of `t`); false when it designates none.
bool integerValue(const Compilation& c, const Module* m, const Value* v, const Type* t, long long* out);

}  // namespace valchek::asn1
