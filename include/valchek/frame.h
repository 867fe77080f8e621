/* CheckFrame: one location frame of the chain the host reads from
 * HostEnv.currentFrame outwards.
 *
 *   off  width  field
 *     0      4  parent         enclosing frame; null ends the chain
 *     4      4  componentName  name word of the part visited below; 0 = none
 *     8      4  typeName       zero-terminated type name; null in a kind-2 root
 *    12      4  ordinal        number (from 1) of the part visited below
 *    16      4  env            HostEnv of the check
 *    20      4  base           where the block holding the value is mapped
 *    24      4  value          that block as the host knows it
 *    28      4  offset         the value's offset within the block
 *    32      4  size           size of the block in bytes
 *    36      4  frameKind      0 type, 1 elements, 2 root, 3 stand-in root
 *
 * The value a frame locates lies at base + offset; parent, componentName,
 * typeName, ordinal and frameKind describe the location. */
#ifndef VALCHEK_HOST_FRAME_H
#define VALCHEK_HOST_FRAME_H

#include "abi.h"

struct HostEnv;

typedef struct CheckFrame {
    struct CheckFrame* parent;  /* enclosing frame, null at the outermost */
    uint32_t componentName;     /* WordPool name word, 0 when none */
    const char* typeName;       /* reference or display name of the type */
    int32_t ordinal;            /* component, selector or element number */
    struct HostEnv* env;        /* the check's environment */
    uint8_t* base;              /* mapped address of the block */
    void* value;                /* the block's host address */
    int32_t offset;             /* value offset within the block */
    uint32_t size;              /* block size in bytes */
    int32_t frameKind;          /* FRAME_* */
} CheckFrame;

enum {
    FRAME_TYPE = 0,     /* the frame of a type being walked */
    FRAME_ELEMENTS = 1, /* SET OF / SEQUENCE OF while elements are visited */
    FRAME_ROOT = 2,     /* root frame linked below the host's frame */
    FRAME_STANDIN = 3   /* root frame standing in for the host's location */
};

VALCHEK_SIZE(CheckFrame, 40);
VALCHEK_AT(CheckFrame, parent, 0);
VALCHEK_AT(CheckFrame, componentName, 4);
VALCHEK_AT(CheckFrame, typeName, 8);
VALCHEK_AT(CheckFrame, ordinal, 12);
VALCHEK_AT(CheckFrame, env, 16);
VALCHEK_AT(CheckFrame, base, 20);
VALCHEK_AT(CheckFrame, value, 24);
VALCHEK_AT(CheckFrame, offset, 28);
VALCHEK_AT(CheckFrame, size, 32);
VALCHEK_AT(CheckFrame, frameKind, 36);
VALCHEK_SIZE64(CheckFrame, 72);
VALCHEK_AT64(CheckFrame, parent, 0);
VALCHEK_AT64(CheckFrame, componentName, 8);
VALCHEK_AT64(CheckFrame, typeName, 16);
VALCHEK_AT64(CheckFrame, ordinal, 24);
VALCHEK_AT64(CheckFrame, env, 32);
VALCHEK_AT64(CheckFrame, base, 40);
VALCHEK_AT64(CheckFrame, value, 48);
VALCHEK_AT64(CheckFrame, offset, 56);
VALCHEK_AT64(CheckFrame, size, 60);
VALCHEK_AT64(CheckFrame, frameKind, 64);

#endif
