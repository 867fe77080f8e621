#include "scaling.h"

#include <cstring>

namespace bench {

namespace {

uint32_t alphanumerics(kit::Arena& arena) {
    const char chars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const uint16_t n = sizeof chars - 1;
    uint8_t* p = arena.alloc(2 + n);
    kit::put<uint16_t>(p, n);
    std::memcpy(p + 2, chars, n);
    return kit::addr(p);
}

}  // namespace

void buildListCase(ScalingCase* c, uint32_t elements) {
    kit::Schema& s = c->schema;
    c->shape = SHAPE_LIST;
    c->units = elements;
    uint16_t item = s.integer(4);
    s.constrain(item, {kit::range(s.bounds(-100, 100, 4))});
    uint16_t list = s.sequenceOf(item, KIND_SEQ_OF_LIST);
    // A list has no count field; the width is the one its size bounds have.
    s.type(list).width = 4;
    s.constrain(list, {kit::size(s.list({kit::range(s.bounds(0, 2000000, 4))}))});
    c->pdu = s.pdu(list);

    std::vector<int32_t> numbers(elements);
    std::vector<const void*> at(elements);
    for (uint32_t i = 0; i < elements; i++) {
        numbers[i] = static_cast<int32_t>(i % 201) - 100;
        at[i] = &numbers[i];
    }
    uint8_t* value = s.value(list);
    kit::put<uint32_t>(value, kit::addr(kit::makeList(s.arena, at, 4)));
    c->value = value;
}

void buildDeepCase(ScalingCase* c, uint32_t levels) {
    kit::Schema& s = c->schema;
    c->shape = SHAPE_DEEP;
    c->units = levels;
    uint16_t digit = s.integer(4);
    s.constrain(digit, {kit::range(s.bounds(0, 9, 4))});
    // The node type refers to itself: its index exists first, as a pointer
    // slot, and gets the sequence's layout once that is made.
    TypeDesc placeholder{};
    placeholder.kind = KIND_SEQUENCE;
    placeholder.flags = TYPE_INDIRECT;
    uint16_t node = s.add(placeholder);
    uint16_t body = s.sequence({{"value", digit}, {"next", node, FIELD_OPTIONAL}});
    TypeDesc t = s.type(body);
    t.flags |= TYPE_INDIRECT;
    t.name = s.arena.str("Node");
    s.type(node) = t;
    c->pdu = s.pdu(node);

    int32_t valueAt = s.offsetOf(body, 0);
    int32_t nextAt = s.offsetOf(body, 1);
    uint8_t* next = nullptr;
    for (uint32_t i = levels; i-- > 0;) {
        uint8_t* n = s.value(body);
        kit::put<int32_t>(n + valueAt, static_cast<int32_t>(i % 10));
        kit::put<uint32_t>(n + nextAt, kit::addr(next));
        next = n;
    }
    uint8_t* top = s.arena.alloc(8);
    kit::put<uint32_t>(top, kit::addr(next));
    c->value = top;
}

void buildStringCase(ScalingCase* c, uint32_t characters) {
    kit::Schema& s = c->schema;
    c->shape = SHAPE_STRING;
    c->units = characters;
    uint16_t text = s.charString(KIND_CHARS_POINTED, TAG_IA5_STRING, 0, 4);
    uint16_t sizes = s.list({kit::range(s.bounds(1, 2097152, 4))});
    s.constrain(text, {kit::size(sizes, LINK_INTERSECTION),
                       kit::entry(CONSTRAINT_ALPHABET, alphanumerics(s.arena))});
    c->pdu = s.pdu(text);

    const char chars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    c->characters.resize(characters);
    uint32_t state = 0x1234567u;
    for (uint32_t i = 0; i < characters; i++) {
        state = state * 1103515245u + 12345u;
        c->characters[i] = static_cast<uint8_t>(chars[(state >> 16) % 62]);
    }
    const TypeDesc& t = s.type(text);
    uint8_t* value = s.value(text);
    kit::put<uint32_t>(value, characters);
    kit::put<uint32_t>(value + t.dataOffset, kit::addr(c->characters.data()));
    c->value = value;
}

const char* shapeName(ScalingShape shape) {
    switch (shape) {
    case SHAPE_LIST:
        return "list SEQUENCE OF";
    case SHAPE_DEEP:
        return "nested SEQUENCE";
    case SHAPE_STRING:
        return "string FROM+SIZE";
    }
    return "";
}

const char* unitName(ScalingShape shape) {
    switch (shape) {
    case SHAPE_LIST:
        return "element";
    case SHAPE_DEEP:
        return "level";
    case SHAPE_STRING:
        return "character";
    }
    return "";
}

}  // namespace bench
