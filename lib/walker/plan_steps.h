// The kinds of element-plan step and what each PlanStep field holds for
// each: the one place the step writer (plan_writer.cpp) and the step runner
// (plan_runner.cpp) agree on. One line a kind; `offset` is always where the
// step reads, from the start of the part it runs on, and a field a line
// leaves out is 0. "bounds" are `low` the lower bound and `high` how far the
// upper lies above it (never below: an empty range is left to the frameless
// walk). Notes after the table say what a step leaves in HostEnv.
#ifndef VALCHEK_WALKER_PLAN_STEPS_H
#define VALCHEK_WALKER_PLAN_STEPS_H

enum PlanKind {
    /*  kind                       code                      width                  low                  high */
    PLAN_RANGE_SIGNED,          /* errCode (21)              the number's           bounds (low)         bounds (high) */
    PLAN_RANGE_UNSIGNED,        /* errCode (22)              the number's           bounds               bounds */
    PLAN_SIZE,                  /* errCode (24 or 25)        the length's/count's   bounds               bounds */
    PLAN_BYTES,                 /* 1: table admits < 128     the length's           AlphabetBytes*       characters' offset from the length */
    PLAN_SIZED_BYTES,           /* errCode (24)              the length's           bounds               bounds; a PLAN_BYTES step follows */
    PLAN_ENUM_SIGNED,           /* errCode (33)              the number's           first value          last - first */
    PLAN_ENUM_UNSIGNED,         /* errCode (33)              the number's           first value          last - first */
    PLAN_PRESENT_BIT,           /* -                         -                      the bit's mask       steps passed over when absent */
    PLAN_PRESENT_POINTER,       /* -                         -                      -                    steps passed over when absent */
    PLAN_ARRAY,                 /* 1: takes its size step    the count's            lowest count         highest count; PLAN_ELEMENTS follows */
    PLAN_ELEMENTS,              /* 1, 2: numbers (note)      element steps' reach   element stride       element steps that follow */
    PLAN_INNER,                 /* -                         -                      TypeDesc*            -   (the frameless walk's part) */
    PLAN_LIST,                  /* -                         -                      TypeDesc*            -   (the frameless walk's list) */
    PLAN_ALPHABET,              /* -                         -                      TypeDesc*            -   (the frameless walk's alphabet) */
    PLAN_ENUMERATION,           /* -                         -                      TypeDesc*            -   (the frameless walk's value list) */
    PLAN_STORAGE,               /* StorageForm               1: data behind pointer TypeDesc*            - */
    PLAN_POINTED,               /* 1: takes its size step    the count's            TypeDesc*            steps of its group; PLAN_ELEMENTS follows */
    PLAN_NODES,                 /* 1: takes its size step    the count's            TypeDesc*            steps of its group; PLAN_ELEMENTS follows */
    PLAN_MAPPED_BACK,           /* -                         -                      -                    - */
    PLAN_BYTES_POINTED,         /* 1: table admits < 128     the length's           AlphabetBytes*       address's offset from the length */
    PLAN_STORAGE_BYTES,         /* -                         the length's (<= 4)    -                    address's offset from the length */
    PLAN_SIZE_NODES,            /* errCode (25)              the type's             bounds               bounds */
    PLAN_INDIRECT,              /* -                         reach behind pointer   -                    steps that follow, behind the pointer */
    PLAN_STORED_SIZE,           /* address's offset          the length's           bounds               bounds */
    PLAN_STORED_SIZED_BYTES,    /* address's offset          the length's           bounds               bounds; PLAN_BYTES_POINTED follows */
    PLAN_BEHIND,                /* -                         reach behind pointer   TypeDesc*            steps that follow, on its block */
    PLAN_QUIET_SIGNED,          /* as PLAN_RANGE_SIGNED, leaving no fields */
    PLAN_QUIET_UNSIGNED,        /* as PLAN_RANGE_UNSIGNED or PLAN_SIZE, leaving no fields */
    PLAN_QUIET_SIZED_BYTES,     /* as PLAN_SIZED_BYTES, leaving no fields */
    PLAN_QUIET_ENUM_SIGNED,     /* as PLAN_ENUM_SIGNED, leaving no fields */
    PLAN_QUIET_ENUM_UNSIGNED,   /* as PLAN_ENUM_UNSIGNED, leaving no fields */
    PLAN_READ_HALF = 64,        /* added to a number, size or enumeration kind: the number read at 2 bytes */
    PLAN_READ_BYTE = 128        /* the same, read at 1 byte; the kind alone reads 4 */
};

