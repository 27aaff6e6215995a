#include "compiler/mcpasses/float_mode.h"

#include <algorithm>
#include <optional>

#include "compiler/core/compiler.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/builder.h"
#include "compiler/mc/func.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcanalysis/block_order.h"

namespace yub::sc {
namespace {

constexpr uint32_t kModeWidth = 8;
constexpr uint32_t kRoundingShift = 0;
constexpr uint32_t kInputDenormShift = 4;
constexpr uint32_t kOutputDenormShift = 5;

// Each field is there twice: for single precision, and two bits higher for double precision.
bool SetField(uint32_t& bits, FloatClass floatClass, uint32_t shift, uint32_t mask, uint32_t value) {
    if (floatClass == FloatClass::None) {
        return false;
    }
    shift += floatClass == FloatClass::Double ? 2 : 0;
    const uint32_t before = bits;
    bits = (bits & ~(mask << shift)) | (value << shift);
    return bits != before;
}

// Whether denormals are to be allowed, where that matters.
struct DenormDemand {
    std::optional<bool> input;
    std::optional<bool> output;
};

DenormDemand DemandOf(DenormMode mode) {
    switch (mode) {
    case DenormMode::FlushBoth: return {false, false};
    case DenormMode::FlushOutputOnly: return {true, false};
    case DenormMode::FlushInputOnly: return {false, true};
    case DenormMode::AllowBoth: return {true, true};
    case DenormMode::FlushOutput: return {{}, false};
    case DenormMode::AllowOutput: return {{}, true};
    case DenormMode::FlushInput: return {false, {}};
    case DenormMode::AllowInput: return {true, {}};
    default: return {};
    }
}

// A 32-bit move with an output shift applies it as a float operation does.
bool IsWideFloatWithOutputControl(const McVopInst& inst) {
    return (inst.Row().FloatDstSize() >= 4 || inst.Is(McOp::VMovB32)) && inst.omod != 0;
}

// The output modifier works only while denormal results are flushed, which these opcodes do in any mode.
bool NeedsOutputFlush(const McVopInst& inst) {
    using enum McOp;
    return IsWideFloatWithOutputControl(inst) &&
           !inst.Is(VMadF32, VMadLegacyF32, VCubeidF32, VCubemaF32, VCubescF32, VCubetcF32, VExpF32, VExpLegacyF32,
                    VLogF32, VLogLegacyF32, VLogClampF32, VRcpF32, VRcpIflagF32, VRcpLegacyF32, VRcpClampF32, VRsqF32,
                    VRsqLegacyF32, VRsqClampF32, VSqrtF32, VCosF32);
}

class FloatModePass {
public:
    explicit FloatModePass(McFunc& func)
        : isa_(func.Compiler().GetHwInfo()),
          initial_(FloatMode::Initial(func.Compiler().GetLayout())),
          resetsForExports_(func.Compiler().Stage() == ShaderStage::Pixel),
          order_(ReversePostOrder(func, {.withAuxEdges = true})),
          blocks_(func.Compiler().GetPassArena()) {
        blocks_.Resize(func.BlockNumberLimit());
    }

    uint32_t Run() {
        Analyse();
        uint32_t writes = 0;
        for (McBlock* block : order_) {
            State state = EntryState(*block, Phase::Insertion);
            for (McInst* inst : block->Insts()) {
                std::optional<FloatMode> wanted;
                if (NeedsFloatMode(*inst, isa_)) {
                    FloatMode mode = state.mode;
                    if (mode.Apply(*inst, isa_) || !state.known) {
                        wanted = mode;
                    }
                } else if (resetsForExports_ && inst->IsExport() && (!state.known || state.mode != initial_)) {
                    wanted = initial_;
                }
                if (wanted) {
                    InsertModeWrites(inst, *wanted, state);
                    state = {*wanted, true};
                    ++writes;
                }
            }
            blocks_[block->Number()].atEnd = state;
        }
        return writes;
    }

private:
    // Where the mode depends on the way that the wave has come it is not known, but the mode of the first way in is
    // kept: a write there changes what an instruction needs and leaves the other fields as that way left them.
    struct State {
        FloatMode mode;
        bool known = true;
        bool operator==(const State&) const = default;
    };

