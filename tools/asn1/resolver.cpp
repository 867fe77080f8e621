/*
 * Ties the names in parsed modules to their definitions, works out the tags of types, and throws
 * CompileError at the place of a mistake. resolveModules hands the modules to a Resolver, whose
 * run goes over them in a fixed order: imports, kinds of assignments, references and constraints,
 * then tags, defaults and values, and last the search for types with no finite value. Later passes
 * lean on what earlier ones wrote into the model's own nodes, such as kind, definition and
 * resolved. The module and assignment being read are shared state that decides what a name means.
 * The integer functions at the end report an unknown number as such, so that a check is skipped
 * rather than failed.
 */
#include "resolver.h"
#include "builtins.h"

#include <algorithm>
#include <climits>
#include <map>
#include <set>

#include "parser.h"

namespace valchek::asn1 {

namespace {

// The classes every module knows without importing them (X.681 annex A).
bool isBuiltinClass(const std::string& name) {
    return name == "TYPE-IDENTIFIER" || name == "ABSTRACT-SYNTAX";
}


// A module's own definitions win over its imports. The first import that lists the name settles
// the answer, even if the search there ends in null; later imports are not tried. The hop count
// ends the search when two modules import the same name from each other. A null `m` gives null,
// which checkImports relies on for an import from an unknown module.
const Assignment* lookupIn(const Compilation& c, const Module* m, const std::string& name, int hops) {
    if (!m || hops > 64) return nullptr;
    auto it = m->named.find(name);
    if (it != m->named.end()) return it->second;
    for (const Import& imp : m->imports)
        if (std::find(imp.symbols.begin(), imp.symbols.end(), name) != imp.symbols.end())
            return lookupIn(c, c.module(imp.module), name, hops + 1);
    return nullptr;
}

// Edits (insert, delete, replace, swap of neighbours) between two names,
// letter case ignored; stops counting past `limit`.
size_t editDistance(const std::string& a, const std::string& b, size_t limit) {
    size_t n = a.size(), k = b.size();
    // One insertion or deletion changes the length by one and the other edits leave it alone, so
    // the difference in length is a lower bound. Lengths 8 and 5 with limit 2 return 3 without
    // filling a table.
    if ((n > k ? n - k : k - n) > limit) return limit + 1;
    auto low = [](char ch) { return static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch); };
    // Three rows of the distance table are enough: cur for the first i letters of `a`, prev for i
    // - 1, and prev2 for i - 2, which the swap case reaches back to. Cell j is the distance to the
    // first j letters of `b`.
    std::vector<size_t> prev2(k + 1), prev(k + 1), cur(k + 1);
    for (size_t j = 0; j <= k; j++) prev[j] = j;
    for (size_t i = 1; i <= n; i++) {
        cur[0] = i;
        size_t best = cur[0];
        for (size_t j = 1; j <= k; j++) {
            size_t cost = low(a[i - 1]) == low(b[j - 1]) ? 0 : 1;
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
            // Two neighbours in the wrong order cost one edit, not two. For "tpye" and "type" this
            // holds at i = 3, j = 3, where prev2[1] is 0 for "t" against "t", so the cell becomes
            // 1.
            if (i > 1 && j > 1 && low(a[i - 1]) == low(b[j - 2]) && low(a[i - 2]) == low(b[j - 1]))
                cur[j] = std::min(cur[j], prev2[j - 2] + 1);
            best = std::min(best, cur[j]);
        }
        // The smallest cell grows by at most one from row to row. If it is past the limit here,
        // the row before was already at the limit or above, so even a swap that reaches back to
        // that row cannot bring a later cell under it.
        if (best > limit) return limit + 1;
        // The two swaps move the rows down by one: prev2 gets row i - 1, prev gets row i, and cur
        // gets an old row to overwrite. The finished row is therefore in prev when the loop ends.
        prev2.swap(prev);
        prev.swap(cur);
    }
    return prev[k];
}

// ", did you mean 'X'?" for the name of `m` (defined there, or imported
// when `imported`) nearest to a misspelt one, or "" when none is near.
std::string nearest(const Module* m, const std::string& name, bool imported) {
    if (!m) return "";
    std::vector<std::string> names;
    for (const auto& [n, a] : m->named) names.push_back(n);
    if (imported)
        for (const Import& imp : m->imports) names.insert(names.end(), imp.symbols.begin(), imp.symbols.end());
    return didYouMean(name, names);
}

// Holds the state of one run over a set of modules. Results go into the Type, Value and Assignment
// nodes themselves; nodes made here come from c.make and are not freed here.
struct Resolver {
    Compilation& c;
    // The module in which unqualified names are looked up, and whose file supplies the tokens
    // quoted in messages. A method that changes it to follow a definition must put it back before
    // it returns, or its caller would read the rest of its names in the wrong module.
    Module* m = nullptr;
    // The assignment whose formal parameters are in scope. While it is null, isParam takes no name
    // for a parameter.
    const Assignment* current = nullptr;

    explicit Resolver(Compilation& comp) : c(comp) {}

    // Asked before lookupRef, because a parameter has no assignment behind it: a lookup would
    // report it as undefined, or find an unrelated definition of the same name.
    bool isParam(const std::string& name) const {
        if (!current) return false;
        for (const Parameter& p : current->params)
            if (p.name == name) return true;
        return false;
    }

    const File& fileOf(const Module* mod) const { return c.files()[mod->fileIndex]; }

    // --- classes -------------------------------------------------------------------
    // TYPE-IDENTIFIER (X.681 annex A): &id OBJECT IDENTIFIER UNIQUE, &Type.
    ObjectClass* typeIdentifier_ = nullptr;
    // The module each parsed class body was written in, filled by run. tags needs it to apply that
    // module's tagging default to the type of a class field. The built-in class has no entry, and
    // tags then uses the module of the type at hand.
    std::map<const ObjectClass*, Module*> classModule_;

    // Built on first use and then shared, so both names that isBuiltinClass knows lead to the same
    // node. It points to itself through `resolved`, as run arranges for parsed classes.
    const ObjectClass* typeIdentifier() {
        if (typeIdentifier_) return typeIdentifier_;
        ObjectClass* k = c.make<ObjectClass>();
        Type* oid = c.make<Type>();
        oid->kind = TypeKind::ObjectIdentifier;
        oid->written = "OBJECT IDENTIFIER";
        ClassField id;
        id.name = "&id";
        id.kind = FieldKind::FixedValue;
        id.type = oid;
        id.unique = true;
        ClassField ty;
        ty.name = "&Type";
        k->fields = {id, ty};
        k->resolved = k;
        typeIdentifier_ = k;
        return k;
    }

