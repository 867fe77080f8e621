/*
 * Turns the token vector of an ASN.1 file into the Module, Assignment, Type, Value and Constraint
 * nodes of a Compilation, by recursive descent over one token index. Much of what stands in braces
 * cannot be read before the names in it are known, so the first pass (parseFile) skips it and
 * stores a token span. The read functions at the end run a new Parser over such a span once the
 * caller knows whether it holds a value, a set or an object. Spans are indexes into the file's
 * tokens, so that vector must stay unchanged between the two passes. Errors leave as CompileError.
 */
#include "parser.h"
#include "builtins.h"

#include <cstring>

namespace valchek::asn1 {

namespace {

// Digits and hyphens are ignored but at least one letter is required: "MY-CLASS2" passes,
// "MyClass" and "-1" do not. assignment() uses it to spot names that may be classes.
bool allUpper(const std::string& s) {
    bool letter = false;
    for (char c : s) {
        if (c >= 'a' && c <= 'z') return false;
        if (c >= 'A' && c <= 'Z') letter = true;
    }
    return letter;
}

// The built-in types spelt as one word, by their reserved word (or, for the
// time types of X.680 clause 38, the word that names them).
// The built-in type one word names (builtins.def): a keyword, or (with
// `typeRefWord`) one of the time types' words, which the lexer reads as
// type references. Null for any other word.
const Builtin* oneWordBuiltin(const std::string& word, bool typeRefWord) {
    const Builtin* b = builtinNamed(word);
    // The table entry must have been written in the form asked for, so a type reference cannot
    // match a keyword's entry, nor a keyword the entry of a time word.
    BuiltinWritten wanted = typeRefWord ? BUILTIN_WORD : BUILTIN_KEYWORD;
    return b && b->written == wanted ? b : nullptr;
}

// The grammar rules as methods over the half-open token range from pos to end. Each rule starts at
// its first token and leaves pos just after its last, or throws. Lookahead saves pos and puts it
// back; nodes made during an attempt that is given up stay in the Compilation.
struct Parser {
    Compilation& c;
    const File& file;
    // An alias into the File, not a copy: the File has to outlive the parser.
    const std::vector<Token>& t;
    uint32_t pos = 0;
    uint32_t end = 0;  // parsing stops here (a span being read again)
    int depth = 0;
    Module* module = nullptr;
    // Set by assignment() once the parameter list is read and cleared at its end. It stays null in
    // a parser made for a span, so there no name counts as a parameter.
    const std::vector<Parameter>* params = nullptr;  // of the assignment being read

    Parser(Compilation& comp, const File& f, uint32_t from, uint32_t to)
        : c(comp), file(f), t(f.tokens), pos(from), end(to) {}

    // --- tokens ------------------------------------------------------------------
    const Token& peek(uint32_t k = 0) const {
        // t[end] must exist. It does, because parseFile() stops one short of the last token and a
        // stored span ends at or before that point.
        uint32_t at = pos + k;
        return at < end ? t[at] : t[end];  // t[end] is End or the token after the span
    }
    bool atEnd() const { return pos >= end || t[pos].kind == TokenKind::End; }
    // At the end this returns the same token again without moving, so a loop that calls it until
    // some token turns up must also test atEnd(), or it would not stop.
    const Token& next() {
        const Token& tok = peek();
        if (!atEnd()) pos++;
        return tok;
    }
    bool is(const char* s, uint32_t k = 0) const {
        // The bound makes lookahead past a span answer false, even when the token that follows the
        // span in the file would match.
        return pos + k < end && peek(k).is(s);
    }
    bool isWord(const char* s, uint32_t k = 0) const {
        return pos + k < end && peek(k).isWord(s);
    }
    bool accept(const char* s) {
        if (!is(s)) return false;
        pos++;
        return true;
    }
    static std::string describe(const Token& tok) {
        switch (tok.kind) {
        case TokenKind::End: return "the end of the file";
        case TokenKind::CString: return "the string \"" + tok.text + "\"";
        case TokenKind::BString: return "'" + tok.text + "'B";
        case TokenKind::HString: return "'" + tok.text + "'H";
        default: return "'" + tok.text + "'";
        }
    }
    [[noreturn]] void fail(const std::string& expected) const {
        // In a span that is read again, pos can reach end while the file goes on; the message then
        // speaks of the end before the following token and takes its location from there.
        const Token& tok = pos < end ? t[pos] : t[end];
        std::string found = pos < end ? describe(tok) : tok.kind == TokenKind::End
                                                            ? "the end of the file"
                                                            : "the end of " + describe(t[end]);
        throw CompileError(tok.at, "expected " + expected + ", found " + found);
    }
    void expect(const char* s) {
        if (!accept(s)) fail(std::string("'") + s + "'");
    }
    void expectWord(const char* s) {
        if (!isWord(s)) fail(std::string("'") + s + "'");
        pos++;
    }
    std::string expectTypeRef(const char* what) {
        // The atEnd() test matters in a span: peek() then shows the token after it, which may
        // itself be a type reference and would otherwise be returned as if it belonged to the
        // span.
        if (peek().kind != TokenKind::TypeRef || atEnd()) fail(what);
        return next().text;
    }
    std::string expectIdentifier(const char* what) {
        if (peek().kind != TokenKind::Identifier || atEnd()) fail(what);
        return next().text;
    }

    // Nesting is bounded, so that no text exhausts the stack.
    struct Nest {
        // One counter serves types, values, constraints, actual parameters and syntax groups, so
        // mixed nesting adds up. Ordinary text uses several levels: OCTET STRING (SIZE (1..4)) is
        // eight deep at the 1, through type, constraint, elementSet, elements, constraint,
        // elementSet, elements and value.
        Parser& p;
        explicit Nest(Parser& parser) : p(parser) {
            if (++p.depth > kMaxNesting)
                throw CompileError(p.peek().at, "nesting deeper than " + std::to_string(kMaxNesting) +
                                                    " levels of types, values or constraints");
        }
        ~Nest() { p.depth--; }
    };

    // Skips a balanced { ... }, ( ... ) or [ ... ] starting at the opener;
    // returns the index after the closer.
    uint32_t skipBalanced() {
        // Callers make sure an opener is next. The stack holds the closers still due: for `{ a (1)
        // }` it grows to '}' and ')', shrinks at each closer, and the index is returned once it is
        // empty. It lives on the heap, so deep brackets here do not count towards the nesting
        // limit.
        const Token& open = peek();
        std::vector<char> stack;
        for (;;) {
            if (atEnd())
                throw CompileError(open.at, "expected the closing bracket of this '" + open.text +
                                                "', found the end of the file");
            const Token& tok = next();
            // Brackets inside string tokens are not symbols and so do not disturb the balance.
            if (tok.kind == TokenKind::Symbol && tok.text.size() == 1) {
                char ch = tok.text[0];
                if (ch == '{' || ch == '(' || ch == '[') {
                    stack.push_back(ch == '{' ? '}' : ch == '(' ? ')' : ']');
                } else if (ch == '}' || ch == ')' || ch == ']') {
                    if (stack.empty() || stack.back() != ch)
                        throw CompileError(tok.at, std::string("expected '") +
                                                       (stack.empty() ? '?' : stack.back()) +
                                                       "', found '" + tok.text + "'");
                    stack.pop_back();
                    if (stack.empty()) return pos;
                }
            }
        }
    }

    // --- modules ---------------------------------------------------------------
    void modules(File& f) {
        while (!atEnd()) f.modules.push_back(moduleDefinition());
    }

