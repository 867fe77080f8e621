#include "command.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>

#include <CLI/CLI.hpp>

#include "asn1_schema.h"
#include "host.h"
#include "schema_file.h"
#include "values.h"
#include "verdict.h"

namespace valchek {

namespace {

using Clock = std::chrono::steady_clock;

struct CheckOptions {
    std::string schema;
    std::string type;
    std::vector<std::string> values;
    bool json = false;
    int operation = 0;
    uint32_t encodingRules = 0;
    std::string runFlags = "0";
    bool noProgress = false;
    std::vector<std::string> imports;  // module text: --import
    std::string layout = "pointers";
};

// One value of an input: its text and where it starts.
struct Item {
    std::string file;
    int line = 1;
    std::string text;
};

bool blank(const std::string& s) {
    return s.find_first_not_of(" \t\r\n") == std::string::npos;
}

// One value per file, or many as JSON lines: a file whose first line is a
// complete value and that has more lines holds JSON lines.
std::vector<Item> split(const std::string& file, const std::string& text) {
    std::vector<Item> items;
    std::vector<std::pair<int, std::string>> lines;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        if (!blank(line)) lines.push_back({number, line});
    }
    if (lines.empty()) return items;
    if (lines.size() > 1 && Json::accept(lines[0].second)) {
        for (auto& [n, l] : lines) items.push_back({file, n, l});
        return items;
    }
    items.push_back({file, lines[0].first, text});
    return items;
}

struct Tally {
    size_t values = 0, ok = 0, violations = 0, bad = 0;
};

class Progress {
public:
    Progress(std::ostream& err, bool enabled, size_t total)
        : err_(err), enabled_(enabled), total_(total), start_(Clock::now()), last_(start_) {}

    void step(size_t done) {
        if (!enabled_) return;
        Clock::time_point now = Clock::now();
        // Only runs that last are worth a bar; redraw ten times a second.
        if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(100))
            return;
        last_ = now;
        const int width = 30;
        int filled = total_ ? static_cast<int>(done * width / total_) : width;
        err_ << "\rvalchek: [" << std::string(filled, '#') << std::string(width - filled, ' ') << "] "
             << done << "/" << total_ << std::flush;
        shown_ = true;
    }

    void clear() {
        if (shown_) err_ << "\r" << std::string(60, ' ') << "\r" << std::flush;
        shown_ = false;
    }

    double seconds() const {
        return std::chrono::duration<double>(Clock::now() - start_).count();
    }

private:
    std::ostream& err_;
    bool enabled_;
    size_t total_;
    Clock::time_point start_, last_;
    bool shown_ = false;
};

class Checker {
public:
    Checker(const CompiledSchema& schema, uint16_t type, const CheckOptions& o, Console& c)
        : schema_(schema), type_(type), options_(o), console_(c) {
        HostEnv& env = host_.env();
        env.operation = o.operation;
        env.encodingRules = o.encodingRules;
        if (!schema.setEntries.empty()) {
            env.objectSets = schema.setEntries.data();
            env.objectSetFlags = schema.setFlags.data();
            env.hostFlags |= HOST_OBJECT_SET_FLAGS_VALID;
        }
        tables_ = const_cast<kit::Schema&>(schema.tables).tables();
        // The host's codec encodes a contained value from its block, which
        // holds exactly the value's storage (values.h): no byte past it.
        host_.codecValueSizeOf = [&schema](uint32_t pdu) -> uint32_t {
            if (pdu == 0 || pdu > schema.pduTypes.size()) return 0;
            const TypeDesc& d = const_cast<kit::Schema&>(schema.tables).type(schema.pduTypes[pdu - 1]);
            return valueBlockSize(d);
        };
    }

    void setRunFlags(uint32_t f) { host_.env().runFlags = f; }

    void check(const Item& item, Tally& tally) {
        tally.values++;
        std::string where = item.file + ":" + std::to_string(item.line);
        Json value;
        kit::Arena arena;
        Layout layout;
        try {
            value = parseJson(item.text, item.file, item.line);
            layout = writeValue(schema_, type_, value, arena);
        } catch (const InputError& e) {
            return bad(item, where, e.what(), "", tally);
        } catch (const ValueError& e) {
            std::string place = schema_.typeLabel(type_) + e.place;
            return bad(item, where, e.what(), place, tally);
        }
        // Huge INTEGERs are the host's to check: the library reads none.
        if (!layout.outside.empty())
            return violation(where, item, describeOutside(schema_, layout.outside[0], schema_.typeLabel(type_)), tally);
        kit::Outcome out = host_.check(tables_, schema_.pduNumber(type_), layout.value);
        if (out.reported) return violation(where, item, describeReport(schema_, out.report), tally);
        // The library checks no contained value; the host checks each one
        // as a value of its own type once the outer value conforms.
        for (const Contained& c : layout.contained) {
            uint16_t pdu = schema_.pduNumber(c.type);
            if (!pdu) continue;
            out = host_.check(tables_, pdu, c.value);
            if (out.reported) {
                std::string prefix = schema_.typeLabel(type_) + c.place;
                return violation(where, item, describeReport(schema_, out.report, prefix), tally);
            }
        }
        tally.ok++;
        if (options_.json)
            console_.out << Json{{"file", item.file}, {"line", item.line}, {"verdict", "ok"}}.dump() << "\n";
        else
            console_.out << where << ": ok\n";
    }

private:
    const CompiledSchema& schema_;
    uint16_t type_;
    const CheckOptions& options_;
    Console& console_;
    kit::Host host_;
    const SchemaTables* tables_;

