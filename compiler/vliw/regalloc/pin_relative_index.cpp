// Keeps alive the registers that relative addressing reaches. A register that an indexed read names as its base gets
// one definition of its fixed register, placed at the top of the reading block, and every instruction that reads
// through it names that definition as an extra source, so the register is live up to the read. The base registers
// of indexed writes are pinned the same way at the first ordinary register definition after the group that wrote
// them, so that the write is not undone by a temporary that takes the register in between.

#include <vector>

#include "compiler/containers/bit_vector.h"
#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/operand_kind.h"
#include "compiler/mc/target/target.h"
#include "compiler/vliw/regalloc/groups.h"
#include "compiler/vliw/regalloc/register_allocation.h"

namespace yub::sc {
namespace {

class RelativeIndexPins {
public:
    explicit RelativeIndexPins(ScCfg& cfg)
        : cfg_(cfg),
          count_(cfg.Target().RegisterCount()),
          defs_(cfg.compiler.GetPassArena().NewArray<ScInst*>(static_cast<size_t>(count_), nullptr)),
          pinned_(BitVector::Create(cfg.compiler.GetPassArena(), static_cast<size_t>(count_))),
          written_(BitVector::Create(cfg.compiler.GetPassArena(), static_cast<size_t>(count_))),
          pending_(BitVector::Create(cfg.compiler.GetPassArena(), static_cast<size_t>(count_))) {}

    void Run() {
        for (ScBlock* block : cfg_.Blocks()) {
            ForEachGroup(*block, [&](ScInst* first) {
                bool touched = false;
                ForEachMember(first, [&](ScInst* member) {
                    if (member->IsLinked()) {
                        Visit(*member, touched);
                    }
                });
                if (touched) {
                    pending_->Assign(*written_);
                    written_->ClearAll();
                }
            });
        }
    }

private:
    bool InRange(int32_t reg) const { return reg >= 0 && reg < count_; }

    ScInst* DefOf(int32_t reg) {
        ScInst*& def = defs_[static_cast<size_t>(reg)];
        if (!def) {
            def = ScInst::Create(IrOp::SystemValue, &cfg_.compiler);
            def->SetFlag(InstFlag::HasDst);
            def->SetFlag(InstFlag::FixedRegister);
            def->SetOperandNumKind(0, reg, OperandKind::Temp);
        }
        return def;
    }

    void Pin(int32_t reg, ScBlock& block) {
        if (pinned_->TestBit(static_cast<size_t>(reg))) {
            return;
        }
        cfg_.ReserveRegNumber(reg);
        block.InsertInstAtTop(DefOf(reg));
        pinned_->SetBit(static_cast<size_t>(reg));
    }

    void Visit(ScInst& inst, bool& touched) {
        bool relativeUser = false;
        if (inst.HasDst() && inst.DstKind() == OperandKind::OutputIndexed && !inst.HasFlag(InstFlag::Pseudo) &&
            InRange(inst.dstIndex)) {
            DefOf(inst.dstIndex);
            written_->SetBit(static_cast<size_t>(inst.dstIndex));
        }
        bool allFixed = true;
        if (inst.HasOpFlag(OpFlag::Alu)) {
            for (int s = 1; s <= inst.NumUntiedSrcs(); ++s) {
                ScInst* def = inst.GetOperandDef(s);
                if (inst.SrcKind(s) == OperandKind::TempIndexed && def && InRange(def->dstIndex)) {
                    const int32_t reg = def->dstIndex;
                    Pin(reg, *inst.block);
                    inst.PushSrcDef(DefOf(reg));
                    relativeUser = true;
                } else if (!def || !def->HasFlag(InstFlag::FixedRegister)) {
                    allFixed = false;
                }
            }
        }
        if (inst.WritesPlainRegister() && !allFixed && pending_->FindFirstSet() >= 0) {
            for (int reg = pending_->FindFirstSet(); reg >= 0; reg = pending_->NextSetBit(reg)) {
                Pin(reg, *inst.block);
                inst.PushSrcDef(DefOf(reg));
            }
            pending_->ClearAll();
            relativeUser = true;
        }
        if (inst.HasOpFlag(OpFlag::Move) && relativeUser) {
            inst.SetFlag(InstFlag::KeepCopy);
            touched = true;
        } else if (!inst.IsPhi() && !inst.HasFlag(InstFlag::Pseudo) && !inst.IsPlainRegisterCopy()) {
            touched = true;
        }
    }

    ScCfg& cfg_;
    int32_t count_;
    std::span<ScInst*> defs_;  // By register, made when first needed.
    BitVector* pinned_;
    BitVector* written_;  // In the current group.
    BitVector* pending_;  // Written by the last group that did something.
};

}  // namespace

void ScCfg::PinRelativeIndexRegisters() {
    RelativeIndexPins(*this).Run();
}

}  // namespace yub::sc
