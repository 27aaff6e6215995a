// The operations that the VLIW words leave out: bit-field masks, carries, borrows and lane differences. Each becomes a
// short sequence of operations that one word computes each, over the channels that it writes; the last of them is the
// instruction itself, so that its destination, its readers and the channels it keeps of its previous value stay.
// Afterwards no instruction has one of these opcodes. An operation of the scalar slot alone, such as the shift of the
// first lineage, is left whole here: the legalization splits it into channels.

#include "compiler/vliw/target/operation_expansion.h"

#include <initializer_list>
#include <variant>

#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/simplify/expand/rewrite_hooks.h"
#include "compiler/simplify/expand/rewrite_support.h"

namespace yub::sc {
namespace {

// A source of an operation of a sequence: one of the replaced instruction's own, the result of an operation before,
// or an integer in every channel.
using ExpansionSrc = std::variant<OperandRecord, ScInst*, uint32_t>;

// Writes the sequence that replaces one instruction; each operation computes the channels that it writes.
class ExpansionBuilder {
public:
    explicit ExpansionBuilder(ScInst& inst) : inst_(inst) {}

    OperandRecord Src(int index) const { return inst_.Src(index); }

    // An operation placed right before the instruction.
    ScInst* Compute(IrOp opcode, std::initializer_list<ExpansionSrc> srcs) const {
        ScInst* made = ScInst::Create(opcode, inst_.compiler);
        made->SetFreshTempDst();
        made->srcPos = inst_.srcPos;
        made->writeMask = inst_.writeMask;
        made->srcCount = static_cast<int>(srcs.size());
        SetSrcs(*made, srcs);
        inst_.block->InsertInstBefore(&inst_, made);
        return made;
    }

    // The instruction itself becomes the last operation.
    void Finish(IrOp opcode, std::initializer_list<ExpansionSrc> srcs) const {
        expand::ChangeOpcode(inst_, opcode);
        SetSrcs(inst_, srcs);
    }

private:
    void SetSrcs(ScInst& made, std::initializer_list<ExpansionSrc> srcs) const {
        const Swizzle inPlace = IdentitySwizzleForMask(inst_.writeMask);
        int index = 1;
        for (const ExpansionSrc& src : srcs) {
            if (const auto* record = std::get_if<OperandRecord>(&src)) {
                expand::SetSrc(made, index, *record);
            } else if (ScInst* const* value = std::get_if<ScInst*>(&src)) {
                expand::Repoint(made, index, *value);
                made.SetSrcSwizzle(index, inPlace);
                made.SetSrcNegate(index, false);
                made.SetSrcAbs(index, false);
            } else {
                const uint32_t bits = std::get<uint32_t>(src);
                made.SetSrcSwizzle(index, inPlace);
                expand::SetIntLiteral(made, index, bits, bits, bits, bits);
            }
            ++index;
        }
        made.ClearUnreadSrcComponents();
    }

    ScInst& inst_;
};

constexpr uint32_t kAllOnes = 0xFFFFFFFF;

// The low s1 bits set, moved up by s2, each count taken modulo 32: the field extract and the shift read the low five
// bits of their counts, and a field of width 0 has no bits.
void ExpandBitMask(const ExpansionBuilder& b) {
    ScInst* lowBits = b.Compute(IrOp::BitExtractU32, {kAllOnes, 0u, b.Src(1)});
    b.Finish(IrOp::Shl, {lowBits, b.Src(2)});
}

// A sum wraps exactly where it comes out below an addend. The compares give all ones for true; the result is 1.
void ExpandAddCarry(const ExpansionBuilder& b) {
    ScInst* sum = b.Compute(IrOp::AddI32, {b.Src(1), b.Src(2)});
    ScInst* wrapped = b.Compute(IrOp::CmpGtU32, {b.Src(1), sum});
    b.Finish(IrOp::And, {wrapped, 1u});
}

// A difference borrows where the subtrahend is the larger.
void ExpandSubBorrow(const ExpansionBuilder& b) {
    ScInst* borrows = b.Compute(IrOp::CmpGtU32, {b.Src(2), b.Src(1)});
    b.Finish(IrOp::And, {borrows, 1u});
}

}  // namespace

void VliwExpandOperations(ScCfg& cfg) {
    for (ScBlock* block : cfg.Blocks()) {
        for (ScInst* inst : block->Insts()) {
            const ExpansionBuilder b(*inst);
            switch (inst->Opcode()) {
            case IrOp::BitMask: ExpandBitMask(b); break;
            case IrOp::AddCarry: ExpandAddCarry(b); break;
            case IrOp::SubBorrow: ExpandSubBorrow(b); break;
            // The rewrite of the opcode's hook, which the optimisation group runs but not at every level.
            case IrOp::LdsLaneDifference: ExpandLaneDifference(*inst); break;
            default: break;
            }
        }
    }
}

}  // namespace yub::sc
