// The valchek command run in-process, and a folder of files of its own for
// each test: shared by the tests of the command and of the compiler.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "command.h"

namespace in_process {

struct Result {
    int status;
    std::string out, err;
    std::vector<std::string> lines() const {
        std::vector<std::string> l;
        std::istringstream in(out);
        for (std::string s; std::getline(in, s);) l.push_back(s);
        return l;
    }
};

inline Result run(const std::vector<std::string>& args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    valchek::Console console{in, out, err, false};
    int status = valchek::runCommand(args, console);
    return {status, out.str(), err.str()};
}

// Files of one test, in a folder of their own, removed with it.
class Files {
public:
    // A folder no other run has: two runs of these tests on one machine
    // (or one left behind by a run that was killed) never share one.
    Files() {
        std::string stem = (std::filesystem::temp_directory_path() / "valchek_test_").string();
#ifdef _WIN32
        std::random_device random;
        for (;;) {
            dir_ = stem + std::to_string(random()) + std::to_string(random());
            // create_directory makes the folder or, when it exists, says so.
            if (std::filesystem::create_directory(dir_)) break;
        }
#else
        std::string pattern = stem + "XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp: " + pattern);
        dir_ = pattern;
#endif
    }
    ~Files() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    Files(const Files&) = delete;
    Files& operator=(const Files&) = delete;
    // The file's path; its bytes are the text's, exactly.
    std::string write(const std::string& name, const std::string& text) {
        std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path dir_;
};

}  // namespace in_process
