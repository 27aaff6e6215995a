// Which resources feed the alpha of a colour export: the data flow is followed backwards from channel w of every
// colour export, channel by channel, through arithmetic, phis and indexed accesses.

#include "compiler/core/compiler.h"
#include "compiler/include/compile_output.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/mc/target/target.h"

namespace yub::sc {
namespace {

// An instruction's visited channels lie in its mark, as an offset from the walk's base: a mark below the base is no
// channel at all.
class ChannelMarks {
public:
    explicit ChannelMarks(ScCfg& cfg) : cfg_(cfg), base_(cfg.markEpoch + 1) {}
    ~ChannelMarks() { cfg_.markEpoch = base_ + kAllChannelBits; }

    // False when the channel was visited already.
    bool Visit(ScInst& inst, int channel) {
        const uint32_t visited = inst.mark >= base_ ? inst.mark - base_ : 0;
        if (visited >> channel & 1) {
            return false;
        }
        inst.mark = base_ + (visited | 1u << channel);
        return true;
    }

private:
    static constexpr uint32_t kAllChannelBits = 15;

    ScCfg& cfg_;
    const uint32_t base_;
};

bool FollowsSources(const ScInst& inst) {
    return (inst.HasOpFlag(OpFlag::Alu) && !inst.HasOpFlag(OpFlag::Lds) && !inst.HasOpFlag(OpFlag::Gds)) ||
           inst.IsPhi() || inst.HasOpFlag(OpFlag::IndexedLoad, OpFlag::IndexedStore);
}

// A select's first source only chooses between the others: what it reads does not flow into the result.
bool SkipsFirstSource(const ScInst& inst) {
    using enum IrOp;
    return inst.Is(SelectEqF32, SelectGeF32, SelectGtF32, SelectGtHalfF32, SelectEqI32, SelectGtI32, SelectGeI32,
                   VliwSelectEq);
}

// The channels of source `index` that channel `channel` of the result depends on.
ChannelFlags NeededChannels(const ScInst& inst, int index, int channel) {
    const Swizzle swizzle = inst.GetSrcSwizzle(index);
    ChannelFlags needed;
    const auto add = [&](int component) {
        if (swizzle[component] < kNumChannels) {
            needed.Add(swizzle[component]);
        }
    };
    switch (inst.opInfo->GetCategory()) {
    case OpCategory::Dot2:
    case OpCategory::Dot3:
    case OpCategory::Dot4:
        for (int component = 0; component < kNumChannels; ++component) {
            add(component);
        }
        return needed;
    case OpCategory::Float64:
        // Both words of a double.
        add(0);
        add(1);
        return needed;
    case OpCategory::OneChannel: {
        ChannelFlags named;
        for (int component = 0; component < kNumChannels; ++component) {
            if (swizzle[component] < kNumChannels) {
                named.Add(swizzle[component]);
            }
        }
        return named.Count() == 1 ? named : ChannelFlags{};
    }
    default:
        if (inst.Is(IrOp::FrexpF64)) {
            for (int component = 0; component < kNumChannels; ++component) {
                add(component);
            }
        } else {
            add(channel);
        }
        return needed;
    }
}

}  // namespace

void ScCfg::CollectExportWResources() {
    Arena& arena = compiler.GetPassArena();
    ArenaVector<ScInst*> insts(arena);
    ArenaVector<uint8_t> channels(arena);
    ChannelMarks marks(*this);
    for (ScBlock* block : Blocks()) {
        for (ScInst* inst : block->Insts()) {
            if (inst->IsLinked() && inst->IsExportLike() && inst->DstKind() == OperandKind::ColorExport &&
                inst->writeMask.Writes(kChannelW)) {
                insts.PushBack(inst);
                channels.PushBack(kChannelW);
            }
        }
    }
    ScUsage& usage = compiler.Usage();
    while (!insts.Empty()) {
        ScInst& inst = *insts.PopBack();
        const int channel = channels.PopBack();
        if (inst.HasOpFlag(OpFlag::ReadsResource) && inst.Payload().resource.number >= 0) {
            usage.alphaResources.Set(static_cast<uint32_t>(inst.Payload().resource.number));
        }
        if (!FollowsSources(inst)) {
            continue;
        }
        const int count = inst.HasOpFlag(OpFlag::IndexedLoad, OpFlag::IndexedStore) ? 1 : inst.NumSrcs();
        for (int index = count > 1 && SkipsFirstSource(inst) ? 2 : 1; index <= count; ++index) {
            ScInst* def = inst.GetOperandDef(index);
            if (!def) {
                continue;
            }
            for (int needed : NeededChannels(inst, index, channel)) {
                int found = needed;
                ScInst* producer = ScInst::FindDefThroughCopies(def, found);
                if (producer && marks.Visit(*producer, found)) {
                    insts.PushBack(producer);
                    channels.PushBack(static_cast<uint8_t>(found));
                }
            }
        }
    }
}

}  // namespace yub::sc
