#include "encoded.h"

#include <cstring>

namespace valchek {

namespace {

ber::Shape shapeOf(const TypeInfo& info, const TypeDesc& d) {
    switch (info.base) {
    case Base::Integer: return ber::Shape::Integer;
    case Base::Boolean: return ber::Shape::Boolean;
    case Base::Real: return ber::Shape::Real;
    case Base::Null: return ber::Shape::Null;
    case Base::Enumerated: return ber::Shape::Enumerated;
    case Base::BitString: return ber::Shape::BitString;
    case Base::OctetString: return ber::Shape::OctetString;
    case Base::CharString: return ber::Shape::Chars;
    case Base::Time: return ber::Shape::Time;
    case Base::ObjectId: return d.kind == KIND_RELATIVE_OID ? ber::Shape::RelativeOid : ber::Shape::ObjectId;
    case Base::Sequence: return ber::Shape::Sequence;
    case Base::Set: return ber::Shape::Set;
    case Base::Choice: return ber::Shape::Choice;
    case Base::SequenceOf: return ber::Shape::SequenceOf;
    case Base::SetOf: return ber::Shape::SetOf;
    case Base::OpenType:
        if (info.contained >= 0)
            return info.asn1.rfind("BIT STRING", 0) == 0 ? ber::Shape::BitString : ber::Shape::OctetString;
        return ber::Shape::Open;
    }
    return ber::Shape::Skipped;
}

uint32_t universalOf(ber::Shape s, const TypeDesc& d) {
    switch (s) {
    case ber::Shape::BitString: return ber::kBitString;
    case ber::Shape::OctetString: return ber::kOctetString;
    case ber::Shape::Chars:
    case ber::Shape::Time: return d.tagNumber;
    case ber::Shape::SequenceOf: return ber::kSequence;
    case ber::Shape::SetOf: return ber::kSet;
    default: return ber::universalOfKind(d.kind);
    }
}

// The thread's codecs while a check runs.
thread_local Codecs* tCurrent = nullptr;

}  // namespace

ber::Model berModelOf(const CompiledSchema& schema, const SchemaTables* tables) {
    ber::Model m;
    m.tables = tables;
    m.pduCount = static_cast<uint32_t>(schema.pduTypes.size());
    m.types.resize(schema.types.size());
    for (size_t t = 0; t < schema.types.size(); t++) {
        const TypeInfo& info = schema.types[t];
        const TypeDesc& d = tables->types[t];
        ber::TypeView& v = m.types[t];
        v.shape = shapeOf(info, d);
        v.universal = universalOf(v.shape, d);
        v.label = schema.typeLabel(static_cast<uint16_t>(t));
        v.extensible = info.extensible;
        v.insertion = info.insertion;
        v.namedBits = info.namedBits;
        v.self.type = static_cast<uint16_t>(t);
        if (v.shape == ber::Shape::Choice || v.shape == ber::Shape::Open)
            v.self.untaggedInside = true;
        else
            v.self.tags.push_back(ber::Tag{ber::kUniversal, v.universal});
        if (d.kind == KIND_INTEGER_62)
            for (const auto& [lo, hi] : info.permitted)
                v.hugePermitted.push_back({lo == "MIN" ? std::vector<uint8_t>{} : ber::octetsOfDecimal(lo),
                                           hi == "MAX" ? std::vector<uint8_t>{} : ber::octetsOfDecimal(hi)});
        for (size_t j = 0; j < info.members.size(); j++) {
            const Member& mem = info.members[j];
            ber::ComponentView c;
            c.name = mem.name;
            c.use.type = mem.type;
            c.field = d.firstMember + uint32_t(j);
            c.optional = mem.optional;
            c.hasDefault = mem.hasDefault;
            v.components.push_back(c);
        }
    }
    // Components and elements are tagged as the schema says, or as their
    // types are.
    auto useOf = [&m](uint16_t type, const std::vector<WireTag>& tags) {
        ber::Use use = m.types[type].self;
        if (tags.empty()) return use;
        use.tags.clear();
        for (const WireTag& w : tags) use.tags.push_back(ber::Tag{w.cls, w.number});
        bool untaggedBase = m.types[type].shape == ber::Shape::Choice || m.types[type].shape == ber::Shape::Open;
        // An explicit last tag wraps the base type's own element, or a
        // CHOICE or open type that has none.
        use.untaggedInside = tags.back().isExplicit && untaggedBase;
        if (tags.back().isExplicit && !untaggedBase && !m.types[type].self.tags.empty())
            use.tags.push_back(m.types[type].self.tags.back());
        return use;
    };
    // A tagged definition's value, standing alone, carries the definition's tags.
    for (size_t t = 0; t < m.types.size(); t++)
        if (!schema.types[t].ownTags.empty()) m.types[t].self = useOf(static_cast<uint16_t>(t), schema.types[t].ownTags);
    for (size_t t = 0; t < m.types.size(); t++) {
        ber::TypeView& v = m.types[t];
        const TypeInfo& info = schema.types[t];
        for (size_t j = 0; j < v.components.size(); j++)
            v.components[j].use = useOf(v.components[j].use.type, info.members[j].tags);
        if (v.shape == ber::Shape::SequenceOf || v.shape == ber::Shape::SetOf)
            v.element = useOf(info.element, info.elementTags);
    }
    ber::prepareModel(m);
    return m;
}

Codecs::Codecs(const ber::Model& model, ber::Rules rules, const per::Model* per, per::Variant variant)
    : model_(model), decoder_(model, rules), encoder_(model) {
    if (per) perDecoder_ = std::make_unique<per::Decoder>(model, *per, variant);
    table_.encode = &Codecs::encodeEntry;
    table_.decode = &Codecs::decodeEntry;
}


Codecs::~Codecs() {
    if (tCurrent == this) tCurrent = nullptr;
}

void Codecs::install(HostEnv& env) {
    env.codecTableA = &table_;
    env.codecTableB = &table_;
}

void Codecs::begin(ber::Arena* arena, const std::vector<ber::OpenValue>& open) {
    arena_ = arena;
    decoded.clear();
    faults.clear();
    notes.clear();
    outside.clear();
    encodeFaults.clear();
    named_.clear();
    paths_.clear();
    outer_ = open.empty() ? nullptr : &open;
    tCurrent = this;
}

const ber::OpenValue* Codecs::find(const OpenTypeValue* v) const {
    for (auto it = paths_.rbegin(); it != paths_.rend(); ++it)
        if (it->value == v) return &*it;
    if (outer_)
        for (auto it = outer_->rbegin(); it != outer_->rend(); ++it)
            if (it->value == v) return &*it;
    return nullptr;
}

int32_t VALCHEK_STDCALL Codecs::decodeEntry(HostEnv*, OpenTypeValue* value, void** encoded, uint32_t* length,
                                            void** decodedOut, void*, const SchemaTables* tables, uint32_t) {
    Codecs* self = tCurrent;
    if (!self || !value || !encoded || !length || !decodedOut) return 1;
    const ber::OpenValue* where = self->find(value);
    // Copied: the open values found in this one are added behind it.
    std::string& path = self->path_;
    if (where)
        path = where->path;
    else
        path.clear();
    size_t offset = where ? where->offset : 0;
    uint32_t pdu = value->pduNum;
    const SchemaTables* t = tables ? tables : self->model_.tables;
    // The PDU numbers the tables hold; an unknown one cannot be decoded.
    if (pdu == 0 || t != self->model_.tables) return 2;
    if (pdu > self->model_.pduCount) return 2;
    uint16_t type = t->pduTypes[pdu - 1];
    if (type >= self->model_.types.size()) return 2;
    auto run = [&](auto& d) -> bool {
        d.setPathBase(path, offset);
        void* out = d.decode(type, static_cast<const uint8_t*>(*encoded), *length, *self->arena_);
        for (const ber::DerNote& n : d.notes()) self->notes.push_back(n);
        for (const ber::HugeOutside& h : d.outside()) self->outside.push_back(h);
        if (!out) {
            self->faults.push_back({path, d.error()});
            return false;
        }
        for (const ber::OpenValue& o : d.openValues()) self->paths_.push_back(o);
        *decodedOut = out;
        return true;
    };
    if (!(self->perDecoder_ ? run(*self->perDecoder_) : run(self->decoder_))) return 3;
    void* out = *decodedOut;
    self->decoded.push_back({pdu, out, path});
    return 0;
}

int32_t VALCHEK_STDCALL Codecs::encodeEntry(HostEnv*, uint32_t pdu, void* decoded, void** encodedOut,
                                            uint32_t* lengthOut, const SchemaTables* tables, uint32_t) {
    Codecs* self = tCurrent;
    if (!self || !decoded || !encodedOut || !lengthOut) return 1;
    const SchemaTables* t = tables ? tables : self->model_.tables;
    if (pdu == 0 || pdu > self->model_.pduCount || t != self->model_.tables) return 2;
    std::vector<uint8_t> der;
    if (!self->encoder_.encode(t->pduTypes[pdu - 1], decoded, &der)) {
        std::string path;
        for (const auto& n : self->named_)
            if (n.first == decoded) path = n.second;
        self->encodeFaults.push_back({path, self->encoder_.error()});
        return 3;
    }
    uint8_t* block = self->arena_->alloc(der.size());
    if (!der.empty()) std::memcpy(block, der.data(), der.size());
    *encodedOut = block;
    *lengthOut = static_cast<uint32_t>(der.size());
    return 0;
}

}  // namespace valchek