    // The class an assignment designates: a class (through other names for
    // it), or the class of an object set (for ObjectSet.&field).
    const ObjectClass* classOf(const Assignment* a, int hops) {
        if (!a || hops > 64) return nullptr;
        Module* save = m;
        // The names inside `a` mean what they mean in its own module, which may not be the one
        // that mentions `a`.
        m = a->module;
        const ObjectClass* out = nullptr;
        if (a->kind == AssignmentKind::Class && a->cls) {
            out = a->cls;
        } else if (a->kind == AssignmentKind::Class && a->type && a->type->kind == TypeKind::Reference) {
            out = isBuiltinClass(a->type->ref.name) ? typeIdentifier() : classOf(lookupRef(a->type->ref), hops + 1);
        } else if (a->kind == AssignmentKind::ObjectSet || a->kind == AssignmentKind::Object) {
            // An object or object set is governed by a class name. With `Known CLS ::= { ... }`,
            // the reference `Known.&id` comes through here and ends at the class that CLS names.
            out = isBuiltinClass(a->governor.name) ? typeIdentifier() : classOf(lookupRef(a->governor), hops + 1);
        }
        m = save;
        return out;
    }

    // --- imports and exports ---------------------------------------------------
    void checkImports() {
        for (const Import& imp : m->imports) {
            Module* from = c.module(imp.module);
            for (size_t k = 0; k < imp.symbols.size(); k++) {
                const std::string& s = imp.symbols[k];
                // There may be fewer positions than symbols; the error then points to the import
                // as a whole.
                const Location& at = k < imp.symbolAt.size() ? imp.symbolAt[k] : imp.at;
                // 1988 modules import the newer string types by name, for
                // compilers that lack them; the built-in type is meant.
                if (isReservedWord(s)) continue;
                if (!lookupIn(c, from, s, 0))
                    throw CompileError(at, "'" + s + "' is imported from " + imp.module +
                                               ", which neither defines nor imports it" + nearest(from, s, false));
                // `from` cannot be null here: lookupIn returns null for a null module, and the
                // check above has then thrown. The two checks must keep this order.
                if (!from->exportsAll &&
                    std::find(from->exports.begin(), from->exports.end(), s) == from->exports.end())
                    throw CompileError(at, "'" + s + "' is imported from " + imp.module +
                                               ", which does not export it");
            }
        }
    }

    // --- references --------------------------------------------------------------
    const Assignment* lookupRef(const Reference& r) {
        // A qualified name is sought among the definitions of that module alone; its imports and
        // its export list are not consulted. Failures throw here, so a null result means an
        // unqualified name was not found, and the caller reports it through undefined with the
        // sort of thing it expected.
        if (!r.module.empty()) {
            Module* other = c.module(r.module);
            if (!other) throw CompileError(r.at, "module " + r.module + " is in none of the files given");
            auto it = other->named.find(r.name);
            if (it == other->named.end())
                throw CompileError(r.at, "'" + r.name + "' is not defined in module " + r.module);
            return it->second;
        }
        return lookupSymbol(c, m, r.name);
    }

    [[noreturn]] void undefined(const Reference& r, const char* what) {
        throw CompileError(r.at, std::string("expected a defined ") + what + ", found '" + r.name +
                                     "', which module " + m->name + " neither defines nor imports" +
                                     nearest(m, r.name, true));
    }

    // Actual parameters against their formals (X.683 8.3): as many; a type
    // for a type parameter; a value of the governing type for a value
    // parameter; a set in braces for a value set or object set parameter.
    void governors(const Reference& r, const Assignment* a) {
        if (r.actuals.size() != a->params.size())
            throw CompileError(r.at, "expected " + std::to_string(a->params.size()) + " actual parameter" +
                                         (a->params.size() == 1 ? "" : "s") + " for '" + r.name + "', found " +
                                         std::to_string(r.actuals.size()));
        for (size_t i = 0; i < a->params.size(); i++) {
            const Parameter& p = a->params[i];
            const Actual& x = r.actuals[i];
            // For a parameter with a governor, the case of the first letter tells the two sorts
            // apart: in `{INTEGER:max, CLS:Set}`, max stands for a value and Set for a set.
            bool upper = !p.name.empty() && p.name[0] >= 'A' && p.name[0] <= 'Z';
            if (!p.governor) {
                // A type or class parameter.
                if (x.value)
                    throw CompileError(x.at, "expected a type for the parameter " + p.name + " of '" + r.name +
                                                 "', found a value");
                continue;
            }
            if (upper) {
                // A value set or object set: a set in braces, or a name of one.
                if (x.value)
                    throw CompileError(x.at, "expected a set in braces for the parameter " + p.name + " of '" +
                                                 r.name + "', found a value");
                continue;
            }
            // A value or object: a value of the governing type.
            if (x.set || (x.type && x.type->kind != TypeKind::Reference))
                throw CompileError(x.at, "expected a value of " + p.governor->written + " for the parameter " +
                                             p.name + " of '" + r.name + "'");
            // An actual with neither value nor set is here at most a bare name read as a type
            // reference, so there is no shape to judge.
            if (!x.value) continue;
            Module* save = m;
            const Assignment* saveCurrent = current;
            // The governor is written in the parameterised assignment, so its names and parameters
            // are read in that scope. For `Bounded {INTEGER:max}` the base is INTEGER, and the
            // actual TRUE is refused with "expected an INTEGER value". For `{Type, Type:v}` the
            // governor is itself a parameter, the base stays null and the check is skipped.
            m = a->module;
            current = a;
            const Type* base = p.governor->kind == TypeKind::Reference && isParam(p.governor->ref.name)
                                   ? nullptr
                                   : baseOf(p.governor);
            // The scope must be restored before the message is built: the tokens of the actual lie
            // in the file of the module that uses the type, and fileOf(m) has to pick that file.
            m = save;
            current = saveCurrent;
            if (base)
                if (const char* want = expectedShape(base, x.value))
                    throw CompileError(x.at, std::string("expected ") + want + " for the parameter " + p.name +
                                                 " of '" + r.name + "', found " +
                                                 joinTokens(fileOf(m), x.value->firstToken, x.value->endToken));
        }
    }

