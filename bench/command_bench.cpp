// The valchek command measured as a user runs it: values streamed through a
// pipe into `valchek check`, its wall time and peak memory taken from the
// kernel (wait4), so that nothing of the input ever lands on disk and ten
// million values cost no more room than ten thousand.
//
//   command_bench snmp N VALCHEK ARGS...      N generated SNMPv2c messages
//   command_bench repeat FILE K VALCHEK ARGS...   FILE's bytes K times over
//                                  (VALUES_PER_COPY: the values in FILE;
//                                  UNHEX=1: FILE is hexadecimal lines, sent
//                                  as their bytes)
//   command_bench hexlines N VALCHEK ARGS...  N generated messages, one hex line each
//
// Prints one line: values, bytes, seconds, values/s, MB/s, peak KiB.
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// DER of the SNMPv2c messages the agent and the tools exchange: a version,
// a community and a PDU of variable bindings, their values of every syntax.
class Writer {
public:
    std::string tlv(uint8_t tag, const std::string& contents) {
        std::string out(1, static_cast<char>(tag));
        size_t n = contents.size();
        if (n < 128) {
            out += static_cast<char>(n);
        } else {
            std::string len;
            for (size_t m = n; m; m >>= 8) len.insert(len.begin(), static_cast<char>(m & 0xFF));
            out += static_cast<char>(0x80 | len.size());
            out += len;
        }
        return out + contents;
    }
    std::string integer(uint8_t tag, int64_t v) {
        std::string c;
        for (int i = 7; i >= 0; i--) c += static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF);
        // Shortest form: no leading octet that only repeats the sign.
        while (c.size() > 1 && ((c[0] == 0 && !(c[1] & 0x80)) || (c[0] == char(0xFF) && (c[1] & 0x80))))
            c.erase(0, 1);
        return tlv(tag, c);
    }
    std::string unsignedInteger(uint8_t tag, uint64_t v) {
        std::string c;
        for (int i = 7; i >= 0; i--) c += static_cast<char>((v >> (8 * i)) & 0xFF);
        while (c.size() > 1 && c[0] == 0 && !(c[1] & 0x80)) c.erase(0, 1);
        if (c[0] & 0x80) c.insert(c.begin(), '\0');
        return tlv(tag, c);
    }
    std::string oid(const std::vector<uint32_t>& arcs) {
        std::string c;
        auto arc = [&c](uint32_t a) {
            std::string b(1, static_cast<char>(a & 0x7F));
            for (a >>= 7; a; a >>= 7) b.insert(b.begin(), static_cast<char>(0x80 | (a & 0x7F)));
            c += b;
        };
        arc(arcs[0] * 40 + arcs[1]);
        for (size_t i = 2; i < arcs.size(); i++) arc(arcs[i]);
        return tlv(0x06, c);
    }
};

uint32_t gRandom = 12345;
uint32_t next() { return gRandom = gRandom * 1103515245u + 12345u; }

std::string message(Writer& w) {
    std::string bindings;
    int count = 1 + static_cast<int>(next() % 10);
    bool request = next() % 2;
    for (int i = 0; i < count; i++) {
        std::vector<uint32_t> name{1, 3, 6, 1, 2, 1, 1 + next() % 40, 1 + next() % 30, next() % 300, 0};
        std::string value;
        if (request) {
            value = w.tlv(0x05, "");  // unSpecified
        } else {
            switch (next() % 7) {
            case 0: value = w.integer(0x02, static_cast<int32_t>(next())); break;
            case 1: value = w.tlv(0x04, std::string(next() % 40, 'a' + static_cast<char>(next() % 26))); break;
            case 2: value = w.oid({1, 3, 6, 1, 4, 1, next() % 50000, next() % 10}); break;
            case 3: value = w.tlv(0x40, std::string("\x7f\x00\x00\x01", 4)); break;
            case 4: value = w.unsignedInteger(0x41, next()); break;
            case 5: value = w.unsignedInteger(0x43, next()); break;
            default: value = w.unsignedInteger(0x46, (uint64_t(next()) << 32) | next()); break;
            }
        }
        bindings += w.tlv(0x30, w.oid(name) + value);
    }
    std::string pdu = w.integer(0x02, next() & 0x7FFFFFFF) + w.integer(0x02, 0) + w.integer(0x02, 0) +
                      w.tlv(0x30, bindings);
    return w.tlv(0x30, w.integer(0x02, 1) + w.tlv(0x04, "public") + w.tlv(request ? 0xA0 : 0xA2, pdu));
}

std::string hexLine(const std::string& v) {
    static const char kDigits[] = "0123456789abcdef";
    std::string h;
    h.reserve(2 * v.size() + 1);
    for (unsigned char c : v) {
        h += kDigits[c >> 4];
        h += kDigits[c & 15];
    }
    return h + "\n";
}

bool writeAll(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: command_bench snmp|hexlines N VALCHEK ARGS... | repeat FILE K VALCHEK ARGS...\n");
        return 2;
    }
    std::string mode = argv[1];
    int first = mode == "repeat" ? 4 : 3;
    uint64_t n = std::strtoull(argv[mode == "repeat" ? 3 : 2], nullptr, 10);
    std::string repeated;
    uint64_t valuesEach = 1;
    if (mode == "repeat") {
        std::ifstream in(argv[2], std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        repeated = all.str();
        if (std::getenv("UNHEX")) {
            std::string bytes;
            int high = -1;
            for (char ch : repeated) {
                int d = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                      : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
                if (d < 0) continue;
                if (high < 0) {
                    high = d;
                } else {
                    bytes += static_cast<char>(high << 4 | d);
                    high = -1;
                }
            }
            repeated = bytes;
        }
        if (const char* each = std::getenv("VALUES_PER_COPY")) valuesEach = std::strtoull(each, nullptr, 10);
    }
    std::signal(SIGPIPE, SIG_IGN);
    int pipefd[2];
    if (pipe(pipefd) != 0) return 2;
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        dup2(pipefd[0], 0);
        close(pipefd[0]);
        close(pipefd[1]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execv(argv[first], argv + first);
        _exit(127);
    }
    close(pipefd[0]);
    // A pool of distinct messages, drawn from in turn: the generator must
    // outrun the command on every core.
    Writer w;
    std::vector<std::string> pool;
    for (int i = 0; i < 4096 && mode != "repeat"; i++) {
        std::string m = message(w);
        pool.push_back(mode == "hexlines" ? hexLine(m) : m);
    }
    uint64_t bytes = 0, values = 0;
    std::string chunk;
    bool ok = true;
    for (uint64_t i = 0; i < n && ok; i++) {
        if (mode == "repeat") {
            chunk += repeated;
            values += valuesEach;
        } else {
            chunk += pool[i % pool.size()];
            values++;
        }
        if (chunk.size() >= (1u << 16)) {
            bytes += chunk.size();
            ok = writeAll(pipefd[1], chunk);
            chunk.clear();
        }
    }
    bytes += chunk.size();
    if (ok) writeAll(pipefd[1], chunk);
    close(pipefd[1]);
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    std::printf("values %llu bytes %llu seconds %.3f values/s %.0f MB/s %.1f peak_KiB %ld exit %d\n",
                static_cast<unsigned long long>(values), static_cast<unsigned long long>(bytes), seconds,
                values / seconds, bytes / seconds / 1e6, usage.ru_maxrss, code);
    return code <= 1 ? 0 : 1;
}
