#pragma once

#include "compiler/il/ir_builder.h"
#include "compiler/include/il/il_token.h"
#include "compiler/ir/input_use.h"

// What the sources and destinations that are picked by an index have in common.

namespace yub::sc {

class IlTranslator;

inline constexpr uint32_t kRegisterBytesShift = 4;

// One dimension of an operand's address: a number, or a register plus a number.
struct IlIndexValue {
    std::optional<IrSrc> reg;  // Reads the same channel throughout.
    int32_t offset = 0;

    // The sum, shifted left. What it takes to compute it is emitted through `b`.
    IrSrc Evaluate(IrBuilder b, uint32_t shift = 0) const;
    // For the record of an input's use.
    int32_t NumberOrDynamic() const { return reg ? kDynamicInputIndex : offset; }
};

// The dimension must exist and must not be addressed through an index token.
IlIndexValue IndexOf(IlTranslator& translator, const IlAddressRecord& dimension);
// The element that a destination writes; 0 when it names none.
IlIndexValue DstIndexOf(IlTranslator& translator, IlToken token);

// The element of a register array or memory file, as its loads and stores take it.
IrSrc ElementAddress(IrBuilder b, IlRegType type, const IlIndexValue& element);
// Places an instruction whose second source is an address, after a copy of that address if the target cannot read it.
void PlaceWithAddress(IrBuilder b, ScInst* inst);

// The scratch buffer of an indexable temporary, which must have been declared.
IrReg IndexedTempBuffer(IlTranslator& translator, int32_t number, bool relative);
// A new value of one of the indexed kinds, which stands for one access counted from register `base`.
IrReg NewIndexedValue(IlTranslator& translator, OperandKind kind, int32_t base = 0);
// Notes which channels of which input a load reads.
void RecordInputUse(const ScInst& load, InputUse use, int32_t first, int32_t second, uint32_t channels);

// Makes the token name a temporary, directly. Its modifier word stays.
void RewriteToTemp(IlToken token, int32_t number);

}  // namespace yub::sc
