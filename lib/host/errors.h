/* The error codes a check hands to HostEnv.reportError. The texts are the
 * host's; the argument each code carries is noted beside it. */
#ifndef VALCHEK_HOST_ERRORS_H
#define VALCHEK_HOST_ERRORS_H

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

#endif