    void bad(const Item& item, const std::string& where, const std::string& what,
             const std::string& place, Tally& tally) {
        tally.bad++;
        if (options_.json) {
            Json j{{"file", item.file}, {"line", item.line}, {"verdict", "bad"}, {"error", what}};
            if (!place.empty()) j["place"] = place;
            console_.out << j.dump() << "\n";
            return;
        }
        // Messages of the JSON parser already begin with the file's name.
        if (what.rfind(item.file + ":", 0) == 0)
            console_.out << what << "\n";
        else
            console_.out << where << ": bad value" << (place.empty() ? "" : " at " + place) << ": "
                         << what << "\n";
    }

    void violation(const std::string& where, const Item& item, const Violation& v, Tally& tally) {
        tally.violations++;
        if (options_.json) {
            Json j{{"file", item.file}, {"line", item.line},   {"verdict", "violation"},
                   {"code", v.code},    {"message", v.message}, {"path", v.path},
                   {"type", v.typeName}};
            if (v.hasValue) {
                j["value"] = v.value;
                j["valueIs"] = v.valueLabel;
            }
            console_.out << j.dump() << "\n";
            return;
        }
        console_.out << where << ": violation " << v.code << " at " << v.path;
        if (!v.typeName.empty()) console_.out << " (" << v.typeName << ")";
        console_.out << ": " << v.message;
        if (v.hasValue && v.permitted.empty()) console_.out << "; " << v.valueLabel << " " << v.valueText;
        console_.out << "\n";
    }
};

bool parseFlags(const std::string& text, uint32_t* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (*end || v > 0xFFFFFFFFull || text[0] == '-') return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

int runCheck(const CheckOptions& o, Console& console) {
    std::unique_ptr<CompiledSchema> schema;
    uint32_t runFlags = 0;
    if (!parseFlags(o.runFlags, &runFlags)) {
        console.err << "valchek: --run-flags: expected a 32-bit number, such as 0x2000, not '"
                    << o.runFlags << "'\n";
        return EXIT_BAD_INPUT;
    }
    try {
        if (isAsn1Path(o.schema)) {
            Asn1Options a;
            a.paths = {o.schema};
            a.imports = o.imports;
            a.type = o.type;
            a.layout = o.layout;
            schema = compileAsn1(a);
        } else {
            schema = compileSchemaFile(o.schema);
        }
    } catch (const InputError& e) {
        console.err << "valchek: " << e.what() << "\n";
        return EXIT_BAD_INPUT;
    }
    auto named = schema->named.find(o.type);
    if (named == schema->named.end()) {
        std::string known;
        for (auto& [n, t] : schema->named) known += (known.empty() ? "" : ", ") + n;
        console.err << "valchek: " << o.schema << " has no type named '" << o.type
                    << "' (its types: " << known << ")\n";
        return EXIT_BAD_INPUT;
    }

    // Every input is read before the first check, so the progress bar knows
    // the size of the batch.
    std::vector<Item> items;
    Tally tally;
    std::vector<std::string> empty;
    std::vector<std::string> sources = o.values.empty() ? std::vector<std::string>{"-"} : o.values;
    for (const std::string& src : sources) {
        std::string label = src == "-" ? "<stdin>" : src;
        std::string text;
        if (src == "-") {
            std::ostringstream all;
            all << console.in.rdbuf();
            text = all.str();
        } else {
            try {
                text = readFile(src);
            } catch (const InputError& e) {
                console.err << "valchek: " << e.what() << "\n";
                tally.bad++;
                continue;
            }
        }
        std::vector<Item> got = split(label, text);
        // A run that checks nothing must not pass for one that conforms.
        if (got.empty()) {
            console.err << "valchek: " << label << ": no value to check\n";
            tally.bad++;
        }
        items.insert(items.end(), got.begin(), got.end());
    }

    Checker checker(*schema, named->second, o, console);
    checker.setRunFlags(runFlags);
    Progress progress(console.err, console.errIsTerminal && !o.noProgress, items.size());
    for (size_t i = 0; i < items.size(); i++) {
        checker.check(items[i], tally);
        progress.step(i + 1);
    }
    progress.clear();
    console.out << std::flush;
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.2f s", progress.seconds());
    console.err << "valchek: " << tally.values << (tally.values == 1 ? " value" : " values") << ", "
                << tally.ok << " ok, " << tally.violations
                << (tally.violations == 1 ? " violation" : " violations") << ", " << tally.bad
                << " bad, " << elapsed << "\n";
    if (tally.bad) return EXIT_BAD_INPUT;
    return tally.violations ? EXIT_VIOLATION : EXIT_CONFORMS;
}

int runSchema(const std::string& path, const CheckOptions& o, Console& console) {
    std::unique_ptr<CompiledSchema> schema;
    if (isAsn1Path(path)) {
        Asn1Options a;
        a.paths = {path};
        a.imports = o.imports;
        a.layout = o.layout;
        try {
            console.out << describeAsn1(a);
        } catch (const InputError& e) {
            console.err << "valchek: " << e.what() << "\n";
            return EXIT_BAD_INPUT;
        }
        return EXIT_CONFORMS;
    }
    try {
        schema = compileSchemaFile(path);
    } catch (const InputError& e) {
        console.err << "valchek: " << e.what() << "\n";
        return EXIT_BAD_INPUT;
    }
    const SchemaTables* t = schema->tables.tables();
    console.out << path << (schema->module.empty() ? "" : " (" + schema->module + ")") << ": "
                << schema->named.size() << " types, " << schema->sets.size() << " object sets\n";
    for (size_t n = 0; n < schema->pduTypes.size(); n++) {
        uint16_t type = schema->pduTypes[n];
        const TypeDesc& d = t->types[type];
        console.out << "  PDU " << n + 1 << "  " << schema->typeLabel(type) << "  "
                    << schema->types[type].asn1 << "  (type " << type << ", kind " << d.kind
                    << ", " << d.valueSize << " bytes" << ((d.flags & TYPE_CONSTRAINED) ? ", constrained" : "")
                    << ")\n";
    }
    return EXIT_CONFORMS;
}

}  // namespace

