/*
 * Rewrites memory accesses whose index is known at compile time. One pass overrides channels of
 * constant buffer loads with values from the compile input; the other, under an option, turns
 * scratch loads and stores into moves through temporaries, and on the machine targets then shrinks
 * narrow scratch buffers. Both passes rely on the same literal test, so an access with a computed
 * index stays as it is.
 */
#include "compiler/mc/target/translation_rewrites.h"

#include <optional>

#include "compiler/containers/arena_std.h"
#include "compiler/core/compiler.h"
#include "compiler/include/compile_input.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/mc/target/target.h"
#include "support/align.h"

namespace yub::sc {
namespace {

constexpr int kAddressSrc = 2;

// The index of an indexed load or store, if it is a literal.
std::optional<uint32_t> LiteralIndex(const ScInst& access) {
    const OperandRecord& src = access.Src(kAddressSrc);
    const ScInst* def = src.def ? src.def : src.value ? src.value->FirstDef() : nullptr;
    ChannelFlags channels;
    for (int c : kAllChannels) {
        if (src.swizzle.Uses(c)) {
            channels.Add(src.swizzle[c]);
        }
    }
    // The swizzle must select exactly one channel: xxxx can give an index, xy gives none even if
    // both channels hold the same literal.
    if (!def || channels.Count() != 1 || !def->IsLiteralChannel(channels.First())) {
        return std::nullopt;
    }
    return def->LiteralBits(channels.First());
}

// The load stays, since it may still supply other channels. The move writes one channel and takes
// the load's result as an extra source, which carries the remaining channels through. Each move
// goes right after the load, so if two records name the same channel, the earlier record's move
// runs last and wins.
void OverrideChannel(ScInst& load, const LiteralConstRecord& known) {
    ScInst* move = ScInst::CreateWith1Src(IrOp::Mov, load.GetDst(), WriteMask::Only(known.component), nullptr,
                                          kIdentitySwizzle, load.compiler);
    move->SetSrcIntLiteral(1, known.value);
    move->AppendSrc(load.GetDst());
    load.block->InsertInstAfter(&load, move);
    move->BindOperands();
}

// Gives each element of the promoted arrays a temporary.
class ScratchPromoter {
public:
    explicit ScratchPromoter(ScCfg& cfg) : cfg_(cfg), registers_(cfg.compiler.GetPassArena()) {}

    void Visit(ScInst& inst) {
        bool isStore = inst.HasOpFlag(OpFlag::IndexedStore) && inst.DstKind() == OperandKind::Scratch;
        bool isLoad = inst.HasOpFlag(OpFlag::IndexedLoad) && inst.Src(1).kind == OperandKind::Scratch;
        if (!isStore && !isLoad) {
            return;
        }
        int32_t buffer = isStore ? inst.DstNumber() : inst.Src(1).number;
        std::optional<uint32_t> index = LiteralIndex(inst);
        // One computed index could reach any element, so a buffer addressed that way keeps all its
        // accesses in memory; promoting some would let temporary and memory disagree.
        if (!index || cfg_.scratchBuffers.Get(buffer).relativelyAddressed) {
            return;
        }

        // The first access to an element, load or store, makes its temporary; later ones with the
        // same buffer and index share it.
        ScOperand*& element = registers_[{buffer, *index}];
        element = element ? element : cfg_.NewTemp();
        ScInst* move = ScInst::CreateWith1Src(IrOp::Mov, isStore ? element : inst.GetDst(), inst.writeMask,
                                              isStore ? inst.SrcValue(1) : element, kIdentitySwizzle, inst.compiler);
        if (isStore) {
            // The move was built with an identity swizzle, so the stored data's own swizzle and
            // modifiers must be carried over.
            move->Src(1).CopyModsAndSwizzle(inst.Src(1));
        }
        inst.block->InsertInstAfter(&inst, move);
        move->BindOperands();
        inst.Delete();
    }

private:
    ScCfg& cfg_;
    ArenaMap<std::pair<int32_t, uint32_t>, ScOperand*> registers_;  // By buffer and index.
};

// Several elements that have only one or two channels share a register's worth of memory.
void PackNarrowBuffers(ScratchBuffers& buffers) {
    for (uint32_t number = 0; number < buffers.Count(); ++number) {
        ScratchBuffer& buffer = buffers.At(number);
        if (buffer.used &&
            (buffer.writtenChannels == ChannelFlags("x") || buffer.writtenChannels == ChannelFlags("xy"))) {
            // With x alone four elements fit a register, so size 10 becomes 3; with xy two fit,
            // and 10 becomes 5.
            buffer.size = DivideRoundingUp(buffer.size, kNumChannels / buffer.writtenChannels.Count());
        }
    }
}

}  // namespace

void SubstituteClientConstants(ScCfg& cfg) {
    std::span<const LiteralConstRecord> constants = cfg.compiler.Input().literalConstants;
    if (constants.empty()) {
        return;
    }
    for (ScBlock* block : cfg.Blocks()) {
        for (ScInst* inst : block->Insts()) {
            std::optional<uint32_t> row = inst->Is(IrOp::LoadConstant) ? LiteralIndex(*inst) : std::nullopt;
            for (const LiteralConstRecord& known : constants) {
                // An access without a literal index has an empty row, which equals no record's
                // row.
                if (row == known.row && inst->Src(1).number == known.buffer && known.component < kNumChannels &&
                    inst->writeMask.Writes(known.component)) {
                    OverrideChannel(*inst, known);
                }
            }
        }
    }
}

void SplitSharedMemoryAccesses(ScCfg& cfg) {
    ScCompiler& compiler = cfg.compiler;
    if (!compiler.IsFlagOn(Option::SplitSharedMemoryAccesses)) {
        return;
    }
    if (!cfg.HasFlag(CfgFlag::IndexesConstBuffers) && !compiler.AttemptRow().directTranslation) {
        ScratchPromoter promoter(cfg);
        for (ScBlock* block : cfg.Blocks()) {
            for (ScInst* inst : block->Insts()) {
                promoter.Visit(*inst);
            }
        }
    }
    // Packing does not depend on the promotion above and also runs when that was skipped.
    if (cfg.Target().UsesMachineBackEnd()) {
        PackNarrowBuffers(cfg.scratchBuffers);
    }
}

}  // namespace yub::sc
