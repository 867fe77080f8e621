// libFuzzer target of the capture reader (tools/capture): any bytes as a
// pcap or pcapng file, read to its end under each way of choosing payloads.
// A crash, a hang, a leak or memory past the reader's bounds is a finding.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "capture.h"

namespace {

// The file's reassembly tables hold at most a few tens of MiB; its
// messages, each bounded, are handed out as they complete.
void readAll(const std::string& file, capture::Selection sel) {
    std::istringstream in(file);
    capture::Reader reader(in, sel);
    capture::Message m;
    uint64_t messages = 0;
    while (reader.next(m)) {
        if (m.bytes.size() > capture::kMaxMessage) __builtin_trap();
        messages++;
    }
    (void)reader.summary();
    (void)messages;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string file(reinterpret_cast<const char*>(data), size);
    if (!capture::isCapture(file)) {
        // Most mutations keep a capture's header; those that lose it are
        // read as one behind a classic header, so the frames still count.
        file = std::string("\xd4\xc3\xb2\xa1\x02\x00\x04\x00\0\0\0\0\0\0\0\0\xff\xff\0\0\x65\0\0\0", 24) + file;
    }
    // SCTP by its protocol (S1AP), TCP and UDP framed by BER (LDAP's port,
    // which SNMP's starting files also use), and BTP with segments taken
    // as they come.
    capture::Selection sel;
    sel.sctpPpid = 18;
    readAll(file, sel);
    sel = {};
    sel.port = 389;
    readAll(file, sel);
    sel.port = 2001;
    sel.tcp = capture::Framing::Segment;
    readAll(file, sel);
    return 0;
}
