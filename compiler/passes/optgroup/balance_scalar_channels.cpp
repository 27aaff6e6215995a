// Spreads the one-channel values of each block over x, y, z and w, so that the VLIW scheduler finds values in every
// slot of a group and the registers fill evenly. Values that must share a register channel form webs (a phi and its
// sources, a plain copy and its source, a partial write and the value it continues), which move together; a web that
// touches anything whose channel is fixed stays. Readers of a moved web read its new channel.
//
// Runs on the VLIW road after the middle passes, on def-linked SSA IR, before the scheduler. A choice looks at the
// values live in the block at that point in its class (fetches, or the rest), and takes the channel that holds the
// fewest of them, starting from a channel that turns with each choice.

#include <climits>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/mc/target/target.h"
#include "compiler/passes/optgroup/optimization_group.h"

namespace yub::sc {
namespace {

// What the union of instructions that share a register channel holds.
struct ChannelWebRecord {
    WriteMask mask = kWriteNone;  // The channels that the web writes.
    int32_t channel = -1;         // The one chosen for it.
    bool fixed = false;
    bool visited = false;  // Of a phi, by UnionPhiWeb.
    int32_t first = 0;     // The position of its earliest definition.
    int32_t last = 0;      // The latest position at which a member is read.
};

// Fetches choose among themselves, apart from the rest.
bool IsSpecial(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::TextureUnit, OpFlag::BufferLoad, OpFlag::UavLoad);
}

// Operations whose result in a channel depends on their sources only through the swizzles, or that give one value to
// every channel they write.
bool ComputesByChannel(const ScInst& inst) {
    switch (inst.opInfo->GetCategory()) {
    case OpCategory::PerChannel:
    case OpCategory::OneChannel:
    case OpCategory::Float16:
    case OpCategory::Dot2:
    case OpCategory::Dot3:
    case OpCategory::Dot4:
    case OpCategory::Dot3Add: return true;
    default: return false;
    }
}

// The instructions that compute in a channel that can change: phis, fetches, which say by their component select what
// goes to each channel, and ALU operations. A derivative takes its channels from its neighbours' in the same place.
bool MayMove(const ScInst& inst) {
    const bool float64 = inst.compiler->Target().GetOpcodeTable().TestMask(inst.Opcode(), OpProperty::Float64);
    const bool computes = inst.IsPhi() || (IsSpecial(inst) && !inst.HasOpFlag(OpFlag::Derivative)) ||
                          (inst.HasOpFlag(OpFlag::Alu) && ComputesByChannel(inst));
    return inst.WritesPlainRegister() && !inst.HasFlag(InstFlag::FixedRegister) && inst.WrittenChannelCount() > 0 &&
           computes && !float64;
}

// Readers that take their sources in the channels they name, whatever those hold.
bool FixesSrcChannels(const ScInst& inst) {
    return inst.Is(IrOp::StoreGeometryOutput) ||
           inst.HasOpFlag(OpFlag::IndexedLoad, OpFlag::IndexedStore, OpFlag::UavWrite, OpFlag::Export,
                          OpFlag::GeometryOutput);
}

// The sources whose swizzles say what the operation reads.
int SwizzledSrcCount(const ScInst& inst) {
    return inst.IsPhi() ? inst.srcCount : inst.NumSrcs();
}

class ChannelBalancing {
public:
    explicit ChannelBalancing(ScCfg& cfg)
        : cfg_(cfg),
          records_(cfg.compiler.GetPassArena()),
          parents_(cfg.compiler.GetPassArena()),
          phis_(cfg.compiler.GetPassArena()) {}

    int32_t Run() {
        const uint32_t ids = cfg_.compiler.ir.nextInstId;
        records_.Resize(ids);
        parents_.Resize(ids);
        // An instruction outside the block list is a web of its own that stays where it is.
        for (uint32_t id = 0; id < ids; ++id) {
            parents_[id] = id;
            records_[id].fixed = true;
        }
        CollectWebs();
        JoinWebs();
        for (ScInst* phi : phis_) {
            UnionPhiWeb(*phi);
        }
        ChooseChannels();
        RenameReads();
        return moved_;
    }

private:
    ChannelWebRecord& RecordOf(const ScInst& inst) { return records_[inst.id]; }