static_assert(PLAN_QUIET_ENUM_UNSIGNED < PLAN_READ_HALF, "a kind and its read widths apart");

// Notes on the table:
//
// - The number, size and enumeration steps leave quiet 0, then errCode,
//   errArg and errInt as the range, size or ENUMERATED check leaves them.
//   In a plan that certainly passes such a step (ElementPlan.leaves) every
//   one but the last becomes its PLAN_QUIET_ kind (planLeaveLastOnly), and
//   quiet and errArg are set once when the run has passed (planLeft).
// - PLAN_BYTES tests the implied alphabet of counted inline one-byte
//   characters; PLAN_SIZED_BYTES is a size step taking the PLAN_BYTES step
//   after it on the same length at once. PLAN_BYTES_POINTED is PLAN_BYTES
//   for characters behind the address; characters behind a null address
//   are the full walk's to report.
// - PLAN_PRESENT_BIT's bit lies in the byte at `offset` (planPresenceBit
//   finds it in the bitmask); PLAN_PRESENT_POINTER's component is present
//   when the pointer at `offset` is set.
// - PLAN_ARRAY refuses a count outside its bounds, those the array's first
//   constraint fixes within what its room holds; with `code` 1 the array's
//   own size step, which every count within them passes, is taken here
//   (code 25 left with the count).
// - PLAN_ELEMENTS is never run: the step before it passes over it. Its
//   `offset` is where the first element lies from the count (an inline or
//   pointed array) or from a node's start (a list); `code` is 1 when the
//   element steps are one signed range at offset 0, 2 (pointed arrays) when
//   they are that range behind a pointer: the loops over numbers take
//   those without running steps.
// - PLAN_INNER, PLAN_LIST, PLAN_ALPHABET and PLAN_ENUMERATION are parts left
//   to the frameless walk, which sees curIndex and curMode where the walk
//   stands (planPasses sets them).
// - PLAN_STORAGE holds a leaf's length to its storage (storage.h) before any
//   other step reads the leaf; PLAN_STORAGE_BYTES does it for a length of
//   at most four bytes counting the bytes behind an address, which must end
//   within the address space. PLAN_STORED_SIZE is such a storage step and
//   the PLAN_SIZE step after it on the same length, taken at once (the
//   size's code is 24); PLAN_STORED_SIZED_BYTES takes the
//   PLAN_BYTES_POINTED step that follows as well.
// - PLAN_POINTED (a pointed array, its count held to its storage first) and
//   PLAN_NODES (a list) map their blocks as the full walk maps them. The
//   element steps follow their PLAN_ELEMENTS step, then the type's own
//   steps, then PLAN_MAPPED_BACK, which maps the enclosing block again when
//   a block was mapped. With `code` 1 the own steps are one size step
//   (PLAN_SIZE_NODES for a list: the number of nodes counted), which the
//   mapped step takes with the PLAN_MAPPED_BACK one.
// - PLAN_INDIRECT: an indirect leaf, whose steps read its data behind the
//   pointer at `offset`. PLAN_BEHIND: a SET or SEQUENCE held through that
//   pointer, its block mapped as the full walk maps it, its steps run on it
//   and the enclosing block mapped again. A null pointer is the full walk's
//   to report, for both.

#endif
