/* valchek: the constraint checker an ASN.1 runtime loads to check decoded
 * values against the subtype constraints of compiled schema tables.
 *
 * A host includes this one header (docs/host.md is the contract it
 * declares). It declares every record that crosses the boundary (schema
 * tables, HostEnv and HostOps, frames, open-type values, object sets,
 * release nodes, relation records), the constants of their fields, the
 * callback types and the error codes. Nothing outside this folder is
 * needed. C99 and C++11 alike; GCC, Clang, MinGW and MSVC.
 *
 * The library exports one data word, valchekTbl, that holds the address of
 * the check entry (CheckPduValueFn) once the library is loaded: read it with
 * dlsym or GetProcAddress under VALCHEK_ENTRY_SYMBOL, or link the library
 * and read valchekTbl itself. */
#ifndef VALCHEK_VALCHEK_H
#define VALCHEK_VALCHEK_H

#include "abi.h"
#include "env.h"
#include "errors.h"
#include "frame.h"
#include "records.h"
#include "tables.h"
#include "kinds.h"

/* The name of the exported word, for GetProcAddress and dlsym. */
#define VALCHEK_ENTRY_SYMBOL "valchekTbl"

/* The library's version: major, minor and the SONAME number. */
#define VALCHEK_VERSION_MAJOR 5
#define VALCHEK_VERSION_MINOR 1

VALCHEK_EXTERN_C_BEGIN

/* The check entry once the library is attached; null before. */
extern VALCHEK_API CheckPduValueFn valchekTbl;

VALCHEK_EXTERN_C_END

#endif
