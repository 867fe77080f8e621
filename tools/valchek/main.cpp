// valchek: checks JER values against a schema file through the library,
// as any host does (see command.h for the usage).
#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#include <io.h>
#define VALCHEK_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define VALCHEK_ISATTY(fd) isatty(fd)
#endif

#include "command.h"

#ifdef VALCHEK_SANITIZED
// A sanitizer's finding ends the run with a status of its own (70, as
// sysexits' EX_SOFTWARE): its default, 1, is the status of a violation, and
// a script reading the status alone would take the fault for one.
extern "C" const char* __asan_default_options() { return "exitcode=70"; }
extern "C" const char* __ubsan_default_options() { return "exitcode=70"; }
#endif

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
#ifdef _WIN32
    // The arguments as Windows holds them, in UTF-16, made UTF-8: the
    // command takes every name as UTF-8, as it does on Linux, so that a
    // file name outside the ANSI code page still opens.
    int n = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n)) {
        args.clear();
        for (int i = 1; i < n; i++) {
            int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
            std::string a(bytes > 0 ? static_cast<size_t>(bytes - 1) : 0, '\0');
            if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &a[0], bytes, nullptr, nullptr);
            args.push_back(a);
        }
        LocalFree(wide);
    }
#endif
    valchek::Console console{std::cin, std::cout, std::cerr, VALCHEK_ISATTY(2) != 0};
    int status;
    try {
        status = valchek::runCommand(args, console);
    } catch (const std::bad_alloc&) {
        std::cerr << "valchek: out of memory\n";
        status = valchek::EXIT_BAD_INPUT;
    } catch (const std::exception& e) {
        // Every bad input has its own message; this is the command's fault.
        std::cerr << "valchek: internal error: " << e.what() << "\n";
        status = valchek::EXIT_BAD_INPUT;
    }
    std::cout.flush();
    return status;
}
