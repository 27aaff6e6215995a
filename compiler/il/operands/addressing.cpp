/*
 * Works out which element an operand addresses and emits the arithmetic for it. IndexOf and
 * DstIndexOf reduce an address to an optional register plus a number, and Evaluate turns that pair
 * into one source, emitting only what is needed. The other helpers name arrays, create the values
 * that stand for single accesses, and place loads and stores. A destination's address has to be
 * read before RewriteToTemp, which clears the bits that announce it.
 */
#include "compiler/il/operands/addressing.h"

#include "compiler/containers/keyed_multimap.h"
#include "compiler/il/operands/patch_operands.h"
#include "compiler/il/translator.h"
#include "compiler/ir/values/register_values.h"

namespace yub::sc {
namespace {

// Global memory is addressed in dwords, the other files in registers.
constexpr uint32_t kDwordsPerRegisterShift = 2;

IrSrc IndexRegister(IlTranslator& t, IlToken index) {
    const IlSelect select = index.Select(kChannelX);
    // A select above W names no channel to read, and an index may not itself be indexed.
    if (select > IlSelect::W || index.AddressMode() != IlAddressMode::Direct) {
        t.compiler.Abort(ScStatus::BadRelativeAddress);
    }
    if (index.GetRegType() == IlRegType::PatchConstant) {
        const int channel = ToUnderlying(select);
        return LoadPatchConstant(t, {.offset = index.GetRegNumber()}, 1u << channel).At(channel);
    }
    return t.SourceOf(index).X();
}

// Returned by reference so that NewIndexedValue can advance it. Kinds without a case, such as
// TempIndexed, draw from nextCbiIndex.
int32_t& CounterOf(IrCounters& counters, OperandKind kind) {
    switch (kind) {
    case OperandKind::ConstLoopIndexed: return counters.nextCliIndex;
    case OperandKind::InputLoopIndexed: return counters.nextVliIndex;
    case OperandKind::OutputLoopIndexed: return counters.nextOliIndex;
    case OperandKind::TempLoopIndexed: return counters.nextTriIndex;
    case OperandKind::SharedRegIndexed: return counters.nextSbiIndex;
    default: return counters.nextCbiIndex;
    }
}

}  // namespace

IrSrc IlIndexValue::Evaluate(IrBuilder b, uint32_t shift) const {
    if (!reg) {
        return static_cast<uint32_t>(offset) << shift;
    }
    // The offset is added before the shift: register r with offset 3 and shift 2 gives (r + 3) *
    // 4.
    const IrSrc sum = offset != 0 ? b.Compute(IrOp::AddI32, {*reg, offset}) : *reg;
    return shift != 0 ? b.Compute(IrOp::Shl, {sum, shift}) : sum;
}

IlIndexValue IndexOf(IlTranslator& t, const IlAddressRecord& dimension) {
    if (!dimension.token) {
        t.compiler.Abort(ScStatus::InvalidProgram);
    }
    switch (dimension.token.AddressMode()) {
    case IlAddressMode::Direct: return {.offset = dimension.offset};
    case IlAddressMode::Relative: return {IndexRegister(t, dimension.index), dimension.offset};
    default: t.compiler.Abort(ScStatus::BadRelativeAddress);
    }
}

IlIndexValue DstIndexOf(IlTranslator& t, IlToken token) {
    IlAddressRecord dimension{token};
    uint32_t* next = token.AddressWords();
    if (token.AddressMode() == IlAddressMode::Relative) {
        dimension.index = IlToken(next);
        // The index token has address words of its own, which must be skipped to reach the
        // destination's offset.
        next = dimension.index.AddressWords() + dimension.index.HasSecondDimension() + dimension.index.HasOffset();
    }
    dimension.offset = token.HasOffset() ? static_cast<int32_t>(*next) : 0;
    return IndexOf(t, dimension);
}

IrSrc ElementAddress(IrBuilder b, IlRegType type, const IlIndexValue& element) {
    // Element 3 of global memory is at dword 12; element 3 of another file stays 3.
    return element.Evaluate(b, type == IlRegType::Global ? kDwordsPerRegisterShift : 0);
}

void PlaceWithAddress(IrBuilder b, ScInst* inst) {
    constexpr int kAddress = 2;
    if (!b.Cfg().Target().IsLegalSrcSwizzle(*inst, kAddress, inst->GetSrcSwizzle(kAddress))) {
        // Emitted before the instruction is placed, so that the copy runs first.
        IrSrc(b.Compute(IrOp::Mov, {inst->Src(kAddress)})).StoreIn(*inst, kAddress);
    }
    b.Place(inst);
}

IrReg IndexedTempBuffer(IlTranslator& t, int32_t number, bool relative) {
    if (!t.cfg.scratchBuffers.Get(number).used) {
        t.compiler.Abort(ScStatus::InvalidProgram, number);
    }
    // One access through a register marks the buffer; later direct accesses do not clear the mark.
    t.cfg.scratchBuffers.At(number).relativelyAddressed |= relative;
    return IrReg(OperandKind::Scratch, number);
}

IrReg NewIndexedValue(IlTranslator& t, OperandKind kind, int32_t base) {
    // The base is kept on the value itself, so each access takes a fresh number; a shared value
    // would have its base overwritten.
    ScOperand* value = t.cfg.valueTable->GetOrCreate(kind, ++CounterOf(t.compiler.ir, kind));
    YUB_ASSERT(value->HasRegIndex());
    static_cast<ScIndexedValue*>(value)->regIndex = base;
    return value;
}

void RecordInputUse(const ScInst& load, InputUse use, int32_t first, int32_t second, uint32_t channels) {
    load.Cfg()->instRecords->AddRecord(load.id, ToUnderlying(use), first, second, channels);
}

void RewriteToTemp(IlToken token, int32_t number) {
    using namespace il::operand;
    *token.Words() &= ~(kAddressMode.kMask | kHasSecondDimension.kMask | kHasOffset.kMask);
    token.SetRegTypeTemp();
    token.SetRegNumber(number);
}

}  // namespace yub::sc
