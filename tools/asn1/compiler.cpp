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

void Compilation::compile() {
    for (; parsed_ < files_.size(); parsed_++) {
        File& f = files_[parsed_];
        f.tokens = lexSource(f.source);
        parseFile(*this, f);
        for (Module* m : f.modules) {
            m->fileIndex = static_cast<uint32_t>(parsed_);
            if (f.imported) {
                shadowed_[m->name].push_back(m);
                continue;
            }
            auto [it, fresh] = byName_.emplace(m->name, m);
            if (!fresh)
                throw CompileError(m->at, "module " + m->name + " is defined twice (first at " +
                                              it->second->at.text() + ")");
            main_.push_back(m);
        }
    }
    // A module of the import files that no main module names is taken when
    // it is the only one of its name; two of one name are an error only
    // when something imports that name.
    for (auto& [name, list] : shadowed_) {
        if (byName_.count(name)) continue;
        byName_[name] = list.size() == 1 ? list[0] : nullptr;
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
        for (const Import& imp : m->imports) {
            auto known = byName_.find(imp.module);
            if (known != byName_.end() && !known->second) {
                const std::vector<Module*>& list = shadowed_[imp.module];
                throw CompileError(imp.at, "module " + imp.module + ", imported by " + m->name +
                                               ", is defined in more than one import file (" +
                                               list[0]->at.text() + ", " + list[1]->at.text() + ")");
            }
            Module* from = module(imp.module);
            if (!from)
                throw CompileError(imp.at, "module " + imp.module + ", imported by " + m->name +
                                               ", is in none of the files given (add it with --import)");
            work.push_back(from);
        }
    }
    resolved_ = order;
    resolveModules(*this, resolved_);
}

}  // namespace valchek::asn1
