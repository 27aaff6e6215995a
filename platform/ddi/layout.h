#pragma once

#include <cstddef>

// Records that hold pointers are exact only on the machine that the runtime lives on, where a pointer has four bytes.
#define YUB_DDI_OFFSET(Record, field, offset) static_assert(sizeof(void*) != 4 || offsetof(Record, field) == (offset))
#define YUB_DDI_SIZE(Record, size) static_assert(sizeof(void*) != 4 || sizeof(Record) == (size))

// Tables of functions have the same positions on every machine.
#define YUB_DDI_SLOT(Table, entry, index) static_assert(offsetof(Table, entry) == (index) * sizeof(void*))
#define YUB_DDI_SLOT_COUNT(Table, count) static_assert(sizeof(Table) == (count) * sizeof(void*))
