// The command's built-in user constraint functions, named in schema files
// as {"user": "even"}. A function receives only the value's address, so the
// compiler picks the variant that reads the type's own representation.
#pragma once

#include <string>
#include <vector>

#include <valchek/valchek.h>

#include "schema_file.h"

namespace valchek {

struct UserFunctionInfo {
    const char* name;
    const char* summary;  // for messages and the documentation
};

// Every built-in function, in the order the documentation lists them.
const std::vector<UserFunctionInfo>& userFunctions();

// The variant of function `name` for values of type `t`, or null with the
// reason in `*why` (unknown name, or a type it does not apply to).
UserConstraintFn findUserFunction(const std::string& name, const TypeDesc& t, const TypeInfo& info,
                                  std::string* why);

// The C name of a variant findUserFunction hands out, such as
// "valchek_user_time_generalized_indirect", for tables written as C source,
// whose host defines the function; "" for a function that is none of them.
std::string userFunctionSymbol(UserConstraintFn fn);

}  // namespace valchek