    void actuals(std::vector<Actual>& list) {
        for (Actual& a : list) {
            if (a.type) type(a.type);
        }
    }

    // Resolves a type and the components, element and constraints written inside it. It does not
    // enter the definitions it finds, which are visited as assignments of their own, so the
    // recursion follows the nesting of the text and ends for recursive types too.
    void type(Type* t) {
        switch (t->kind) {
        case TypeKind::Reference: {
            actuals(t->ref.actuals);
            // A parameter keeps a null definition. tags and expand read that as a type not known
            // until there is an instance.
            if (t->ref.module.empty() && isParam(t->ref.name)) break;
            if (isBuiltinClass(t->ref.name)) break;
            const Assignment* a = lookupRef(t->ref);
            if (!a) undefined(t->ref, "type");
            t->definition = a;
            // Leaving out the whole list gets a message of its own that points to the definition.
            // A wrong number of actuals, or actuals for a type that takes none, is caught by
            // governors.
            if (!a->params.empty() && t->ref.actuals.empty())
                throw CompileError(t->ref.at, "expected actual parameters after '" + t->ref.name +
                                                  "', which is parameterised (" + a->at.text() + ")");
            governors(t->ref, a);
            break;
        }
        case TypeKind::ClassField:
        case TypeKind::InstanceOf: {
            actuals(t->ref.actuals);
            if (t->ref.module.empty() && isParam(t->ref.name)) break;
            if (isBuiltinClass(t->ref.name)) {
                t->fieldClass = typeIdentifier();
                break;
            }
            const Assignment* a = lookupRef(t->ref);
            if (!a) undefined(t->ref, t->kind == TypeKind::InstanceOf ? "class" : "class or object set");
            t->definition = a;
            // This is null when the name leads to no class, so users of fieldClass must test it,
            // as tags does.
            t->fieldClass = classOf(a, 0);
            break;
        }
        case TypeKind::FromObject: {
            if (isParam(t->ref.name)) break;
            const Assignment* a = lookupRef(t->ref);
            if (!a) undefined(t->ref, "object");
            t->definition = a;
            break;
        }
        default:
            break;
        }
        // The map points to locations inside the component list, which must not change while it is
        // in use. A COMPONENTS OF entry is not a named component and is left out. The map is
        // cleared before the named numbers, so a component and a number may share a name.
        std::map<std::string, const Location*> names;
        for (Component& k : t->components) {
            if (!k.componentsOf) {
                auto [it, fresh] = names.emplace(k.name, &k.at);
                if (!fresh)
                    throw CompileError(k.at, "'" + k.name + "' names two components of one type (first at " +
                                                 it->second->text() + ")");
            }
            type(k.type);
        }
        names.clear();
        for (NamedNumber& n : t->named) {
            auto [it, fresh] = names.emplace(n.name, &n.at);
            if (!fresh)
                throw CompileError(n.at, "'" + n.name + "' is named twice in one list (first at " +
                                             it->second->text() + ")");
        }
        if (t->element) type(t->element);
        for (Constraint* k : t->constraints) constraint(k, t);
        // Constraints are judged against the type behind the references: with `Name ::=
        // IA5String`, the SIZE in `Name (SIZE (1..8))` is tested against IA5String. Where that
        // type is not known, nothing is refused.
        if (!t->constraints.empty())
            if (const Type* base = builtinOf(t))
                for (Constraint* k : t->constraints) applicable(k, base);
    }

    // The built-in type behind `t`, following references across modules;
    // null when a parameter, a class's field or anything else stands between.
    const Type* builtinOf(const Type* t) {
        Module* save = m;
        const Type* out = nullptr;
        for (int hops = 0; t && hops < 1000; hops++) {
            if (t->kind != TypeKind::Reference) {
                out = t;
                break;
            }
            // With actual parameters, or with a parameter as the type, the answer would depend on
            // the instance, so the walk gives up and the result is null.
            if (!t->ref.actuals.empty() || (t->ref.module.empty() && isParam(t->ref.name))) break;
            // The walk may enter an assignment that this pass has not reached yet, whose
            // definition is still null. The name is then looked up, which is why `m` has to move
            // along with `t`.
            const Assignment* a = t->definition ? t->definition : lookupRef(t->ref);
            if (!a || !a->type || !a->params.empty() ||
                (a->kind != AssignmentKind::Type && a->kind != AssignmentKind::ValueSet))
                break;
            m = a->module;
            t = a->type;
        }
        m = save;
        if (!out || out->kind == TypeKind::ClassField || out->kind == TypeKind::FromObject ||
            out->kind == TypeKind::Selection || out->kind == TypeKind::Any || out->kind == TypeKind::InstanceOf)
            return nullptr;
        return out;
    }

    // SIZE, FROM, PATTERN, WITH COMPONENT and WITH COMPONENTS apply to
    // some types only (X.680 51.1): `INTEGER (SIZE (1..2))` would never be
    // checked, so it is refused where it is written.
    void applicable(const Constraint* k, const Type* base) {
        // An operand can be missing, as in an extensible constraint, whose items allows also tests
        // for null.
        if (!k) return;
        TypeKind b = base->kind;
        bool chars = hasCharacterValues(b);
        const char* what = nullptr;
        switch (k->kind) {
        case ConstraintKind::Union:
        case ConstraintKind::Intersection:
        case ConstraintKind::Except:
        case ConstraintKind::AllExcept:
        case ConstraintKind::Extensible:
        case ConstraintKind::Nested:
            // These forms restrict nothing themselves, so their operands are tested against the
            // same base. In `(SIZE (1..2) | FROM ("a".."z"))` on an OCTET STRING, SIZE passes and
            // FROM is refused at its own position.
            for (const Constraint* i : k->items) applicable(i, base);
            return;
        case ConstraintKind::Size:
            if (!chars && b != TypeKind::BitString && b != TypeKind::OctetString && b != TypeKind::SequenceOf &&
                b != TypeKind::SetOf)
                what = "SIZE";
            break;
        case ConstraintKind::From:
            if (!chars) what = "FROM";
            break;
        case ConstraintKind::Pattern:
            if (!chars) what = "PATTERN";
            break;
        case ConstraintKind::WithComponent:
            if (b != TypeKind::SequenceOf && b != TypeKind::SetOf) what = "WITH COMPONENT";
            break;
        case ConstraintKind::WithComponents:
            if (b != TypeKind::Sequence && b != TypeKind::Set && b != TypeKind::Choice && b != TypeKind::External &&
                b != TypeKind::EmbeddedPdv && b != TypeKind::CharacterString && b != TypeKind::Real &&
                b != TypeKind::InstanceOf)
                what = "WITH COMPONENTS";
            break;
        default:
            break;
        }
        if (what) {
            // The type's keyword as written, without its constraints or body.
            std::string name = base->written.substr(0, base->written.find_first_of("({"));
            while (!name.empty() && name.back() == ' ') name.pop_back();
            if (name.empty()) name = "this type";
            throw CompileError(k->at, std::string(what) + " does not apply to " + name);
        }
    }