    struct BlockRecord {
        State atEnd{{}, false};
        bool visited = false;
        uint32_t position = 0;  // In the block order.
    };

    enum class Phase { Analysis, Insertion };

    // The mode belongs to the wave, so the auxiliary edges count: one arm of a divergent if runs on into the other.
    template <typename Visit>
    static void ForEachWayIn(const McBlock& block, Visit visit) {
        for (const McBlockList* preds : {&block.preds, &block.auxPreds}) {
            for (const McBlock* pred : *preds) {
                if (pred && !visit(*pred)) {
                    return;
                }
            }
        }
    }

    // The blocks in order, each with the state in force at its end. A block goes back to a successor that it reaches
    // by a back edge, and walks on from there, where its state on its first visit disagrees with what that successor
    // was entered with. Each block does so only once, so the walk ends; blocks visited again take the states their
    // ways in have by then.
    void Analyse() {
        for (uint32_t i = 0; i < order_.Size(); ++i) {
            BlockRecord& record = blocks_[order_[i]->Number()];
            record.atEnd = {initial_, false};
            record.position = i;
        }
        uint32_t i = 0;
        while (i < order_.Size()) {
            const McBlock& block = *order_[i];
            State state = EntryState(block, Phase::Analysis);
            for (const McInst* inst : block.Insts()) {
                state = StateAfter(*inst, state);
            }
            BlockRecord& record = blocks_[block.Number()];
            const bool first = !record.visited;
            record.visited = true;
            record.atEnd = state;
            uint32_t next = i + 1;
            if (first) {
                for (const McBlockList* succs : {&block.succs, &block.auxSuccs}) {
                    for (const McBlock* succ : *succs) {
                        if (succ && blocks_[succ->Number()].visited && Conflicts(*succ, state)) {
                            next = std::min(next, blocks_[succ->Number()].position);
                        }
                    }
                }
            }
            i = next;
        }
    }

    // Whether a block was entered otherwise than a way in now leaves it.
    bool Conflicts(const McBlock& block, const State& state) const {
        bool conflict = false;
        ForEachWayIn(block, [&](const McBlock& pred) {
            const BlockRecord& record = blocks_[pred.Number()];
            conflict = record.visited && (!record.atEnd.known || record.atEnd.mode != state.mode);
            return !conflict;
        });
        return conflict;
    }

    // The state that the ways in bring: the first one's, known while they all agree and are known. A way in that the
    // walk has not reached brings the initial mode; in the insertion, where it is a block that no path from the entry
    // reaches, it also makes the state unknown.
    State EntryState(const McBlock& block, Phase phase) const {
        if (&block == order_.Front()) {
            return {initial_, true};
        }
        std::optional<FloatMode> first;
        bool known = true;
        ForEachWayIn(block, [&](const McBlock& pred) {
            const BlockRecord& record = blocks_[pred.Number()];
            const FloatMode mode = record.visited ? record.atEnd.mode : initial_;
            if (!first) {
                first = mode;
            } else if (mode != *first) {
                known = false;
            }
            if (!record.atEnd.known && (record.visited || phase == Phase::Insertion)) {
                known = false;
            }
            return known;
        });
        return {first.value_or(initial_), known};
    }

    State StateAfter(const McInst& inst, State state) const {
        if (NeedsFloatMode(inst, isa_)) {
            state.mode.Apply(inst, isa_);
            return {state.mode, true};
        }
        return resetsForExports_ && inst.IsExport() ? State{initial_, true} : state;
    }