    Module* moduleDefinition() {
        Module* m = c.make<Module>();
        module = m;
        m->source = &file.source;
        m->at = peek().at;
        m->name = expectTypeRef("a module name");
        // The braces are kept as a token span in a Braced value; their arcs are not looked at
        // here.
        if (is("{")) m->oid = value();
        // An IRI value names the module too; it identifies nothing here.
        if (peek().kind == TokenKind::CString) next();
        expectWord("DEFINITIONS");
        // Encoding reference default: XER INSTRUCTIONS.
        if (peek().kind == TokenKind::TypeRef && isWord("INSTRUCTIONS", 1)) pos += 2;
        // TAGS is looked for one token ahead, before the word in front of it is judged. Without a
        // TAGS clause nothing is consumed and the tagging stays Explicit.
        if (isWord("TAGS", 1)) {
            if (isWord("EXPLICIT")) m->tagging = TaggingDefault::Explicit;
            else if (isWord("IMPLICIT")) m->tagging = TaggingDefault::Implicit;
            else if (isWord("AUTOMATIC")) m->tagging = TaggingDefault::Automatic;
            else fail("EXPLICIT, IMPLICIT or AUTOMATIC before TAGS");
            pos += 2;
        }
        if (isWord("EXTENSIBILITY")) {
            next();
            expectWord("IMPLIED");
            m->extensibilityImplied = true;
        }
        expect("::=");
        expectWord("BEGIN");
        if (isWord("EXPORTS")) exports(m);
        if (isWord("IMPORTS")) imports(m);
        while (!isWord("END")) {
            if (atEnd()) fail("an assignment or END");
            assignment(m);
        }
        next();
        return m;
    }

    // Symbols: names, parameterised ones with "{}".
    std::string symbol() {
        // The reference stays valid after next(), since the tokens do not change while parsing.
        // Keywords are let through because a reserved word can also be an exported or imported
        // name.
        const Token& tok = peek();
        if (tok.kind != TokenKind::TypeRef && tok.kind != TokenKind::Identifier &&
            tok.kind != TokenKind::Keyword)
            fail("a symbol");
        next();
        // Only an empty pair is dropped, which leaves the plain name that assignments are stored
        // under.
        if (is("{") && is("}", 1)) pos += 2;
        return tok.text;
    }

    void exports(Module* m) {
        next();
        if (isWord("ALL")) {
            next();
            expect(";");
            return;
        }
        // `EXPORTS ;` leaves this false with an empty list, which says that nothing is exported. A
        // module without the clause keeps it true.
        m->exportsAll = false;
        while (!accept(";")) {
            m->exports.push_back(symbol());
            if (!is(";")) expect(",");
        }
    }

    void imports(Module* m) {
        next();
        while (!accept(";")) {
            Import imp;
            imp.at = peek().at;
            for (;;) {
                // The two vectors grow together: symbolAt[i] is the place of symbols[i].
                imp.symbolAt.push_back(peek().at);
                imp.symbols.push_back(symbol());
                if (!accept(",")) break;
            }
            expectWord("FROM");
            imp.module = expectTypeRef("the name of the module imported from");
            // What follows the module name is either its identifier or the next import. In `a FROM
            // A b{}, c FROM B`, the brace after b marks it as a parameterised symbol of the second
            // import, so A gets no identifier.
            if (is("{")) {
                imp.moduleOid = value();
            } else if (peek().kind == TokenKind::Identifier && !is(",", 1) && !isWord("FROM", 1) &&
                       !is("{", 1)) {
                // A defined value identifying the module; a name followed by
                // ',' or FROM starts the next list of symbols instead.
                imp.moduleOid = value();
            }
            // WITH is taken only together with its second word, and both are consumed at once.
            if (isWord("WITH") && (isWord("SUCCESSORS", 1) || isWord("DESCENDANTS", 1))) {
                imp.selection = isWord("SUCCESSORS", 1) ? ImportSelection::Successors : ImportSelection::Descendants;
                pos += 2;
            }
            m->imports.push_back(std::move(imp));
            // Without this test the next round would stop in symbol() and ask for a symbol instead
            // of the missing semicolon.
            if (atEnd()) fail("';' closing IMPORTS");
        }
    }

    // The text runs up to the current position, so call it after the construct has been read and
    // before anything further is consumed.
    std::string written(uint32_t from) const { return joinTokens(file, from, pos); }

    void parameterList(Assignment* a) {
        expect("{");
        for (;;) {
            Parameter p;
            p.at = peek().at;
            // Governor : Name, or Name alone (a type or class parameter).
            uint32_t save = pos;
            const Token& first = peek();
            // A bare name is told by the ',' or '}' after it. Anything else, such as `INTEGER :
            // max`, starts with a governor, which is read as a type even when it names a class.
            if ((first.kind == TokenKind::TypeRef || first.kind == TokenKind::Identifier) &&
                (is(",", 1) || is("}", 1))) {
                p.name = next().text;
            } else {
                pos = save;
                p.governor = type();
                expect(":");
                const Token& n = peek();
                if (n.kind != TokenKind::TypeRef && n.kind != TokenKind::Identifier)
                    fail("the name of a parameter");
                p.name = next().text;
            }
            a->params.push_back(p);
            if (accept("}")) break;
            expect(",");
        }
    }

    // The spelling of the name and the place of '::=' choose the form. A name directly before
    // '::=' is a type or class; with something in between, that is the governor, and an upper-case
    // name gets a set while a lower-case one gets a value, an object or a macro instance. Where
    // spelling cannot decide, the kind is left Unresolved and the parts are stored for the
    // resolver.
    void assignment(Module* m) {
        Assignment* a = c.make<Assignment>();
        a->module = m;
        a->at = peek().at;
        a->firstToken = pos;
        const Token& nameTok = peek();
        if (nameTok.kind != TokenKind::TypeRef && nameTok.kind != TokenKind::Identifier)
            fail("an assignment or END");
        a->name = next().text;
        if (isWord("MACRO")) {
            // A 1988 macro definition: its body reads nothing this compiler
            // uses, and it ends at the first END.
            next();
            expect("::=");
            expectWord("BEGIN");
            while (!isWord("END")) {
                if (atEnd()) fail("END closing the MACRO definition");
                next();
            }
            next();
            a->kind = AssignmentKind::Macro;
            return add(m, a);
        }
        if (is("{")) parameterList(a);
        // From here reference() can tell `T.name` on a formal parameter T from a module-qualified
        // name. The pointer goes into the node itself, which stays put in the Compilation.
        params = &a->params;
        bool upper = nameTok.kind == TokenKind::TypeRef;
        // A value reference names its type before '::=' (x INTEGER ::= 5).
        if (!upper && a->params.empty() && is("::="))
            throw CompileError(peek().at, "expected the type of the value " + a->name + " before '::=' (" +
                                              a->name + " Type ::= value)");
        if (accept("::=")) {
            if (upper && isWord("CLASS")) {
                a->kind = AssignmentKind::Class;
                a->cls = objectClass();
            } else {
                // A class name on the right also reads as a type reference, so type() covers `NAME
                // ::= OTHER-NAME` whichever it turns out to be.
                a->type = type();
                a->kind = AssignmentKind::Type;
                // NAME ::= OTHER-NAME may copy a class; the resolver tells.
                if (upper && allUpper(a->name) && a->type->kind == TypeKind::Reference &&
                    a->type->constraints.empty() && a->type->tags.empty())
                    a->kind = AssignmentKind::Unresolved;
                // These two names are known to be classes, so this overrides Unresolved. cls stays
                // null in this case; the name is found in type->ref.
                if (a->type->kind == TypeKind::Reference &&
                    (a->type->ref.name == "TYPE-IDENTIFIER" || a->type->ref.name == "ABSTRACT-SYNTAX"))
                    a->kind = AssignmentKind::Class;
            }
        } else {
            // name Governor ::= value | object ; Name Governor ::= { set }
            a->type = type();
            // For a built-in governor such as INTEGER the reference has an empty name, while type
            // holds the governor itself.
            if (upper) a->governor = a->type->ref;
            if (!upper && !is("::=")) {
                // A 1988 macro instance: `sysDescr OBJECT-TYPE SYNTAX ... ::= value`.
                while (!is("::=")) {
                    // Stopping at END keeps a missing '::=' from running on through the following
                    // modules of the file.
                    if (atEnd() || isWord("END")) fail("'::='");
                    next();
                }
                a->kind = AssignmentKind::Macro;
                expect("::=");
                a->value = value();
                params = nullptr;
                return add(m, a);
            }
            expect("::=");
            if (upper) {
                a->kind = AssignmentKind::Unresolved;  // value set or object set
                // Only the span is stored, because the braces read differently for a value set and
                // an object set; readObjectSetBody() reads it later.
                a->set = objectSetSpan();
            } else {
                a->kind = AssignmentKind::Unresolved;  // value or object
                a->governor = a->type->ref;
                // An object in braces also comes through here, as a Braced value whose token span
                // is enough to read it again against its class.
                a->value = value();
            }
        }
        params = nullptr;
        // Has to follow the last token read, and written() below relies on the same position.
        a->endToken = pos;
        a->written = written(a->firstToken);
        add(m, a);
    }