    // Resolves the names inside a constraint, operands first. The rules of WITH COMPONENTS are
    // passed a null owner, because they restrict a component and not the type that carries the
    // constraint; boundValues then leaves their bounds alone.
    void constraint(Constraint* k, Type* owner) {
        if (!k) return;
        for (Constraint* i : k->items) constraint(i, owner);
        if (k->type) type(k->type);
        for (ComponentRule& r : k->components) constraint(r.constraint, nullptr);
        if (k->kind == ConstraintKind::Range || k->kind == ConstraintKind::SingleValue)
            boundValues(k, owner);
        if ((k->kind == ConstraintKind::Table || k->kind == ConstraintKind::Relation) && k->objectSet)
            tableSet(k->objectSet);
    }

    // A table constraint's set: a reference must name a set (or a parameter).
    void tableSet(ObjectSet* s) {
        const File& f = fileOf(m);
        // The token span is half open, so three tokens are the braces and a single item between
        // them, as in `{Known}`.
        if (s->endToken - s->firstToken != 3) return;  // { objects } read by the emitter
        const Token& name = f.tokens[s->firstToken + 1];
        if (name.kind != TokenKind::TypeRef && name.kind != TokenKind::Identifier) return;
        if (isParam(name.text)) return;
        if (!lookupSymbol(c, m, name.text)) {
            Reference r;
            r.name = name.text;
            r.at = name.at;
            undefined(r, "object set");
        }
    }

    // Range bounds and single values of INTEGER types are numbers or value
    // references, which must be defined.
    void boundValues(Constraint* k, Type* owner) {
        const Type* base = owner ? baseOf(owner) : nullptr;
        if (!base || base->kind != TypeKind::Integer) return;
        // Null entries are skipped, and plain numbers, MIN and MAX name nothing that would need a
        // definition.
        for (Value* v : {k->value, k->lower, k->upper}) {
            if (!v || v->kind != ValueKind::Reference) continue;
            valueRef(v, base);
        }
    }

    void valueRef(Value* v, const Type* governor) {
        if (isParam(v->name)) return;
        // A name from the type's own list wins over a value assignment: in `INTEGER { one(1) }
        // (one)` the name is found here and refersTo stays null. integerValue searches that list
        // before it looks at refersTo, so the two must keep the same order.
        if (governor)
            for (const NamedNumber& n : governor->named)
                if (n.name == v->name) return;
        Reference r;
        r.module = v->module;
        r.name = v->name;
        r.at = v->at;
        const Assignment* a = lookupRef(r);
        if (!a) undefined(r, "value");
        v->refersTo = a;
    }

    // The built-in type behind `t`, following references (null: a parameter
    // or something not a type).
    const Type* baseOf(const Type* t) {
        // Also called before tags has set `resolved`, when a ring such as A ::= B, B ::= A would
        // be walked without end. The hop limit turns that into null, and tags reports the ring
        // later.
        for (int hops = 0; t && hops < 100000; hops++) {
            if (t->kind != TypeKind::Reference) return t;
            if (t->resolved) return t->resolved;
            const Assignment* a = t->definition;
            if (!a) {
                if (t->ref.module.empty() && isParam(t->ref.name)) return nullptr;
                a = lookupRef(t->ref);
            }
            if (!a || !a->type || (a->kind != AssignmentKind::Type && a->kind != AssignmentKind::Unresolved))
                return nullptr;
            t = a->type;
        }
        return nullptr;
    }

    // --- the assignments' kinds ------------------------------------------------
    // NAME ::= OTHER is a class when OTHER is one; name Gov ::= x is an object
    // when Gov is a class.
    bool namesClass(const Reference& r, int hops = 0) {
        // A ring of names ends here with false, so its members are classified as types, and tags
        // then reports the ring.
        if (hops > 64) return false;
        if (isBuiltinClass(r.name)) return true;
        // A parameter has no definition to ask, so its spelling decides: a name without lower-case
        // letters, like CLS, is taken for a class, and Type is not.
        if (r.module.empty() && isParam(r.name)) return allUpperName(r.name);
        const Assignment* a = lookupRef(r);
        if (!a) return false;
        if (a->kind == AssignmentKind::Class) return true;
        // classify works through the assignments one by one, so the target may not have its kind
        // yet. Following its reference in its own module makes the answer independent of the order
        // of definitions: A ::= B is a class even when B ::= CLS comes after it.
        if (a->kind == AssignmentKind::Unresolved && a->type && a->type->kind == TypeKind::Reference &&
            !a->value && !a->set)
            return namesClassIn(a, hops + 1);
        return false;
    }
    bool namesClassIn(const Assignment* a, int hops) {
        Module* save = m;
        m = a->module;
        bool r = namesClass(a->type->ref, hops);
        m = save;
        return r;
    }
    static bool allUpperName(const std::string& s) {
        for (char ch : s)
            if (ch >= 'a' && ch <= 'z') return false;
        return true;
    }

    // Replaces Unresolved by the final kind. The assignment is made current meanwhile so that its
    // own parameters are recognised in the governor; an assignment that already has a kind is left
    // as it is.
    void classify(Assignment* a) {
        if (a->kind != AssignmentKind::Unresolved) return;
        current = a;
        if (a->value || a->set) {
            bool cls = a->type->kind == TypeKind::Reference && namesClass(a->type->ref);
            if (a->value) a->kind = cls ? AssignmentKind::Object : AssignmentKind::Value;
            else a->kind = cls ? AssignmentKind::ObjectSet : AssignmentKind::ValueSet;
        } else {
            a->kind = namesClass(a->type->ref) ? AssignmentKind::Class : AssignmentKind::Type;
        }
        current = nullptr;
    }

