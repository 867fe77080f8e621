#include "capture.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <set>
#include <vector>

#include "tlv.h"

namespace capture {

namespace {

// Link types (the tcpdump.org list) this reader takes frames of.
enum : uint32_t {
    kLinkNull = 0,        // BSD loopback: a 4-byte address family in the capturing host's order
    kLinkEthernet = 1,
    kLinkRaw = 101,       // raw IPv4 or IPv6
    kLinkRawOld = 12,     // raw IP on some systems
    kLinkRawOpenBsd = 14,
    kLinkLoop = 108,      // OpenBSD loopback: the address family in network order
    kLinkCooked = 113,    // Linux cooked capture v1
    kLinkIpv4 = 228,
    kLinkIpv6 = 229,
    kLinkCooked2 = 276,   // Linux cooked capture v2
};

enum : uint16_t { kEtherIpv4 = 0x0800, kEtherIpv6 = 0x86DD, kEtherGeoNetworking = 0x8947 };
enum : uint8_t { kProtoTcp = 6, kProtoUdp = 17, kProtoSctp = 132 };
enum : uint32_t { kPpidM3ua = 3, kPpidM2pa = 5 };
enum : uint8_t { kSiSccp = 3 };  // MTP3's service indicator of SCCP

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[1]) << 8 | p[0];
}

// Bounds of the reassembly tables: what a capture may leave pending before
// the oldest pending piece is given up.
constexpr size_t kMaxPendingDatagrams = 256;     // IP datagrams in fragments
constexpr size_t kMaxStreams = 4096;             // TCP directions followed at once
constexpr size_t kMaxStreamGap = 4u << 20;       // bytes held beyond a TCP stream's gap
constexpr size_t kMaxTcpHeld = 64u << 20;        // bytes held of every TCP stream together
constexpr size_t kMaxPendingChunks = 4096;       // SCTP fragments
constexpr size_t kMaxPendingChunkBytes = 32u << 20;
constexpr size_t kMaxSeenTsns = 1024;            // TSNs of a direction remembered to tell retransmissions
constexpr size_t kMaxSeenDirections = 256;
constexpr int kMaxVlanTags = 4;
constexpr int kMaxIpv6Headers = 16;
constexpr int kMaxTunnels = 4;                   // IP in IP, GeoNetworking's IPv6

// An IPv4 or IPv6 datagram in fragments: its pieces by offset, and its
// length once the last piece is seen.
struct Fragments {
    std::map<uint32_t, std::string> pieces;
    uint32_t total = 0;  // 0 until the piece without "more fragments"
    uint64_t age = 0;    // the frame of its first piece
    uint8_t next = 0;    // the protocol (IPv6: of the first piece's fragment header)
};

struct Stream {
    bool started = false;
    bool broken = false;      // its bytes cannot be framed any more: the rest is passed over
    uint32_t next = 0;        // the sequence number of the next byte in order
    std::string data;         // bytes in order not yet framed into a message
    uint64_t streamOffset = 0;  // of data[0] in the stream
    std::map<uint32_t, std::string> ahead;  // segments past a gap, by sequence number
    size_t aheadBytes = 0;
    std::string name;         // "127.0.0.1:389 -> 127.0.0.1:40000", for messages
    // How far the message at the front of `data` has been framed: the
    // offset of the next element header to read and the indefinite
    // lengths open there, so that a long message arriving a segment at a
    // time is walked once, not once a segment.
    size_t framedTo = 0;
    int framedOpen = 0;
};

struct Chunk {
    uint8_t flags;  // U, B, E
    uint16_t stream;
    uint32_t ppid;
    std::string data;
};

}  // namespace

struct Reader::State {
    std::istream& in;
    Selection sel;
    uint64_t consumed = 0;
    bool done = false;
    bool ng = false;          // pcapng
    bool swapped = false;     // the file's numbers are big-endian
    uint32_t link = 0;        // pcap: the file's link type
    size_t recordHeader = 16; // pcap: 24 in the modified format
    std::vector<uint32_t> interfaces;  // pcapng: link type of each interface of the section
    std::string record;       // the current record or block
    std::string carry;        // pcapng: the first block's bytes read to tell the format
    uint64_t frame = 0;
    uint64_t framesWith = 0;
    std::map<std::string, uint64_t> without;  // frames without a chosen message, by what they held
    std::deque<Message> ready;
    // The current frame: how many messages it completed, and the deepest
    // thing it was found to hold.
    uint32_t inFrame = 0;
    std::string held;

    std::map<std::string, Fragments> fragments;
    std::map<std::string, Stream> streams;
    size_t tcpHeld = 0;  // bytes of every stream's `data` and `ahead`
    std::map<std::pair<std::string, uint32_t>, Chunk> chunks;  // by association direction and TSN
    struct Seen {
        std::set<uint32_t> set;
        std::deque<uint32_t> order;  // oldest first
    };
    std::map<std::string, Seen> seen;  // the TSNs of each direction's chunks read
    // SCCP messages in segments: by direction and local reference, the
    // segments still to come and the data so far (16 segments at most).
    std::map<std::string, std::pair<unsigned, std::string>> sccpSegments;
    size_t chunkBytes = 0;

    State(std::istream& i, Selection s) : in(i), sel(s) {}

    // ---- the file --------------------------------------------------------

    uint32_t u32(const uint8_t* p) const { return swapped ? be32(p) : le32(p); }
    uint16_t u16(const uint8_t* p) const {
        return swapped ? be16(p) : static_cast<uint16_t>(p[1] << 8 | p[0]);
    }

