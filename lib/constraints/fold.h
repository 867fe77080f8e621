// The one rule table that folds the verdicts of a list's entries by their
// links. The interpreter and the size check both use it.
#ifndef VALCHEK_CONSTRAINTS_FOLD_H
#define VALCHEK_CONSTRAINTS_FOLD_H

#include <stdint.h>

typedef struct FoldState {
    bool satisfied;  // a union member or an exclusion already satisfied the list
    bool baseFailed; // an entry followed by an exclusion link failed
} FoldState;

// Folds the verdict of one entry whose link is `link` and whose predecessor
// in this list had `previousLink` (0 for the first entry). Links compare as
// signed bytes. Returns true when the list is now violated. Inline: it runs
// once per entry of every list, most of which have one entry.
//
// A list is read left to right without operator precedence: intersection
// (1), union (2) and exclusion (3 and above) each act on what stands to
// their left. A failing entry next to an intersection decides the list at
// once (F4, F5), whatever unions stand around it; grouping comes from
// nested lists.
inline bool foldVerdict(FoldState* s, int8_t p, int8_t l, bool holds) {
    // The entry of a one-entry list, the commonest of all: F1 or nothing.
    if ((p | l) == 0) return !holds;
    if (!holds) {
        if (l == 0 && p < 2) return true;                         // F1
        if (l == 0 && p == 2 && !s->satisfied) return true;       // F2
        if (l == 0 && s->baseFailed && !s->satisfied) return true; // F3
        if (l == 1 && p <= 2) return true;                        // F4
        if (p == 1) return true;                                  // F5
        if (p > 2 && !s->baseFailed) s->satisfied = true;         // F6
        if (l > 2) s->baseFailed = true;                          // F7
        return false;
    }
    if (p > 2 && !s->satisfied) return true; // H1: the excluded part matched
    if (l == 2) {                            // H2
        if (s->baseFailed)
            s->baseFailed = false;
        else
            s->satisfied = true;
    }
    return p == 1 && s->baseFailed;          // H3
}

#endif