    void InsertModeWrites(McInst* inst, const FloatMode& wanted, const State& old) const {
        McBuilder b = McBuilder::Before(inst);
        const bool writesMode = !old.known || old.mode.bits != wanted.bits;
        if (writesMode) {
            WriteField(b, McIsa::ModeRegFieldCode(kModeWidth, 0), wanted.bits);
        }
        if (McIsa::UsesExtensionBit() && (!old.known || old.mode.extension != wanted.extension)) {
            McInst* write = WriteField(b, McIsa::ModeRegFieldCode(1, McIsa::ExtensionBitOffset()), wanted.extension);
            if (writesMode) {
                McBuilder::Before(write).EmitTo(McDst::Empty(), McOp::SNop, 0);
            }
        }
    }

    McInst* WriteField(McBuilder& b, uint32_t fieldCode, uint32_t value) const {
        const bool takesConstant = isa_.IsOpcodeAvailable(McOp::SSetregImm32B32);
        const McValue source = takesConstant ? McValue(value) : b.ScalarMove(value);
        return b.EmitInst(takesConstant ? McOp::SSetregImm32B32 : McOp::SSetregB32,
                          {McDst::Fixed(McOperandKind::HwReg, static_cast<int32_t>(hwreg::Id::Mode))},
                          {McValue::Imm16(static_cast<uint16_t>(fieldCode)), source});
    }

    const McIsa& isa_;
    const FloatMode initial_;
    const bool resetsForExports_;
    const McBlockList order_;
    ArenaVector<BlockRecord> blocks_;  // By block number.
};

}  // namespace

FloatMode FloatMode::Initial(const ShaderRegLayout& layout) {
    return {layout.floatMode, layout.clampF16Overflow};
}

bool FloatMode::FlushInputDenorms(FloatClass inputs) {
    return SetField(bits, inputs, kInputDenormShift, 1, 0);
}

bool FloatMode::AllowInputDenorms(FloatClass inputs) {
    return SetField(bits, inputs, kInputDenormShift, 1, 1);
}

bool FloatMode::FlushOutputDenorms(FloatClass result) {
    return SetField(bits, result, kOutputDenormShift, 1, 0);
}

bool FloatMode::AllowOutputDenorms(FloatClass result) {
    return SetField(bits, result, kOutputDenormShift, 1, 1);
}

bool FloatMode::SetRounding(FloatClass result, McRounding rounding) {
    if (rounding == McRounding::Any) {
        return false;
    }
    // The field holds the rounding modes in the order of the enumerators after Any.
    return SetField(bits, result, kRoundingShift, 3, static_cast<uint32_t>(rounding) - 1);
}

bool FloatMode::Apply(const McInst& inst, const McIsa& isa) {
    const McVopInst& vop = *inst.AsVectorAlu();
    const FloatClassPair classes = isa.FloatClasses(vop.Opcode());
    bool changed = false;
    if (vop.Row().roundingSensitive) {
        changed |= SetRounding(classes.dst, vop.roundMode);
    }

    const DenormMode mode = isa.IsDenormSensitive(vop.Opcode()) ? vop.denormMode : DenormMode::Any;
    DenormDemand demand = DemandOf(mode);
    if (mode != DenormMode::Unset && NeedsOutputFlush(vop)) {
        demand.output = false;
    }
    if (demand.input) {
        changed |= *demand.input ? AllowInputDenorms(classes.src) : FlushInputDenorms(classes.src);
    }
    if (demand.output) {
        changed |= *demand.output ? AllowOutputDenorms(classes.dst) : FlushOutputDenorms(classes.dst);
    }

    if (vop.IsHalfFloatOp(isa) && vop.halfMode != HalfMode::Any) {
        const bool wanted = vop.halfMode == HalfMode::SetExtension;
        changed |= extension != wanted;
        extension = wanted;
    }
    return changed;
}

bool NeedsFloatMode(const McInst& inst, const McIsa& isa) {
    const McVopInst* vop = inst.AsVectorAlu();
    return vop && (isa.IsDenormSensitive(vop->Opcode()) || vop->Row().roundingSensitive || vop->Row().isFloatMinMax ||
                   IsWideFloatWithOutputControl(*vop) || vop->IsHalfFloatOp(isa));
}

uint32_t InsertFloatModeWrites(McFunc& func) {
    return FloatModePass(func).Run();
}

}  // namespace yub::sc
