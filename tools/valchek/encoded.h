// Encoded values (BER, DER) checked as a host's decoder hands them over:
// decoded into the tables' layout, checked, and every contained value the
// library converts through the host's codecs checked in its turn.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "decoder.h"
#include "encoder.h"
#include "check_host.h"
#include "per/decoder.h"
#include "schema_file.h"

namespace valchek {

// The decoder's view of a schema of the JSON front end: each type tagged
// with its universal tag (that format writes no other tags).
ber::Model berModelOf(const CompiledSchema& schema, const SchemaTables* tables);

// What became of one value's contained values, for the host's report.
struct ContainedFault {
    std::string path;  // of the contained value in the outer one
    ber::DecodeError error;
};

// A codec pair of real BER/DER: `decode` decodes an encoding as the PDU
// the library names, `encode` encodes a decoded value in DER, each into the
// arena of the value being checked. One per thread: the codec entries find
// the current value's context through a thread-local word while a check
// runs.
class Codecs {
public:
    // With `per`, contained values are PER encodings of `variant`.
    Codecs(const ber::Model& model, ber::Rules rules, const per::Model* per = nullptr,
           per::Variant variant = per::Variant::Aligned);
    ~Codecs();
    Codecs(const Codecs&) = delete;
    Codecs& operator=(const Codecs&) = delete;

    // Installs the codec tables in `env`.
    void install(HostEnv& env);

    // Before a check: the value's arena, and the open values its decoder
    // left (read in place: they outlive the check); after it, the contained values decoded (in order) and faults.
    void begin(ber::Arena* arena, const std::vector<ber::OpenValue>& open);
    // Names a decoded contained value for the messages of its encoding.
    void name(const void* decoded, const std::string& path) { named_.push_back({decoded, path}); }
    // Contained values that could not be encoded: where, and why.
    std::vector<std::pair<std::string, std::string>> encodeFaults;
    struct Decoded {
        uint32_t pdu;
        void* value;
        std::string path;
    };
    std::vector<Decoded> decoded;
    std::vector<ContainedFault> faults;
    std::vector<ber::DerNote> notes;
    std::vector<ber::HugeOutside> outside;  // huge INTEGERs of contained values outside their ranges

private:
    const ber::Model& model_;
    CodecTable table_{};
    ber::Arena* arena_ = nullptr;
    // The open values met: the outer value's, as its decoder holds them,
    // and those of the contained values decoded since.
    const std::vector<ber::OpenValue>* outer_ = nullptr;
    std::vector<ber::OpenValue> paths_;
    std::string path_;  // of the contained value being decoded
    ber::Decoder decoder_;
    std::unique_ptr<per::Decoder> perDecoder_;
    ber::Encoder encoder_;
    std::vector<std::pair<const void*, std::string>> named_;

    const ber::OpenValue* find(const OpenTypeValue* v) const;
    static int32_t VALCHEK_STDCALL decodeEntry(HostEnv*, OpenTypeValue*, void**, uint32_t*, void**, void*,
                                               const SchemaTables*, uint32_t);
    static int32_t VALCHEK_STDCALL encodeEntry(HostEnv*, uint32_t, void*, void**, uint32_t*, const SchemaTables*,
                                               uint32_t);
};

}  // namespace valchek