    uint32_t Find(uint32_t id) {
        uint32_t root = id;
        while (parents_[root] != root) {
            root = parents_[root];
        }
        while (parents_[id] != root) {
            id = std::exchange(parents_[id], root);
        }
        return root;
    }
    ChannelWebRecord& WebOf(const ScInst& inst) { return records_[Find(inst.id)]; }

    void Union(const ScInst& a, const ScInst& b) {
        uint32_t ra = Find(a.id);
        uint32_t rb = Find(b.id);
        if (ra == rb) {
            return;
        }
        ChannelWebRecord& x = records_[ra];
        ChannelWebRecord& y = records_[rb];
        MergeWriteMask(x.mask, y.mask);
        y.mask = x.mask;
        x.fixed = y.fixed = x.fixed || y.fixed;
        x.first = y.first = std::min(x.first, y.first);
        x.last = y.last = std::max(x.last, y.last);
        if (ra > rb) {
            std::swap(ra, rb);
        }
        parents_[rb] = ra;
    }

    template <typename Visit>
    void EachInst(Visit&& visit) {
        int32_t position = 0;
        for (ScBlock* block : cfg_.Blocks()) {
            for (ScInst* inst : block->Insts()) {
                visit(*block, *inst, position++);
            }
        }
    }

    void CollectWebs() {
        EachInst([&](ScBlock&, ScInst& inst, int32_t t) {
            parents_[inst.id] = inst.id;
            records_[inst.id] = {.mask = inst.writeMask, .fixed = !MayMove(inst), .first = t, .last = t};
        });
        EachInst([&](ScBlock&, ScInst& inst, int32_t t) {
            for (int k : inst.SrcIndices()) {
                if (ScInst* def = inst.GetOperandDef(k); def && def->DstKind() == OperandKind::Temp) {
                    ChannelWebRecord& record = RecordOf(*def);
                    record.last = std::max(record.last, t);
                }
            }
            if (FixesSrcChannels(inst)) {
                for (int k : inst.OwnSrcIndices()) {
                    if (ScInst* def = inst.GetOperandDef(k)) {
                        RecordOf(*def).fixed = true;
                    }
                }
            } else if (inst.IsPhi()) {
                phis_.PushBack(&inst);
            }
        });
    }

    void JoinWebs() {
        EachInst([&](ScBlock&, ScInst& inst, int32_t) {
            if (inst.HasTiedSrc()) {
                if (ScInst* tied = inst.GetTiedDef()) {
                    Union(inst, *tied);
                }
            } else if (inst.IsPhi()) {
                for (int k : inst.SrcIndices()) {
                    if (ScInst* def = inst.GetOperandDef(k)) {
                        Union(inst, *def);
                    }
                }
            } else if (inst.IsPlainMove()) {
                ScInst* def = inst.GetOperandDef(1);
                if (def && !def->IsLiteralDef()) {
                    Union(inst, *def);
                }
            }
        });
    }

    void UnionPhiWeb(ScInst& phi) {
        ChannelWebRecord& record = RecordOf(phi);
        if (record.visited) {
            return;
        }
        record.visited = true;
        for (int k : phi.SrcIndices()) {
            ScInst* def = phi.GetOperandDef(k);
            if (!def) {
                continue;
            }
            if (def->IsPhi() && !RecordOf(*def).visited) {
                UnionPhiWeb(*def);
            }
            Union(phi, *def);
        }
    }

    using Counters = std::array<int32_t, kNumChannels>;

    static void Lower(Counters& counters, int c) { counters[c] = std::max(0, counters[c] - 1); }