    void add(Module* m, Assignment* a) {
        // The macro paths return early without setting the end. Zero can stand for "not set", as
        // an assignment has consumed at least its name by now.
        if (!a->endToken) a->endToken = pos;
        // emplace() leaves an existing entry alone, so the first definition is still at hand for
        // the message and the second is not put into the assignments list.
        auto [it, fresh] = m->named.emplace(a->name, a);
        if (!fresh)
            throw CompileError(a->at, "'" + a->name + "' is defined twice in module " + m->name +
                                          " (first at " + it->second->at.text() + ")");
        m->assignments.push_back(a);
    }

    ObjectSet* objectSetSpan() {
        if (!is("{")) fail("'{' opening a set");
        ObjectSet* s = c.make<ObjectSet>();
        s->at = peek().at;
        // Both braces belong to the span: if `{ A | B }` fills tokens 10 to 14, firstToken is 10
        // and endToken 15.
        s->firstToken = pos;
        s->endToken = skipBalanced();
        return s;
    }

    // --- classes ---------------------------------------------------------------
    ObjectClass* objectClass() {
        ObjectClass* k = c.make<ObjectClass>();
        k->at = peek().at;
        expectWord("CLASS");
        expect("{");
        for (;;) {
            // Read before the closer is looked for, so a class needs at least one field.
            k->fields.push_back(classField());
            if (accept("}")) break;
            expect(",");
        }
        if (isWord("WITH") && isWord("SYNTAX", 1)) {
            pos += 2;
            k->hasSyntax = true;
            expect("{");
            k->syntax = syntaxList("}");
        }
        return k;
    }

    // Reads up to and including the closer. `{ ID &id [TYPE &Type] }` becomes a literal, a field
    // and a group that holds a literal and a field; the inner brackets recurse with "]" as closer.
    std::vector<SyntaxItem> syntaxList(const char* closer) {
        Nest nest(*this);
        std::vector<SyntaxItem> items;
        while (!accept(closer)) {
            SyntaxItem item;
            item.at = peek().at;
            const Token& tok = peek();
            if (accept("[")) {
                item.kind = SyntaxItem::Group;
                item.group = syntaxList("]");
            } else if (tok.kind == TokenKind::FieldRef) {
                item.kind = SyntaxItem::Field;
                item.text = next().text;
            } else if (tok.kind == TokenKind::TypeRef || tok.kind == TokenKind::Keyword || is(",")) {
                // The kind keeps its default, Literal. A comma is stored as a literal too, so an
                // object has to write it where the syntax does.
                item.text = next().text;
            } else {
                fail(std::string("a word, a field or '") + closer + "' in WITH SYNTAX");
            }
            items.push_back(std::move(item));
        }
        return items;
    }

    ClassField classField() {
        ClassField f;
        f.at = peek().at;
        if (peek().kind != TokenKind::FieldRef) fail("a field name such as &id or &Type");
        f.name = next().text;
        // The letter after '&' separates sets from single values. With what follows the name it
        // gives the kind: `&Type OPTIONAL` is a type field, `&id INTEGER` a fixed value, `&value
        // &Type` a variable value and `&Values &Type` a variable value set.
        bool upperField = f.name.size() > 1 && f.name[1] >= 'A' && f.name[1] <= 'Z';
        if (is(",") || is("}") || isWord("OPTIONAL") || isWord("DEFAULT")) {
            f.kind = FieldKind::Type;
        } else if (peek().kind == TokenKind::FieldRef) {
            f.kind = upperField ? FieldKind::VariableValueSet : FieldKind::VariableValue;
            // A longer path is kept as one string with its dots, such as "&a.&Type".
            f.typeField = next().text;
            while (accept(".")) {
                if (peek().kind != TokenKind::FieldRef) fail("a field name after '.'");
                f.typeField += "." + next().text;
            }
        } else {
            f.type = type();
            // &obj CLASS and &Objs CLASS are told from value fields once the
            // name's kind is known; the resolver reclassifies them.
            f.kind = upperField ? FieldKind::FixedValueSet : FieldKind::FixedValue;
            if (isWord("UNIQUE")) {
                next();
                f.unique = true;
            }
        }
        if (isWord("OPTIONAL")) {
            next();
            f.optional = true;
        } else if (isWord("DEFAULT")) {
            next();
            f.hasDefault = true;
            // The kind is tested before the spelling, because type fields have upper-case names as
            // well and would otherwise have their default read as a set in braces.
            if (f.kind == FieldKind::Type) {
                f.defaultType = type();
            } else if (upperField) {
                f.defaultSet = objectSetSpan();
            } else {
                f.defaultValue = value();
            }
        }
        return f;
    }

    // --- types -----------------------------------------------------------------
    bool startsType() const {
        // Looks ahead without consuming. The words for the time types need no case of their own,
        // since they arrive as type references.
        const Token& tok = peek();
        if (atEnd()) return false;
        if (tok.kind == TokenKind::TypeRef) return true;
        if (tok.kind == TokenKind::Keyword) {
            if (oneWordBuiltin(tok.text, false)) return true;
            static const char* const kWords[] = {"INTEGER", "ENUMERATED", "BIT", "OCTET", "OBJECT",
                                                 "EMBEDDED", "CHARACTER", "INSTANCE", "SEQUENCE",
                                                 "SET", "CHOICE", "TYPE-IDENTIFIER", "ABSTRACT-SYNTAX"};
            for (const char* w : kWords)
                if (tok.text == w) return true;
            return false;
        }
        if (tok.is("[")) return true;
        // Selection type: name < Type.
        return tok.kind == TokenKind::Identifier && is("<", 1);
    }

