// The compiler's speed: every module file of a corpus compiled with the
// files of its import closure (module text read and parsed, references
// resolved, every type lowered and laid out in tables, as `valchek schema`
// does), each in a process of its own so that its peak memory is its own.
//
//   compiler_bench CORPUS [RUNS]
//
// Prints, per file, the text compiled (the file and the files it imports
// from), the best time of RUNS and the peak resident memory, then the
// totals per megabyte of text.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "asn1_schema.h"
#include "compiler.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: compiler_bench CORPUS [RUNS]\n");
        return 2;
    }
    std::string corpus = argv[1];
    int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::vector<std::string> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(corpus))
        if (e.path().extension() == ".asn" || e.path().extension() == ".asn1") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    uint64_t corpusBytes = 0;
    for (const std::string& f : files) corpusBytes += fs::file_size(f);

    std::printf("%-60s %9s %9s %9s  %s\n", "file", "KB", "ms", "peak MB", "");
    double totalSeconds = 0, worstPerMb = 0;
    uint64_t totalBytes = 0;
    long peakKb = 0;
    double peakPerMb = 0;
    for (const std::string& f : files) {
        int fd[2];
        if (pipe(fd) != 0) return 1;
        pid_t child = fork();
        if (child == 0) {
            close(fd[0]);
            // The files of the import closure, found by a compile untimed.
            std::vector<std::string> closure;
            double bytes = static_cast<double>(fs::file_size(f));
            {
                valchek::asn1::Compilation c;
                c.addPath(f);
                c.addImportPath(corpus);
                try {
                    c.compile();
                } catch (const valchek::asn1::CompileError&) {
                }
                for (const valchek::asn1::File& file : c.files())
                    if (file.imported && file.parsed) {
                        closure.push_back(file.source.path);
                        bytes += static_cast<double>(file.source.text.size());
                    }
            }
            double best = 1e9;
            bool ok = true;
            for (int r = 0; r < runs; r++) {
                auto t0 = std::chrono::steady_clock::now();
                try {
                    valchek::Asn1Options o;
                    o.paths = {f};
                    o.imports = closure;
                    valchek::describeAsn1(o);
                } catch (const valchek::InputError&) {
                    ok = false;  // a module whose imports the corpus lacks
                }
                best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            }
            double msg[3] = {best, ok ? 1.0 : 0.0, bytes};
            ssize_t n = write(fd[1], msg, sizeof msg);
            _exit(n == sizeof msg ? 0 : 1);
        }
        close(fd[1]);
        double msg[3] = {0, 0, 0};
        ssize_t n = read(fd[0], msg, sizeof msg);
        close(fd[0]);
        int status = 0;
        struct rusage use {};
        wait4(child, &status, 0, &use);
        if (n != sizeof msg || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::printf("%s: the compiling process failed\n", f.c_str());
            return 1;
        }
        uint64_t bytes = static_cast<uint64_t>(msg[2]);
        totalBytes += bytes;
        totalSeconds += msg[0];
        if (use.ru_maxrss > peakKb) {
            peakKb = use.ru_maxrss;
            peakPerMb = (use.ru_maxrss / 1024.0) / (bytes / 1048576.0);
        }
        double perMb = msg[0] / (bytes / 1048576.0);
        if (bytes > 100000) worstPerMb = std::max(worstPerMb, perMb);
        std::printf("%-60s %9.1f %9.1f %9.1f  %s\n", fs::relative(f, corpus).string().c_str(), bytes / 1024.0,
                    msg[0] * 1000, use.ru_maxrss / 1024.0, msg[1] ? "" : "(an import is missing)");
    }
    double mb = totalBytes / 1048576.0;
    std::printf("\n%zu files (%.2f MB), compiled with their imports: %.2f MB of module text\n", files.size(),
                corpusBytes / 1048576.0, mb);
    std::printf("total %.2f s: %.2f s per MB; files over 100 KB at most %.2f s per MB\n", totalSeconds,
                totalSeconds / mb, worstPerMb);
    std::printf("peak memory of one compile: %.1f MB (the largest, RRC 14.4.0, at %.1f MB a MB of text)\n",
                peakKb / 1024.0, peakPerMb);
    return 0;
}
