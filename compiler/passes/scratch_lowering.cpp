// A derivative is the difference between the values of two pixels of a quad. Each lane has a word in a slot of shared
// memory: it writes its value there, and reads the words of the two pixels.

#include "compiler/passes/scratch_lowering.h"

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/mc/target/target.h"
#include "compiler/simplify/expand/rewrite_hooks.h"
#include "support/align.h"

namespace yub::sc {
namespace {

// Sizes in bytes: a word is 4, a row of two pixels 8, a quad 16, and a slot 256, which is one word
// for each of 64 lanes. Within a quad the pixels lie at offsets 0 and 4 in the first row, 8 and 12
// in the second.
constexpr uint32_t kWordShift = 2;
constexpr uint32_t kWordBytes = 1u << kWordShift;
constexpr uint32_t kRowBytes = 2 * kWordBytes;
constexpr uint32_t kQuadBytes = 2 * kRowBytes;
constexpr int32_t kSlotBytes = 64 * kWordBytes;

// All derivatives of a shader share one slot.
int32_t ClaimSlot(ScCfg& cfg) {
    // A negative offset means that no slot is claimed yet. With 20 bytes in use the slot starts at
    // 32 and the total becomes 288; later calls answer 32 again. The start must be a multiple of a
    // quad, because ComputeAddresses finds a pixel's neighbours by clearing low address bits.
    if (cfg.scratchLoweringOffset < 0) {
        cfg.scratchLoweringOffset =
            static_cast<int32_t>(AlignUp(static_cast<uint32_t>(cfg.scratchBytesUsed), kQuadBytes));
        cfg.scratchBytesUsed = cfg.scratchLoweringOffset + kSlotBytes;
        if (cfg.scratchBytesUsed > static_cast<int32_t>(kWordBytes) * cfg.Target().SharedStorageDwords()) {
            cfg.compiler.Abort(ScStatus::OutOfSharedMemory);
        }
    }
    return cfg.scratchLoweringOffset;
}

// Replaces one derivative by address arithmetic, one lane difference for each written channel, and
// one move for each. Place links each new instruction after the previous one, starting behind the
// derivative, so the order of the calls is the order of the code.
class DerivativeExpander {
public:
    explicit DerivativeExpander(ScInst& derivative) : cfg_(*derivative.Cfg()), derivative_(derivative) {}

    void Expand() {
        ComputeAddresses();
        std::array<ScOperand*, kNumChannels> differences{};
        const ChannelFlags written = derivative_.writeMask.Written();
        for (int c : written) {
            differences[c] = Difference(c);
        }
        // The moves wait until all differences are taken, since the destination may also be the
        // source: writing x first would spoil a later channel that reads x. The first move has
        // older channels to keep only if the derivative had a tied source.
        for (int c : written) {
            WriteChannel(c, differences[c], derivative_.HasTiedSrc() || c != written.First());
        }
        // The derivative goes last, as its operands, write mask and modifiers are read until here.
        derivative_.Delete();
    }

private:
    ScOperand* Place(ScInst* inst) {
        derivative_.block->InsertInstAfter(last_, inst);
        inst->BindOperands();
        last_ = inst;
        return inst->GetDst();
    }

    ScInst* NewScalar(IrOp opcode, ScOperand* dst, ScOperand* src = nullptr) const {
        return ScInst::CreateWith1Src(opcode, dst, "x", src, "xxxx", &cfg_.compiler);
    }

    ScOperand* WithConstant(IrOp opcode, ScOperand* dst, ScOperand* src, uint32_t constant) {
        ScInst* inst = NewScalar(opcode, dst, src);
        inst->SetSrcIntLiteral(2, constant);
        return Place(inst);
    }