    Tag tag() {
        Tag g;
        g.at = peek().at;
        expect("[");
        // An encoding reference, [XER: ...]: instructions, not a tag.
        if (peek().kind == TokenKind::TypeRef && is(":", 1)) {
            // Steps back onto the '[' already consumed, as skipBalanced() must begin at the
            // opener.
            pos--;
            skipBalanced();
            // Marks the result as no tag at all; type() tests for this number and leaves it out.
            g.number = UINT32_MAX;
            return g;
        }
        if (isWord("UNIVERSAL")) g.cls = TagClass::Universal, next();
        else if (isWord("APPLICATION")) g.cls = TagClass::Application, next();
        else if (isWord("PRIVATE")) g.cls = TagClass::Private, next();
        const Token& n = peek();
        if (n.kind == TokenKind::Number) {
            errno = 0;
            unsigned long long v = std::strtoull(n.text.c_str(), nullptr, 10);
            // 4294967296 has ten digits as well and is caught by the comparison. Longer text is
            // refused by its length, whatever strtoull() made of it.
            if (v > UINT32_MAX || n.text.size() > 10) fail("a tag number below 2^32");
            g.number = static_cast<uint32_t>(v);
            next();
        } else if (n.kind == TokenKind::Identifier) {
            // A defined value; the resolver has no need of its number yet.
            next();
            g.number = 0;
        } else {
            fail("a tag number");
        }
        expect("]");
        if (isWord("IMPLICIT")) g.mode = TagMode::Implicit, next();
        else if (isWord("EXPLICIT")) g.mode = TagMode::Explicit, next();
        return g;
    }

    Type* type() {
        Nest nest(*this);
        // Taken before the tags, so that the stored text includes them, whereas the location set
        // below is that of the type proper.
        uint32_t from = pos;
        std::vector<Tag> tags;
        while (is("[")) {
            Tag g = tag();
            // Tags are added in reading order, which puts the outermost first: `[1] [2] INTEGER`
            // gives 1, then 2.
            if (g.number != UINT32_MAX) tags.push_back(g);
        }
        Type* ty = c.make<Type>();
        ty->at = peek().at;
        ty->tags = std::move(tags);
        builtinOrReference(ty);
        while (is("(")) ty->constraints.push_back(constraint());
        ty->written = written(from);
        return ty;
    }

    void builtinOrReference(Type* ty) {
        const Token& tok = peek();
        if (atEnd()) fail("a type");
        // A time word followed by '.' is left to the reference branch below, where it can be the
        // module or class part of a longer name.
        const Builtin* word = tok.kind == TokenKind::Keyword ? oneWordBuiltin(tok.text, false)
                              : tok.kind == TokenKind::TypeRef && !is(".", 1) ? oneWordBuiltin(tok.text, true)
                                                                              : nullptr;
        if (word) {
            next();
            ty->kind = word->kind;
            return;
        }
        if (isWord("INTEGER")) {
            next();
            ty->kind = TypeKind::Integer;
            if (is("{")) ty->named = namedNumbers(false);
        } else if (isWord("ENUMERATED")) {
            next();
            ty->kind = TypeKind::Enumerated;
            if (!is("{")) fail("'{' opening the enumeration");
            ty->named = namedNumbers(true);
            // In `{ a, b, ... }` no item comes after the marker, so the items alone cannot show
            // that the type is extensible. namedNumbers() reports the marker through
            // enumExtensible_, which is cleared afterwards for the next enumeration.
            for (const NamedNumber& n : ty->named)
                if (n.extension) ty->extensible = true;
            ty->extensible = ty->extensible || enumExtensible_;
            enumExtensible_ = false;
        } else if (isWord("BIT")) {
            next();
            expectWord("STRING");
            ty->kind = TypeKind::BitString;
            if (is("{")) ty->named = namedNumbers(false);
        } else if (isWord("OCTET")) {
            next();
            expectWord("STRING");
            ty->kind = TypeKind::OctetString;
        } else if (isWord("OBJECT")) {
            next();
            expectWord("IDENTIFIER");
            ty->kind = TypeKind::ObjectIdentifier;
        } else if (isWord("EMBEDDED")) {
            next();
            expectWord("PDV");
            ty->kind = TypeKind::EmbeddedPdv;
        } else if (isWord("CHARACTER")) {
            next();
            expectWord("STRING");
            ty->kind = TypeKind::CharacterString;
        } else if (isWord("INSTANCE")) {
            next();
            expectWord("OF");
            ty->kind = TypeKind::InstanceOf;
            ty->ref = reference();
        } else if (isWord("SEQUENCE") || isWord("SET")) {
            // Noted before next(), after which the word is gone.
            bool set = isWord("SET");
            next();
            if (is("{")) {
                ty->kind = set ? TypeKind::Set : TypeKind::Sequence;
                components(ty, false);
            } else {
                ty->kind = set ? TypeKind::SetOf : TypeKind::SequenceOf;
                // SEQUENCE SIZE (1..n) OF, SEQUENCE (SIZE (1..n)) OF
                if (isWord("SIZE")) {
                    // SIZE stands here without parentheses around it, so the node is made by hand:
                    // a Size over a Nested. The form `(SIZE (1..4))` goes through constraint() and
                    // has one more Nested outside, and readers of the constraints have to take
                    // both.
                    Constraint* k = c.make<Constraint>();
                    k->at = peek().at;
                    uint32_t from = pos;
                    k->kind = ConstraintKind::Size;
                    next();
                    k->items.push_back(constraint());
                    k->text = written(from);
                    ty->constraints.push_back(k);
                } else if (is("(")) {
                    ty->constraints.push_back(constraint());
                }
                expectWord("OF");
                // An identifier here names the elements, as in `SEQUENCE OF item INTEGER`, unless
                // '<' follows: then it opens a selection type and belongs to type().
                if (peek().kind == TokenKind::Identifier && !is("<", 1)) ty->elementName = next().text;
                // A constraint written after the element type is taken by this inner call. In
                // `SEQUENCE OF INTEGER (0..5)` the range limits the integers, while a size before
                // OF has gone to the list itself.
                ty->element = type();
            }
        } else if (isWord("CHOICE")) {
            next();
            ty->kind = TypeKind::Choice;
            components(ty, true);
        } else if (tok.kind == TokenKind::Identifier && is("<", 1)) {
            ty->kind = TypeKind::Selection;
            ty->selected = next().text;
            next();
            ty->element = type();
        } else if (tok.kind == TokenKind::Identifier && is(".", 1) &&
                   peek(2).kind == TokenKind::FieldRef) {
            // object.&Type: information from an object.
            ty->kind = TypeKind::FromObject;
            // The name is lower case and followed by a field, so there is no module or parameter
            // to read and the reference is filled in directly.
            ty->ref.at = tok.at;
            ty->ref.name = next().text;
            fieldPath(ty->fields);
        } else if (tok.kind == TokenKind::TypeRef || isWord("TYPE-IDENTIFIER") ||
                   isWord("ABSTRACT-SYNTAX")) {
            // Compared by text and handled before reference(), which would otherwise turn it into
            // the name of a type.
            if (tok.text == "ANY") {
                next();
                ty->kind = TypeKind::Any;
                if (isWord("DEFINED")) {
                    next();
                    expectWord("BY");
                    ty->definedBy = expectIdentifier("the component that defines the ANY");
                }
                return;
            }
            ty->ref = reference();
            ty->kind = TypeKind::Reference;
            // reference() stops before a '.' that leads to a field, so the path is still unread
            // here.
            if (is(".") && peek(1).kind == TokenKind::FieldRef) {
                // CLASS.&field, or ObjectSet.&Type (information from objects):
                // the resolver tells which from the name's kind.
                ty->kind = TypeKind::ClassField;
                fieldPath(ty->fields);
            }
        } else {
            fail("a type");
        }
    }

    void fieldPath(std::vector<std::string>& out) {
        // Appends one entry per step, so `.&a.&b` adds "&a" and "&b". A '.' before anything else
        // is left for the caller.
        while (is(".") && peek(1).kind == TokenKind::FieldRef) {
            next();
            out.push_back(next().text);
        }
    }

