/* Target and calling-convention macros shared by every record header.
 *
 * The library and everything that shares its records is 32-bit only: the
 * schema tables, frames and host records hold 32-bit addresses. */
#ifndef VALCHEK_HOST_ABI_H
#define VALCHEK_HOST_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define VALCHEK_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#define VALCHEK_EXTERN_C_BEGIN extern "C" {
#define VALCHEK_EXTERN_C_END }
#else
#define VALCHEK_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#define VALCHEK_EXTERN_C_BEGIN
#define VALCHEK_EXTERN_C_END
#endif

/* Host callbacks, codec functions, user constraint functions and the check
 * entry remove their own arguments; the memory functions do not. */
#define VALCHEK_STDCALL __attribute__((stdcall))
#define VALCHEK_CDECL __attribute__((cdecl))

VALCHEK_STATIC_ASSERT(sizeof(void*) == 4, "valchek records hold 32-bit addresses");
VALCHEK_STATIC_ASSERT(sizeof(double) == 8, "errReal is an IEEE double");

/* Pins one field of a fixed record at its contract offset. */
#define VALCHEK_AT(record, field, off) \
    VALCHEK_STATIC_ASSERT(offsetof(record, field) == (off), #record "." #field " offset")
#define VALCHEK_SIZE(record, size) \
    VALCHEK_STATIC_ASSERT(sizeof(record) == (size), #record " size")

#endif