    // Appends `n` bytes of the file to `out`, in steps, so that a length no
    // file holds is never allocated; false at the end of the file before.
    bool take(size_t n, std::string& out) {
        while (n) {
            size_t step = std::min<size_t>(n, 64 * 1024);
            size_t old = out.size();
            out.resize(old + step);
            in.read(&out[old], static_cast<std::streamsize>(step));
            size_t got = static_cast<size_t>(in.gcount());
            consumed += got;
            out.resize(old + got);
            if (got < step) return false;
            n -= step;
        }
        return true;
    }

    // A fault of the file: one bad item, and nothing after it is read.
    void stop(const std::string& what) {
        Message m;
        m.frame = frame ? frame : 1;
        m.error = what;
        ready.push_back(std::move(m));
        done = true;
    }

    bool readHeader() {
        std::string head;
        if (!take(4, head)) return stop("the file ends inside the capture's header"), false;
        const uint8_t* h = reinterpret_cast<const uint8_t*>(head.data());
        if (le32(h) == 0x0A0D0D0A) {
            ng = true;
            carry = head;  // the section header block is read as any block
            return true;
        }
        uint32_t magic = le32(h);
        swapped = magic == 0xD4C3B2A1 || magic == 0x4D3CB2A1 || magic == 0x34CDB2A1;
        if (magic == 0xA1B2CD34 || magic == 0x34CDB2A1) recordHeader = 24;
        if (!take(20, head)) return stop("the file ends inside the capture's header"), false;
        h = reinterpret_cast<const uint8_t*>(head.data());
        link = u32(h + 20) & 0x0FFFFFFF;  // the upper bits carry the FCS length
        return true;
    }

    // The next packet of the file into `record` with its link type; false at
    // the end (or at a fault, which leaves a bad item).
    bool readPacket(uint32_t* outLink, size_t* outOffset, size_t* outLength) {
        if (!ng) {
            record.clear();
            if (!take(recordHeader, record)) {
                if (!record.empty()) stop("the file ends inside the header of frame " + std::to_string(frame + 1));
                return false;
            }
            const uint8_t* r = reinterpret_cast<const uint8_t*>(record.data());
            uint32_t length = u32(r + 8);
            if (length > kMaxRecord)
                return stop("frame " + std::to_string(frame + 1) + " holds " + std::to_string(length) +
                            " bytes, more than a capture's " + std::to_string(kMaxRecord)),
                       false;
            record.clear();
            if (!take(length, record))
                return stop("the file ends inside frame " + std::to_string(frame + 1)), false;
            *outLink = link;
            *outOffset = 0;
            *outLength = record.size();
            return true;
        }
        // pcapng: blocks until one that holds a packet.
        while (true) {
            record.clear();
            record.swap(carry);
            if (!take(8 - record.size(), record)) {
                if (!record.empty()) stop("the file ends inside a block's header");
                return false;
            }
            const uint8_t* b = reinterpret_cast<const uint8_t*>(record.data());
            uint32_t type = le32(b);
            if (type == 0x0A0D0D0A) {
                // A section header: its byte-order magic sets the order of
                // every number of the section, its own length included.
                if (!take(4, record)) return stop("the file ends inside a section header"), false;
                b = reinterpret_cast<const uint8_t*>(record.data());
                uint32_t order = le32(b + 8);
                if (order != 0x1A2B3C4D && order != 0x4D3C2B1A)
                    return stop("a section header's byte-order magic is neither 1A2B3C4D nor its reverse"), false;
                swapped = order == 0x4D3C2B1A;
                interfaces.clear();
            }
            uint32_t total = u32(b + 4);
            if (total < 12 || total % 4 || total > kMaxRecord + 64)
                return stop("a block of " + std::to_string(total) + " bytes: blocks are 12 to " +
                            std::to_string(kMaxRecord + 64) + " bytes, in steps of four"),
                       false;
            if (!take(total - record.size(), record)) return stop("the file ends inside a block"), false;
            b = reinterpret_cast<const uint8_t*>(record.data());
            type = u32(b);
            size_t body = total - 12;  // between the two lengths
            if (type == 1) {           // interface description
                if (body < 8) return stop("an interface description block is shorter than its fields"), false;
                if (interfaces.size() >= 65536) return stop("more than 65536 interfaces in a section"), false;
                interfaces.push_back(u16(b + 8));
                continue;
            }
            uint32_t iface = 0, caplen = 0;
            size_t at = 0;
            if (type == 6 || type == 2) {  // enhanced packet, and the obsolete packet block
                if (body < 20) return stop("a packet block is shorter than its fields"), false;
                iface = type == 6 ? u32(b + 8) : u16(b + 8);
                caplen = u32(b + 20);
                at = 28;
            } else if (type == 3) {  // simple packet: interface 0, its data what the block holds
                if (body < 4) return stop("a simple packet block is shorter than its fields"), false;
                caplen = std::min<uint32_t>(u32(b + 8), static_cast<uint32_t>(body - 4));
                at = 12;
            } else {
                continue;  // statistics, name resolution, custom blocks
            }
            frame++;
            if (caplen > total - 12 - (at - 8))
                return stop("frame " + std::to_string(frame) + ": its packet block declares " +
                            std::to_string(caplen) + " bytes of data, more than the block holds"),
                       false;
            if (iface >= interfaces.size())
                return stop("frame " + std::to_string(frame) + " names interface " + std::to_string(iface) +
                            ", which no interface description block describes"),
                       false;
            frame--;
            *outLink = interfaces[iface];
            *outOffset = at;
            *outLength = caplen;
            return true;
        }
    }

    // ---- the frame's layers ---------------------------------------------

    void hold(std::string what) { held = std::move(what); }