    // [Module.]Name [{actuals}]
    Reference reference() {
        Reference r;
        r.at = peek().at;
        const Token& first = next();
        // With a formal parameter in front, the '.' is left unread and the parameter's own name
        // becomes the reference.
        if (is(".") && (peek(1).kind == TokenKind::TypeRef || peek(1).kind == TokenKind::Identifier) &&
            first.kind == TokenKind::TypeRef && !isParameter(first.text)) {
            // Module.Name; a '.' before a field is read by the caller.
            r.module = first.text;
            next();
            r.name = next().text;
        } else {
            r.name = first.text;
        }
        if (is("{")) r.actuals = actuals();
        return r;
    }

    bool isParameter(const std::string& name) const {
        // Outside an assignment, and while the parameter list itself is being read, there are no
        // parameters to match.
        if (!params) return false;
        for (const Parameter& p : *params)
            if (p.name == name) return true;
        return false;
    }

    std::vector<Actual> actuals() {
        Nest nest(*this);
        std::vector<Actual> out;
        expect("{");
        for (;;) {
            Actual a;
            a.at = peek().at;
            // The kind of the formal parameter is unknown here, so the form decides: braces are
            // kept as a span, upper-case names are read as types even if they name a class or set,
            // and lower-case names, numbers and `Module.name` are read as values.
            if (is("{")) {
                a.set = objectSetSpan();
            } else if (startsType() && !(peek().kind == TokenKind::TypeRef && is(".", 1) &&
                                         peek(2).kind == TokenKind::Identifier)) {
                a.type = type();
            } else {
                a.value = value();
            }
            out.push_back(a);
            if (accept("}")) break;
            expect(",");
        }
        return out;
    }

    // Carries the extension marker from namedNumbers() to builtinOrReference(), because the
    // returned list has no place for a marker that ends it.
    bool enumExtensible_ = false;

    // { name(1), name(ref), ... } for INTEGER and BIT STRING; ENUMERATED also
    // takes names without numbers and an extension marker.
    std::vector<NamedNumber> namedNumbers(bool enumerated) {
        std::vector<NamedNumber> out;
        expect("{");
        bool extension = false;
        for (;;) {
            // The marker produces no item; it changes the ones after it. `{ a, b(5), ..., c }`
            // gives three items, of which c alone is an extension, and a and c have no value.
            if (enumerated && accept("...")) {
                extension = true;
                enumExtensible_ = true;
                exceptionMark();
            } else {
                NamedNumber n;
                n.at = peek().at;
                n.name = expectIdentifier("a name");
                n.extension = extension;
                if (accept("(")) {
                    n.value = value();
                    expect(")");
                } else if (!enumerated) {
                    fail("'(' and the number of " + n.name);
                }
                out.push_back(n);
            }
            if (accept("}")) break;
            expect(",");
        }
        return out;
    }

    // ! value, ! Type : value after an extension marker.
    void exceptionMark() {
        if (!accept("!")) return;
        // The exception is checked for its form and then dropped; no node refers to the value read
        // here.
        if (peek().kind == TokenKind::Number || is("-") || peek().kind == TokenKind::Identifier) {
            value();
        } else {
            type();
            expect(":");
            value();
        }
    }

    void components(Type* ty, bool choice) {
        Nest nest(*this);
        expect("{");
        if (accept("}")) return;
        // Passed by reference, so that a version bracket, which is read by a nested call, sees how
        // many markers came before it and its components are flagged as additions.
        int markers = 0;
        uint32_t group = 0;
        // componentList() stops in front of the closer and leaves it to its caller, as the outer
        // list ends with one brace and a bracket with two.
        componentList(ty, choice, markers, group, 0, 0);
        expect("}");
    }

    // The components up to the closing '}' (or ']]' inside a version bracket).
    void componentList(Type* ty, bool choice, int& markers, uint32_t& group, uint32_t inGroup,
                       uint32_t version) {
        for (;;) {
            if (accept("...")) {
                exceptionMark();
                markers++;
                ty->extensible = true;
                if (markers == 2) {
                    ty->extensionEnd = true;
                    // The second root starts here. In `{ a, ..., b, ..., c }` two components have
                    // been read at the second marker, so the value is 2, the index of c.
                    ty->insertionAt = static_cast<uint32_t>(ty->components.size());
                }
                if (markers > 2) fail("at most two extension markers");
            } else if (is("[") && is("[", 1)) {
                if (inGroup) fail("a component (version brackets do not nest)");
                pos += 2;
                uint32_t v = 0;
                // `[[2: ...]]` gives version 2. Without a number before a colon the version stays
                // 0.
                if (peek().kind == TokenKind::Number && is(":", 1)) {
                    v = static_cast<uint32_t>(std::strtoul(next().text.c_str(), nullptr, 10));
                    next();
                }
                // group counts the brackets of the whole type, while the nested call gets the new
                // number by value: components of the first bracket carry 1, those of the second 2.
                componentList(ty, choice, markers, group, ++group, v);
                expect("]");
                expect("]");
            } else {
                Component k;
                k.at = peek().at;
                k.group = inGroup;
                k.version = version;
                // Only components between the first and the second marker are additions; after the
                // second marker the root goes on.
                k.extension = markers == 1;
                if (!choice && isWord("COMPONENTS") && isWord("OF", 1)) {
                    pos += 2;
                    k.componentsOf = true;
                    k.type = type();
                } else {
                    k.name = expectIdentifier(choice ? "the name of an alternative" : "the name of a component");
                    k.type = type();
                    if (!choice && isWord("OPTIONAL")) {
                        next();
                        k.presence = ComponentPresence::Optional;
                    } else if (!choice && isWord("DEFAULT")) {
                        next();
                        k.presence = ComponentPresence::Default;
                        k.defaultValue = value();
                    }
                }
                if (markers != 1) {
                    if (ty->components.size() == ty->rootCount) ty->rootCount++;
                }
                ty->components.push_back(k);
            }
            // Both ends are only looked at, not consumed. Inside a bracket a '}' does not end the
            // list, so an unclosed '[[' is reported at the missing ','.
            if (inGroup && is("]") && is("]", 1)) return;
            if (!inGroup && is("}")) return;
            expect(",");
        }
    }