    void ChooseChannels() {
        ScBlock* current = nullptr;
        std::array<Counters, 2> live{};
        int lastChosen = -1;
        EachInst([&](ScBlock& block, ScInst& inst, int32_t t) {
            if (&block != current) {
                current = &block;
                live = {};
                lastChosen = -1;
            }
            const bool special = IsSpecial(inst);
            Counters& counters = live[special];
            for (int k : inst.SrcIndices()) {
                ScInst* def = inst.GetOperandDef(k);
                if (!def || !def->WritesPlainRegister() || WebOf(*def).last != t) {
                    continue;
                }
                for (int c : def->writeMask.Written()) {
                    Lower(counters, c);
                }
                if (def->HasTiedSrc()) {
                    for (int c : SwizzleChannelsRead(def->GetSrcSwizzle(def->srcCount))) {
                        Lower(counters, c);
                    }
                }
            }
            ChannelWebRecord& web = WebOf(inst);
            const bool defines = web.first == t && inst.WritesPlainRegister();
            if (web.fixed || !WriteMaskIsSingleChannel(web.mask)) {
                if (defines) {
                    for (int c : inst.writeMask.Written()) {
                        ++counters[c];
                    }
                }
                return;
            }
            int32_t& rotation = rotation_[special];
            if (web.channel < 0) {
                const int start = static_cast<int>(rotation % kNumChannels);
                int best = start;
                for (int j = 1; j < kNumChannels; ++j) {
                    const int candidate = (start + j) % kNumChannels;
                    if (counters[candidate] < counters[best] && candidate != lastChosen) {
                        best = candidate;
                    }
                }
                web.channel = best;
                lastChosen = best;
            }
            const int ch = web.channel;
            if (defines) {
                ++counters[ch];
            }
            --rotation;
            const int old = WriteMaskSingleChannel(web.mask);
            if (ch == old) {
                web.fixed = true;
                return;
            }
            Move(inst, old, ch, special);
        });
    }

    // The instruction computes in `ch` what it computed in `old`.
    void Move(ScInst& inst, int old, int ch, bool special) {
        if (special) {
            inst.writeMask.Skip(old);
            inst.writeMask.Write(ch);
            Swizzle& select = inst.EditPayload().resource.componentSelect;
            Swizzle moved = kUnusedSwizzle;
            moved[ch] = select[old];
            select = moved;
        } else {
            inst.writeMask = WriteMask::Only(ch);
        }
        const OpCategory category = inst.opInfo->GetCategory();
        if (category == OpCategory::PerChannel || category == OpCategory::Float16) {
            for (int k = 1; k <= SwizzledSrcCount(inst); ++k) {
                Swizzle moved = kUnusedSwizzle;
                moved[ch] = inst.GetSrcSwizzleComp(k, old);
                inst.SetSrcSwizzle(k, moved);
            }
        }
        ++moved_;
    }

    void RenameReads() {
        EachInst([&](ScBlock&, ScInst& inst, int32_t) {
            for (int k = 1; k <= SwizzledSrcCount(inst); ++k) {
                const ScInst* def = inst.GetOperandDef(k);
                if (!def) {
                    continue;
                }
                const ChannelWebRecord& web = WebOf(*def);
                if (web.fixed || !WriteMaskIsSingleChannel(web.mask)) {
                    continue;
                }
                const int old = WriteMaskSingleChannel(web.mask);
                for (int c = 0; c < kNumChannels; ++c) {
                    if (inst.GetSrcSwizzleComp(k, c) == old) {
                        inst.SetSrcSwizzleComp(k, c, web.channel);
                    }
                }
            }
        });
    }

    ScCfg& cfg_;
    ArenaVector<ChannelWebRecord> records_;
    ArenaVector<uint32_t> parents_;
    ArenaVector<ScInst*> phis_;
    std::array<int32_t, 2> rotation_{INT32_MAX, INT32_MAX};
    int32_t moved_ = 0;
};

}  // namespace

int32_t BalanceScalarChannels(ScCfg& cfg) {
    return ChannelBalancing(cfg).Run();
}

}  // namespace yub::sc
