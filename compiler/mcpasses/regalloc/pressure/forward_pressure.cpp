// After spilling, the vector pressure of the blocks with spill code is also counted forwards, from their extended
// live-in sets. On the way each instruction that writes inactive lanes records what is live at it: its results must
// keep out of those registers.

#include "compiler/mcanalysis/register_use.h"
#include "compiler/mcpasses/regalloc/phases.h"

namespace yub::sc {
namespace {

class ForwardScan {
public:
    explicit ForwardScan(McRegAllocator& ra) : ra_(ra), live_(ra.arena, ra.unit->valueCount.vector) {}

    uint32_t Run() {
        for (McBlock* block : ra_.unit->blocks.scalar) {
            if (RaInfo(*block).hasSpillCode) {
                ScanBlock(*block);
            }
        }
        return maxCount_;
    }

private:
    void Raise() { maxCount_ = std::max(maxCount_, count_); }

    void ScanBlock(const McBlock& block) {
        const McRaBlockInfo& info = RaInfo(block);
        live_.Clear();
        live_.Assign(info.extendedLiveIn ? *info.extendedLiveIn : *info.liveIn);
        liveOut_ = info.extendedLiveOut;
        count_ = live_.Count();
        Raise();
        for (McInst* inst : block.Insts()) {
            if (inst->IsLive() && RaInfo(*inst).HasFileOperands(RegFile::Vector)) {
                ScanInst(*inst);
            }
        }
    }

    void ScanInst(const McInst& inst) {
        McRaInstInfo& info = RaInfo(inst);
        for (uint32_t s = 0; s < inst.NumSrcs(); ++s) {
            const int32_t unit = SrcUnit(inst, s, RegFile::Vector);
            for (uint32_t k = 0; unit >= 0 && k < SrcDwords(inst, s); ++k) {
                // A read that is the last on this block's own paths leaves the value live where the other lanes
                // still need it: those that the block runs without, through the edges that only the wave takes.
                const bool neededLater = liveOut_ && unit + k < liveOut_->Universe() && liveOut_->Contains(unit + k);
                if (info.IsSrcDwordDying(s, k) && !neededLater && live_.TestAndClear(unit + k)) {
                    --count_;
                }
            }
        }
        if (McFuncSignature* callee = CalleeOf(inst)) {
            maxCount_ = std::max<uint32_t>(maxCount_, callee->givenRegs.vector.Count() + count_);
        }
        if (info.Has(RaFlag::NoRegisterDst)) {
            return;
        }
        if (inst.Has(McFlag::WritesInactiveLanes)) {
            info.liveThrough = SparseBitSet::Create(ra_.scratchArena, live_.Universe());
            info.liveThrough->Assign(live_);
        }
        for (const McOperand* dst : inst.Dsts()) {
            if (dst && dst->Is(McOperandKind::VirtualVector) && static_cast<uint32_t>(dst->number) < live_.Universe()) {
                live_.InsertRange(dst->number, std::min<uint32_t>(dst->Dwords(), live_.Universe() - dst->number));
                count_ += dst->Dwords();
            }
            Raise();
        }
    }

    McRegAllocator& ra_;
    SparseBitSet live_;
    const SparseBitSet* liveOut_ = nullptr;  // The extended one, of the block being scanned.
    uint32_t count_ = 0;
    uint32_t maxCount_ = 0;
};

}  // namespace

uint32_t ScanForwardPressure(McRegAllocator& ra) {
    return ForwardScan(ra).Run();
}

}  // namespace yub::sc