    // --- values ----------------------------------------------------------------
    Value* value() {
        Nest nest(*this);
        Value* v = c.make<Value>();
        v->at = peek().at;
        // The span is recorded for all kinds of value, and readBracedValue() depends on it for the
        // braced ones.
        v->firstToken = pos;
        const Token& tok = peek();
        if (atEnd()) fail("a value");
        if (tok.kind == TokenKind::Number) {
            v->kind = ValueKind::Integer;
            // Kept as text, so an integer of any length passes through without overflow.
            v->digits = next().text;
        } else if (tok.kind == TokenKind::RealNumber) {
            v->kind = ValueKind::Real;
            v->real = std::strtod(next().text.c_str(), nullptr);
        } else if (tok.is("-") && (peek(1).kind == TokenKind::Number || peek(1).kind == TokenKind::RealNumber)) {
            next();
            const Token& n = next();
            if (n.kind == TokenKind::Number) {
                v->kind = ValueKind::Integer;
                // Minus zero is stored as "0", so that zero has a single spelling when digits are
                // compared.
                v->digits = n.text == "0" ? "0" : "-" + n.text;
            } else {
                v->kind = ValueKind::Real;
                v->real = -std::strtod(n.text.c_str(), nullptr);
            }
        } else if (tok.kind == TokenKind::CString || tok.kind == TokenKind::BString ||
                   tok.kind == TokenKind::HString) {
            v->kind = tok.kind == TokenKind::CString   ? ValueKind::CString
                      : tok.kind == TokenKind::BString ? ValueKind::BString
                                                       : ValueKind::HString;
            v->text = next().text;
        } else if (tok.isWord("TRUE") || tok.isWord("FALSE")) {
            v->kind = ValueKind::Boolean;
            v->boolean = next().text == "TRUE";
        } else if (tok.isWord("NULL")) {
            next();
            v->kind = ValueKind::Null;
        } else if (tok.isWord("PLUS-INFINITY") || tok.isWord("MINUS-INFINITY") || tok.isWord("NOT-A-NUMBER")) {
            v->kind = ValueKind::Real;
            std::string w = next().text;
            // The first two products exceed the range of a double and give the infinities; the
            // third expression gives a NaN. A NaN compares unequal even to itself, so the word is
            // also kept in text.
            v->real = w == "PLUS-INFINITY" ? 1e308 * 10 : w == "MINUS-INFINITY" ? -1e308 * 10 : 0.0 / 0.0 * 0;
            v->text = w;
        } else if (tok.isWord("MIN") || tok.isWord("MAX")) {
            v->kind = next().text == "MIN" ? ValueKind::Min : ValueKind::Max;
        } else if (tok.isWord("CONTAINING")) {
            next();
            v->kind = ValueKind::Containing;
            v->inner = value();
        } else if (tok.is("{")) {
            v->kind = ValueKind::Braced;
            // Nested braces are skipped along with the outer ones. When the items are read later,
            // an inner brace becomes a Braced value with a span of its own, so reading goes on
            // level by level.
            skipBalanced();
        } else if (tok.kind == TokenKind::Identifier) {
            // The token after the name decides: ':' makes a choice value, '.' with a field a value
            // from an object, '{' a parameterised reference. A name alone may be a value, an
            // enumeration item or a named bit, which depends on the governing type.
            v->name = next().text;
            if (accept(":")) {
                v->kind = ValueKind::Choice;
                v->inner = value();
            } else if (is(".") && peek(1).kind == TokenKind::FieldRef) {
                v->kind = ValueKind::FromObject;
                fieldPath(v->fields);
            } else if (is("{")) {
                v->kind = ValueKind::ParamRef;
                v->actuals = actuals();
            } else {
                v->kind = ValueKind::Reference;
            }
        } else if (tok.kind == TokenKind::TypeRef && is(".", 1) && peek(2).kind == TokenKind::Identifier) {
            // Three tokens, as in `Module.value`; the middle next() passes the dot.
            v->kind = ValueKind::Reference;
            v->module = next().text;
            next();
            v->name = next().text;
            if (is("{")) {
                v->kind = ValueKind::ParamRef;
                v->actuals = actuals();
            }
        } else if (tok.kind == TokenKind::TypeRef && is(".", 1) && peek(2).kind == TokenKind::FieldRef) {
            v->kind = ValueKind::FromObject;
            v->name = next().text;
            fieldPath(v->fields);
        } else {
            fail("a value");
        }
        v->endToken = pos;
        return v;
    }

    // --- constraints -----------------------------------------------------------
    Constraint* make(ConstraintKind kind, const Location& at) {
        // The location is handed in because nodes for operators are made after their first operand
        // has been read, when peek() has already moved past the start.
        Constraint* k = c.make<Constraint>();
        k->kind = kind;
        k->at = at;
        return k;
    }

    // ( ... ): a subtype constraint or a general one.
    Constraint* constraint() {
        Nest nest(*this);
        uint32_t from = pos;
        Location at = peek().at;
        expect("(");
        Constraint* k = constraintBody();
        expect(")");
        Constraint* wrap = make(ConstraintKind::Nested, at);
        wrap->items.push_back(k);
        // The wrapper's text has the parentheses and the inner node's does not: "(0..5)" against
        // "0..5".
        wrap->text = written(from);
        return wrap;
    }

    Constraint* constraintBody() {
        Location at = peek().at;
        uint32_t from = pos;
        Constraint* k = nullptr;
        if (isWord("CONSTRAINED") && isWord("BY", 1)) {
            pos += 2;
            k = make(ConstraintKind::ConstrainedBy, at);
            uint32_t open = pos;
            if (!is("{")) fail("'{' after CONSTRAINED BY");
            uint32_t close = skipBalanced();
            k->text = joinTokens(file, open + 1, close - 1);
        } else if (isWord("CONTAINING") || (isWord("ENCODED") && isWord("BY", 1))) {
            k = make(ConstraintKind::Containing, at);
            // CONTAINING and ENCODED BY may each stand alone or follow one another in this order,
            // so type or value can be null here, but not both.
            if (isWord("CONTAINING")) {
                next();
                k->type = type();
            }
            if (isWord("ENCODED")) {
                pos += 2;
                k->value = value();
            }
        } else if (is("{") && tableAhead()) {
            // A table constraint {Set}, or a component relation {Set}{@a}.
            k = make(ConstraintKind::Table, at);
            k->objectSet = tableSet();
            // The '@' tells a relation from other braces. The node was made as a Table and changes
            // its kind once this second pair is seen.
            if (is("{") && is("@", 1)) {
                k->kind = ConstraintKind::Relation;
                next();
                for (;;) {
                    k->atNotations.push_back(atNotation());
                    if (accept("}")) break;
                    expect(",");
                }
            }
        } else {
            k = elementSets();
        }
        // An exception mark (! value) may close any constraint.
        exceptionMark();
        k->text = written(from);
        return k;
    }

    // Whether the braces ahead close the constraint or open a relation:
    // otherwise they are a value, as in FROM ({0,0,0,0}..{0,0,0,31}).
    bool tableAhead() {
        // Pure lookahead: the braces are skipped to see the token behind them and the position is
        // then put back.
        uint32_t save = pos;
        skipBalanced();
        bool table = is(")") || is("{") || is("!");
        pos = save;
        return table;
    }

    // {Set} of a table constraint: a set reference, a parameter, or objects.
    ObjectSet* tableSet() {
        return objectSetSpan();
    }

    AtNotation atNotation() {
        AtNotation n;
        n.at = peek().at;
        expect("@");
        while (accept(".")) n.level++;
        for (;;) {
            n.path.push_back(expectIdentifier("a component name after '@'"));
            // A dot is consumed only when a name follows. `@.a.b` ends with level 1 and the path
            // a, b.
            if (!is(".") || peek(1).kind != TokenKind::Identifier) break;
            next();
        }
        return n;
    }

    // Root [, ... [, additions]] | ... [, additions]
    Constraint* elementSets() {
        Location at = peek().at;
        Constraint* root = nullptr;
        if (!is("...")) root = elementSet();
        // A comma is consumed only with '...' behind it; otherwise it stays for the caller, and a
        // constraint without a marker is returned without a wrapper.
        if (!(is(",") && is("...", 1)) && !is("...")) return root;
        if (root) next();  // ','
        next();            // '...'
        exceptionMark();
        Constraint* ext = make(ConstraintKind::Extensible, at);
        // Both places are filled, with null for an absent part, so items has two entries here:
        // `1..5, ..., 7` gives the range and 7, `1..5, ...` the range and null, and a lone '...'
        // two nulls.
        ext->items.push_back(root);
        Constraint* more = nullptr;
        if (accept(",")) more = elementSet();
        ext->items.push_back(more);
        return ext;
    }

    Constraint* elementSet() {
        Nest nest(*this);
        Location at = peek().at;
        if (isWord("ALL") && isWord("EXCEPT", 1)) {
            pos += 2;
            Constraint* k = make(ConstraintKind::AllExcept, at);
            k->items.push_back(elements());
            return k;
        }
        // Precedence comes from the order of the calls: EXCEPT binds tightest, then '^', then '|'.
        // `a | b ^ c EXCEPT d` becomes a union of a and the intersection of b with (c except d). A
        // single operand is passed up without an extra node.
        Constraint* first = intersections();
        if (!is("|") && !isWord("UNION")) return first;
        Constraint* u = make(ConstraintKind::Union, at);
        u->items.push_back(first);
        while (accept("|") || (isWord("UNION") && (next(), true))) u->items.push_back(intersections());
        return u;
    }

