// Schema files: a JSON description of ASN.1 types, constraints, information
// object classes and object sets, compiled through the builders into the
// tables the library reads (docs/schema.md describes the format).
//
//   auto schema = valchek::compileSchemaFile("examples/snmp/snmpv2-pdu.json");
//   uint16_t pdu = schema->pduNumber(schema->named.at("PDUs"));
//
// A bad file is reported by an InputError whose message names the file, the
// place in it (a path such as `types.PDU.components[2]`) and what is wrong.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "schema.h"

namespace valchek {

namespace asn1 {
class Compilation;
}

// Members keep the order of the file, so messages and numbering follow it.
using Json = nlohmann::ordered_json;

// Bad input of any kind (schema file, value, usage): the message is complete.
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A fault of a schema document at a place in it ("types.A.components[1]
// (b).constraint"): module text lowered into the document maps the place
// back to file:line:column.
struct SchemaPlaceError : InputError {
    SchemaPlaceError(const std::string& file, const std::string& where, const std::string& fault)
        : InputError(file + ": " + (where.empty() ? "" : where + ": ") + fault), place(where), what_(fault) {}
    std::string place;
    std::string what_;
};

// The ASN.1 type a TypeDesc was compiled from.
enum class Base {
    Integer, Boolean, Real, Null, Enumerated, BitString, OctetString, CharString, Time,
    ObjectId, Sequence, Set, Choice, SequenceOf, SetOf, OpenType
};

// A tag as a use of a type is encoded with it: the class (0 universal, 1
// application, 2 context-specific, 3 private), the number, and whether it is
// explicit, a constructed element around what follows.
struct WireTag {
    uint8_t cls = 2;
    uint32_t number = 0;
    bool isExplicit = false;
};

struct Member {
    std::string name;
    uint16_t type = 0;
    bool optional = false;  // OPTIONAL or DEFAULT
    bool hasDefault = false;
    // The tags of this use, outermost first (schema "tags"); empty: the
    // type's own universal tag, or none for CHOICE and open types.
    std::vector<WireTag> tags;
    // An extension addition: its number after the marker, from 1 (the
    // components of one version bracket share it); 0 in the root.
    uint32_t addition = 0;
    uint8_t bracket = 0;  // in a version bracket: 1 optional there, 2 required
};

// Where an open type or a class field's value takes its type from: a
// component relation constraint {Set}{@at}.
struct Relation {
    int set = -1;        // object-set number
    int field = -1;      // the class field the component stands for
    std::string at;      // the sibling component named by @
    int keyField = -1;   // the class field of the sibling's table constraint
};

// What the compiler knows of one TypeDesc besides the table record.
struct TypeInfo {
    Base base = Base::Null;
    std::string asn1;            // "INTEGER", "PrintableString", "SEQUENCE OF", ...
    std::string name;            // reference name, "" for an anonymous type
    std::vector<Member> members; // SEQUENCE, SET, CHOICE
    std::map<std::string, size_t> memberIndex;  // by name
    bool extensible = false;
    // An extensible SEQUENCE: the member before which unknown additions
    // stand (the first of the second root part; the count when none).
    size_t insertion = 0;
    bool namedBits = false;      // a BIT STRING with a named bit list
    std::vector<std::pair<std::string, int64_t>> items;  // ENUMERATED
    uint16_t element = 0;        // SEQUENCE OF, SET OF
    std::vector<WireTag> elementTags;  // the element's tags, as Member::tags
    std::vector<WireTag> ownTags;      // a tagged definition's tags (T ::= [3] SEQUENCE), as Member::tags
    uint32_t capacity = 0;       // inline forms: room in characters, bytes, bits, elements, arcs
    int contained = -1;          // CONTAINING: the contained type
    Relation relation;           // open types and class fields under a relation
    int classRef = -1;           // CLASS.&field types: the class and the field
    int classField = -1;
    int tableSet = -1;           // the object set of its table constraint
    uint32_t* alphabetBase = nullptr;  // BMPString, UniversalString, UTF8String
    bool alphabetFixed = false;  // a FROM constraint has fixed the base
    bool huge = false;           // INTEGER of any size (kind 62): length and octets
    // Huge INTEGERs: the values the command checks itself (the library reads
    // none of this kind), as decimal bounds or "MIN"/"MAX"; empty: any value.
    std::vector<std::pair<std::string, std::string>> permitted;
    // The constraints applied to it, outermost last, as the schema writes
    // them (the packed encodings read their bounds from them).
    std::vector<Json> constraints;
    std::vector<std::string> enumAdditions;  // ENUMERATED: the items after the marker
};

struct ClassField {
    std::string name;       // "&id", "&Type"
    bool typeField = false; // holds a type: the record holds its PDU number (u16)
    bool optional = false;
    uint16_t type = 0;      // value fields: the field's type
    uint32_t fieldIndex = 0; // FieldDesc of the field in the object records
};

struct ClassInfo {
    std::string name;
    uint16_t recordType = 0;  // the SEQUENCE that lays out an object record
    std::vector<ClassField> fields;
    int fieldNamed(const std::string& n) const;
};

struct ObjectSetInfo {
    std::string name;
    int cls = -1;
    bool extensible = false;
    std::vector<Json> objects;  // as written, for the value writer
    std::vector<uint8_t*> records;
};

struct CompiledSchema {
    std::string file;
    std::string module;
    kit::Schema tables;
    std::vector<TypeInfo> types;            // by type index
    std::map<std::string, uint16_t> named;  // reference names
    std::vector<ClassInfo> classes;
    std::map<std::string, int> classNamed;
    std::vector<ObjectSetInfo> sets;
    std::map<std::string, int> setNamed;

    // The host's side of the object sets: HostEnv objectSets and
    // objectSetFlags point here.
    std::deque<ObjectNode> nodes;
    std::vector<ObjectSetEntry> setEntries;
    std::vector<uint16_t> setFlags;

    // PDU number of a type, 0 when it has none.
    uint16_t pduNumber(uint16_t type) const;
    std::map<uint16_t, uint16_t> pduOf;
    std::vector<uint16_t> pduTypes;  // by PDU number - 1
    // The types that objects name in their type fields, by the name written.
    std::map<std::string, uint16_t> typeFieldTypes;
    // The type an object's type field names; while the schema is compiled
    // (DEFAULT values and single values are laid out then) it compiles the
    // type on demand.
    std::function<uint16_t(const std::string&)> resolveTypeField;

    // Module text: each named type's assignment as written, and what the
    // library cannot check (each with its place in the module).
    std::map<std::string, std::string> written;
    std::vector<std::string> unchecked;
    // What each named type's constraints permit, evaluated: its values
    // ("0..49 | 51..100") and its sizes; absent when they cannot be told.
    std::map<std::string, std::string> permitted;
    std::map<std::string, std::string> permittedSize;
    // What a WITH COMPONENTS of a named type lets each component it narrows
    // hold, by "Type.component": a value refused there is reported at the
    // component.
    std::map<std::string, std::string> innerPermitted;
    std::map<std::string, std::string> innerPermittedSize;
    // A value field that a key relates to an object, as a rule of its
    // SEQUENCE, by "Type.component": the message of a value the rule refuses.
    std::map<std::string, std::string> relationRules;
    // The modules' model (tools/asn1/model.h), its named types' Type::desc
    // and their components' field, offset and presenceBit filled from the
    // tables; null for a JSON schema file.
    std::shared_ptr<asn1::Compilation> model;

    // A type's name for messages: its reference name or its ASN.1 type.
    std::string typeLabel(uint16_t type) const;

    // The named types of the modules, with the module that defines each:
    // what tables written as C name their types and PDUs after. Module text
    // fills it; for a JSON schema file it is `module` and `named`.
    struct Assignment {
        std::string module;
        std::string name;
        uint16_t type = 0;
    };
    std::vector<Assignment> assignments;
};

// Compiles schema text; `file` names it in messages.
std::unique_ptr<CompiledSchema> compileSchema(const std::string& text, const std::string& file);
// The same for a document already in memory, as the lowering of module
// text hands it over: nothing printed, nothing read again.
std::unique_ptr<CompiledSchema> compileDocument(const Json& root, const std::string& file);
std::unique_ptr<CompiledSchema> compileSchemaFile(const std::string& path);

// Parses JSON text with a bound on nesting, so that no input can exhaust the
// stack of the compiler, the value writer or the checker. Throws InputError
// naming `file`, the line and the column.
Json parseJson(const std::string& text, const std::string& file, int firstLine = 1);

// Deepest nesting of arrays and objects accepted in any JSON input.
constexpr int kMaxJsonDepth = 64;

// Tables as C source, for a host that links them (valchek schema --emit):
// the tables, the object sets and everything they point at, laid out again
// as initialised C data, and a header with the PDU numbers and a C type for
// each type laid out as the tables expect. `name` names the SchemaTables.
//
// The tables in memory hold addresses, which C writes as references: the
// writer tells them from numbers by comparing two compilations of the same
// schema, `a` and `b`, alive at once (a word that differs between them is an
// address, and must be one into the same block of each). Throws InputError
// when the two differ otherwise.
struct TablesSource {
    std::string name = "valchek_tables";
    std::string header = "valchek_tables.h";  // what the source includes
};
std::string tablesSource(CompiledSchema& a, CompiledSchema& b, const TablesSource& o);
std::string tablesHeader(CompiledSchema& s, const TablesSource& o);

// Reads a whole file; throws InputError when it cannot.
std::string readFile(const std::string& path);

}  // namespace valchek
