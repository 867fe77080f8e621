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
// signed bytes. Returns true when the list is now violated.
bool foldVerdict(FoldState* state, int8_t previousLink, int8_t link, bool holds);

#endif