    // --- values against their types ----------------------------------------------
    void defaults(Type* t) {
        // Walks the bodies written in place and does not follow references. The defaults inside a
        // referenced type are checked when its own assignment is reached, under its own module.
        for (Component& k : t->components) {
            if (k.defaultValue) checkDefault(k);
            defaults(k.type);
        }
        if (t->element) defaults(t->element);
    }

    void checkDefault(const Component& k) {
        const Type* base = baseOf(k.type);
        // The base is null for a parameter's type, whose values cannot be judged before there is
        // an instance.
        if (!base) return;
        Value* v = k.defaultValue;
        // The form is checked before the range. For `INTEGER (0..255) DEFAULT 300` the form passes
        // and integerAllows refuses the number; DEFAULT TRUE already stops here.
        if (const char* want = expectedShape(base, v))
            throw CompileError(v->at, std::string("expected ") + want + " as the DEFAULT of " + k.name +
                                          ", found " + joinTokens(fileOf(m), v->firstToken, v->endToken));
        if (v->kind == ValueKind::Reference) valueRef(v, base);
        if (base->kind != TypeKind::Integer) return;
        long long n;
        // A value that cannot be worked out is let through, since false here means unknown and not
        // out of range.
        if (!integerValue(c, m, v, base, &n)) return;
        if (!integerAllows(c, m, k.type, n))
            throw CompileError(v->at, "the DEFAULT " + std::to_string(n) + " of " + k.name +
                                          " lies outside its type " + k.type->written);
    }

    // What a value written for a type of kind `base` must look like; null
    // when it does (references are resolved elsewhere).
    static const char* expectedShape(const Type* base, const Value* v) {
        ValueKind k = v->kind;
        if (k == ValueKind::Reference || k == ValueKind::FromObject || k == ValueKind::ParamRef) return nullptr;
        switch (base->kind) {
        case TypeKind::Integer: return k == ValueKind::Integer ? nullptr : "an INTEGER value";
        case TypeKind::Boolean: return k == ValueKind::Boolean ? nullptr : "TRUE or FALSE";
        case TypeKind::Null: return k == ValueKind::Null ? nullptr : "NULL";
        case TypeKind::Real:
            // A REAL may also be written as a whole number, or in braces as mantissa, base and
            // exponent.
            return k == ValueKind::Real || k == ValueKind::Integer || k == ValueKind::Braced ? nullptr : "a REAL value";
        // An identifier arrives as a Reference and has returned above, so any other form is wrong
        // for an enumeration.
        case TypeKind::Enumerated: return "one of the enumeration's identifiers";
        case TypeKind::OctetString:
            return k == ValueKind::HString || k == ValueKind::BString || k == ValueKind::Containing
                       ? nullptr
                       : "an OCTET STRING value ('A0'H or '1010'B)";
        case TypeKind::BitString:
            return k == ValueKind::BString || k == ValueKind::HString || k == ValueKind::Braced ||
                           k == ValueKind::Containing
                       ? nullptr
                       : "a BIT STRING value ('1010'B, 'A0'H or { names of bits })";
        case TypeKind::ObjectIdentifier:
        case TypeKind::RelativeOid:
            return k == ValueKind::Braced ? nullptr : "an OBJECT IDENTIFIER value such as { iso 3 }";
        case TypeKind::Sequence:
        case TypeKind::Set:
        case TypeKind::SequenceOf:
        case TypeKind::SetOf:
            return k == ValueKind::Braced ? nullptr : "a value in braces, { ... }";
        case TypeKind::Choice: return k == ValueKind::Choice ? nullptr : "a value of an alternative, name : value";
        default:
            if (hasCharacterValues(base->kind))
                return k == ValueKind::CString || k == ValueKind::Braced ? nullptr : "a string, \"...\"";
            return nullptr;
        }
    }

    // Makes the same checks as checkDefault, in the same order, for a value assignment. Objects
    // and sets are passed over because their kind is not Value.
    void values(Assignment* a) {
        if (a->kind != AssignmentKind::Value || !a->value) return;
        const Type* base = baseOf(a->type);
        if (!base) return;
        Value* v = a->value;
        if (const char* want = expectedShape(base, v))
            throw CompileError(v->at, std::string("expected ") + want + " for " + a->name + ", found " +
                                          joinTokens(fileOf(m), v->firstToken, v->endToken));
        if (v->kind == ValueKind::Reference) valueRef(v, base);
        if (base->kind == TypeKind::Integer) {
            long long n;
            if (integerValue(c, m, v, base, &n) && !integerAllows(c, m, a->type, n))
                throw CompileError(v->at, "the value " + std::to_string(n) + " of " + a->name +
                                              " lies outside its type " + a->type->written);
        }
    }

    // --- tags ------------------------------------------------------------------
    static Tag universalOf(TypeKind k) {
        // A zero tag in the table of built-in types means there is no universal tag. The caller
        // must compare the number with UINT32_MAX before using the result.
        const Builtin* b = builtinOfKind(k);
        if (b && b->tag != 0) {
            Tag g;
            g.cls = TagClass::Universal;
            g.number = b->tag;
            return g;
        }
        Tag none;
        none.number = UINT32_MAX;  // CHOICE, open types, ANY: no tag of their own
        return none;
    }

    // A tag written in a module with tagging `mode` over a type whose own
    // tags are `inner`: EXPLICIT unless the module or the tag says IMPLICIT
    // and there is a tag beneath to replace.
    static void applyTags(const std::vector<Tag>& written, TaggingDefault mode, std::vector<Tag>& inner) {
        // Both lists run from the outermost tag inwards, so the written tags are taken from the
        // last to the first and put in front. For `[0] INTEGER`, inner starts as {UNIVERSAL 2}. An
        // implicit tag replaces its head and gives {[0]}; an explicit one goes before it and gives
        // {[0], UNIVERSAL 2}.
        for (auto it = written.rbegin(); it != written.rend(); ++it) {
            Tag g = *it;
            bool implicit = g.mode == TagMode::Implicit ||
                            (g.mode == TagMode::Default && mode != TaggingDefault::Explicit);
            if (inner.empty()) implicit = false;  // CHOICE, open type, ANY beneath
            g.isExplicit = !implicit;
            if (implicit) inner.erase(inner.begin());
            inner.insert(inner.begin(), g);
        }
    }