    void emit(std::string bytes) {
        Message m;
        m.frame = frame;
        m.index = ++inFrame;
        m.bytes = std::move(bytes);
        ready.push_back(std::move(m));
    }

    // A chosen message lost (its stream or fragments cannot be read on): a
    // bad item of this frame.
    void lose(std::string what) {
        Message m;
        m.frame = frame;
        m.index = ++inFrame;
        m.error = std::move(what);
        ready.push_back(std::move(m));
    }

    void frameOf(uint32_t linkType, const uint8_t* p, size_t n) {
        switch (linkType) {
        case kLinkEthernet: return ethernet(p, n);
        case kLinkCooked:
            if (n < 16) return hold("a cooked header cut short");
            return ether(be16(p + 14), p + 16, n - 16);
        case kLinkCooked2:
            if (n < 20) return hold("a cooked header cut short");
            return ether(be16(p), p + 20, n - 20);
        case kLinkRaw: case kLinkRawOld: case kLinkRawOpenBsd: return ip(p, n, 0);
        case kLinkIpv4: return ip(p, n, 0);
        case kLinkIpv6: return ip(p, n, 0);
        case kLinkNull: case kLinkLoop: {
            if (n < 4) return hold("a loopback header cut short");
            // The family in the capturing host's order (NULL) or network
            // order (LOOP): either way, IPv4 is 2 and IPv6 one of 10, 24,
            // 28 or 30, depending on the system.
            uint32_t family = linkType == kLinkLoop ? be32(p) : std::min(le32(p), be32(p));
            if (family == 2 || family == 10 || family == 24 || family == 28 || family == 30) return ip(p + 4, n - 4, 0);
            return hold("loopback family " + std::to_string(family));
        }
        default: return hold("link type " + std::to_string(linkType));
        }
    }

    void ethernet(const uint8_t* p, size_t n) {
        if (n < 14) return hold("an Ethernet header cut short");
        size_t at = 12;
        uint16_t type = be16(p + at);
        for (int tags = 0; (type == 0x8100 || type == 0x88A8 || type == 0x9100) && tags < kMaxVlanTags; tags++) {
            at += 4;
            if (n < at + 2) return hold("a VLAN tag cut short");
            type = be16(p + at);
        }
        at += 2;
        if (type <= 1500) return hold("802.3 frames");
        ether(type, p + at, n - at);
    }

    void ether(uint16_t type, const uint8_t* p, size_t n) {
        if (type == kEtherIpv4 || type == kEtherIpv6) return ip(p, n, 0);
        if (type == kEtherGeoNetworking) return geoNetworking(p, n);
        char text[32];
        std::snprintf(text, sizeof text, "ethertype 0x%04x", type);
        hold(text);
    }

    static std::string addressKey(const uint8_t* src, const uint8_t* dst, size_t len) {
        return std::string(reinterpret_cast<const char*>(src), len) + std::string(reinterpret_cast<const char*>(dst), len);
    }

    // Adds a fragment; the whole datagram when this one completes it.
    // `next` is the protocol the piece names; once whole, the one the
    // first piece named (IPv6 fragment headers each carry their own).
    bool reassemble(const std::string& key, uint32_t offset, bool more, uint8_t* next, const uint8_t* p, size_t n,
                    std::string* out) {
        if (offset + n > 65535 + 8) return hold("an IP fragment past the largest datagram"), false;
        auto found = fragments.find(key);
        if (found == fragments.end()) {
            if (fragments.size() >= kMaxPendingDatagrams) {
                // The oldest datagram that never completed is given up.
                auto oldest = std::min_element(fragments.begin(), fragments.end(), [](auto& a, auto& b) {
                    return a.second.age < b.second.age;
                });
                fragments.erase(oldest);
            }
            found = fragments.emplace(key, Fragments{}).first;
            found->second.age = frame;
        }
        Fragments& f = found->second;
        if (offset == 0) f.next = *next;
        if (!more) f.total = offset + static_cast<uint32_t>(n);
        f.pieces[offset].assign(reinterpret_cast<const char*>(p), n);
        if (!f.total) return hold("IP fragments"), false;
        // Whole when the pieces cover [0, total) without a gap; overlaps
        // are taken as the later piece's bytes, as most stacks do.
        uint32_t covered = 0;
        for (auto& [at, bytes] : f.pieces) {
            if (at > covered) return hold("IP fragments"), false;
            covered = std::max<uint32_t>(covered, at + static_cast<uint32_t>(bytes.size()));
        }
        if (covered < f.total) return hold("IP fragments"), false;
        out->assign(f.total, '\0');
        for (auto& [at, bytes] : f.pieces)
            if (at < f.total) out->replace(at, std::min<size_t>(bytes.size(), f.total - at), bytes, 0, f.total - at);
        out->resize(f.total);
        *next = f.next;
        fragments.erase(found);
        return true;
    }

    void ip(const uint8_t* p, size_t n, int depth) {
        if (n < 1) return hold("an IP header cut short");
        if (depth > kMaxTunnels) return hold("IP tunnels nested too deep");
        int version = p[0] >> 4;
        if (version == 4) return ipv4(p, n, depth);
        if (version == 6) return ipv6(p, n, depth);
        hold("IP version " + std::to_string(version));
    }

