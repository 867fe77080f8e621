#include "compiler.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "parser.h"
#include "resolver.h"

namespace valchek::asn1 {

namespace fs = std::filesystem;

namespace {

std::string readWhole(const std::string& path) {
    std::error_code ec;
    uintmax_t size = fs::file_size(path, ec);
    if (!ec && size > kMaxModuleFile)
        throw CompileError(Location{}, path + ": " + std::to_string(size) + " bytes; a module file is read up to " +
                                           std::to_string(kMaxModuleFile) + " bytes");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw CompileError(Location{}, path + ": cannot be read");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool isModuleFile(const fs::path& p) {
    std::string ext = p.extension().string();
    return ext == ".asn" || ext == ".asn1" || ext == ".txt";
}

}  // namespace

void Compilation::addText(const std::string& path, const std::string& text, bool imported) {
    textBytes_ += text.size();
    if (text.size() > kMaxModuleFile || textBytes_ > kMaxModuleText)
        throw CompileError(Location{}, path + ": the module text read reaches " + std::to_string(textBytes_) +
                                           " bytes; a compilation reads up to " + std::to_string(kMaxModuleText) +
                                           ", a file up to " + std::to_string(kMaxModuleFile));
    File& f = files_.emplace_back();
    f.source.path = path;
    f.source.text = text;
    f.imported = imported;
}

void Compilation::addFile(const std::string& path, bool imported) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        std::vector<std::string> found;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(path, ec))
            if (e.is_regular_file() && isModuleFile(e.path())) found.push_back(e.path().string());
        if (ec) throw CompileError(Location{}, path + ": cannot be read (" + ec.message() + ")");
        std::sort(found.begin(), found.end());
        if (found.empty() && !imported)
            throw CompileError(Location{}, path + ": holds no module file (*.asn, *.asn1, *.txt)");
        for (const std::string& p : found) addText(p, readWhole(p), imported);
        return;
    }
    if (!fs::exists(path, ec)) throw CompileError(Location{}, path + ": no such file or folder");
    addText(path, readWhole(path), imported);
}

void Compilation::addPath(const std::string& path) { addFile(path, false); }
void Compilation::addImportPath(const std::string& path) { addFile(path, true); }

Module* Compilation::module(const std::string& name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
}

const Assignment* Compilation::find(const std::string& moduleName, const std::string& name) const {
    if (!moduleName.empty()) {
        Module* m = module(moduleName);
        if (!m) return nullptr;
        auto it = m->named.find(name);
        return it == m->named.end() ? nullptr : it->second;
    }
    for (Module* m : main_) {
        auto it = m->named.find(name);
        if (it != m->named.end()) return it->second;
    }
    return nullptr;
}

// The names of the modules a file defines, read from its tokens without
// parsing it: each `Name [{ oid }] ["iri"] DEFINITIONS`.
std::vector<std::string> moduleNames(const std::vector<Token>& t) {
    std::vector<std::string> names;
    for (size_t j = 1; j < t.size(); j++) {
        if (!t[j].isWord("DEFINITIONS")) continue;
        size_t k = j - 1;
        if (t[k].kind == TokenKind::CString && k > 0) k--;
        if (t[k].is("}")) {
            int depth = 0;
            for (;; k--) {
                if (t[k].is("}")) depth++;
                if (t[k].is("{") && --depth == 0) break;
                if (k == 0) break;
            }
            if (k == 0) continue;
            k--;
        }
        if (t[k].kind == TokenKind::TypeRef) names.push_back(t[k].text);
    }
    return names;
}

void Compilation::parseImported(uint32_t index) {
    File& f = files_[index];
    if (f.parsed) return;
    f.parsed = true;
    parseFile(*this, f);
    for (Module* m : f.modules) {
        m->fileIndex = index;
        shadowed_[m->name].push_back(m);
    }
}

// The module an import names: a main module, or the one module of that
// name in the import files (parsed now, when first needed).
Module* Compilation::importedModule(const Import& imp, const Module* by) {
    if (Module* m = module(imp.module)) return m;
    auto offered = offered_.find(imp.module);
    if (offered == offered_.end()) {
        std::vector<std::string> known;
        for (const auto& [name, m] : byName_) known.push_back(name);
        for (const auto& [name, files] : offered_) known.push_back(name);
        std::string near = didYouMean(imp.module, known);
        throw CompileError(imp.at, "module " + imp.module + ", imported by " + by->name +
                                       ", is in none of the files given" +
                                       (near.empty() ? " (add it with --import)" : near));
    }
    for (uint32_t index : offered->second) parseImported(index);
    const std::vector<Module*>& list = shadowed_[imp.module];
    if (list.size() > 1)
        throw CompileError(imp.at, "module " + imp.module + ", imported by " + by->name +
                                       ", is defined in more than one import file (" + list[0]->at.text() +
                                       ", " + list[1]->at.text() + ")");
    if (list.empty())
        throw CompileError(imp.at, "module " + imp.module + ", imported by " + by->name +
                                       ", is in none of the files given (add it with --import)");
    byName_[imp.module] = list[0];
    return list[0];
}

void Compilation::compile() {
    for (; parsed_ < files_.size(); parsed_++) {
        File& f = files_[parsed_];
        f.tokens = lexSource(f.source, &warnings_);
        if (f.imported) {
            // Import files are parsed only when a module of theirs is needed.
            for (const std::string& name : moduleNames(f.tokens))
                offered_[name].push_back(static_cast<uint32_t>(parsed_));
            continue;
        }
        f.parsed = true;
        parseFile(*this, f);
        for (Module* m : f.modules) {
            m->fileIndex = static_cast<uint32_t>(parsed_);
            auto [it, fresh] = byName_.emplace(m->name, m);
            if (!fresh)
                throw CompileError(m->at, "module " + m->name + " is defined twice (first at " +
                                              it->second->at.text() + ")");
            main_.push_back(m);
        }
    }
    if (main_.empty()) throw CompileError(Location{}, "no module to compile");
    // The import closure of the main modules, each module once.
    std::set<Module*> seen;
    std::vector<Module*> order;
    std::vector<Module*> work(main_.rbegin(), main_.rend());
    while (!work.empty()) {
        Module* m = work.back();
        work.pop_back();
        if (!seen.insert(m).second) continue;
        order.push_back(m);
        for (const Import& imp : m->imports) work.push_back(importedModule(imp, m));
    }
    resolved_ = order;
    resolveModules(*this, resolved_);
}

}  // namespace valchek::asn1