int runCommand(const std::vector<std::string>& args, Console& console) {
    CLI::App app{"Checks values against the constraints of an ASN.1 schema, through the valchek "
                 "library.",
                 "valchek"};
    app.set_version_flag("--version", "valchek 5.1.0");
    // Paths begin with a slash on every system: "/x" is never an option.
    app.allow_windows_style_options(false);
    app.require_subcommand(1);
    CheckOptions o;
    CLI::App* check = app.add_subcommand("check", "Check JER values (JSON) against a type of a schema file");
    check->add_option("SCHEMA", o.schema,
                      "ASN.1 module text (a .asn or .asn1 file, or a folder of them), or a JSON "
                      "schema file (see docs/schema.md)")
        ->required();
    check->add_option("TYPE", o.type, "The type of the values: Type or Module.Type")->required();
    check->add_option("--import", o.imports, "A file or folder of the modules imported from (repeatable)")
        ->allow_extra_args(false);
    check->add_option("--layout", o.layout, "Value layouts of module text: pointers or inline")
        ->check(CLI::IsMember({"pointers", "inline"}));
    check->add_option("VALUES", o.values,
                      "Files of values: one JSON value each, or JSON lines; none or - reads "
                      "standard input");
    check->add_flag("--json", o.json, "Print one JSON object per value");
    check->add_option("--operation", o.operation,
                      "HostEnv operation: 0 encoding side, 1 decoding side, 2 check only")
        ->check(CLI::Range(0, 2));
    check->add_option("--encoding-rules", o.encodingRules, "HostEnv encodingRules (0 or 3: codec table A)");
    check->add_option("--run-flags", o.runFlags, "HostEnv runFlags, such as 0x2000 (convert contained values)");
    check->add_flag("--no-progress", o.noProgress, "No progress bar, even on a terminal");
    std::string schemaPath;
    CLI::App* schema = app.add_subcommand("schema", "Compile a schema file and list its PDUs");
    schema->add_option("SCHEMA", schemaPath, "The schema: module text or a JSON schema file")->required();
    schema->add_option("--import", o.imports, "A file or folder of the modules imported from (repeatable)")
        ->allow_extra_args(false);
    schema->add_option("--layout", o.layout, "Value layouts of module text: pointers or inline")
        ->check(CLI::IsMember({"pointers", "inline"}));

    std::vector<std::string> argv{"valchek"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<const char*> raw;
    for (auto& a : argv) raw.push_back(a.c_str());
    try {
        app.parse(static_cast<int>(raw.size()), raw.data());
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e, console.out, console.err);
        return code == 0 ? EXIT_CONFORMS : EXIT_BAD_INPUT;
    }
    if (check->parsed()) return runCheck(o, console);
    return runSchema(schemaPath, o, console);
}

}  // namespace valchek
