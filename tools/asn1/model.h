// The semantic model of ASN.1 modules: what the parser builds from module
// text (X.680 to X.683) and the resolver completes, and what the table
// emitter and the decoders read. Source text in, this model, tables and
// value layouts out.
//
//   asn1::Compilation c;
//   c.addPath("pkix-2009/");               // a file or a folder of modules
//   c.compile();                           // throws CompileError, located
//   const asn1::Assignment* a = c.find("PKIX1Explicit-2009", "Certificate");
//   const asn1::Type* t = a->type->resolved;  // the built-in type behind it
//
// Every node lives in the Compilation (stable addresses, freed with it).
// Fields marked "resolved" are filled by the resolver; the others hold what
// the module writes. Field names are stable: decoders rely on them.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lexer.h"

namespace valchek::asn1 {

struct Module;
struct Type;
struct Value;
struct Constraint;
struct ObjectClass;
struct Object;
struct ObjectSet;
struct Assignment;
struct Actual;

// --- tags ---------------------------------------------------------------------

enum class TagClass : uint8_t { Universal = 0, Application = 1, Context = 2, Private = 3 };

// How a tag is written: [1] EXPLICIT, [1] IMPLICIT, or [1] alone, which the
// module's tagging default decides.
enum class TagMode : uint8_t { Default, Explicit, Implicit };

// The module's tagging default (X.680 12.3): absent is EXPLICIT.
enum class TaggingDefault : uint8_t { Explicit, Implicit, Automatic };

struct Tag {
    TagClass cls = TagClass::Context;
    uint32_t number = 0;
    TagMode mode = TagMode::Default;  // as written
    bool isExplicit = false;          // resolved: the tag is encoded around the
                                      // inner one (EXPLICIT, or the default, or
                                      // forced by an untagged CHOICE, open type
                                      // or ANY beneath)
    Location at;
};

// --- values -------------------------------------------------------------------

// Value notation. The parser reads what it can without knowing the governing
// type; a braced value is kept as its tokens (`Braced`, with `items` split at
// the top-level commas) and read against its type by the resolver, since
// `{ a 1, b 2 }`, `{ 1 2 3 }` and `{ id-x }` mean different things under a
// SEQUENCE, an OBJECT IDENTIFIER or a SET OF.
enum class ValueKind : uint8_t {
    Integer,       // number (any size: `digits`), or a negative one
    Real,          // `real`; also PLUS-INFINITY, MINUS-INFINITY, NOT-A-NUMBER
    Boolean,       // `boolean`
    Null,          // NULL
    CString,       // "text": `text`
    BString,       // '0101'B: `text` holds the bits
    HString,       // 'A0'H: `text` holds the hexadecimal digits
    Reference,     // valuereference, Module.valuereference, or an identifier
                   // (named number, enumeration item, named bit): `name`
    Choice,        // identifier : value (`name`, `inner`)
    Braced,        // { ... }: `items` once read (`itemsRead`), each a run of parts
    Min, Max,      // MIN, MAX in ranges
    FromObject,    // object.&field: `name` (object), `fields`
    Containing,    // CONTAINING value (a contents-constrained OCTET STRING)
    ParamRef,      // a reference with actual parameters: `name`, `actuals`
};

// One part of a comma-separated item of a braced value, as written one
// after another: `a 1` is two parts (the identifier a, then the value 1),
// `iso(1)` one part with `name` and `number`, `2` or `{...}` one part with
// `value`. How the parts combine (component and value, OID arcs, a list
// element) follows from the governing type.
struct ValuePart {
    std::string name;        // a bare identifier, or the name of name(number)
    Value* value = nullptr;  // any other value
    Value* number = nullptr; // name(number): the number or value reference
    Location at;
};

struct Value {
    ValueKind kind = ValueKind::Null;
    Location at;
    std::string module;                 // Reference: the module written before '.', if any
    std::string name;                   // Reference, Choice, FromObject, ParamRef
    std::string digits;                 // Integer: decimal digits, with '-' if negative
    double real = 0;                    // Real
    bool boolean = false;               // Boolean
    std::string text;                   // CString, BString, HString
    Value* inner = nullptr;             // Choice, Containing
    Type* openType = nullptr;           // Type : value (an open type's value): the type
    std::vector<std::vector<ValuePart>> items;  // Braced: the comma-separated items
    bool itemsRead = false;             // Braced: `items` filled (on first need)
    std::vector<std::string> fields;    // FromObject: &a.&b
    std::vector<Actual> actuals;     // ParamRef
    uint32_t firstToken = 0;            // the tokens it was read from (file's token
    uint32_t endToken = 0;              // vector, half open), for reading again
    // resolved
    const Type* governor = nullptr;     // the type it was read as a value of (not filled yet)
    const Assignment* refersTo = nullptr;  // Reference to a value assignment (bounds,
                                           // DEFAULTs and values of assignments)
};

// --- constraints --------------------------------------------------------------

enum class ConstraintKind : uint8_t {
    Union,          // a | b, a UNION b: `items`
    Intersection,   // a ^ b, a INTERSECTION b: `items`
    Except,         // items[0] EXCEPT items[1]
    AllExcept,      // ALL EXCEPT items[0]
    Extensible,     // root, ... [, additions]: items[0] the root (null: none),
                    // items[1] the additions (null: none)
    SingleValue,    // `value`
    Range,          // `lower`..`upper` (MIN/MAX as values), `lowerOpen`/`upperOpen` for '<'
    Size,           // SIZE (items[0])
    From,           // FROM (items[0])
    Contained,      // INCLUDES Type, or a type as a constraint: `type`
    WithComponent,  // WITH COMPONENT (items[0])
    WithComponents, // WITH COMPONENTS { [..., ] name (c) PRESENT, ... }: `components`, `partial`
    Pattern,        // PATTERN `value`
    Containing,     // CONTAINING `type` [ENCODED BY `value`]; `value` alone for ENCODED BY alone
    ConstrainedBy,  // CONSTRAINED BY { ... }: `text` holds what the braces hold
    Table,          // {ObjectSet}: `objectSet`
    Relation,       // {ObjectSet}{@a, @.b}: `objectSet`, `atNotations`
    ValueSetRef,    // a value set reference or a parenthesised element set: `type`
    Nested,         // ( items[0] ): an element set in parentheses
};

// One component of a WITH COMPONENTS constraint.
enum class Presence : uint8_t { Unspecified, Present, Absent, Optional };
struct ComponentRule {
    std::string name;
    Constraint* constraint = nullptr;  // the value constraint, null when none
    Presence presence = Presence::Unspecified;
    Location at;
};

// @a.b (outermost level), @.a (the current one), @..a (one level up per dot).
struct AtNotation {
    uint32_t level = 0;                // dots after '@': 0 for @a, 1 for @.a
    std::vector<std::string> path;     // component names
    Location at;
};

struct Constraint {
    ConstraintKind kind = ConstraintKind::SingleValue;
    Location at;
    std::vector<Constraint*> items;   // sub-constraints, as the kind says
    Value* value = nullptr;           // SingleValue, Pattern, Containing (ENCODED BY)
    Value* lower = nullptr;           // Range
    Value* upper = nullptr;
    bool lowerOpen = false;           // lower<..
    bool upperOpen = false;           // ..<upper
    Type* type = nullptr;             // Contained, Containing, ValueSetRef
    bool partial = false;             // WithComponents: "..." first
    std::vector<ComponentRule> components;  // WithComponents
    ObjectSet* objectSet = nullptr;   // Table, Relation
    std::vector<AtNotation> atNotations;   // Relation
    std::string text;                 // as written, white space collapsed: "(0..maxInt)"
};

// --- types --------------------------------------------------------------------

enum class TypeKind : uint8_t {
    Reference,         // a type reference (`ref`), resolved through `resolved`
    Boolean, Integer, Enumerated, Real, BitString, OctetString, Null,
    ObjectIdentifier, RelativeOid, OidIri, RelativeOidIri, ObjectDescriptor,
    External, EmbeddedPdv, CharacterString, InstanceOf,
    // the character string types (X.680 clause 41)
    UTF8String, NumericString, PrintableString, TeletexString, VideotexString, IA5String,
    GraphicString, VisibleString, GeneralString, UniversalString, BMPString,
    // the time types
    UTCTime, GeneralizedTime, Time, Date, TimeOfDay, DateTime, Duration,
    Sequence, Set, Choice, SequenceOf, SetOf,
    Any,               // ANY, ANY DEFINED BY `definedBy` (1988 modules)
    ClassField,        // CLASS.&field: an open type or the field's fixed type
    FromObject,        // object.&Type, ObjectSet.&Type: information from objects
    Selection,         // name < Type: `selected`, `element`
};

// A named number (INTEGER), enumeration item (ENUMERATED) or named bit
// (BIT STRING).
struct NamedNumber {
    std::string name;
    Value* value = nullptr;   // as written: a number or a value reference
    int64_t number = 0;       // resolved (ENUMERATED without a number: numbered
                              // as X.680 20.3 numbers them)
    bool extension = false;   // ENUMERATED: after the extension marker
    Location at;
};

enum class ComponentPresence : uint8_t { Required, Optional, Default };

struct Component {
    std::string name;            // "" for COMPONENTS OF
    Type* type = nullptr;
    ComponentPresence presence = ComponentPresence::Required;
    Value* defaultValue = nullptr;
    bool componentsOf = false;   // COMPONENTS OF `type`: expanded by the resolver
                                 // into the components of `resolvedComponents`
    bool extension = false;      // an extension addition (after the first '...')
    uint32_t group = 0;          // the version bracket [[ ]] holding it, from 1; 0: none
    uint32_t version = 0;        // [[2: ...]]: the version number written, 0: none
    Location at;
    // resolved (layout, by the table emitter)
    int32_t field = -1;          // its FieldDesc index in the tables
    int32_t offset = -1;         // its place in the value of the owning type
    int16_t presenceBit = -1;    // its bit of the presence bitmask, -1: none
};

// A reference to a type, value, class, object or set, possibly with actual
// parameters (X.683): Module.Name{actuals}.
struct Reference {
    std::string module;            // "" when written without one
    std::string name;
    std::vector<Actual> actuals;   // empty: not parameterised
    Location at;
};

// An actual parameter, read against the formal's kind by the resolver:
// a type, a value, a value set or object set in braces, a class or object.
struct Actual {
    Type* type = nullptr;    // when it reads as a type (or a reference of any kind)
    Value* value = nullptr;  // when it reads as a value
    ObjectSet* set = nullptr;  // `{ ... }`: a value set or object set
    Location at;
};

struct Type {
    TypeKind kind = TypeKind::Null;
    Location at;
    std::vector<Tag> tags;             // as written, outermost first
    Reference ref;                     // Reference, ClassField (class), FromObject (object or set)
    std::vector<std::string> fields;   // ClassField, FromObject: "&id", "&Type", ...
    std::vector<Component> components;   // Sequence, Set, Choice, in order (root,
                                          // then additions, then the second root)
    bool extensible = false;           // an extension marker ...
    uint32_t rootCount = 0;            // components before the first '...'
    bool extensionEnd = false;         // a second '...' closes the additions
    uint32_t insertionAt = 0;          // extensionEnd: the components before the second '...'
    std::vector<NamedNumber> named;    // Integer, Enumerated, BitString
    Type* element = nullptr;           // SequenceOf, SetOf, Selection
    std::string elementName;           // SEQUENCE OF name Type; Selection: `selected`
    std::string selected;              // Selection: the alternative named
    std::string definedBy;             // ANY DEFINED BY component
    std::vector<Constraint*> constraints;  // applied in order (serial application)
    std::string written;               // the type as written, white space collapsed
    // resolved
    Type* resolved = nullptr;          // the built-in type at the end of the
                                       // reference chain (this one when built in)
    const Assignment* definition = nullptr;  // Reference: the type assignment
    std::vector<Tag> effectiveTags;    // every tag from outermost to the universal
                                       // one, with isExplicit decided
    bool automaticTags = false;        // Sequence, Set, Choice: tags were added
                                       // automatically (X.680 25.3)
    std::vector<Component> resolvedComponents;  // Sequence, Set, Choice: the components with
                                                // COMPONENTS OF expanded (each brought-in one
                                                // with a type node of its own), automatic tags
                                                // numbered over them
    bool expanded = false;             // resolvedComponents filled
    const ObjectClass* fieldClass = nullptr;    // ClassField, InstanceOf: the class (through
                                                // other names for it; TYPE-IDENTIFIER's own)
    int32_t desc = -1;                 // the TypeDesc of this type in the tables
};

// --- classes, objects and object sets (X.681) ---------------------------------

enum class FieldKind : uint8_t {
    Type,               // &Type
    FixedValue,         // &id Type [UNIQUE]
    VariableValue,      // &value &Type: the type another field gives
    FixedValueSet,      // &Values Type
    VariableValueSet,   // &Values &Type
    Object,             // &obj CLASS
    ObjectSet,          // &Objs CLASS
};

struct ClassField {
    std::string name;            // with its '&'
    FieldKind kind = FieldKind::Type;
    Type* type = nullptr;        // FixedValue, FixedValueSet
    std::string typeField;       // VariableValue, VariableValueSet: the field giving the type
    Reference cls;               // Object, ObjectSet: the governing class
    bool unique = false;
    bool optional = false;
    bool hasDefault = false;
    Type* defaultType = nullptr;     // Type field's DEFAULT
    Value* defaultValue = nullptr;   // value field's DEFAULT
    ObjectSet* defaultSet = nullptr; // set field's DEFAULT
    Location at;
};

// One item of a WITH SYNTAX list: a literal word or comma, a field, or an
// optional group [ ... ] of items.
struct SyntaxItem {
    enum Kind : uint8_t { Literal, Field, Group } kind = Literal;
    std::string text;               // Literal: the word or ","; Field: the field name
    std::vector<SyntaxItem> group;  // Group
    Location at;
};

struct ObjectClass {
    std::vector<ClassField> fields;
    bool hasSyntax = false;           // WITH SYNTAX given
    std::vector<SyntaxItem> syntax;   // WITH SYNTAX { ... }
    Reference same;                   // CLASS-A ::= CLASS-B: the class named
    Location at;
    // resolved
    const ObjectClass* resolved = nullptr;  // the class with the fields (itself)
};

// One setting of an object: the field and what it is set to.
struct FieldSetting {
    std::string field;
    Type* type = nullptr;         // type fields, and settings read as types
    Value* value = nullptr;       // value fields
    ObjectSet* set = nullptr;     // value set and object set fields
    Object* object = nullptr;     // object fields
    Location at;
};

struct Object {
    Reference ref;                       // a reference to an object (or from a set)
    std::vector<std::string> fields;     // object.&obj: information from objects
    std::vector<FieldSetting> settings;  // a defined object, field by field
    uint32_t firstToken = 0;             // `{ ... }` as written, read against the
    uint32_t endToken = 0;               // class (default or WITH SYNTAX) by the resolver
    bool braced = false;
    Location at;
    // resolved (not filled yet)
    const ObjectClass* cls = nullptr;
};

// An element set of objects or values: `{ a | b, ... , c }`.
struct ObjectSet {
    Constraint* elements = nullptr;   // the element set, in constraint form
                                      // (unions, EXCEPT, extension marker)
    uint32_t firstToken = 0;          // `{ ... }` as written
    uint32_t endToken = 0;
    Location at;
    // resolved (not filled yet: the lowering gathers the objects of each
    // table constraint, with parameters bound)
    const ObjectClass* cls = nullptr;     // object sets
    bool extensible = false;
    std::vector<const Object*> objects;   // every object of the set, after set arithmetic
};

// --- assignments and modules --------------------------------------------------

enum class AssignmentKind : uint8_t {
    Type,        // Name ::= Type
    Value,       // name Type ::= value
    ValueSet,    // Name Type ::= { ... }
    Class,       // NAME ::= CLASS { ... }, or another class
    Object,      // name CLASS ::= { ... }
    ObjectSet,   // Name CLASS ::= { ... }
    Macro,       // NAME MACRO ::= BEGIN ... END (1988): read and set aside
    Unresolved,  // a form that reads either way until the names behind it are known
};

// A formal parameter (X.683): `Governor : name`, or a type or class name alone.
struct Parameter {
    std::string name;
    Type* governor = nullptr;       // "" governor: a type parameter (or a class
                                    // parameter, told by its spelling)
    Location at;
};

struct Assignment {
    AssignmentKind kind = AssignmentKind::Unresolved;
    std::string name;
    Location at;
    Module* module = nullptr;
    std::vector<Parameter> params;  // X.683 formal parameters
    Type* type = nullptr;           // Type: the type; Value, ValueSet: the governor
    Value* value = nullptr;         // Value
    ObjectSet* set = nullptr;       // ValueSet, ObjectSet
    ObjectClass* cls = nullptr;     // Class
    Object* object = nullptr;       // Object
    Reference governor;             // Object, ObjectSet: the class
    std::string written;            // the whole assignment as written, white
                                    // space collapsed, for messages
    uint32_t firstToken = 0;        // its tokens in the file
    uint32_t endToken = 0;
};

// How an import's module identifier selects the module (X.680 13.17):
// that module, or also a later version of it (WITH SUCCESSORS), or any
// module below its identifier (WITH DESCENDANTS). Modules are found by name
// here, so each selects the module of that name.
enum class ImportSelection : uint8_t { Exact, Successors, Descendants };

struct Import {
    std::vector<std::string> symbols;   // as written, "{}" stripped from parameterised ones
    std::vector<Location> symbolAt;     // where each symbol is written
    std::string module;
    Value* moduleOid = nullptr;         // the module's object identifier, if given
    ImportSelection selection = ImportSelection::Exact;
    Location at;
};

struct Module {
    std::string name;
    Value* oid = nullptr;                   // DEFINITIONS's object identifier, if given
    TaggingDefault tagging = TaggingDefault::Explicit;
    bool extensibilityImplied = false;      // EXTENSIBILITY IMPLIED
    bool exportsAll = true;                 // no EXPORTS, or EXPORTS ALL
    std::vector<std::string> exports;       // EXPORTS a, b;
    std::vector<Import> imports;
    std::vector<Assignment*> assignments;   // in order
    std::map<std::string, Assignment*> named;
    Location at;
    const Source* source = nullptr;
    uint32_t fileIndex = 0;                 // the file's token vector in the Compilation
};

}  // namespace valchek::asn1
