// Packet captures (pcap and pcapng) read straight from their files: the
// payloads of chosen SCTP, UDP, TCP or BTP traffic, each with the frame it
// completed in, reassembled where the network cut it (IP fragments, TCP
// segments, SCTP fragments of a user message, SCCP segments); an SCTP
// chunk seen before (a retransmission) is not a message again.
//
//   capture::Reader r(in, selection);
//   for (capture::Message m; r.next(m);) check(m.frame, m.index, m.bytes);
//   r.summary();   // frames read, frames without a chosen payload, and why
//
// Nothing in a file is trusted: a record, block or header length is held to
// a bound and to the bytes present before anything is kept, and every table
// of pending fragments, segments and streams is bounded in count and bytes.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace capture {

// How the bytes of a TCP stream are cut into messages.
enum class Framing {
    Ber,      // each message one BER element (definite or indefinite length): LDAP
    Segment,  // encodings that carry no length of their own: each segment's new bytes
};

// Which payloads are messages. An SCTP user message is chosen when its
// payload protocol identifier is `sctpPpid` and one of its ports is `port`
// (each when given); of M3UA (3) and M2PA (5), which carry no ASN.1
// themselves, the message is the SCCP user data (TCAP) of their MTP3
// messages, SCCP segments reassembled; a UDP datagram or TCP stream when one of its ports is
// `port`; a BTP packet (ITS GeoNetworking) when its destination port is
// `port`.
struct Selection {
    std::optional<uint32_t> sctpPpid;
    std::optional<uint32_t> port;
    Framing tcp = Framing::Ber;
};

struct Message {
    uint64_t frame = 0;   // 1 for the file's first packet
    uint32_t index = 0;   // 1, 2, ... for the messages completed in that frame
    bool several = false; // the frame completes more than one message (set once the frame is read)
    std::string bytes;
    // Set when the capture itself cannot be read past this point, or a
    // chosen message was lost (a TCP stream that ends inside a message):
    // the item is then a bad one carrying this text, its bytes empty.
    std::string error;
};

// The bytes of a file begin a pcap or pcapng capture.
bool isCapture(const std::string& head);

// The largest packet record or pcapng block read; larger ones end the file
// as a fault (libpcap's own bound on a snapshot is 256 KiB).
constexpr uint32_t kMaxRecord = 1u << 20;
// The largest message reassembled from fragments or a TCP stream.
constexpr uint32_t kMaxMessage = 16u << 20;

class Reader {
public:
    Reader(std::istream& in, Selection selection);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The next chosen message; false at the end of the capture.
    bool next(Message& out);
    // Bytes of the file read so far.
    uint64_t consumed() const;
    uint64_t frames() const;
    // The frames read and what they held besides the chosen payloads, for
    // the run's summary: "163 frames, 47 with a chosen payload; 116 without
    // (SCTP ppid 3: 40, UDP: 60, ...)".
    std::string summary() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace capture