    void ipv4(const uint8_t* p, size_t n, int depth) {
        if (n < 20) return hold("an IPv4 header cut short");
        size_t header = (p[0] & 15u) * 4u;
        size_t total = be16(p + 2);
        if (header < 20 || total < header) return hold("an unsound IPv4 header");
        if (total > n) return hold("an IPv4 datagram cut short by the capture");
        uint8_t proto = p[9];
        uint16_t flags = be16(p + 6);
        uint32_t offset = (flags & 0x1FFFu) * 8u;
        bool more = flags & 0x2000u;
        const uint8_t* payload = p + header;
        size_t length = total - header;
        if (offset || more) {
            std::string key = "4" + addressKey(p + 12, p + 16, 4) + std::string(reinterpret_cast<const char*>(p + 4), 2) +
                              static_cast<char>(proto);
            std::string whole;
            if (!reassemble(key, offset, more, &proto, payload, length, &whole)) return;
            return transport(proto, p + 12, p + 16, 4, reinterpret_cast<const uint8_t*>(whole.data()), whole.size(),
                             depth);
        }
        transport(proto, p + 12, p + 16, 4, payload, length, depth);
    }

    void ipv6(const uint8_t* p, size_t n, int depth) {
        if (n < 40) return hold("an IPv6 header cut short");
        size_t length = be16(p + 4);
        if (40 + length > n) return hold("an IPv6 datagram cut short by the capture");
        uint8_t next = p[6];
        const uint8_t* at = p + 40;
        size_t left = length;
        for (int headers = 0; headers < kMaxIpv6Headers; headers++) {
            if (next == 0 || next == 43 || next == 60 || next == 51) {  // hop-by-hop, routing, destination, AH
                if (left < 8) return hold("an IPv6 extension header cut short");
                size_t size = next == 51 ? (at[1] + 2u) * 4u : (at[1] + 1u) * 8u;
                if (size > left) return hold("an IPv6 extension header cut short");
                next = at[0];
                at += size;
                left -= size;
                continue;
            }
            if (next == 44) {  // fragment
                if (left < 8) return hold("an IPv6 fragment header cut short");
                uint16_t field = be16(at + 2);
                uint32_t offset = field & 0xFFF8u;
                bool more = field & 1u;
                std::string key = "6" + addressKey(p + 8, p + 24, 16) + std::string(reinterpret_cast<const char*>(at + 4), 4);
                uint8_t inner = at[0];
                std::string whole;
                if (!reassemble(key, offset, more, &inner, at + 8, left - 8, &whole)) return;
                return transport(inner, p + 8, p + 24, 16, reinterpret_cast<const uint8_t*>(whole.data()), whole.size(),
                                 depth);
            }
            return transport(next, p + 8, p + 24, 16, at, left, depth);
        }
        hold("IPv6 extension headers nested too deep");
    }

    void transport(uint8_t proto, const uint8_t* src, const uint8_t* dst, size_t alen, const uint8_t* p, size_t n,
                   int depth) {
        switch (proto) {
        case kProtoUdp: return udp(p, n);
        case kProtoTcp: return tcp(src, dst, alen, p, n);
        case kProtoSctp: return sctp(src, dst, alen, p, n);
        case 4: case 41: return ip(p, n, depth + 1);  // IPv4 or IPv6 in IP
        default: return hold("IP protocol " + std::to_string(proto));
        }
    }

    bool portChosen(uint32_t a, uint32_t b) const { return sel.port && (*sel.port == a || *sel.port == b); }

    void udp(const uint8_t* p, size_t n) {
        if (n < 8) return hold("a UDP header cut short");
        uint16_t src = be16(p), dst = be16(p + 2);
        size_t length = be16(p + 4);
        // A length of 0 is a jumbogram's (IPv6): the datagram runs to the
        // end of the IP payload.
        if (length == 0) length = n;
        if (length < 8 || length > n) return hold("an unsound UDP length");
        if (!portChosen(src, dst)) return hold("UDP port " + std::to_string(std::min(src, dst)));
        emit(std::string(reinterpret_cast<const char*>(p + 8), length - 8));
    }

    // ---- TCP ------------------------------------------------------------

    static std::string endpoint(const uint8_t* a, size_t alen, uint16_t port) {
        std::string text;
        char part[8];
        if (alen == 4) {
            for (size_t i = 0; i < 4; i++) text += (i ? "." : "") + std::to_string(a[i]);
            return text + ":" + std::to_string(port);
        }
        for (size_t i = 0; i < 16; i += 2) {
            std::snprintf(part, sizeof part, "%x", be16(a + i));
            text += (i ? ":" : "") + std::string(part);
        }
        return "[" + text + "]:" + std::to_string(port);
    }

    void tcp(const uint8_t* src, const uint8_t* dst, size_t alen, const uint8_t* p, size_t n) {
        if (n < 20) return hold("a TCP header cut short");
        uint16_t sport = be16(p), dport = be16(p + 2);
        uint32_t seq = be32(p + 4);
        size_t header = (p[12] >> 4) * 4u;
        uint8_t flags = p[13];
        if (header < 20 || header > n) return hold("an unsound TCP header");
        if (!portChosen(sport, dport)) return hold("TCP port " + std::to_string(std::min(sport, dport)));
        std::string key = addressKey(src, dst, alen) + std::string(reinterpret_cast<const char*>(p), 4);
        auto found = streams.find(key);
        if (found == streams.end()) {
            if (streams.size() >= kMaxStreams) {
                hold("TCP streams");
                return lose("more than " + std::to_string(kMaxStreams) + " TCP streams are open at once; " +
                            endpoint(src, alen, sport) + " -> " + endpoint(dst, alen, dport) + " is not read");
            }
            found = streams.emplace(key, Stream{}).first;
            found->second.name = endpoint(src, alen, sport) + " -> " + endpoint(dst, alen, dport);
        }
        Stream& s = found->second;
        hold("TCP segments without a whole message");
        const uint8_t* data = p + header;
        size_t length = n - header;
        bool syn = flags & 0x02, fin = flags & 0x01, rst = flags & 0x04;
        if (syn) {
            // A new connection on the same ports starts the stream afresh.
            if (s.started && !s.data.empty() && !s.broken)
                lose("TCP " + s.name + ": the stream ends inside a message (" + std::to_string(s.data.size()) +
                     " bytes read of it)");
            std::string name = s.name;
            forget(s);
            s = Stream{};
            s.name = name;
            s.started = true;
            s.next = seq + 1;
            seq++;
        } else if (!s.started) {
            s.started = true;
            s.next = seq;
        }
        if (!s.broken && length) segment(s, seq, data, length);
        if ((fin || rst) && !s.broken) {
            if (!s.data.empty() || !s.ahead.empty())
                lose("TCP " + s.name + ": the stream ends inside a message (" + std::to_string(s.data.size()) +
                     " bytes read of it" + (s.ahead.empty() ? "" : ", and bytes are missing before later ones") + ")");
            forget(s);
            streams.erase(found);
        } else if (fin || rst) {
            forget(s);
            streams.erase(found);
        }
    }

