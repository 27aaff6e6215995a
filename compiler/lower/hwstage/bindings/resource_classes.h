#pragma once

#include <cstdint>

#include "compiler/include/client_hw_info.h"
#include "compiler/lower/hwstage/bindings/binding_tables.h"

namespace yub::sc {

// The forms in which a class of bindings can reach a shader; None for a form that it lacks.
struct ResourceClassInfo {
    UserDataKind wholeKind;     // All of the class in one entry.
    UserDataKind indirectKind;  // A table of its tables.
    UserDataKind groupKind;     // An entry for each group.
    uint8_t wholeSize;
    uint8_t groupSize;
};

const ResourceClassInfo& InfoOf(ResourceClass id);

// The dwords of one descriptor or value of the class.
uint32_t DefaultGroupSize(ResourceClass id, const ScClientHwInfo& client);

}  // namespace yub::sc
