/* The error codes a check hands to HostEnv.reportError, and one table of
 * what each one's argument is. The texts are the host's. */
#ifndef VALCHEK_HOST_ERRORS_H
#define VALCHEK_HOST_ERRORS_H

#include "abi.h"

enum {
    ERR_USER_FUNCTION = 15,       /* errInt: the function's result */
    ERR_SINGLE_SIGNED = 16,       /* errInt: INTEGER/ENUMERATED/BOOLEAN value */
    ERR_SINGLE_UNSIGNED = 17,     /* errInt: unsigned INTEGER/ENUMERATED */
    ERR_SINGLE_REAL = 18,         /* errReal */
    ERR_SINGLE_TEXT = 19,         /* errText */
    ERR_SINGLE_OTHER = 20,        /* none: any other kind, compounds too */
    ERR_RANGE_SIGNED = 21,        /* errInt */
    ERR_RANGE_UNSIGNED = 22,      /* errInt */
    ERR_RANGE_REAL = 23,          /* errReal */
    ERR_SIZE_STRING = 24,         /* errInt: the length */
    ERR_SIZE_ELEMENTS = 25,       /* errInt: the element count */
    ERR_ALPHABET = 26,            /* errInt: the character's code */
    ERR_COMPONENT_PRESENT = 27,   /* null: must be absent */
    ERR_COMPONENT_ABSENT = 28,    /* null: must be present */
    ERR_TABLE = 31,               /* null: no object of the set matches */
    ERR_RELATION = 32,            /* null: no object matches the references */
    ERR_ENUMERATED = 33,          /* errInt: the value */
    ERR_CONTENTS = 38,            /* errInt: the contained PDU number */
    ERR_NO_MEMORY = 45,           /* address of an int64 holding the size */
    ERR_NULL_VALUE = 66,          /* null */
    ERR_TOO_DEEP = 67             /* errInt: the depth, or the element closing a cycle */
};

/* What a code's argument designates. */
enum {
    ERR_ARG_NONE, /* null, or nothing the code defines */
    ERR_ARG_INT,  /* errInt */
    ERR_ARG_REAL, /* errReal */
    ERR_ARG_TEXT, /* errText */
    ERR_ARG_SIZE  /* a signed 64-bit number in the library's storage, for the call alone */
};

enum {
    ERR_UNSIGNED = 0x01, /* the number is read as unsigned */
    ERR_DIRECT = 0x02    /* the check may report it itself, whatever quiet holds */
};

/* One code's row, 8 bytes.   0 code  4 argument u8  5 flags u8  6 (unused) */
typedef struct ErrorCodeInfo {
    int32_t code;     /* ERR_* */
    uint8_t argument; /* ERR_ARG_* */
    uint8_t flags;    /* ERR_UNSIGNED, ERR_DIRECT */
    uint16_t unused;
} ErrorCodeInfo;

VALCHEK_SIZE(ErrorCodeInfo, 8);
VALCHEK_AT(ErrorCodeInfo, code, 0);
VALCHEK_AT(ErrorCodeInfo, argument, 4);
VALCHEK_AT(ErrorCodeInfo, flags, 5);
VALCHEK_SIZE64(ErrorCodeInfo, 8);
VALCHEK_AT64(ErrorCodeInfo, code, 0);
VALCHEK_AT64(ErrorCodeInfo, argument, 4);
VALCHEK_AT64(ErrorCodeInfo, flags, 5);

/* Every code the library reports, in code order. */
#define VALCHEK_ERROR_CODES                                             \
    {ERR_USER_FUNCTION, ERR_ARG_INT, 0, 0},                             \
    {ERR_SINGLE_SIGNED, ERR_ARG_INT, 0, 0},                             \
    {ERR_SINGLE_UNSIGNED, ERR_ARG_INT, ERR_UNSIGNED, 0},                \
    {ERR_SINGLE_REAL, ERR_ARG_REAL, 0, 0},                              \
    {ERR_SINGLE_TEXT, ERR_ARG_TEXT, 0, 0},                              \
    {ERR_SINGLE_OTHER, ERR_ARG_NONE, 0, 0},                             \
    {ERR_RANGE_SIGNED, ERR_ARG_INT, 0, 0},                              \
    {ERR_RANGE_UNSIGNED, ERR_ARG_INT, ERR_UNSIGNED, 0},                 \
    {ERR_RANGE_REAL, ERR_ARG_REAL, 0, 0},                               \
    {ERR_SIZE_STRING, ERR_ARG_INT, ERR_UNSIGNED | ERR_DIRECT, 0},       \
    {ERR_SIZE_ELEMENTS, ERR_ARG_INT, ERR_UNSIGNED | ERR_DIRECT, 0},     \
    {ERR_ALPHABET, ERR_ARG_INT, ERR_UNSIGNED | ERR_DIRECT, 0},          \
    {ERR_COMPONENT_PRESENT, ERR_ARG_NONE, 0, 0},                        \
    {ERR_COMPONENT_ABSENT, ERR_ARG_NONE, 0, 0},                         \
    {ERR_TABLE, ERR_ARG_NONE, 0, 0},                                    \
    {ERR_RELATION, ERR_ARG_NONE, 0, 0},                                 \
    {ERR_ENUMERATED, ERR_ARG_INT, ERR_DIRECT, 0},                       \
    {ERR_CONTENTS, ERR_ARG_INT, ERR_UNSIGNED, 0},                       \
    {ERR_NO_MEMORY, ERR_ARG_SIZE, ERR_UNSIGNED | ERR_DIRECT, 0},        \
    {ERR_NULL_VALUE, ERR_ARG_NONE, ERR_DIRECT, 0},                      \
    {ERR_TOO_DEEP, ERR_ARG_INT, ERR_DIRECT, 0}

enum { ERR_CODE_COUNT = 21 };

/* The ERR_CODE_COUNT rows. A host may read them too, to tell what a
 * report's argument designates. */
VALCHEK_INLINE const ErrorCodeInfo* errorCodeTable(void) {
    static const ErrorCodeInfo codes[ERR_CODE_COUNT] = {VALCHEK_ERROR_CODES};
    return codes;
}

/* The row of `code`, or null for a code the library never reports. */
VALCHEK_INLINE const ErrorCodeInfo* errorCodeInfo(int32_t code) {
    const ErrorCodeInfo* codes = errorCodeTable();
    for (int i = 0; i < ERR_CODE_COUNT; i++)
        if (codes[i].code == code) return &codes[i];
    return (const ErrorCodeInfo*)0;
}

#endif