    // Lets go of what a stream holds.
    void forget(Stream& s) {
        tcpHeld -= s.data.size() + s.aheadBytes;
        std::string().swap(s.data);
        s.ahead.clear();
        s.aheadBytes = 0;
    }

    void segment(Stream& s, uint32_t seq, const uint8_t* p, size_t n) {
        int32_t ahead = static_cast<int32_t>(seq - s.next);
        if (ahead > 0) {
            // Past a gap: held until the gap fills, within a bound.
            if (s.aheadBytes + n > kMaxStreamGap || tcpHeld + n > kMaxTcpHeld) {
                forget(s);
                s.broken = true;
                return lose("TCP " + s.name + ": more than " + std::to_string(kMaxStreamGap) +
                            " bytes arrive past a gap the capture never fills; the rest of the stream is not read");
            }
            std::string& piece = s.ahead[seq];
            if (piece.size() < n) {
                s.aheadBytes += n - piece.size();
                tcpHeld += n - piece.size();
                piece.assign(reinterpret_cast<const char*>(p), n);
            }
            return;
        }
        size_t old = static_cast<size_t>(-static_cast<int64_t>(ahead));  // bytes already had (a retransmission)
        if (old < n) append(s, p + old, n - old);
        // Segments that the new bytes reach.
        while (!s.ahead.empty() && !s.broken) {
            auto first = s.ahead.begin();
            int32_t at = static_cast<int32_t>(first->first - s.next);
            if (at > 0) break;
            std::string piece = std::move(first->second);
            s.aheadBytes -= piece.size();
            tcpHeld -= piece.size();
            s.ahead.erase(first);
            size_t skip = static_cast<size_t>(-static_cast<int64_t>(at));
            if (skip < piece.size())
                append(s, reinterpret_cast<const uint8_t*>(piece.data()) + skip, piece.size() - skip);
        }
    }

    void append(Stream& s, const uint8_t* p, size_t n) {
        s.next += static_cast<uint32_t>(n);
        if (sel.tcp == Framing::Segment) return emit(std::string(reinterpret_cast<const char*>(p), n));
        if (tcpHeld + n > kMaxTcpHeld) {
            forget(s);
            s.broken = true;
            return lose("TCP " + s.name + ": more than " + std::to_string(kMaxTcpHeld) +
                        " bytes of TCP streams are held at once; the rest of this stream is not read");
        }
        s.data.append(reinterpret_cast<const char*>(p), n);
        tcpHeld += n;
        // Every whole BER element at the front is a message.
        while (!s.data.empty()) {
            size_t length = 0;
            std::string error;
            int r = berFrame(reinterpret_cast<const uint8_t*>(s.data.data()), s.data.size(), &s.framedTo, &s.framedOpen,
                             &length, &error);
            if (r < 0) {
                forget(s);
                s.broken = true;
                return lose("TCP " + s.name + ", byte " + std::to_string(s.streamOffset) +
                            " of the stream: " + error + "; the rest of the stream is not read");
            }
            if (r == 0) return;
            emit(s.data.substr(0, length));
            s.data.erase(0, length);
            tcpHeld -= length;
            s.streamOffset += length;
        }
    }

    // Frames the BER element at the start of [p, p + n), from where an
    // earlier call left off (`at`, `open`; both 0 at first): 1 with its
    // length (the two reset), 0 when more bytes are needed, -1 with `error`
    // when it is no element or is larger than a message may be.
    static int berFrame(const uint8_t* p, size_t n, size_t* inOutAt, int* inOutOpen, size_t* outLength,
                        std::string* error) {
        size_t& at = *inOutAt;
        int& open = *inOutOpen;
        do {
            ber::Header h;
            ber::Error e;
            int r = ber::readHeader(p + at, n - at, at, &h, &e);
            if (r == 0) return 0;
            if (r < 0) return *error = e.message, -1;
            if (h.tag.cls == ber::kUniversal && h.tag.number == ber::kEndOfContents) {
                if (!open) return *error = "end-of-contents octets stand where a message is expected", -1;
                open--;
                at += h.headerLength;
                continue;
            }
            if (h.indefinite) {
                if (++open > ber::kMaxNesting) return *error = "indefinite lengths nest too deep", -1;
                at += h.headerLength;
                if (at > kMaxMessage) return *error = "a message of more than " + std::to_string(kMaxMessage) + " bytes", -1;
                continue;
            }
            uint64_t end = at + h.headerLength + h.contentLength;
            if (end > kMaxMessage)
                return *error = "a message of " + std::to_string(end) + " bytes, more than " +
                                std::to_string(kMaxMessage),
                       -1;
            if (end > n) return 0;
            at = static_cast<size_t>(end);
        } while (open);
        *outLength = at;
        at = 0;
        return 1;
    }

