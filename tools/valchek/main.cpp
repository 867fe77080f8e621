// valchek: checks JER values against a schema file through the library,
// as any host does (see command.h for the usage).
#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <io.h>
#define VALCHEK_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define VALCHEK_ISATTY(fd) isatty(fd)
#endif

#include "command.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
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
