// Where a single-value comparison finds the data it reads on either side,
// and what a null address there means.
//
// The value's side is the host's memory: data the value claims to have but
// that lies behind a null address cannot be read, and is reported at once as
// code 66, whatever quiet holds, as the alphabet check does. The single
// value's side comes from the compiled tables (the entry's param, the slots
// below it, DEFAULT words): a null address there designates no datum, and
// the pair simply differs. A null address with a length of 0 is an empty
// datum on both sides.
#ifndef VALCHEK_CONSTRAINTS_VALUE_DATUM_H
#define VALCHEK_CONSTRAINTS_VALUE_DATUM_H

#include <valchek/env.h>
#include <valchek/tables.h>

enum DatumSide {
    DATUM_VALUE,  // the checked value (and a DEFAULT standing in for its part)
    DATUM_SINGLE  // the single value (and a DEFAULT standing in for its part)
};

// A run of data and its length in the units of its kind: bits for 3 and 4,
// characters for 23, 25, 53 and 54, bytes otherwise.
struct Datum {
    const uint8_t* bytes;
    uint64_t length;
};

// Returns `data` when it is not null. A null address is reported as code 66
// on the value's side (this then does not return) and returned as null on
// the single value's side, which the caller takes as "differs".
const uint8_t* datumRequire(HostEnv* env, const uint8_t* data, DatumSide side);

// The data a slot designates: the slot itself, or for a type with the
// indirect flag the address stored in it. Null only on the single value's
// side, as datumRequire says.
const uint8_t* datumOfSlot(HostEnv* env, const TypeDesc* type, const uint8_t* slot,
                           DatumSide side);

// The datum of a counted kind whose data starts at `data`: the length from
// its first `width` bytes, the bytes at dataOffset (behind the pointer found
// there for the pointed kinds). Lengths are read unsigned: a length field
// holds a count, and reading it signed would make a 1-byte length of 200
// differ from the same length held in 2 bytes. A null pointer with a
// non-zero length follows datumRequire: reported on the value's side,
// false on the single value's side.
bool datumCounted(HostEnv* env, const TypeDesc* type, const uint8_t* data, DatumSide side,
                  Datum* out);

// Where the checked value's characters at `chars` are read. For a
// character string whose storage the host manages (TYPE_HOST_STORAGE) and
// whose host's storageKind says STORAGE_HOST_MANAGED: at the address its
// storageAddress gives, a null one reported as code 66 when there are
// characters to read (`reads`). Elsewhere at `chars` itself. Every check
// that reads the characters asks this, so that none reads the host's token
// in their place.
const uint8_t* datumValueChars(HostEnv* env, const TypeDesc* type, const uint8_t* chars,
                               bool reads);

// True when `units` units of `unitBytes` bytes agree on both sides. A span
// that no 32-bit address space can hold is never equal: it is not read.
bool datumEqual(const uint8_t* a, const uint8_t* b, uint64_t units, uint32_t unitBytes);

// The number of characters before the zero byte.
uint64_t datumTextLength(const uint8_t* text);

#endif