    // ---- SCTP -----------------------------------------------------------

    void sctp(const uint8_t* src, const uint8_t* dst, size_t alen, const uint8_t* p, size_t n) {
        if (n < 12) return hold("an SCTP header cut short");
        uint16_t sport = be16(p), dport = be16(p + 2);
        // The association's direction: addresses, ports and verification tag.
        std::string direction = addressKey(src, dst, alen) + std::string(reinterpret_cast<const char*>(p), 8);
        bool data = false;
        std::string ppids, before = held;
        for (size_t at = 12; at + 4 <= n;) {
            uint8_t type = p[at], flags = p[at + 1];
            size_t length = be16(p + at + 2);
            if (length < 4 || at + length > n) {
                if (!data) hold("an unsound SCTP chunk");
                break;
            }
            if (type == 0 && length >= 16) {
                data = true;
                uint32_t tsn = be32(p + at + 4);
                uint16_t stream = be16(p + at + 8);
                uint32_t ppid = be32(p + at + 12);
                bool chosen = (sel.sctpPpid || sel.port) && (!sel.sctpPpid || *sel.sctpPpid == ppid) &&
                              (!sel.port || portChosen(sport, dport));
                if (!chosen) {
                    if (ppids.find(" " + std::to_string(ppid) + ",") == std::string::npos)
                        ppids += " " + std::to_string(ppid) + ",";
                } else {
                    dataChunk(direction, tsn, Chunk{static_cast<uint8_t>(flags & 7), stream, ppid,
                                                    std::string(reinterpret_cast<const char*>(p + at + 16), length - 16)});
                }
            }
            at += (length + 3) & ~size_t{3};
        }
        if (!data) return hold("SCTP control chunks");
        if (!ppids.empty()) hold("SCTP ppid" + ppids.substr(0, ppids.size() - 1));
        else if (held == before) hold("SCTP fragments without a whole message");
    }

    void dataChunk(const std::string& direction, uint32_t tsn, Chunk c) {
        // A TSN seen before in this direction is a retransmission: its
        // message was had (or is pending) already.
        if (!delivered(direction, tsn)) return hold("SCTP retransmissions");
        if ((c.flags & 3) == 3) return userMessage(direction, c.ppid, std::move(c.data));  // B and E: the whole message
        if (chunks.size() >= kMaxPendingChunks || chunkBytes + c.data.size() > kMaxPendingChunkBytes) {
            lose("SCTP: more than " + std::to_string(kMaxPendingChunks) + " fragments or " +
                 std::to_string(kMaxPendingChunkBytes) + " bytes of user messages are pending; they are given up");
            chunks.clear();
            chunkBytes = 0;
        }
        uint16_t stream = c.stream;
        auto key = std::make_pair(direction, tsn);
        auto [it, added] = chunks.emplace(key, std::move(c));
        if (!added) return;  // a retransmitted fragment
        chunkBytes += it->second.data.size();
        // The fragments of one message run in consecutive TSNs of one
        // stream, from the one marked B to the one marked E.
        uint32_t first = tsn, last = tsn;
        size_t size = it->second.data.size();
        for (uint32_t steps = 0; !(chunks.at({direction, first}).flags & 2); steps++) {
            auto before = chunks.find({direction, first - 1});
            if (before == chunks.end() || before->second.stream != stream || (before->second.flags & 1) ||
                steps > kMaxPendingChunks)
                return;
            first--;
            size += before->second.data.size();
        }
        for (uint32_t steps = 0; !(chunks.at({direction, last}).flags & 1); steps++) {
            auto after = chunks.find({direction, last + 1});
            if (after == chunks.end() || after->second.stream != stream || (after->second.flags & 2) ||
                steps > kMaxPendingChunks)
                return;
            last++;
            size += after->second.data.size();
        }
        if (size > kMaxMessage) {
            lose("SCTP: a user message of " + std::to_string(size) + " bytes, more than " + std::to_string(kMaxMessage));
        }
        std::string whole;
        uint32_t ppid = chunks.at({direction, first}).ppid;
        if (size <= kMaxMessage) whole.reserve(size);
        for (uint32_t t = first;; t++) {
            auto piece = chunks.find({direction, t});
            if (size <= kMaxMessage) whole += piece->second.data;
            chunkBytes -= piece->second.data.size();
            chunks.erase(piece);
            if (t == last) break;
        }
        if (size <= kMaxMessage) userMessage(direction, ppid, std::move(whole));
    }

    // Records `tsn` as seen in `direction`; false when it was seen before.
    // The last kMaxSeenTsns of each direction are remembered.
    bool delivered(const std::string& direction, uint32_t tsn) {
        if (seen.size() >= kMaxSeenDirections && !seen.count(direction)) seen.clear();
        Seen& d = seen[direction];
        if (!d.set.insert(tsn).second) return false;
        d.order.push_back(tsn);
        if (d.order.size() > kMaxSeenTsns) {
            d.set.erase(d.order.front());
            d.order.pop_front();
        }
        return true;
    }

    // ---- SIGTRAN: M3UA and M2PA down to SCCP ----------------------------

