// The compiler's front door: module files in, the resolved model out.
//
//   asn1::Compilation c;
//   c.addPath("s1ap.asn");         // files named by the user
//   c.addImportPath("common/");    // where imported modules are looked for
//   c.compile();                   // throws CompileError (file:line:column)
//
// Only the modules of addPath, and the modules they import (found among
// every file given), are resolved; a module imported from nowhere is an
// error naming it.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model.h"

namespace valchek::asn1 {

// Deepest nesting of types, values and constraints the parser accepts; a
// deeper text gets a located error, never an exhausted stack.
constexpr int kMaxNesting = 200;

// The largest module file read (the largest real ones are under 2 MiB),
// and the most text one compilation reads: refused before anything is
// parsed or lowered.
constexpr uint64_t kMaxModuleFile = 16u << 20;
constexpr uint64_t kMaxModuleText = 64u << 20;

struct File {
    Source source;
    std::vector<Token> tokens;
    std::vector<Module*> modules;
    bool imported = false;  // given by --import: parsed and resolved only when needed
    bool parsed = false;
};

class Compilation {
public:
    // A file, or every *.asn, *.asn1 and *.txt file of a folder (sorted).
    // Throws CompileError when the path cannot be read.
    void addPath(const std::string& path);
    void addImportPath(const std::string& path);
    // Module text given directly; `path` names it in messages.
    void addText(const std::string& path, const std::string& text, bool imported = false);

    // Parses what is not parsed yet and resolves the main modules and
    // their import closure.
    void compile();

    // The main modules (those of addPath and addText), in order.
    const std::vector<Module*>& mainModules() const { return main_; }
    // Every module resolved (main ones and their imports).
    const std::vector<Module*>& resolvedModules() const { return resolved_; }
    Module* module(const std::string& name) const;
    // What the text holds that was read past (no-break spaces), in file order.
    const std::vector<CompileWarning>& warnings() const { return warnings_; }
    // A type assignment by name (module "" searches the main modules in order).
    const Assignment* find(const std::string& module, const std::string& name) const;

    // Node storage.
    template <class T>
    T* make() {
        auto& pool = poolOf<T>();
        pool.emplace_back();
        return &pool.back();
    }
    std::deque<File>& files() { return files_; }

private:
    std::deque<File> files_;
    std::vector<Module*> main_, resolved_;
    std::vector<CompileWarning> warnings_;
    std::map<std::string, Module*> byName_;
    std::map<std::string, std::vector<Module*>> shadowed_;  // modules of import files, once parsed
    std::map<std::string, std::vector<uint32_t>> offered_;  // module name -> import files defining it
    std::deque<Module> modules_;
    std::deque<Type> types_;
    std::deque<Value> values_;
    std::deque<Constraint> constraints_;
    std::deque<ObjectClass> classes_;
    std::deque<Object> objects_;
    std::deque<ObjectSet> sets_;
    std::deque<Assignment> assignments_;
    size_t parsed_ = 0;
    uint64_t textBytes_ = 0;  // module text read so far

    template <class T>
    std::deque<T>& poolOf();
    void addFile(const std::string& path, bool imported);
    void parseImported(uint32_t index);
    Module* importedModule(const Import& imp, const Module* by);
};

template <> inline std::deque<Module>& Compilation::poolOf<Module>() { return modules_; }
template <> inline std::deque<Type>& Compilation::poolOf<Type>() { return types_; }
template <> inline std::deque<Value>& Compilation::poolOf<Value>() { return values_; }
template <> inline std::deque<Constraint>& Compilation::poolOf<Constraint>() { return constraints_; }
template <> inline std::deque<ObjectClass>& Compilation::poolOf<ObjectClass>() { return classes_; }
template <> inline std::deque<Object>& Compilation::poolOf<Object>() { return objects_; }
template <> inline std::deque<ObjectSet>& Compilation::poolOf<ObjectSet>() { return sets_; }
template <> inline std::deque<Assignment>& Compilation::poolOf<Assignment>() { return assignments_; }

}  // namespace valchek::asn1
