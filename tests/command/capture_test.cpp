// Captures read straight from pcap and pcapng files: link types, IP
// fragments, TCP streams and SCTP user messages reassembled, ITS BTP, the
// frames named in verdicts, hostile files; and the real S1AP capture's
// payloads against the hexadecimal export of the same messages.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "capture.h"
#include "in_process.h"
#include "text_forms.h"

namespace {

using in_process::Files;
using in_process::run;

using Bytes = std::string;

Bytes hex(const std::string& text) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(ber::decodeHex(text, &out, &error)) << error;
    return Bytes(out.begin(), out.end());
}

Bytes be16(uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
Bytes be32(uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }
Bytes le32(uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// A classic pcap file, little-endian, of the frames given.
Bytes pcap(uint32_t link, const std::vector<Bytes>& frames) {
    Bytes out = le32(0xA1B2C3D4) + hex("02000400") + le32(0) + le32(0) + le32(65535) + le32(link);
    for (const Bytes& f : frames) out += le32(0) + le32(0) + le32(static_cast<uint32_t>(f.size())) + le32(static_cast<uint32_t>(f.size())) + f;
    return out;
}

Bytes ipv4(uint8_t proto, const Bytes& payload, uint16_t id = 1, uint16_t fragment = 0) {
    return hex("45 00") + be16(static_cast<uint32_t>(20 + payload.size())) + be16(id) + be16(fragment) +
           static_cast<char>(64) + static_cast<char>(proto) + hex("0000 7f000001 7f000001") + payload;
}
Bytes udp(uint16_t src, uint16_t dst, const Bytes& payload) {
    return be16(src) + be16(dst) + be16(static_cast<uint32_t>(8 + payload.size())) + hex("0000") + payload;
}
Bytes tcp(uint16_t src, uint16_t dst, uint32_t seq, uint8_t flags, const Bytes& payload) {
    return be16(src) + be16(dst) + be32(seq) + be32(0) + static_cast<char>(0x50) + static_cast<char>(flags) +
           hex("ffff 0000 0000") + payload;
}
// An SCTP packet of DATA chunks: each (flags, TSN, PPID, data).
struct Data {
    uint8_t flags;
    uint32_t tsn, ppid;
    Bytes data;
};
Bytes sctp(const std::vector<Data>& chunks) {
    Bytes out = be16(36412) + be16(36412) + be32(1) + be32(0);
    for (const Data& c : chunks) {
        Bytes chunk = static_cast<char>(0) + Bytes(1, static_cast<char>(c.flags)) +
                      be16(static_cast<uint32_t>(16 + c.data.size())) + be32(c.tsn) + be16(0) + be16(0) + be32(c.ppid) + c.data;
        while (chunk.size() % 4) chunk += '\0';
        out += chunk;
    }
    return out;
}
Bytes ethernet(uint16_t type, const Bytes& payload) { return hex("020000000001 020000000002") + be16(type) + payload; }
Bytes cooked(const Bytes& ip) { return hex("0000 0304 0006 000000000000 0000 0800") + ip; }
Bytes cooked2(const Bytes& ip) { return hex("0800 0000 00000001 0304 00 06 000000000000 0000") + ip; }

// Three SNMP-like BER messages.
const Bytes kOne = hex("300302010a"), kTwo = hex("3006020101020102"), kThree = hex("3080 020103 0000");

// What the reader hands out: "frame.index:hex" or "frame.index!error".
std::vector<std::string> read(const Bytes& file, capture::Selection sel, std::string* summary = nullptr) {
    std::istringstream in(file);
    capture::Reader r(in, sel);
    std::vector<std::string> out;
    for (capture::Message m; r.next(m);) {
        std::string place = std::to_string(m.frame) + (m.several ? "." + std::to_string(m.index) : "");
        if (!m.error.empty()) {
            out.push_back(place + "!" + m.error);
            continue;
        }
        std::string h;
        for (unsigned char c : m.bytes) {
            const char* digits = "0123456789abcdef";
            h += digits[c >> 4];
            h += digits[c & 15];
        }
        out.push_back(place + ":" + h);
    }
    if (summary) *summary = r.summary();
    return out;
}

capture::Selection port(uint32_t p) {
    capture::Selection s;
    s.port = p;
    return s;
}
capture::Selection ppid(uint32_t p) {
    capture::Selection s;
    s.sctpPpid = p;
    return s;
}

struct LinkCase {
    const char* name;
    uint32_t link;
    Bytes frame;
};

TEST(Capture, EveryLinkTypeCarriesIp) {
    Bytes ip = ipv4(17, udp(40000, 161, kOne));
    Bytes ip6 = hex("60000000") + be16(static_cast<uint32_t>(8 + kOne.size())) + hex("1140") + Bytes(32, '\0') +
                udp(161, 40000, kOne);
    const LinkCase cases[] = {
        {"Ethernet", 1, ethernet(0x0800, ip)},
        {"Ethernet with a VLAN tag", 1, hex("020000000001 020000000002 8100 0064") + be16(0x0800) + ip},
        {"Ethernet, IPv6", 1, ethernet(0x86DD, ip6)},
        {"Linux cooked v1", 113, cooked(ip)},
        {"Linux cooked v2", 276, cooked2(ip)},
        {"raw IP", 101, ip},
        {"raw IPv6", 229, ip6},
        // BSD loopback: the family in the capturing host's own order.
        {"loopback, little-endian", 0, le32(2) + ip},
        {"loopback, big-endian", 0, be32(2) + ip},
        {"OpenBSD loopback", 108, be32(24) + ip6},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(pcap(c.link, {c.frame}), port(161)), (std::vector<std::string>{"1:300302010a"}));
    }
}

TEST(Capture, FramesWithoutChosenPayloadsAreCountedNotReported) {
    Bytes file = pcap(101, {ipv4(17, udp(53, 40000, hex("00"))), ipv4(17, udp(40000, 161, kOne)), ipv4(1, hex("0800")),
                            ipv4(132, sctp({{3, 1, 3, kOne}}))});
    std::string summary;
    EXPECT_EQ(read(file, port(161), &summary), (std::vector<std::string>{"2:300302010a"}));
    EXPECT_EQ(summary, "4 frames, 1 with a chosen payload; 3 without (IP protocol 1: 1, SCTP ppid 3: 1, UDP port 53: 1)");
}

TEST(Capture, IpFragmentsAreReassembledInAnyOrder) {
    Bytes datagram = udp(40000, 161, kTwo + kTwo);  // 24 bytes: fragments of 16 and 8
    Bytes first = ipv4(17, datagram.substr(0, 16), 7, 0x2000), last = ipv4(17, datagram.substr(16), 7, 2);
    Bytes noise = ipv4(17, udp(1, 2, hex("00")), 8);
    EXPECT_EQ(read(pcap(101, {first, noise, last}), port(161)), (std::vector<std::string>{"3:30060201010201023006020101020102"}));
    EXPECT_EQ(read(pcap(101, {last, first}), port(161)), (std::vector<std::string>{"2:30060201010201023006020101020102"}));
    // IPv6: the fragment header carries the next header and the offset.
    Bytes src(16, '\0');
    auto frag6 = [&](uint16_t field, const Bytes& piece) {
        return hex("60000000") + be16(static_cast<uint32_t>(8 + piece.size())) + hex("2c40") + src + src + hex("1100") +
               be16(field) + be32(99) + piece;
    };
    EXPECT_EQ(read(pcap(229, {frag6(1, datagram.substr(0, 16)), frag6(16, datagram.substr(16))}), port(161)),
              (std::vector<std::string>{"2:30060201010201023006020101020102"}));
}

TEST(Capture, TcpStreamsAreFramedByBerLengthsInOrder) {
    Bytes all = kOne + kTwo + kThree;
    // The bytes cut across messages, sent out of order and once again.
    Bytes a = all.substr(0, 3), b = all.substr(3, 6), c = all.substr(9);
    Bytes file = pcap(101, {ipv4(6, tcp(40000, 389, 100, 0x02, "")),  // SYN
                            ipv4(6, tcp(40000, 389, 101, 0x18, a)), ipv4(6, tcp(40000, 389, 101 + 9, 0x18, c)),
                            ipv4(6, tcp(40000, 389, 101 + 3, 0x18, b)),
                            ipv4(6, tcp(40000, 389, 101, 0x18, a + b)),  // a retransmission
                            ipv4(6, tcp(40000, 389, 101 + static_cast<uint32_t>(all.size()), 0x11, ""))});
    EXPECT_EQ(read(file, port(389)),
              (std::vector<std::string>{"4.1:300302010a", "4.2:3006020101020102", "4.3:30800201030000"}));
    // An indefinite length a byte a segment: framed where the last call
    // left off, the message whole once its last end-of-contents arrives.
    Bytes nested = hex("3080 3080 020101 0000 a003 020102 0000");
    std::vector<Bytes> frames;
    for (size_t i = 0; i < nested.size(); i++) frames.push_back(ipv4(6, tcp(389, 40000, 7 + static_cast<uint32_t>(i), 0x18, nested.substr(i, 1))));
    EXPECT_EQ(read(pcap(101, frames), port(389)), (std::vector<std::string>{"16:308030800201010000a0030201020000"}));
    // A stream that ends inside a message loses it, and says so.
    Bytes cut = pcap(101, {ipv4(6, tcp(40000, 389, 1, 0x18, kTwo.substr(0, 4)))});
    auto lost = read(cut, port(389));
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_NE(lost[0].find("1!TCP 127.0.0.1:40000 -> 127.0.0.1:389: the capture ends inside a message (4 bytes"),
              std::string::npos)
        << lost[0];
    // Bytes that are no BER element end the stream's reading.
    auto unsound = read(pcap(101, {ipv4(6, tcp(40000, 389, 1, 0x18, hex("30ff")))}), port(389));
    ASSERT_EQ(unsound.size(), 1u);
    EXPECT_NE(unsound[0].find("byte 0 of the stream"), std::string::npos) << unsound[0];
}

TEST(Capture, SctpUserMessagesAreReassembledByPpid) {
    // A message in three fragments over two frames, bundled with a whole
    // one of another protocol, and two whole messages in one frame.
    Bytes file = pcap(101, {ipv4(132, sctp({{2, 10, 18, hex("0011")}, {3, 20, 46, hex("ff")}})),
                            ipv4(132, sctp({{0, 11, 18, hex("2233")}, {1, 12, 18, hex("44")}})),
                            ipv4(132, sctp({{3, 13, 18, hex("55")}, {3, 14, 18, hex("66")}})),
                            ipv4(132, hex("8cbc8cbc 00000001 00000000 0300 0010 00000000 00010000 00000000"))});
    std::string summary;
    EXPECT_EQ(read(file, ppid(18), &summary), (std::vector<std::string>{"2:0011223344", "3.1:55", "3.2:66"}));
    EXPECT_EQ(summary, "4 frames, 2 with a chosen payload; 2 without (SCTP control chunks: 1, SCTP ppid 46: 1)");
}

// SIGTRAN: M3UA and M2PA carry no ASN.1 themselves; their SCCP user data
// (TCAP) is what is checked.
Bytes sccpUdt(uint8_t ssn, const Bytes& data) {
    // Pointers to the called address, calling address and data, each from
    // its own octet; addresses of an indicator (SSN present) and an SSN.
    return hex("09 80 03 05 07") + hex("02 42") + Bytes(1, static_cast<char>(ssn)) + hex("02 42 08") +
           Bytes(1, static_cast<char>(data.size())) + data;
}
Bytes sccpXudt(const Bytes& data, uint8_t segmentation) {
    Bytes optional = hex("10 04") + Bytes(1, static_cast<char>(segmentation)) + hex("000002 00");
    return hex("11 81 0f 04 06 08") + Bytes(1, static_cast<char>(8 + data.size())) + hex("02 42 06 02 42 08") +
           Bytes(1, static_cast<char>(data.size())) + data + optional;
}
Bytes m3ua(const Bytes& sccp) {
    Bytes protocolData = hex("0210") + be16(static_cast<uint32_t>(16 + sccp.size())) + hex("00000001 00000002 03 02 00 01") + sccp;
    while (protocolData.size() % 4) protocolData += '\0';
    return hex("01 00 01 01") + be32(static_cast<uint32_t>(8 + protocolData.size())) + protocolData;
}
Bytes m2pa(const Bytes& sccp) {
    Bytes body = hex("00000001 00000002 00") + hex("83 01020304") + sccp;  // BSN, FSN, priority; SIO (SCCP), label
    return hex("01 00 0b 01") + be32(static_cast<uint32_t>(8 + body.size())) + body;
}

TEST(Capture, SigtranCarriesTcapInSccp) {
    Bytes tcap = hex("6203 490100"), tail = hex("0203 040506");
    Bytes file = pcap(101, {ipv4(132, sctp({{3, 1, 3, m3ua(sccpUdt(6, tcap))}})),
                            ipv4(132, sctp({{3, 2, 3, m3ua(sccpUdt(1, hex("0101")))}})),  // SCCP management
                            ipv4(132, sctp({{3, 3, 5, m2pa(sccpXudt(tcap, 0xC1))}})),      // first of two segments
                            ipv4(132, sctp({{3, 4, 5, m2pa(sccpXudt(tail, 0x40))}}))});
    std::string summary;
    EXPECT_EQ(read(file, ppid(3), &summary), (std::vector<std::string>{"1:6203490100"}));
    EXPECT_EQ(summary, "4 frames, 1 with a chosen payload; 3 without (SCTP ppid 5: 2, SCCP management messages: 1)");
    EXPECT_EQ(read(file, ppid(5), &summary), (std::vector<std::string>{"4:62034901000203040506"}));
}

TEST(Capture, BtpPortsChooseItsMessages) {
    // GeoNetworking: basic header, common header (BTP-B, single-hop
    // broadcast), its 28-byte extended header, then BTP-B.
    Bytes cam = hex("0202 0105 0d23");
    auto gn = [&](uint16_t btpPort) {
        Bytes btp = be16(btpPort) + be16(0) + cam;
        return ethernet(0x8947, hex("11001a01") + hex("2050 0280") + be16(static_cast<uint32_t>(btp.size())) + hex("0100") +
                                    Bytes(28, '\0') + btp);
    };
    std::string summary;
    EXPECT_EQ(read(pcap(1, {gn(2001), gn(2002)}), port(2001), &summary), (std::vector<std::string>{"1:020201050d23"}));
    EXPECT_EQ(summary, "2 frames, 1 with a chosen payload; 1 without (BTP port 2002: 1)");
}

TEST(Capture, PcapngBlocksAndInterfaces) {
    auto block = [](uint32_t type, const Bytes& body) {
        Bytes padded = body;
        while (padded.size() % 4) padded += '\0';
        uint32_t total = static_cast<uint32_t>(12 + padded.size());
        return le32(type) + le32(total) + padded + le32(total);
    };
    Bytes frame = ipv4(17, udp(161, 40000, kOne));
    auto epb = [&](uint32_t iface) {
        return block(6, le32(iface) + le32(0) + le32(0) + le32(static_cast<uint32_t>(frame.size())) +
                            le32(static_cast<uint32_t>(frame.size())) + frame);
    };
    Bytes shb = block(0x0A0D0D0A, le32(0x1A2B3C4D) + hex("01000000") + hex("ffffffffffffffff"));
    Bytes idb = block(1, hex("6500 0000") + le32(0));  // raw IP
    Bytes ok = shb + idb + block(5, hex("00000000")) + epb(0) + block(3, le32(static_cast<uint32_t>(frame.size())) + frame);
    EXPECT_EQ(read(ok, port(161)), (std::vector<std::string>{"1:300302010a", "2:300302010a"}));
    // A packet of an interface no block describes, and a block whose
    // length no file may hold, each end the file with a bad item.
    EXPECT_EQ(read(shb + idb + epb(3), port(161)),
              (std::vector<std::string>{"1!frame 1 names interface 3, which no interface description block describes"}));
    auto huge = read(shb + le32(6) + le32(0x7FFFFFF0), port(161));
    ASSERT_EQ(huge.size(), 1u);
    EXPECT_NE(huge[0].find("a block of 2147483632 bytes"), std::string::npos) << huge[0];
}

TEST(Capture, CutFilesEndWithABadItem) {
    Bytes file = pcap(101, {ipv4(17, udp(40000, 161, kOne)), ipv4(17, udp(40000, 161, kTwo))});
    EXPECT_EQ(read(file.substr(0, file.size() - 3), port(161)),
              (std::vector<std::string>{"1:300302010a", "1!the file ends inside frame 2"}));
    Bytes huge = pcap(101, {}) + le32(0) + le32(0) + le32(0x40000000) + le32(0x40000000);
    EXPECT_EQ(read(huge, port(161)), (std::vector<std::string>{"1!frame 1 holds 1073741824 bytes, more than a capture's 1048576"}));
}

// The command: verdicts by frame, the summary, a capture without a choice.
TEST(Capture, TheCommandNamesFrames) {
    Files f;
    std::string module = f.write("snmp.asn", "S DEFINITIONS ::= BEGIN M ::= SEQUENCE { a INTEGER (0..5), b INTEGER OPTIONAL } END\n");
    std::string file = f.write("c.pcap", pcap(101, {ipv4(17, udp(40000, 161, kOne)), ipv4(132, sctp({{3, 1, 18, kTwo}, {3, 2, 18, kOne}}))}));
    auto r = run({"check", "--no-progress", "--jobs", "1", module, "M", file, "--port", "161"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, file + "#1: violation 21 at M.a (a INTEGER (0..5)): value 10 is outside 0..5\n");
    EXPECT_NE(r.err.find(file + ": 2 frames, 1 with a chosen payload; 1 without (SCTP ppid 18: 1)"), std::string::npos) << r.err;
    r = run({"check", "--no-progress", "--jobs", "1", "--json", module, "M", file, "--sctp-ppid", "18"});
    // The file's name as JSON writes it (a Windows path's backslashes doubled).
    std::string named = nlohmann::json(file).dump();
    EXPECT_EQ(r.out, "{\"file\":" + named + ",\"frame\":2,\"inFrame\":1,\"verdict\":\"ok\",\"unchecked\":0}\n{\"file\":" + named +
                         ",\"frame\":2,\"inFrame\":2,\"verdict\":\"violation\",\"code\":21,\"message\":\"value 10 is outside "
                         "0..5\",\"path\":\"M.a\",\"type\":\"a INTEGER (0..5)\",\"unchecked\":0,\"value\":10,\"valueIs\":\"value\"}\n")
        << r.out;
    r = run({"check", "--no-progress", module, "M", file});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("a capture: --sctp-ppid N or --port N chooses the payloads to check"), std::string::npos) << r.err;
}

// tshark's field output piped in as it is: a frame number, a tab, and the
// encodings of that frame split by commas; frames without one hold a label
// alone.
TEST(Capture, HexLinesMayCarryALabel) {
    Files f;
    std::string module = f.write("m.asn", "S DEFINITIONS ::= BEGIN M ::= SEQUENCE { a INTEGER (0..5), b INTEGER OPTIONAL } END\n");
    auto r = run({"check", "--no-progress", "--jobs", "1", "--hex", module, "M"},
                 "3\t3006020101020102\n4\t\n7\t3006020101020102,300302010a\n12 3006020101020102\n30 06 02 01 01 02 01 02\n");
    EXPECT_EQ(r.out, "<stdin>#3: ok\n<stdin>#7.1: ok\n<stdin>#7.2: violation 21 at M.a (a INTEGER (0..5)): value 10 is "
                     "outside 0..5\n<stdin>#12: ok\n<stdin>:5: ok\n")
        << r.err;
}

// The real S1AP capture: its 47 S1AP payloads (SCTP ppid 18) in frame
// order are the 47 lines of the hexadecimal export of the same messages.
TEST(Capture, RealS1apPayloadsAreTheExportedOnes) {
    std::string dir = std::string(VALCHEK_CORPUS_DIR) + "/../captures/";
    std::ifstream pcapFile(dir + "s1ap-volte.pcap", std::ios::binary), hexFile(dir + "s1ap-volte.aper.hex");
    if (!pcapFile || !hexFile) GTEST_SKIP() << "../shared/captures is absent: the real S1AP capture cannot be read";
    std::vector<Bytes> expected;
    for (std::string line; std::getline(hexFile, line);)
        if (!line.empty()) expected.push_back(hex(line));
    capture::Reader r(pcapFile, ppid(18));
    std::vector<Bytes> found;
    std::vector<uint64_t> frames;
    for (capture::Message m; r.next(m);) {
        EXPECT_EQ(m.error, "");
        found.push_back(m.bytes);
        frames.push_back(m.frame);
    }
    EXPECT_EQ(found.size(), 47u);
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(std::is_sorted(frames.begin(), frames.end()));
    EXPECT_EQ(r.summary(), "163 frames, 47 with a chosen payload; 116 without (UDP port 2152: 106, SCTP ppid 5: 10)");
}

// The real SIGTRAN capture: the TCAP messages of its M3UA and M2PA traffic
// are those of the hexadecimal export, but for three lone last segments of
// segmented SCCP messages whose first segments the capture lacks (the export
// holds their data as it is; here they are no message, and are counted).
TEST(Capture, RealTcapMessagesAreTheExportedOnes) {
    std::string dir = std::string(VALCHEK_CORPUS_DIR) + "/../captures/";
    std::ifstream hexFile(dir + "tcap-map.ber.hex");
    if (!hexFile) GTEST_SKIP() << "../shared/captures is absent: the real SIGTRAN capture cannot be read";
    std::multiset<Bytes> expected, found;
    for (std::string line; std::getline(hexFile, line);)
        if (!line.empty()) expected.insert(hex(line));
    std::string summaries;
    for (uint32_t protocol : {3u, 5u}) {
        std::ifstream pcapFile(dir + "sigtran-tcap-map.pcap", std::ios::binary);
        capture::Reader r(pcapFile, ppid(protocol));
        for (capture::Message m; r.next(m);) {
            EXPECT_EQ(m.error, "");
            found.insert(m.bytes);
        }
        summaries += r.summary() + "\n";
    }
    EXPECT_EQ(found.size(), 53u);
    std::multiset<Bytes> missing;
    std::set_difference(expected.begin(), expected.end(), found.begin(), found.end(), std::inserter(missing, missing.end()));
    EXPECT_TRUE(std::includes(expected.begin(), expected.end(), found.begin(), found.end()));
    ASSERT_EQ(missing.size(), 3u);
    for (const Bytes& m : missing) EXPECT_EQ(m.size(), 38u);
    EXPECT_NE(summaries.find("SCCP segments of no message read: 3"), std::string::npos) << summaries;
}

}  // namespace
