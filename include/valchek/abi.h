/* Target, calling-convention and export macros, and the word types, shared
 * by every header of the contract. C99 and C++11 alike; GCC, Clang, MinGW
 * and MSVC.
 *
 * The library is built for 32-bit x86 (Linux and Windows) and for x86-64
 * Linux. The records name the width of each field by its type: a fixed
 * number is uint32_t or narrower whatever the target, an address is a
 * pointer, and a word that holds a host handle or an address (HostHandle,
 * AddressWord) is as wide as an address. Each record therefore has one
 * declaration and two layouts, each pinned below its declaration:
 * VALCHEK_AT and VALCHEK_SIZE give the 32-bit layout, VALCHEK_AT64 and
 * VALCHEK_SIZE64 the 64-bit one, and each pair is checked on its own
 * target only. */
#ifndef VALCHEK_ABI_H
#define VALCHEK_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define VALCHEK_EXTERN_C_BEGIN extern "C" {
#define VALCHEK_EXTERN_C_END }
#else
#define VALCHEK_EXTERN_C_BEGIN
#define VALCHEK_EXTERN_C_END
#endif

/* Compile-time checks of the layout. C99 has no _Static_assert, so there a
 * check declares an array whose size is negative when the condition fails;
 * every passing check declares the same char[1], which C lets repeat. */
#if defined(__cplusplus)
#define VALCHEK_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define VALCHEK_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#else
#define VALCHEK_STATIC_ASSERT(cond, msg) extern char valchek_layout_check[(cond) ? 1 : -1]
#endif

/* `static inline` for the few helpers the headers define: MSVC's C
 * compiler spells it __inline. */
#if defined(_MSC_VER) && !defined(__cplusplus) && !defined(__clang__)
#define VALCHEK_INLINE static __inline
#else
#define VALCHEK_INLINE static inline
#endif

/* The width of an address on the target, in bytes: 4 on 32-bit x86, 8 on
 * x86-64. A target of any other width has no contract. */
#if defined(__x86_64__) || defined(_M_X64)
#define VALCHEK_ADDRESS_BYTES 8
#else
#define VALCHEK_ADDRESS_BYTES 4
#endif

/* Host callbacks, codec functions, user constraint functions and the check
 * entry remove their own arguments (stdcall); the memory functions that
 * memoryFunctions hands out do not (cdecl). On x86-64 each platform has one
 * convention (System V on Linux, the Microsoft x64 one on Windows), which
 * both names then mean. */
#if VALCHEK_ADDRESS_BYTES == 8
#define VALCHEK_STDCALL
#define VALCHEK_CDECL
#elif defined(_MSC_VER)
#define VALCHEK_STDCALL __stdcall
#define VALCHEK_CDECL __cdecl
#elif defined(__GNUC__)
#define VALCHEK_STDCALL __attribute__((stdcall))
#define VALCHEK_CDECL __attribute__((cdecl))
#else
#error "valchek: no calling-convention spelling for this compiler"
#endif

/* The library's one exported word. A host that links the library rather
 * than loading it sees it imported; the library's own build defines
 * VALCHEK_BUILDING_LIBRARY. */
#if defined(_WIN32)
#if defined(VALCHEK_BUILDING_LIBRARY)
#define VALCHEK_API __declspec(dllexport)
#else
#define VALCHEK_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define VALCHEK_API __attribute__((visibility("default")))
#else
#define VALCHEK_API
#endif

/* A handle from HostOps allocate, and the handle words of the relation
 * records and the release list: as wide as an address. 0 is no handle. */
typedef uintptr_t HostHandle;

/* A word that holds an address or a number by what it designates
 * (ConstraintEntry.param): as wide as an address. */
typedef uintptr_t AddressWord;

VALCHEK_STATIC_ASSERT(sizeof(void*) == VALCHEK_ADDRESS_BYTES,
                      "valchek records hold 32-bit or 64-bit x86 addresses");
VALCHEK_STATIC_ASSERT(sizeof(HostHandle) == VALCHEK_ADDRESS_BYTES, "HostHandle width");
VALCHEK_STATIC_ASSERT(sizeof(double) == 8, "errReal is an IEEE double");
VALCHEK_STATIC_ASSERT(sizeof(int) == 4, "enumerations and int are 32-bit");

/* Pin one field of a fixed record at its contract offset, and the record's
 * size: VALCHEK_AT and VALCHEK_SIZE on 32-bit targets, VALCHEK_AT64 and
 * VALCHEK_SIZE64 on 64-bit ones. The other width's pins expand to a
 * declaration that checks nothing, so both sets stand side by side. */
#define VALCHEK_PIN_AT(record, field, off) \
    VALCHEK_STATIC_ASSERT(offsetof(record, field) == (off), #record "." #field " offset")
#define VALCHEK_PIN_SIZE(record, size) \
    VALCHEK_STATIC_ASSERT(sizeof(record) == (size), #record " size")
#define VALCHEK_PIN_NONE VALCHEK_STATIC_ASSERT(1, "pinned for the other width")
#if VALCHEK_ADDRESS_BYTES == 8
#define VALCHEK_AT(record, field, off) VALCHEK_PIN_NONE
#define VALCHEK_SIZE(record, size) VALCHEK_PIN_NONE
#define VALCHEK_AT64(record, field, off) VALCHEK_PIN_AT(record, field, off)
#define VALCHEK_SIZE64(record, size) VALCHEK_PIN_SIZE(record, size)
#else
#define VALCHEK_AT(record, field, off) VALCHEK_PIN_AT(record, field, off)
#define VALCHEK_SIZE(record, size) VALCHEK_PIN_SIZE(record, size)
#define VALCHEK_AT64(record, field, off) VALCHEK_PIN_NONE
#define VALCHEK_SIZE64(record, size) VALCHEK_PIN_NONE
#endif

#endif