    Constraint* intersections() {
        Location at = peek().at;
        Constraint* first = intersectionElements();
        if (!is("^") && !isWord("INTERSECTION")) return first;
        Constraint* k = make(ConstraintKind::Intersection, at);
        k->items.push_back(first);
        // accept() consumes the '^' itself, but isWord() only looks, so the comma expression steps
        // over INTERSECTION before the operand is read.
        while (accept("^") || (isWord("INTERSECTION") && (next(), true)))
            k->items.push_back(intersectionElements());
        return k;
    }

    Constraint* intersectionElements() {
        Location at = peek().at;
        Constraint* e = elements();
        // Read once, not in a loop: the form takes a single exclusion, and a second EXCEPT is left
        // for the caller to reject.
        if (!isWord("EXCEPT")) return e;
        next();
        Constraint* k = make(ConstraintKind::Except, at);
        k->items.push_back(e);
        k->items.push_back(elements());
        return k;
    }

    Constraint* elements() {
        Nest nest(*this);
        Location at = peek().at;
        uint32_t from = pos;
        Constraint* k = nullptr;
        if (is("(")) {
            next();
            k = make(ConstraintKind::Nested, at);
            // Inner parentheses take elementSet(), which knows no extension marker; markers are
            // read in elementSets(), for whole constraints and set bodies.
            k->items.push_back(elementSet());
            expect(")");
        } else if (isWord("SIZE")) {
            next();
            k = make(ConstraintKind::Size, at);
            // SIZE and FROM take a full constraint in parentheses, so `SIZE (1..10, ...)` can have
            // a marker of its own.
            k->items.push_back(constraint());
        } else if (isWord("FROM")) {
            next();
            k = make(ConstraintKind::From, at);
            k->items.push_back(constraint());
        } else if (isWord("WITH") && isWord("COMPONENT", 1)) {
            pos += 2;
            k = make(ConstraintKind::WithComponent, at);
            k->items.push_back(constraint());
        } else if (isWord("WITH") && isWord("COMPONENTS", 1)) {
            pos += 2;
            k = withComponents(at);
        } else if (isWord("PATTERN")) {
            next();
            k = make(ConstraintKind::Pattern, at);
            k->value = value();
        } else if (isWord("SETTINGS")) {
            next();
            k = make(ConstraintKind::Pattern, at);
            k->value = value();
        } else if (isWord("INCLUDES")) {
            next();
            k = make(ConstraintKind::Contained, at);
            k->type = type();
        } else if (isWord("CONTAINING")) {
            // Reached when CONTAINING is an operand, as in `SIZE (1..4) ^ CONTAINING T`.
            // constraintBody() meets the same word and takes its contents branch, so the two
            // methods do not call each other endlessly.
            k = constraintBody();
        } else if (startsTypeElement()) {
            // An upper-case name without INCLUDES may be a type, a value set or an object set. It
            // is kept as a type reference under this kind until the name is looked up.
            k = make(ConstraintKind::ValueSetRef, at);
            k->type = type();
        } else {
            k = valueOrRange(at);
        }
        k->text = written(from);
        return k;
    }

    // A type in a constraint (contained subtype, value set or object set
    // reference); a module-qualified value (Mod.value) is a value.
    bool startsTypeElement() const {
        const Token& tok = peek();
        // `Module.Name` and `Name.&field` count as types here, and only a lower-case name after
        // the dot makes a value.
        if (tok.kind == TokenKind::TypeRef)
            return !(is(".", 1) && peek(2).kind == TokenKind::Identifier);
        // NULL can be read as a type or a value, and within a constraint it is taken as the value.
        if (tok.kind == TokenKind::Keyword && startsType()) return !tok.isWord("NULL");
        return tok.is("[");
    }

    Constraint* valueOrRange(const Location& at) {
        Value* lower = value();
        // '<' excludes the bound beside it: `1<..<10` sets both flags and admits 2 to 9 for
        // integers. After a lower bound it makes sense only when '..' follows.
        bool lowerOpen = accept("<");
        if (!is("..")) {
            if (lowerOpen) fail("'..' after '<'");
            // MIN and MAX are bounds and not values of their own, so they are refused where no
            // range follows.
            if (lower->kind == ValueKind::Min || lower->kind == ValueKind::Max)
                throw CompileError(lower->at, "expected '..' after " +
                                                  std::string(lower->kind == ValueKind::Min ? "MIN" : "MAX") +
                                                  ", found " + describe(peek()));
            Constraint* k = make(ConstraintKind::SingleValue, at);
            k->value = lower;
            return k;
        }
        next();
        Constraint* k = make(ConstraintKind::Range, at);
        k->lower = lower;
        k->lowerOpen = lowerOpen;
        k->upperOpen = accept("<");
        k->upper = value();
        return k;
    }

    Constraint* withComponents(const Location& at) {
        Constraint* k = make(ConstraintKind::WithComponents, at);
        expect("{");
        if (accept("...")) {
            // `{ ... }` with nothing after it is accepted and yields no rules.
            k->partial = true;
            if (accept("}")) return k;
            expect(",");
        }
        for (;;) {
            ComponentRule r;
            r.at = peek().at;
            r.name = expectIdentifier("the name of a component");
            // The constraint and the presence word are both optional. A bare name gives a rule
            // with a null constraint and Unspecified presence.
            if (is("(")) r.constraint = constraint();
            if (isWord("PRESENT")) r.presence = Presence::Present, next();
            else if (isWord("ABSENT")) r.presence = Presence::Absent, next();
            else if (isWord("OPTIONAL")) r.presence = Presence::Optional, next();
            k->components.push_back(r);
            if (accept("}")) break;
            expect(",");
        }
        return k;
    }

    // --- spans read again --------------------------------------------------------
    // An open type's value written as Type : value (X.681 14.6); the type
    // is read and dropped, the value kept. False, with nothing read, when
    // the tokens ahead are not of that form.
    bool openTypeValue(ValuePart& p) {
        // A leading identifier could only start a selection type; it is left to value(), which
        // reads names and choices.
        if (!startsType() || peek().kind == TokenKind::Identifier) return false;
        uint32_t save = pos;
        // The attempt can end in an error or merely find no ':', and both restore the position.
        // `Mod.val` first reads as a type reference, finds no colon and is then read again by
        // value() as a qualified value.
        try {
            Type* t = type();
            if (accept(":")) {
                p.value = value();
                // The type stays reachable from the value through openType.
                p.value->openType = t;
                return true;
            }
        } catch (const CompileError&) {
        }
        pos = save;
        return false;
    }

