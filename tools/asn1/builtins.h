// The ASN.1 built-in types, from builtins.def: what each is called, how the
// parser takes it, its universal tag, its family and how its characters are
// held. Every part of the compiler and the codecs asks these instead of
// listing built-in types or searching their names.
#ifndef VALCHEK_ASN1_BUILTINS_H
#define VALCHEK_ASN1_BUILTINS_H

#include <cstdint>
#include <cstring>
#include <string>

#include "model.h"

namespace valchek::asn1 {

enum BuiltinWritten : uint8_t { BUILTIN_KEYWORD, BUILTIN_WORD, BUILTIN_PARSED };
enum BuiltinFamily : uint8_t { BUILTIN_NO_FAMILY, BUILTIN_CHARS, BUILTIN_TIME_CHARS, BUILTIN_TIME };
enum BuiltinRepresentation : uint8_t { BUILTIN_NONE, BUILTIN_LEAF, BUILTIN_BYTES, BUILTIN_BMP, BUILTIN_UNIVERSAL };

struct Builtin {
    TypeKind kind;
    const char* name;
    BuiltinWritten written;
    uint32_t tag;
    BuiltinFamily family;
    BuiltinRepresentation representation;
};

inline constexpr Builtin kBuiltins[] = {
#define ASN1_BUILTIN(kind, name, written, tag, family, repr) {TypeKind::kind, name, written, tag, family, repr},
#define ASN1_BUILTIN_ALIAS(name, kind)
#include "builtins.def"
#undef ASN1_BUILTIN
#undef ASN1_BUILTIN_ALIAS
};

struct BuiltinAlias {
    const char* name;
    TypeKind kind;
};

inline constexpr BuiltinAlias kBuiltinAliases[] = {
#define ASN1_BUILTIN(kind, name, written, tag, family, repr)
#define ASN1_BUILTIN_ALIAS(name, kind) {name, TypeKind::kind},
#include "builtins.def"
#undef ASN1_BUILTIN
#undef ASN1_BUILTIN_ALIAS
};

// The row of a kind; null for the kinds that are no built-in type
// (references, class fields, information from objects, selections).
inline const Builtin* builtinOfKind(TypeKind kind) {
    for (const Builtin& b : kBuiltins)
        if (b.kind == kind) return &b;
    return nullptr;
}

// The row of a name as module text writes it, aliases included.
inline const Builtin* builtinNamed(const std::string& name) {
    for (const Builtin& b : kBuiltins)
        if (name == b.name) return &b;
    for (const BuiltinAlias& a : kBuiltinAliases)
        if (name == a.name) return builtinOfKind(a.kind);
    return nullptr;
}

// A character string type (ObjectDescriptor too).
inline bool isCharacterStringKind(TypeKind kind) {
    const Builtin* b = builtinOfKind(kind);
    return b && b->family == BUILTIN_CHARS;
}

// A type whose values are characters: the character strings and UTCTime,
// GeneralizedTime.
inline bool hasCharacterValues(TypeKind kind) {
    const Builtin* b = builtinOfKind(kind);
    return b && (b->family == BUILTIN_CHARS || b->family == BUILTIN_TIME_CHARS);
}

// One of the time types.
inline bool isTimeKind(TypeKind kind) {
    const Builtin* b = builtinOfKind(kind);
    return b && (b->family == BUILTIN_TIME || b->family == BUILTIN_TIME_CHARS);
}

}  // namespace valchek::asn1

#endif
