#pragma once

#include <span>

#include "compiler/lower/layout/reg_layout.h"

// The tables by which the client links one stage to the next. A compile fails when one of them overflows.

namespace yub::sc {

using InterfaceSlots = std::span<const InterfaceSlot>;

// Sorted by usage and index.
void BuildPixelInputTable(ScCompiler& compiler, InterfaceSlots inputs, ScPixelOutput& out);
// An input takes the usage that the table has for its index beforehand, if it has any.
void BuildVertexInputTable(ScCompiler& compiler, InterfaceSlots inputs, ScVertexOutput& out);
// One past the last register that the rows of the vertex input table name, as a fetch shader loads them.
uint32_t VertexInputRegisterEnd(InterfaceSlots inputs);
// Sorted by usage and index.
void BuildVertexOutputTable(ScCompiler& compiler, InterfaceSlots outputs, ScVertexOutput& out);
void BuildGeometryOutputTable(ScCompiler& compiler, InterfaceSlots outputs, ScGeometryOutput& out);

// What the accesses that have been assembled touch, by point and register.
void BuildPatchUsage(const KeyedMultimap& records, ScDomainOutput& out);
void BuildPointUsage(const KeyedMultimap& records, ElementAccess access, ScPointUsage& out);

}  // namespace yub::sc