    // An SCTP user message of the chosen protocol. M3UA (3) and M2PA (5)
    // carry no ASN.1 of their own: what is checked of them is the SCCP user
    // data (TCAP) of their MTP3 messages.
    void userMessage(const std::string& direction, uint32_t ppid, std::string bytes) {
        if (ppid != kPpidM3ua && ppid != kPpidM2pa) return emit(std::move(bytes));
        const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
        size_t n = bytes.size();
        if (n < 8 || p[0] != 1) return hold(ppid == kPpidM3ua ? "unsound M3UA messages" : "unsound M2PA messages");
        size_t length = be32(p + 4);
        if (length < 8 || length > n) return hold(ppid == kPpidM3ua ? "unsound M3UA messages" : "unsound M2PA messages");
        if (ppid == kPpidM2pa) {
            // Class 11, type 1: user data, after the BSN, FSN and priority.
            if (p[2] != 11 || p[3] != 1) return hold("M2PA link status and other messages");
            if (length <= 17) return hold("M2PA user data without a message");
            const uint8_t* mtp3 = p + 17;
            size_t left = length - 17;
            if ((mtp3[0] & 15) != kSiSccp) return hold("MTP3 messages of service indicator " + std::to_string(mtp3[0] & 15));
            if (left < 5) return hold("an MTP3 routing label cut short");
            return sccp(direction, mtp3 + 5, left - 5);
        }
        // M3UA: transfer (class 1) DATA (type 1), its protocol data parameter.
        if (p[2] != 1 || p[3] != 1) return hold("M3UA management and other messages");
        for (size_t at = 8; at + 4 <= length;) {
            uint16_t tag = be16(p + at), size = be16(p + at + 2);
            if (size < 4 || at + size > length) return hold("unsound M3UA messages");
            if (tag == 0x0210) {
                if (size < 16) return hold("unsound M3UA messages");
                if (p[at + 12] != kSiSccp) return hold("MTP3 messages of service indicator " + std::to_string(p[at + 12]));
                return sccp(direction, p + at + 16, size - 16u);
            }
            at += (size + 3u) & ~3u;
        }
        hold("M3UA DATA without protocol data");
    }

    // The user data of a connectionless SCCP message (Q.713): UDT and UDTS
    // (one-octet pointers), XUDT and XUDTS (one-octet pointers, an optional
    // part that may cut the data into segments), LUDT and LUDTS (two-octet
    // pointers and length). Messages to SCCP management (subsystem 1) are
    // not TCAP.
    void sccp(const std::string& direction, const uint8_t* p, size_t n) {
        if (n < 1) return hold("an SCCP message cut short");
        uint8_t type = p[0];
        size_t pointerAt;
        bool longForm = type == 0x13 || type == 0x14;
        if (type == 0x09 || type == 0x0A) pointerAt = 2;
        else if (type == 0x11 || type == 0x12) pointerAt = 3;
        else if (longForm) pointerAt = 3;
        else return hold("SCCP message type " + std::to_string(type));
        size_t unit = longForm ? 2 : 1;
        bool optional = type >= 0x11;
        // The pointers to called address, calling address, data (and the
        // optional part), each counting from its own octet.
        if (n < pointerAt + unit * (optional ? 4 : 3)) return hold("an SCCP message cut short");
        auto part = [&](int i, const uint8_t** out, size_t* outLength) {
            size_t at = pointerAt + unit * i;
            size_t pointer = longForm ? (p[at] | p[at + 1] << 8) : p[at];
            size_t start = at + pointer;
            if (!pointer || start + unit > n) return false;
            size_t length = longForm && i == 2 ? (p[start] | p[start + 1] << 8) : p[start];
            size_t head = longForm && i == 2 ? 2 : 1;
            if (length > n - start - head) return false;
            *out = p + start + head;
            *outLength = length;
            return true;
        };
        const uint8_t *called, *data;
        size_t calledLength, length;
        if (!part(0, &called, &calledLength) || !part(2, &data, &length)) return hold("an SCCP message cut short");
        // The called address: its indicator, a point code of two octets
        // when bit 1 says so, and a subsystem number when bit 2 does.
        if (calledLength >= 2 && (called[0] & 2)) {
            size_t ssnAt = (called[0] & 1) ? 3 : 1;
            if (ssnAt < calledLength && called[ssnAt] == 1) return hold("SCCP management messages");
        }
        uint8_t segment[4];
        if (optional && segmentation(p, n, pointerAt + unit * 3, longForm, segment))
            return sccpSegment(direction, segment, data, length);
        emit(std::string(reinterpret_cast<const char*>(data), length));
    }

    // Whether the optional part (its pointer at `at`) holds a segmentation
    // parameter (its four octets into `out`): first-segment bit, class,
    // remaining segments, then the local reference that ties the segments.
    static bool segmentation(const uint8_t* p, size_t n, size_t at, bool longForm, uint8_t* out) {
        size_t pointer = longForm ? (p[at] | p[at + 1] << 8) : p[at];
        if (!pointer) return false;
        for (size_t i = at + pointer; i + 2 <= n && p[i] != 0;) {
            uint8_t name = p[i], size = p[i + 1];
            if (name == 0x10 && size == 4 && i + 6 <= n) {
                std::memcpy(out, p + i + 2, 4);
                return true;
            }
            i += 2u + size;
        }
        return false;
    }

    // One segment of an SCCP message cut into several: the whole message
    // once the segment that leaves none remaining arrives after the others.
    void sccpSegment(const std::string& direction, const uint8_t* segment, const uint8_t* data, size_t length) {
        bool first = segment[0] & 0x80;
        unsigned remaining = segment[0] & 0x0F;
        if (first && remaining == 0) return emit(std::string(reinterpret_cast<const char*>(data), length));
        std::string key = direction + std::string(reinterpret_cast<const char*>(segment + 1), 3);
        if (first) {
            if (sccpSegments.size() >= kMaxPendingDatagrams) sccpSegments.clear();
            sccpSegments[key] = {remaining, std::string(reinterpret_cast<const char*>(data), length)};
            return hold("SCCP segments without a whole message");
        }
        auto found = sccpSegments.find(key);
        // A later segment must be the next one: any other is lost with
        // the message it belonged to.
        if (found == sccpSegments.end() || found->second.first != remaining + 1) {
            if (found != sccpSegments.end()) sccpSegments.erase(found);
            return hold("SCCP segments of no message read");
        }
        found->second.first = remaining;
        found->second.second.append(reinterpret_cast<const char*>(data), length);
        if (remaining) return hold("SCCP segments without a whole message");
        std::string whole = std::move(found->second.second);
        sccpSegments.erase(found);
        emit(std::move(whole));
    }

