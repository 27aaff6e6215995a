#pragma once

#include <cstddef>

// 32-bit x86 outside Windows aligns an eight-byte field of a record to four bytes, so records there have other offsets
// than the runtime's. Only the tests are built for it, and both sides of each call then share its layout.
#if defined(__i386__) && !defined(_WIN32)
#define YUB_DDI_RUNTIME_LAYOUT 0
#else
#define YUB_DDI_RUNTIME_LAYOUT 1
#endif

// Records that hold pointers are exact only on the machine that the runtime lives on, where a pointer has four bytes.
#define YUB_DDI_OFFSET(Record, field, offset) \
    static_assert(!YUB_DDI_RUNTIME_LAYOUT || sizeof(void*) != 4 || offsetof(Record, field) == (offset))
#define YUB_DDI_SIZE(Record, size) \
    static_assert(!YUB_DDI_RUNTIME_LAYOUT || sizeof(void*) != 4 || sizeof(Record) == (size))

// Tables of functions have the same positions on every machine.
#define YUB_DDI_SLOT(Table, entry, index) static_assert(offsetof(Table, entry) == (index) * sizeof(void*))
#define YUB_DDI_SLOT_COUNT(Table, count) static_assert(sizeof(Table) == (count) * sizeof(void*))