    // Fills effectiveTags of `t` and every type it holds. A chain of
    // references is followed with a loop, so long chains cost no stack.
    void tags(Type* t, Module* where) {
        // Either mark means the type is done. Both are needed: an untagged CHOICE has no effective
        // tags, so an empty list alone does not show that it was visited.
        if (!t->effectiveTags.empty() || t->resolved) return;
        std::vector<std::pair<Type*, Module*>> chain;
        Type* cur = t;
        Module* mod = where;
        std::set<const Type*> seen;
        // The walk stops at the first type that is not a reference, or at a reference resolved
        // earlier, whose tags are then reused. Each link is kept with the module it was written
        // in, because that module's default governs its tags.
        while (cur && cur->kind == TypeKind::Reference && !cur->resolved) {
            if (!seen.insert(cur).second)
                throw CompileError(t->at, "'" + t->ref.name + "' is defined through itself with no "
                                          "type in between (a cycle of references)");
            chain.push_back({cur, mod});
            const Assignment* a = cur->definition;
            // With no type definition to go on, as for a parameter, base stays empty and applyTags
            // makes the innermost tag written above it explicit.
            if (!a || !a->type || a->kind != AssignmentKind::Type) {
                cur = nullptr;
                break;
            }
            mod = a->module;
            cur = a->type;
        }
        std::vector<Tag> base;
        Type* resolved = nullptr;
        if (cur && cur->kind == TypeKind::Reference) {
            base = cur->effectiveTags;
            resolved = cur->resolved;
        } else if (cur) {
            resolved = cur;
            if (cur->effectiveTags.empty() && !cur->resolved) {
                // Set before the recursion into a class field's type below, so that a path leading
                // back to this node finds it marked and ends.
                cur->resolved = cur;
                std::vector<Tag> own;
                Tag u = universalOf(cur->kind);
                if (u.number != UINT32_MAX) own.push_back(u);
                // CLASS.&id of a fixed-type value field: the field's type's
                // tags; a type field is an open type, with none of its own.
                if (cur->kind == TypeKind::ClassField && cur->fieldClass && cur->fields.size() == 1)
                    for (const ClassField& f : cur->fieldClass->fields)
                        if (f.name == cur->fields[0] && f.kind == FieldKind::FixedValue && f.type) {
                            auto cm = classModule_.find(cur->fieldClass);
                            tags(f.type, cm != classModule_.end() ? cm->second : mod);
                            own = f.type->effectiveTags;
                        }
                applyTags(cur->tags, mod->tagging, own);
                cur->effectiveTags = own;
            }
            base = cur->effectiveTags;
        }
        // Goes back from the definition towards `t`, adding the tags written at each reference.
        // Take A ::= [1] B and B ::= [2] INTEGER. Under explicit tagging B has {[2], UNIVERSAL 2}
        // and A has {[1], [2], UNIVERSAL 2}; under implicit tagging B has {[2]} and A has {[1]}.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            Type* r = it->first;
            std::vector<Tag> own = base;
            applyTags(r->tags, it->second->tagging, own);
            r->effectiveTags = own;
            r->resolved = resolved;
            base = own;
        }
    }

    // Tags of the components and elements of every type, and AUTOMATIC tags.
    // resolvedComponents: the components with COMPONENTS OF taken in place
    // (the root components of the type it names, X.680 25.5), each brought
    // in with a type node of its own, so that its tags can be this type's.
    void expand(Type* t, Module* where, int guard) {
        if (t->expanded) return;
        t->expanded = true;
        for (const Component& k : t->components) {
            if (!k.componentsOf) {
                // The copy still points to the same type node as the entry in `components`, so
                // tags written through one list show in the other.
                t->resolvedComponents.push_back(k);
                continue;
            }
            if (guard > 64) throw CompileError(k.at, "COMPONENTS OF refers to itself");
            Type* from = k.type;
            Module* fm = where;
            // `fm` moves along with `from`, so that the type named is tagged under the default of
            // its own module and not under that of `t`.
            for (int hops = 0; from->kind == TypeKind::Reference && from->definition &&
                               from->definition->kind == AssignmentKind::Type && hops < 100000;
                 hops++) {
                fm = from->definition->module;
                from = from->definition->type;
            }
            // A parameter's components are known only in an instance.
            if (from->kind == TypeKind::Reference && !from->definition) continue;
            if (from->kind != t->kind)
                throw CompileError(k.at, std::string("expected a ") + (t->kind == TypeKind::Set ? "SET" : "SEQUENCE") +
                                             " type after COMPONENTS OF, found " + k.type->written);
            // The named type may not have been visited yet; this fills its resolvedComponents,
            // which the loop below reads.
            tagTree(from, fm, guard + 1);
            for (const Component& x : from->resolvedComponents) {
                if (x.extension) continue;
                Component copy = x;
                Type* clone = c.make<Type>();
                *clone = *x.type;
                // tags returns at once on a type that has effective tags or is resolved, so both
                // must be cleared on the clone. This also drops an automatic number given in the
                // source type, leaving the clone free to be numbered in `t`. Without a clone,
                // numbering `t` would overwrite the tags of the source type.
                clone->effectiveTags.clear();
                clone->resolved = nullptr;
                tags(clone, fm);
                copy.type = clone;
                copy.group = 0;
                t->resolvedComponents.push_back(copy);
            }
        }
    }

    // Tags of the components and elements of every type, and AUTOMATIC tags,
    // numbered over the components after COMPONENTS OF (X.680 25.3).
    void tagTree(Type* t, Module* where, int guard = 0) {
        tags(t, where);
        if (t->kind == TypeKind::Sequence || t->kind == TypeKind::Set || t->kind == TypeKind::Choice) {
            // The numbering below rewrites effectiveTags in place, so a body must go through it
            // once.
            if (t->expanded) return;
            bool anyTagged = false;
            for (size_t i = 0; i < t->components.size(); i++)
                if (!t->components[i].componentsOf && !t->components[i].type->tags.empty() &&
                    (!t->components[i].extension))
                    anyTagged = true;
            // Judged from the components written in this body. What COMPONENTS OF brings in does
            // not count, even if it carries tags.
            bool automatic = where->tagging == TaggingDefault::Automatic && !anyTagged;
            t->automaticTags = automatic;
            // The components need their own tags first, because the numbering below replaces or
            // wraps the head of those lists.
            for (Component& k : t->components)
                if (!k.componentsOf) tagTree(k.type, where, guard);
            expand(t, where, guard);
            uint32_t number = 0;
            // In `SEQUENCE { a INTEGER, b CHOICE { ... } }` with automatic tags, a goes from
            // {UNIVERSAL 2} to {[0]}, implicit. The untagged CHOICE of b has nothing to replace
            // and gets {[1]}, explicit. The tags are stored on the component's own type node, so a
            // type it refers to keeps its own.
            for (Component& k : t->resolvedComponents) {
                if (!automatic) continue;
                Tag g;
                g.cls = TagClass::Context;
                g.number = number++;
                std::vector<Tag> own = k.type->effectiveTags;
                bool implicit = !own.empty();
                g.isExplicit = !implicit;
                if (implicit) own.erase(own.begin());
                own.insert(own.begin(), g);
                k.type->effectiveTags = own;
            }
        }
        if (t->element) tagTree(t->element, where, guard);
    }

