#include "lexer.h"

#include <algorithm>
#include <cstring>

namespace valchek::asn1 {

std::string Location::text() const {
    if (!source) return "";
    return source->path + ":" + std::to_string(line) + ":" + std::to_string(column);
}

CompileError::CompileError(const Location& where, const std::string& what)
    : std::runtime_error(where.source ? where.text() + ": " + what : what), at(where), bare(what) {}

namespace {

// Sorted, for a binary search.
const char* const kReserved[] = {
    "ABSENT", "ABSTRACT-SYNTAX", "ALL", "APPLICATION", "AUTOMATIC", "BEGIN", "BIT", "BMPString",
    "BOOLEAN", "BY", "CHARACTER", "CHOICE", "CLASS", "COMPONENT", "COMPONENTS", "CONSTRAINED",
    "CONTAINING", "DEFAULT", "DEFINITIONS", "EMBEDDED", "ENCODED", "ENCODING-CONTROL", "END",
    "ENUMERATED", "EXCEPT", "EXPLICIT", "EXPORTS", "EXTENSIBILITY", "EXTERNAL", "FALSE", "FROM",
    "GeneralString", "GeneralizedTime", "GraphicString", "IA5String", "IDENTIFIER", "IMPLICIT",
    "IMPLIED", "IMPORTS", "INCLUDES", "INSTANCE", "INSTRUCTIONS", "INTEGER", "INTERSECTION",
    "ISO646String", "MAX", "MIN", "MINUS-INFINITY", "NOT-A-NUMBER", "NULL", "NumericString",
    "OBJECT", "OCTET", "OF", "OID-IRI", "OPTIONAL", "ObjectDescriptor", "PATTERN", "PDV",
    "PLUS-INFINITY", "PRESENT", "PRIVATE", "PrintableString", "REAL", "RELATIVE-OID",
    "RELATIVE-OID-IRI", "SET", "SETTINGS", "SIZE", "STRING", "SYNTAX", "T61String", "TRUE",
    "TYPE-IDENTIFIER", "TeletexString", "UNION", "UNIQUE", "UNIVERSAL", "UTCTime", "UTF8String",
    "UniversalString", "VideotexString", "VisibleString", "WITH",
};

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNameChar(char c) { return isLetter(c) || isDigit(c) || c == '-' || c == '_'; }

struct Lexer {
    const Source& src;
    const std::string& s;
    size_t i = 0;
    uint32_t line = 1;
    size_t lineStart = 0;
    std::vector<Token> out;
    uint32_t noBreakSpaces = 0;
    Location firstNoBreakSpace;

    explicit Lexer(const Source& source) : src(source), s(source.text) {}

    Location here(size_t at) const {
        return Location{&src, line, static_cast<uint32_t>(at - lineStart + 1)};
    }
    char peek(size_t k = 0) const { return i + k < s.size() ? s[i + k] : '\0'; }
    void newline() {
        line++;
        lineStart = i + 1;
    }

    // `--` runs to the next `--` or the end of the line; `/* */` nests.
    void skipLineComment() {
        i += 2;
        while (i < s.size()) {
            if (s[i] == '\n' || s[i] == '\r') return;
            if (s[i] == '-' && peek(1) == '-') {
                i += 2;
                return;
            }
            i++;
        }
    }
    void skipBlockComment() {
        Location start = here(i);
        i += 2;
        int depth = 1;
        while (i < s.size()) {
            if (s[i] == '\n') newline();
            if (s[i] == '/' && peek(1) == '*') {
                depth++;
                i += 2;
            } else if (s[i] == '*' && peek(1) == '/') {
                i += 2;
                if (--depth == 0) return;
            } else {
                i++;
            }
        }
        throw CompileError(start, "expected '*/' closing this comment, found the end of the file");
    }

    void push(TokenKind kind, std::string text, size_t from, Location at) {
        Token t;
        t.kind = kind;
        t.text = std::move(text);
        t.offset = static_cast<uint32_t>(from);
        t.endOffset = static_cast<uint32_t>(i);
        t.at = at;
        out.push_back(std::move(t));
    }

    void name(size_t from, Location at, bool field) {
        while (i < s.size() && isNameChar(s[i])) {
            // A name never holds "--" (a comment starts there) nor ends with '-'.
            if (s[i] == '-' && (peek(1) == '-' || !isNameChar(peek(1)))) break;
            i++;
        }
        std::string word = s.substr(from, i - from);
        if (field) {
            push(TokenKind::FieldRef, word, from, at);
            return;
        }
        TokenKind kind = isReservedWord(word)        ? TokenKind::Keyword
                         : (word[0] >= 'A' && word[0] <= 'Z') ? TokenKind::TypeRef
                                                         : TokenKind::Identifier;
        push(kind, word, from, at);
    }

    void number(size_t from, Location at) {
        while (isDigit(peek())) i++;
        bool real = false;
        // "1..5" is a range, not a real: a fraction needs a digit after '.'.
        if (peek() == '.' && isDigit(peek(1))) {
            real = true;
            i++;
            while (isDigit(peek())) i++;
        }
        if ((peek() == 'e' || peek() == 'E') &&
            (isDigit(peek(1)) || ((peek(1) == '-' || peek(1) == '+') && isDigit(peek(2))))) {
            real = true;
            i += 2;
            while (isDigit(peek())) i++;
        }
        push(real ? TokenKind::RealNumber : TokenKind::Number, s.substr(from, i - from), from, at);
    }

