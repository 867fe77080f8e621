// The lexer of ASN.1 module text (X.680 clause 12): source text in, a vector
// of tokens out, each with its place in the file, so that every later
// message can say file:line:column.
//
//   asn1::Source src{"ldap.asn", text};
//   std::vector<asn1::Token> tokens = asn1::lexSource(src);  // throws CompileError
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace valchek::asn1 {

// One file of module text; tokens and model nodes point into it, so it
// outlives them (the Compilation owns every Source).
struct Source {
    std::string path;  // as given, for messages
    std::string text;  // the whole file
};

// A place in a file: 1-based line and column (columns count bytes).
struct Location {
    const Source* source = nullptr;
    uint32_t line = 0;
    uint32_t column = 0;
    std::string text() const;  // "file:line:column", "" when unknown
};

// A fault in module text, syntax or meaning: the message is complete
// ("rfc.asn:12:5: expected '::=', found 'INTEGER'").
struct CompileError : std::runtime_error {
    CompileError(const Location& where, const std::string& what);
    Location at;
    std::string bare;  // the message without the place
};

enum class TokenKind : uint8_t {
    End,         // after the last token of the file
    TypeRef,     // an identifier that starts with an upper-case letter
    Identifier,  // an identifier that starts with a lower-case letter
    FieldRef,    // &name or &Name: a field of an information object class
    Number,      // digits
    RealNumber,  // digits with a fraction or exponent: 1.5, 2e10
    CString,     // "text"; text() holds it with "" turned into "
    BString,     // '0101'B; text() holds the binary digits
    HString,     // 'A0F'H; text() holds the hexadecimal digits
    Keyword,     // a reserved word of X.680 clause 12.38
    Symbol,      // ::= ... .. { } ( ) [ ] , ; : . @ | ^ < ! - & ' * and the rest
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;   // the identifier, number, word or symbol as written
    uint32_t offset = 0;  // byte offset of its first character
    uint32_t endOffset = 0;
    Location at;

    bool is(const char* s) const {
        return (kind == TokenKind::Keyword || kind == TokenKind::Symbol) && text == s;
    }
    bool isWord(const char* s) const {  // a keyword, or a type reference spelt like one
        return (kind == TokenKind::Keyword || kind == TokenKind::TypeRef) && text == s;
    }
};

// Something the compiler read past but the user should hear of, with its
// place ("rrlp.asn:298:34: ...").
struct CompileWarning {
    Location at;
    std::string what;
    std::string text() const { return at.source ? at.text() + ": " + what : what; }
};

// Splits the text into tokens; the last one is End. A malformed token (an
// unterminated string or comment, a character outside the ASN.1 character
// set) throws a CompileError at its place. Text pasted from documents
// carries no-break spaces (U+00A0) between tokens: they are read as white
// space and the first one of the file is reported in `warnings`.
std::vector<Token> lexSource(const Source& source, std::vector<CompileWarning>* warnings = nullptr);

// Whether `word` is a reserved word of X.680 (clause 12.38).
bool isReservedWord(const std::string& word);

}  // namespace valchek::asn1
