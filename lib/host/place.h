// Where the checks stand: the HostEnv fields a nested evaluation sets for
// the checks it runs and puts back afterwards. Saved in a plain record and
// put back by a plain call, never by a destructor: a report leaves every
// library frame by the host's longjmp, and the host resets these fields
// itself after a report.
#ifndef VALCHEK_HOST_PLACE_H
#define VALCHEK_HOST_PLACE_H

#include <valchek/env.h>

typedef struct CheckPlace {
    AddressWord index; /* curIndex */
    uint8_t mode;   /* curMode */
    uint8_t quiet;  /* quiet */
    uint16_t unused;
} CheckPlace;

VALCHEK_SIZE(CheckPlace, 8);
VALCHEK_AT(CheckPlace, index, 0);
VALCHEK_AT(CheckPlace, mode, 4);
VALCHEK_AT(CheckPlace, quiet, 5);
VALCHEK_SIZE64(CheckPlace, 16);
VALCHEK_AT64(CheckPlace, index, 0);
VALCHEK_AT64(CheckPlace, mode, 8);
VALCHEK_AT64(CheckPlace, quiet, 9);

inline CheckPlace savePlace(const HostEnv* env) {
    return CheckPlace{env->curIndex, env->curMode, env->quiet, 0};
}

inline void restorePlace(HostEnv* env, CheckPlace place) {
    env->curIndex = place.index;
    env->curMode = place.mode;
    env->quiet = place.quiet;
}

// savePlace, then a quiet evaluation standing at `index` in `mode`.
inline CheckPlace enterQuietPlace(HostEnv* env, AddressWord index, uint8_t mode) {
    CheckPlace saved = savePlace(env);
    env->quiet = 1;
    env->curIndex = index;
    env->curMode = mode;
    return saved;
}

#endif