    // The items of a braced value: each a run of parts up to ',' or '}'.
    void bracedItems(Value* v) {
        expect("{");
        // Empty braces leave items empty; the caller still marks the value as read, which keeps
        // `{}` apart from a value not read yet.
        if (accept("}")) return;
        for (;;) {
            std::vector<ValuePart> item;
            while (!is(",") && !is("}")) {
                if (atEnd()) fail("',' or '}'");
                ValuePart p;
                p.at = peek().at;
                // `{ iso(1) 2 3 }` gives one item of three parts and `{ a 1, b 2 }` two items of
                // two parts. A name followed by ':', '.' or '{' is the start of a longer value and
                // goes to value() whole.
                if (peek().kind == TokenKind::Identifier && !is(":", 1) && !is(".", 1) && !is("{", 1)) {
                    p.name = next().text;
                    if (accept("(")) {
                        p.number = value();
                        expect(")");
                    }
                } else if (!openTypeValue(p)) {
                    p.value = value();
                }
                item.push_back(p);
            }
            v->items.push_back(std::move(item));
            if (accept("}")) return;
            expect(",");
        }
    }
};

// Skips the '{' of a span and reads until its '}'.
void readSet(Parser& p, ObjectSet* set) {
    p.expect("{");
    if (p.accept("}")) {
        // An empty set has no constraint node, so readers must expect null here.
        set->elements = nullptr;
        return;
    }
    // Sets of objects use the constraint grammar too: an object named or written in braces comes
    // out as a SingleValue, another set's name as a ValueSetRef, and '...' as an Extensible.
    set->elements = p.elementSets();
    p.expect("}");
}

}  // namespace

// Rebuilds source text from tokens, so comments and line breaks are gone. With blanks throughout,
// `SIZE ( 1 .. 4 )` comes out as "SIZE (1..4)". The end is exclusive and is cut at the size of the
// vector.
std::string joinTokens(const File& file, uint32_t first, uint32_t end) {
    std::string out;
    const std::vector<Token>& t = file.tokens;
    for (uint32_t i = first; i < end && i < t.size(); i++) {
        const Token& tok = t[i];
        // The lexer stores string tokens without their quotes, so these are put back.
        std::string text = tok.kind == TokenKind::CString   ? "\"" + tok.text + "\""
                           : tok.kind == TokenKind::BString ? "'" + tok.text + "'B"
                           : tok.kind == TokenKind::HString ? "'" + tok.text + "'H"
                                                            : tok.text;
        if (!out.empty()) {
            // Brackets hug what they hold; "a, b" and "0..5" read as written.
            const Token& prev = t[i - 1];
            // Equal offsets mean that the source had no gap between the two tokens, so none is
            // added; the other tests close gaps that the source did have.
            bool tight = prev.endOffset == tok.offset ||
                         tok.is(",") || tok.is(")") || tok.is("]") || prev.is("(") || prev.is("[") ||
                         tok.is("..") || prev.is("..") || tok.is(".") || prev.is(".") || prev.is("@");
            if (!tight) out += ' ';
        }
        out += text;
    }
    return out;
}

void parseFile(Compilation& c, File& file) {
    // The last token, which marks the end of the file, is kept out of the range so that peek() can
    // return it at any distance.
    Parser p(c, file, 0, static_cast<uint32_t>(file.tokens.size() - 1));
    p.modules(file);
}

void readBracedValue(Compilation& c, const File& file, Value* v) {
    // Reading appends to items, so a second pass over the same value would double them. The file
    // must be the one the value came from, as its span indexes that file's tokens.
    if (v->itemsRead) return;
    Parser p(c, file, v->firstToken, v->endToken);
    p.bracedItems(v);
    v->itemsRead = true;
}

void readObjectSetBody(Compilation& c, const File& file, ObjectSet* set) {
    // There is no check for an earlier reading: calling this again builds new nodes and replaces
    // the elements.
    Parser p(c, file, set->firstToken, set->endToken);
    readSet(p, set);
}

void readObjectDefault(Compilation& c, const File& file, Object* o) {
    // Reads the default syntax, a comma-separated list of fields and settings. `{ &id {1 2 3},
    // &Type INTEGER }` gives two entries: the first has both a set span and a braced value over
    // the same tokens, the second a type.
    Parser p(c, file, o->firstToken, o->endToken);
    p.expect("{");
    while (!p.accept("}")) {
        FieldSetting s;
        s.at = p.peek().at;
        if (p.peek().kind != TokenKind::FieldRef || p.atEnd()) p.fail("a field name such as &id");
        s.field = p.next().text;
        bool upper = s.field.size() > 1 && s.field[1] >= 'A' && s.field[1] <= 'Z';
        if (p.is("{")) {
            // Braces after &name hold a value (&id {1 2 3 4}) or an object
            // in place; after &Name a set. Which one the class says, so a
            // value field's braces are read both ways.
            uint32_t from = p.pos;
            s.set = p.objectSetSpan();
            if (!upper) {
                // Both readings cover the same braces, so the position after the first one serves
                // for both.
                uint32_t after = p.pos;
                p.pos = from;
                s.value = p.value();
                p.pos = after;
            }
        } else if (upper || p.startsType()) {
            s.type = p.type();
        } else {
            s.value = p.value();
        }
        o->settings.push_back(s);
        if (!p.is("}")) p.expect(",");
    }
}

namespace {

// Reads the settings of a WITH SYNTAX object; false when an optional group
// does not match (its first literal is absent), restoring the position.
bool readSyntaxItems(Parser& p, Object* o, const ObjectClass& cls, const std::vector<SyntaxItem>& items,
                     bool optional) {
    // Walks the class's syntax and the object's tokens side by side. With the syntax `{ ID &id
    // [TYPE &Type] }` and the object `{ ID id-a }`, ID matches, id-a is read for &id, and the
    // group is left out because '}' is not TYPE.
    uint32_t start = p.pos;
    for (size_t i = 0; i < items.size(); i++) {
        const SyntaxItem& it = items[i];
        if (it.kind == SyntaxItem::Literal) {
            // The text is compared whatever the token's kind, so words, keywords and commas share
            // this path; a quoted string with the same letters is a setting and does not match.
            if (p.atEnd() || p.peek().text != it.text || p.peek().kind == TokenKind::CString) {
                // Only the first literal may be missing. Once it has matched, the group is taken
                // as present, and a later mismatch is an error instead of a silent skip.
                if (optional && i == 0) {
                    p.pos = start;
                    return false;
                }
                p.fail("'" + it.text + "' (the class's syntax)");
            }
            p.next();
        } else if (it.kind == SyntaxItem::Group) {
            // The result is ignored because an absent group is allowed; the position has been
            // restored in that case.
            readSyntaxItems(p, o, cls, it.group, true);
        } else {
            // Stays null when the class has no field of that name, and then the spelling of the
            // name alone decides how the setting is read.
            const ClassField* f = nullptr;
            for (const ClassField& cf : cls.fields)
                if (cf.name == it.text) f = &cf;
            FieldSetting s;
            s.at = p.peek().at;
            s.field = it.text;
            bool upper = it.text.size() > 1 && it.text[1] >= 'A' && it.text[1] <= 'Z';
            // Braces are kept as a span for sets and for an object written in place. For other
            // lower-case fields, such as an object identifier, they go to value() below.
            if (p.is("{") && (upper || (f && f->kind == FieldKind::Object) ||
                               (f && f->kind == FieldKind::FixedValueSet))) {
                s.set = p.objectSetSpan();
            } else if (upper && f && (f->kind == FieldKind::FixedValueSet || f->kind == FieldKind::VariableValueSet ||
                                      f->kind == FieldKind::ObjectSet)) {
                s.set = nullptr;
                // A set given by name looks like a type reference and is stored as one, so a set
                // field can have its setting in type with set left null.
                s.type = p.type();
            } else if (upper) {
                s.type = p.type();
            } else {
                s.value = p.value();
            }
            o->settings.push_back(s);
        }
    }
    return true;
}

}  // namespace

void readObjectSyntax(Compilation& c, const File& file, Object* o, const ObjectClass& cls) {
    // The object must have been given in braces and cls must be the class that holds the syntax
    // itself: with an empty syntax list only `{}` is accepted.
    Parser p(c, file, o->firstToken, o->endToken);
    p.expect("{");
    readSyntaxItems(p, o, cls, cls.syntax, false);
    // Tokens that the syntax did not account for are reported here.
    p.expect("}");
}

}  // namespace valchek::asn1