    // --- cycles ------------------------------------------------------------------
    // A type that holds itself through mandatory components only has no
    // finite value: a cycle with no indirection (OPTIONAL, DEFAULT, SEQUENCE
    // OF, SET OF or a CHOICE alternative breaks it).
    void cycles(const std::vector<Module*>& modules) {
        // Edges between type assignments through mandatory components.
        std::map<const Assignment*, std::vector<std::pair<const Assignment*, Location>>> edges;
        for (Module* mod : modules)
            for (Assignment* a : mod->assignments) {
                // A parameterised type is not searched, since what its parameters hold is known
                // only for an instance.
                if (a->kind != AssignmentKind::Type || !a->type || !a->params.empty()) continue;
                std::vector<const Type*> work{a->type};
                // Bodies nested in place belong to the same assignment, so they are unpacked here
                // and their references become edges of `a`. Lists and CHOICE are not unpacked, and
                // that is how they break a cycle.
                while (!work.empty()) {
                    const Type* t = work.back();
                    work.pop_back();
                    if (t->kind == TypeKind::Reference && t->definition &&
                        t->definition->kind == AssignmentKind::Type)
                        edges[a].push_back({t->definition, t->at});
                    if (t->kind == TypeKind::Sequence || t->kind == TypeKind::Set)
                        for (const Component& k : t->components)
                            if (k.presence == ComponentPresence::Required && !k.extension)
                                work.push_back(k.type);
                }
            }
        // Iterative depth-first search: 0 unseen, 1 on the path, 2 done.
        std::map<const Assignment*, int> state;
        // Types without edges hold no other type by necessity, so they need no search of their
        // own.
        for (auto& [start, unused] : edges) {
            (void)unused;
            if (state[start]) continue;
            std::vector<std::pair<const Assignment*, size_t>> stack{{start, 0}};
            state[start] = 1;
            while (!stack.empty()) {
                auto& [node, i] = stack.back();
                auto found = edges.find(node);
                if (found == edges.end() || i >= found->second.size()) {
                    state[node] = 2;
                    stack.pop_back();
                    continue;
                }
                // `i` refers to the counter in the stack entry, so the search resumes at the next
                // edge when it comes back to this node. The push below may move the entries, so
                // `node` and `i` must not be used after it.
                auto [to, at] = found->second[i++];
                // An edge to a node on the current path closes a cycle. With A ::= SEQUENCE { b B
                // } and B ::= SEQUENCE { a A }, the search goes from A to B and then finds A still
                // marked 1. A node marked 2 has been searched to its end and is passed over.
                if (state[to] == 1)
                    throw CompileError(at, "'" + to->name + "' holds itself through mandatory "
                                           "components only (a cycle with no OPTIONAL, SEQUENCE OF or CHOICE "
                                           "to end it)");
                if (state[to] == 0) {
                    state[to] = 1;
                    stack.push_back({to, 0});
                }
            }
        }
    }

    // Each pass finishes for all the modules before the next begins, because definitions cross
    // module borders: resolving a type reads the kinds of assignments elsewhere, and tagging reads
    // their definitions.
    void run(const std::vector<Module*>& modules) {
        for (Module* mod : modules) {
            m = mod;
            checkImports();
        }
        for (Module* mod : modules) {
            m = mod;
            for (Assignment* a : mod->assignments) {
                classify(a);
                if (a->cls) {
                    a->cls->resolved = a->cls;
                    classModule_[a->cls] = mod;
                }
            }
        }
        for (Module* mod : modules) {
            m = mod;
            for (Assignment* a : mod->assignments) {
                current = a;
                // A class or macro is not a type, so its right side is not resolved as one. The
                // fields of a class body are handled below.
                if (a->type && a->kind != AssignmentKind::Macro && a->kind != AssignmentKind::Class) type(a->type);
                for (Parameter& p : a->params)
                    if (p.governor) type(p.governor);
                if (a->cls)
                    for (ClassField& f : a->cls->fields) {
                        // &obj CLASS and &Objs CLASS: object and object set fields.
                        if (f.type && f.type->kind == TypeKind::Reference && f.type->tags.empty() &&
                            f.type->constraints.empty() && namesClass(f.type->ref)) {
                            // A fixed-value field governed by a class holds an object, and the
                            // other sort holds a set of them. The class name is moved to f.cls and
                            // type is skipped, since the name stands for no type.
                            f.kind = f.kind == FieldKind::FixedValue ? FieldKind::Object : FieldKind::ObjectSet;
                            f.cls = f.type->ref;
                            continue;
                        }
                        if (f.type) type(f.type);
                    }
                current = nullptr;
            }
        }
        for (Module* mod : modules) {
            m = mod;
            for (Assignment* a : mod->assignments) {
                current = a;
                // A parameterised type's body is tagged once for all its
                // instances: a component of a parameter's type is tagged
                // explicitly (X.680 31.2.7, a dummy reference beneath).
                if (a->kind == AssignmentKind::Type) tagTree(a->type, mod);
                if (a->type && a->kind == AssignmentKind::Type) defaults(a->type);
                values(a);
                current = nullptr;
            }
        }
        // Needs the kinds and definitions of all the modules, so it comes last.
        cycles(modules);
    }
};