    void ComputeAddresses() {
        const int32_t slot = ClaimSlot(cfg_);
        ScInst* lane = NewScalar(IrOp::CountLowerLanes, cfg_.NewTemp());
        lane->SetSrcIntLiteral(1, ~0u);
        own_ = Place(lane);
        // The address is built up in one temporary that is written three times, which the value
        // form allows.
        WithConstant(IrOp::Shl, own_, own_, kWordShift);
        WithConstant(IrOp::AddI32, own_, own_, slot);

        // A fine derivative stays in the pixel's own row or column; a coarse one starts at the quad's first pixel.
        const uint32_t step = derivative_.Is(IrOp::DerivX) ? kWordBytes : kRowBytes;
        // Holds the address bits to clear. For lane 7 and a slot at 32, own_ is 60. A fine DerivX
        // clears 7 and subtracts the word at 56 from that at 60; a fine DerivY clears 11 and uses
        // 52 and 60. Coarse ones clear 15 and start at 48, with 52 or 56 as the other word.
        const uint32_t varying = derivative_.Payload().fineDerivative ? step | (kWordBytes - 1) : kQuadBytes - 1;
        from_ = WithConstant(IrOp::And, cfg_.NewTemp(), own_, ~varying);
        to_ = WithConstant(IrOp::AddI32, cfg_.NewTemp(), from_, step);
    }

    ScOperand* Difference(int channel) {
        ScInst* exchange = NewScalar(IrOp::LdsLaneDifference, cfg_.NewTemp());
        exchange->CopyOperandFrom(1, &derivative_, 1);
        // The result is a scalar, so the component that this channel reads is broadcast: for a
        // source swizzled yx, channel x exchanges y.
        exchange->SetSrcSwizzle(1, Swizzle::Broadcast(derivative_.GetSrcSwizzleComp(1, channel)));
        for (int index = 2; ScOperand * address : {own_, from_, to_}) {
            exchange->SetOperand(index, address);
            exchange->SetSrcSwizzle(index++, "xxxx");
        }
        return Place(exchange);
    }

    void WriteChannel(int channel, ScOperand* difference, bool keepsOthers) {
        ScOperand* dst = derivative_.GetDst();
        ScInst* move = NewScalar(IrOp::Mov, dst, difference);
        move->writeMask = WriteMask::Only(channel);
        // Saturation and the output shift apply to the finished difference, so they move to the
        // instruction that writes the destination.
        move->SetFlag(InstFlag::Saturate, derivative_.Saturates());
        move->outShift = derivative_.outShift;
        if (keepsOthers) {
            move->AppendSrc(dst);
        }
        Place(move);
    }

    ScCfg& cfg_;
    ScInst& derivative_;
    ScInst* last_ = &derivative_;
    ScOperand* own_ = nullptr;  // The addresses of the lane's word, and of the two that it subtracts.
    ScOperand* from_ = nullptr;
    ScOperand* to_ = nullptr;
};

}  // namespace

bool NeedsScratchLowering(const ScCfg& cfg) {
    return !cfg.Target().SupportsOpcode(IrOp::DerivX) ||
           (cfg.compiler.Stage() == ShaderStage::Pixel && cfg.compiler.IsFlagOn(Option::SoftwareGradients));
}

void LowerScratchOps(ScCfg& cfg) {
    // Returning here also leaves the slot unclaimed, as only an expansion claims it.
    if (!NeedsScratchLowering(cfg)) {
        return;
    }
    for (ScBlock* block : cfg.Blocks()) {
        for (ScInst* inst : block->Insts()) {
            if (inst->Is(IrOp::DerivX, IrOp::DerivY)) {
                DerivativeExpander(*inst).Expand();
            }
        }
    }
}

void ExpandLaneDifferences(ScCfg& cfg) {
    for (ScBlock* block : cfg.Blocks()) {
        for (ScInst* inst : block->Insts()) {
            if (inst->Is(IrOp::LdsLaneDifference)) {
                ExpandLaneDifference(*inst);
            }
        }
    }
}

}  // namespace yub::sc
