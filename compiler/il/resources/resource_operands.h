#pragma once

#include <cstdint>
#include <optional>

#include "compiler/il/ir_builder.h"

// What the translations of all instructions on resources share.

namespace yub::sc {

class IlTranslator;

// Reads element `address` (its x) of a buffer that the driver fills. Each channel of `dst` whose component of `select`
// names a word receives that word. The machine targets leave the other channels alone, and cannot reorder the words.
void EmitResourceFetch(IlTranslator& translator, IrReg dst, const IrSrc& address, int32_t buffer, Swizzle select);

// Makes the index of the resource, and that of the sampler, the last of the opcode's own sources. It may emit
// instructions, so `inst` must be the next to be emitted.
void AppendResourceIndex(IlTranslator& translator, ScInst& inst, const IrSrc& resource,
                         const std::optional<IrSrc>& sampler = std::nullopt);

// A copy of an index source of a sample or a query, whose flags word says whether it can be copied.
IrSrc CopyResourceIndex(IlTranslator& translator, const IrSrc& index, uint32_t sampleFlagsWord);

// What the flags word of a sample or a query says about its index sources.
InstFlags IndexFlagsOf(uint32_t sampleFlagsWord);

// Keeps the status of `access` for a following IlOp::ReadAccessStatus. It must be emitted before anything overwrites
// the result, of which it reads the last of `wanted`.
void EmitStatusCopy(IlTranslator& translator, const ScInst& access, ChannelFlags wanted);

// The record of ScCfg::uavDecls that describes a view which is chosen at run time. All such views share one, except
// those whose descriptor is a value: they get a new record at each access.
int32_t IndexedUavSlot(IlTranslator& translator, bool descriptorIsValue);

}  // namespace yub::sc