// Whether a constraint tree allows integer v: 1 yes, 0 no, -1 unknown.
int allows(const Compilation& c, const Module* m, const Constraint* k, const Type* t, long long v) {
    // No constraint allows everything. The answer -1 is kept apart from 0 so that a value is
    // refused only when it is known to be outside.
    if (!k) return 1;
    switch (k->kind) {
    case ConstraintKind::Nested:
        return allows(c, m, k->items[0], t, v);
    case ConstraintKind::SingleValue: {
        long long n;
        if (!integerValue(c, m, k->value, t, &n)) return -1;
        return n == v;
    }
    case ConstraintKind::Range: {
        long long lo = LLONG_MIN, hi = LLONG_MAX;
        // MIN and MAX keep the limits of long long, and a bound without a known number makes the
        // whole range unknown.
        if (k->lower->kind != ValueKind::Min && !integerValue(c, m, k->lower, t, &lo)) return -1;
        if (k->upper->kind != ValueKind::Max && !integerValue(c, m, k->upper, t, &hi)) return -1;
        // An open bound moves one inwards: `0<..<10` becomes 1 to 9, so 9 is allowed and 10 is
        // not. The tests keep the step from overflowing at the ends of long long.
        if (k->lowerOpen) lo = lo == LLONG_MAX ? lo : lo + 1;
        if (k->upperOpen) hi = hi == LLONG_MIN ? hi : hi - 1;
        return v >= lo && v <= hi;
    }
    case ConstraintKind::Union: {
        // One operand that allows the value is enough, whatever the others are. Otherwise a single
        // unknown operand makes the answer unknown: results 0 and -1 give -1.
        int r = 0;
        for (const Constraint* i : k->items) {
            int a = allows(c, m, i, t, v);
            if (a == 1) return 1;
            if (a < 0) r = -1;
        }
        return r;
    }
    case ConstraintKind::Intersection: {
        // The mirror image of a union: one refusal decides, and without one an unknown operand
        // leaves the answer unknown.
        int r = 1;
        for (const Constraint* i : k->items) {
            int a = allows(c, m, i, t, v);
            if (a == 0) return 0;
            if (a < 0) r = -1;
        }
        return r;
    }
    case ConstraintKind::Except: {
        int a = allows(c, m, k->items[0], t, v), b = allows(c, m, k->items[1], t, v);
        // A value outside the first operand or inside the excluded one is refused even when the
        // other side is unknown. It is allowed when both sides are known and agree.
        if (a == 0 || b == 1) return 0;
        return a == 1 && b == 0 ? 1 : -1;
    }
    case ConstraintKind::Extensible: {
        // An absent part allows nothing, so the other part decides. A value in either part is
        // accepted.
        int a = k->items[0] ? allows(c, m, k->items[0], t, v) : 0;
        int b = k->items[1] ? allows(c, m, k->items[1], t, v) : 0;
        if (a == 1 || b == 1) return 1;
        return a < 0 || b < 0 ? -1 : 0;
    }
    default:
        // The remaining constraint forms are not worked out for integers, so they do not lead to a
        // refusal.
        return -1;
    }
}

}  // namespace

std::string didYouMean(const std::string& name, const std::vector<std::string>& candidates) {
    if (name.empty()) return "";
    // Short names get less room, or nearly any other would be near: up to 2 letters allow 0 edits,
    // 3 or 4 allow 1, and longer names 2. With 0 edits a candidate can still match by differing in
    // letter case, which editDistance ignores.
    size_t limit = std::min<size_t>(2, (name.size() - 1) / 2);
    std::string best;
    // Starts one past the limit, so a candidate that is too far never counts as closer. At an
    // equal distance it is not below the empty `best` either, so it is not taken.
    size_t bestDistance = limit + 1;
    bool upper = name[0] >= 'A' && name[0] <= 'Z';
    for (const std::string& candidate : candidates) {
        // A type reference is suggested for a type reference, a value for a value.
        if (candidate == name || candidate.empty() || (candidate[0] >= 'A' && candidate[0] <= 'Z') != upper)
            continue;
        size_t d = editDistance(name, candidate, limit);
        // Ties go to the name that sorts first, so the suggestion does not depend on the order of
        // the candidates.
        if (d < bestDistance || (d == bestDistance && candidate < best)) {
            bestDistance = d;
            best = candidate;
        }
    }
    return best.empty() ? "" : " (did you mean '" + best + "'?)";
}

const Assignment* lookupSymbol(const Compilation& c, const Module* m, const std::string& name) {
    return lookupIn(c, m, name, 0);
}

// Returns false when the number cannot be worked out, and `*out` is then left alone. False does
// not mean that the value is wrong.
bool integerValue(const Compilation& c, const Module* m, const Value* v, const Type* t, long long* out) {
    for (int hops = 0; v && hops < 64; hops++) {
        if (v->kind == ValueKind::Integer) {
            // Up to 18 characters fit in a long long, so std::stoll cannot overflow. A longer
            // number counts as unknown.
            if (v->digits.size() > 18) return false;
            *out = std::stoll(v->digits);
            return true;
        }
        if (v->kind != ValueKind::Reference) return false;
        if (t)
            for (const NamedNumber& n : t->named)
                if (n.name == v->name && n.value) return integerValue(c, m, n.value, nullptr, out);
        const Assignment* a = v->refersTo;
        // refersTo is filled only for values that valueRef has seen and found among assignments,
        // so other references are looked up here.
        if (!a) {
            const Module* from = v->module.empty() ? m : c.module(v->module);
            a = from ? lookupSymbol(c, from, v->name) : nullptr;
        }
        if (!a || a->kind != AssignmentKind::Value) return false;
        // The next name in the chain is read in the module that defines this value. The hop limit
        // ends a ring such as a ::= b, b ::= a as unknown.
        m = a->module;
        v = a->value;
        t = nullptr;
    }
    return false;
}

bool integerAllows(const Compilation& c, const Module* m, const Type* t, long long v) {
    // Every constraint along the reference chain applies.
    for (int hops = 0; t && hops < 100000; hops++) {
        // With Small ::= INTEGER (0..10) and Tiny ::= Small (5..20), the value 12 passes the range
        // of Tiny and is refused by that of Small. An unknown result, such as a bound that is a
        // parameter, does not refuse.
        for (const Constraint* k : t->constraints)
            if (allows(c, m, k, t->resolved ? t->resolved : t, v) == 0) return false;
        if (t->kind != TypeKind::Reference || !t->definition) break;
        // The bounds of the next type are names in its own module, so the module moves along with
        // the type.
        m = t->definition->module;
        t = t->definition->type;
    }
    return true;
}

// Run this once for a set of modules: a second run would meet class fields already marked Object
// and turn them into ObjectSet. The set should include the modules the others refer to, because
// one left out keeps its Unresolved kinds, which tags does not follow.
void resolveModules(Compilation& c, const std::vector<Module*>& modules) {
    Resolver r(c);
    r.run(modules);
}

}  // namespace valchek::asn1