    // ---- ITS GeoNetworking and BTP --------------------------------------

    void geoNetworking(const uint8_t* p, size_t n) {
        // Basic header: version and next header, reserved, lifetime, hop limit.
        if (n < 4) return hold("a GeoNetworking header cut short");
        uint8_t basicNext = p[0] & 15;
        if (basicNext == 2) return hold("secured GeoNetworking packets");
        if (basicNext != 1) return hold("GeoNetworking packets without a common header");
        if (n < 12) return hold("a GeoNetworking common header cut short");
        const uint8_t* common = p + 4;
        uint8_t next = common[0] >> 4;
        uint8_t type = common[1] >> 4, subtype = common[1] & 15;
        size_t payload = be16(common + 4);
        // The extended header of each packet type (EN 302 636-4-1): long
        // position vectors of 24 bytes, short ones of 20.
        size_t extended;
        switch (type) {
        case 0: extended = 0; break;                       // any
        case 1: extended = 24; break;                      // beacon
        case 2: extended = 48; break;                      // GeoUnicast
        case 3: case 4: extended = 44; break;              // GeoAnycast, GeoBroadcast
        case 5: extended = 28; break;                      // topologically-scoped broadcast, single-hop
        case 6: extended = subtype == 0 ? 36 : 48; break;  // location service request, reply
        default: return hold("GeoNetworking header type " + std::to_string(type));
        }
        size_t at = 12 + extended;
        if (at > n || payload > n - at) return hold("a GeoNetworking packet cut short");
        if (next == 3) return ip(p + at, payload, 0);
        if (next != 1 && next != 2) return hold("GeoNetworking packets without BTP");
        if (payload < 4) return hold("a BTP header cut short");
        uint16_t port = be16(p + at);
        if (!sel.port || *sel.port != port) return hold("BTP port " + std::to_string(port));
        emit(std::string(reinterpret_cast<const char*>(p + at + 4), payload - 4));
    }

    // ---- the run --------------------------------------------------------

    bool fill() {
        while (ready.empty() && !done) {
            if (!frame && !consumed && !readHeader()) return !ready.empty();
            uint32_t linkType;
            size_t offset, length;
            if (!readPacket(&linkType, &offset, &length)) {
                if (!done) finish();
                done = true;
                break;
            }
            frame++;
            inFrame = 0;
            held = "nothing";
            size_t first = ready.size();
            frameOf(linkType, reinterpret_cast<const uint8_t*>(record.data()) + offset, length);
            if (inFrame) framesWith++;
            else without[held]++;
            for (size_t i = first; i < ready.size(); i++) ready[i].several = inFrame > 1;
        }
        return !ready.empty();
    }

    // The end of the file: messages that it cuts short are lost ones.
    void finish() {
        size_t first = ready.size();
        inFrame = 0;
        for (auto& [key, s] : streams)
            if (!s.broken && (!s.data.empty() || !s.ahead.empty()))
                lose("TCP " + s.name + ": the capture ends inside a message (" + std::to_string(s.data.size()) +
                     " bytes read of it)");
        for (size_t i = first; i < ready.size(); i++) ready[i].several = inFrame > 1;
        streams.clear();
        tcpHeld = 0;
        chunks.clear();
        seen.clear();
        sccpSegments.clear();
        fragments.clear();
    }
};

bool isCapture(const std::string& head) {
    if (head.size() < 4) return false;
    const uint8_t* h = reinterpret_cast<const uint8_t*>(head.data());
    uint32_t magic = le32(h);
    if (magic == 0x0A0D0D0A)  // pcapng: a section header, its byte-order magic after the length
        return head.size() >= 12 && (le32(h + 8) == 0x1A2B3C4D || le32(h + 8) == 0x4D3C2B1A);
    for (uint32_t m : {0xA1B2C3D4u, 0xA1B23C4Du, 0xA1B2CD34u})
        if (magic == m || be32(h) == m) return true;
    return false;
}

Reader::Reader(std::istream& in, Selection selection) : s_(std::make_unique<State>(in, selection)) {}
Reader::~Reader() = default;

bool Reader::next(Message& out) {
    if (!s_->fill()) return false;
    out = std::move(s_->ready.front());
    s_->ready.pop_front();
    return true;
}

uint64_t Reader::consumed() const { return s_->consumed; }
uint64_t Reader::frames() const { return s_->frame; }

std::string Reader::summary() const {
    uint64_t without = s_->frame - s_->framesWith;
    std::string text = std::to_string(s_->frame) + (s_->frame == 1 ? " frame, " : " frames, ") +
                       std::to_string(s_->framesWith) + " with a chosen payload";
    if (!without) return text;
    text += "; " + std::to_string(without) + " without (";
    // The largest kinds first.
    std::vector<std::pair<std::string, uint64_t>> kinds(s_->without.begin(), s_->without.end());
    std::stable_sort(kinds.begin(), kinds.end(), [](auto& a, auto& b) { return a.second > b.second; });
    for (size_t i = 0; i < kinds.size(); i++)
        text += (i ? ", " : "") + kinds[i].first + ": " + std::to_string(kinds[i].second);
    return text + ")";
}

}  // namespace capture