    void cstring(size_t from, Location at) {
        std::string text;
        i++;
        for (;;) {
            if (i >= s.size())
                throw CompileError(at, "expected '\"' closing this string, found the end of the file");
            char c = s[i];
            if (c == '"') {
                if (peek(1) == '"') {
                    text += '"';
                    i += 2;
                    continue;
                }
                i++;
                break;
            }
            if (c == '\n') {
                // A string spanning lines drops the white space around the break.
                while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
                    text.pop_back();
                newline();
                i++;
                while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
                continue;
            }
            text += c;
            i++;
        }
        push(TokenKind::CString, text, from, at);
    }

    // 'bits'B or 'hex'H; white space inside is allowed and dropped.
    void quoted(size_t from, Location at) {
        std::string digits;
        i++;
        while (i < s.size() && s[i] != '\'') {
            char c = s[i];
            if (c == '\n') newline();
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') digits += c;
            i++;
        }
        if (i >= s.size())
            throw CompileError(at, "expected a closing quote of this bit or hex string, found the end of the file");
        i++;
        char suffix = peek();
        if (suffix == 'B' || suffix == 'b') {
            for (char c : digits)
                if (c != '0' && c != '1')
                    throw CompileError(at, std::string("expected binary digits in a 'B string, found '") + c + "'");
            i++;
            push(TokenKind::BString, digits, from, at);
        } else if (suffix == 'H' || suffix == 'h') {
            for (char c : digits)
                if (!isDigit(c) && !((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
                    throw CompileError(at, std::string("expected hexadecimal digits in an 'H string, found '") + c + "'");
            i++;
            push(TokenKind::HString, digits, from, at);
        } else {
            throw CompileError(at, "expected 'B' or 'H' after a quoted string");
        }
    }

    void run() {
        // A byte-order mark before the first module is not part of the text.
        if (s.compare(0, 3, "\xEF\xBB\xBF") == 0) i = lineStart = 3;
        static const char* const kLong[] = {"::=", "...", "..", "[[", "]]"};
        while (i < s.size()) {
            char c = s[i];
            if (c == '\n') {
                newline();
                i++;
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                i++;
                continue;
            }
            if (c == '\xC2' && peek(1) == '\xA0') {
                if (noBreakSpaces++ == 0) firstNoBreakSpace = here(i);
                i += 2;
                continue;
            }
            if (c == '-' && peek(1) == '-') {
                skipLineComment();
                continue;
            }
            if (c == '/' && peek(1) == '*') {
                skipBlockComment();
                continue;
            }
            size_t from = i;
            Location at = here(i);
            if (isLetter(c)) {
                name(from, at, false);
            } else if (c == '&' && isLetter(peek(1))) {
                i++;
                name(from, at, true);
                out.back().text = "&" + s.substr(from + 1, i - from - 1);
            } else if (isDigit(c)) {
                number(from, at);
            } else if (c == '"') {
                cstring(from, at);
            } else if (c == '\'') {
                quoted(from, at);
            } else {
                const char* sym = nullptr;
                for (const char* l : kLong) {
                    // "[[" and "]]" stay two tokens: the parser reads a version
                    // bracket from two, and WITH SYNTAX nests optional groups.
                    if (l[0] == '[' || l[0] == ']') continue;
                    size_t n = std::strlen(l);
                    if (s.compare(i, n, l) == 0) {
                        sym = l;
                        break;
                    }
                }
                if (sym) {
                    i += std::strlen(sym);
                    push(TokenKind::Symbol, sym, from, at);
                    continue;
                }
                if (std::strchr("{}()[],;:.@|^<>!-+*/=&~#\\$%?`", c) == nullptr || c == '\0') {
                    unsigned char u = static_cast<unsigned char>(c);
                    std::string shown = u >= 0x20 && u < 0x7f ? std::string(1, c) : "\\x" +
                        std::string(1, "0123456789abcdef"[u >> 4]) + "0123456789abcdef"[u & 15];
                    throw CompileError(at, "expected an ASN.1 item, found the character '" + shown + "'");
                }
                i++;
                push(TokenKind::Symbol, std::string(1, c), from, at);
            }
        }
        Token end;
        end.kind = TokenKind::End;
        end.offset = end.endOffset = static_cast<uint32_t>(s.size());
        end.at = here(i);
        out.push_back(end);
    }
};

}  // namespace

bool isReservedWord(const std::string& word) {
    return std::binary_search(std::begin(kReserved), std::end(kReserved), word,
                              [](const std::string& a, const std::string& b) { return a < b; });
}

std::vector<Token> lexSource(const Source& source, std::vector<CompileWarning>* warnings) {
    Lexer lx(source);
    lx.run();
    if (lx.noBreakSpaces && warnings) {
        std::string more = lx.noBreakSpaces == 1 ? "" : " (and " + std::to_string(lx.noBreakSpaces - 1) +
                                                            " more in this file)";
        warnings->push_back({lx.firstNoBreakSpace, "a no-break space (U+00A0) between tokens, read as white space" + more});
    }
    return std::move(lx.out);
}

}  // namespace valchek::asn1
