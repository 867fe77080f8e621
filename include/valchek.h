/* valchek: the constraint checker an ASN.1 runtime loads to check decoded
 * values against the subtype constraints of compiled schema tables.
 *
 * A host includes this one header. It declares every record that crosses
 * the boundary (schema tables, HostEnv and HostOps, frames, open-type
 * values, object sets, release nodes, relation records), the constants of
 * their fields and the error codes. The library exports one data word,
 * valchekTbl, that holds the address of the check entry (CheckPduValueFn)
 * once the library is loaded. C and C++ alike. */
#ifndef VALCHEK_H
#define VALCHEK_H

#include "../lib/host/abi.h"
#include "../lib/host/env.h"
#include "../lib/host/errors.h"
#include "../lib/host/frame.h"
#include "../lib/host/records.h"
#include "../lib/schema/tables.h"

/* The name of the exported word, for GetProcAddress and dlsym. */
#define VALCHEK_ENTRY_SYMBOL "valchekTbl"

#endif
