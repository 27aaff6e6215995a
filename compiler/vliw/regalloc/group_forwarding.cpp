// Result forwarding and slot counting of the VLIW groups. A source reads a forwarded result when every channel it reads
// was written by one instruction of the forwarding group (or by instructions tied to each other there); such sources
// carry a mark, and so does their instruction. Runs are limited in slots, and a group's slots are its instructions'
// (four for the four-slot operations, two for pair operations, else one a written channel), a lane for each scalar
// instruction that takes one, and a slot for each two literals it reads.

#include "compiler/vliw/regalloc/group_forwarding.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/operand_kind.h"
#include "compiler/vliw/regalloc/groups.h"
#include "compiler/vliw/regalloc/register_allocation.h"
#include "compiler/vliw/target/vliw_target.h"

namespace yub::sc {
namespace {

constexpr int32_t kRunInstLimit = 128;
constexpr size_t kLiteralsPerGroup = 4;

bool HasAluMember(ScInst* group) {
    bool alu = false;
    ForEachMember(group, [&](ScInst* member) { alu = alu || (member->IsLinked() && member->HasOpFlag(OpFlag::Alu)); });
    return alu;
}

// Two distinct writers of one source's channels may be read together only when one continues the other.
bool TiedTogether(const ScInst* a, const ScInst* b) {
    return (a->HasTiedSrc() && a->GetTiedDef() == b) || (b->HasTiedSrc() && b->GetTiedDef() == a);
}

// Inline constants: the integers 0, 1 and -1, or the floats 0 (of either sign), 1, 0.5 and, where the opcode takes them
// negated, -1 and -0.5.
bool NeedsLiteralSlot(const ScInst& reader, const LiteralComponent& value) {
    const bool integer = (reader.HasOpFlag(OpFlag::Move) && value.type == LiteralType::Int) ||
                         VliwRowOf(reader).Has(VliwRowFlag::Integer);
    if (integer) {
        return value.bits != 0 && value.bits != 1 && value.bits != 0xFFFFFFFFu;
    }
    const float f = value.AsFloat();
    if (f == 0.0f || f == 1.0f || f == 0.5f) {
        return false;
    }
    return !((f == -1.0f || f == -0.5f) && !reader.HasOpFlag(OpFlag::Lds));
}

bool ReadsLiteralKind(OperandKind kind) {
    return kind == OperandKind::Literal || kind == OperandKind::ImmediateConstBuffer ||
           kind == OperandKind::InlineConst;
}

bool IsSharedKind(OperandKind kind) {
    return kind == OperandKind::SharedReg || kind == OperandKind::SharedRegIndexed;
}

// A move without modifiers from one register to another.
bool IsPlainRegisterMove(const ScInst& inst) {
    const ScInst* source = inst.GetOperandDef(1);
    return inst.HasOpFlag(OpFlag::Move) && inst.IsPlainMove() && !inst.HasFlag(InstFlag::ExternalDst) &&
           !IsSharedKind(inst.DstKind()) && !IsSharedKind(source ? source->DstKind() : inst.Src(1).kind);
}

ScInst* MakeForwardCopy(ScInst& def, WriteMask mask, ScCompiler& compiler) {
    ScInst* copy = ScInst::Create(IrOp::Mov, &compiler);
    copy->SetFlag(InstFlag::HasDst);
    copy->SetOperandNumKind(0, def.DstNumber(), OperandKind::Temp);
    copy->writeMask = mask;
    copy->srcCount = 1;
    Swizzle swizzle = kUnusedSwizzle;
    for (int c : mask.Written()) {
        swizzle[c] = static_cast<uint8_t>(c);
    }
    copy->SetOperandDef(1, &def);
    copy->Src(1).kind = def.DstKind();
    copy->Src(1).number = def.DstNumber();
    copy->SetSrcSwizzle(1, swizzle);
    copy->SetFlag({InstFlag::KeepCopy, InstFlag::NoSpill});
    copy->srcPos = def.srcPos;
    return copy;
}

// The copy among `copies` that covers the wanted channels of `def`: one that writes them all, or `def` itself when
// several together do; null when some wanted channel has none.
ScInst* FindForwardCopy(const std::vector<ScInst*>& copies, ScInst& def, WriteMask& wanted) {
    for (ScInst* copy : copies) {
        if (copy->GetOperandDef(1) != &def) {
            continue;
        }
        bool all = true;
        for (int c : wanted.Written()) {
            all = all && copy->writeMask.Writes(c);
        }
        if (copy->writeMask == wanted || all) {
            return copy;
        }
        for (int c : copy->writeMask.Written()) {
            wanted.Skip(c);
        }
        if (wanted == kWriteNone) {
            return &def;
        }
    }
    return nullptr;
}

}  // namespace

ScInst* ForwardingGroupOf(ScInst* inst) {
    ScInst* first = inst->GroupFirst();
    if (first->HasOpFlag(OpFlag::BlockHead) || !first->prev) {
        return first;
    }
    return first->prev->GroupFirst();
}

void VliwTarget::MarkForwardedSources(ScInst& inst, ScCfg& cfg) const {
    ScInst* group = inst.GroupFirst();
    ScInst* forwarding = ForwardingGroupOf(&inst);
    if (!HasAluMember(forwarding) || !HasAluMember(group) || forwarding->HasFlag(InstFlag::ForwardCopyGroup) ||
        group->GroupHasStartMark() || group->HasFlag(InstFlag::ForwardedReads)) {
        return;
    }
    ForEachMember(group, [&](ScInst* member) {
        if (!member->IsLinked() || member->id > cfg.forwardingIdLimit) {
            return;
        }
        for (int s = 1; s <= member->NumSrcs(); ++s) {
            ScInst* def = member->GetOperandDef(s);
            if (!def || def->id > cfg.forwardingIdLimit || !IsRegisterKind(def->DstKind())) {
                continue;
            }
            const ScInst* first = nullptr;
            bool fails = false;
            for (int c : SwizzleChannelsRead(member->GetSrcSwizzle(s))) {
                int channel = c;
                ScInst* writer = ScInst::FindDefThroughCopies(def, channel);
                if (!writer || !HasAllocatableDst(*writer) || !forwarding->FindSameInstInGroup(*writer, channel)) {
                    fails = true;
                    break;
                }
                if (!first) {
                    first = writer;
                } else if (writer != first && !TiedTogether(writer, first)) {
                    fails = true;
                    break;
                }
            }
            if (!fails && first) {
                member->SetFlag(InstFlag::ForwardedReads);
                member->SetSrcForwarded(s);
            }
        }
    });
}

bool VliwTarget::IsRunFull(ScInst& inst) const {
    if (inst.HasOpFlag(OpFlag::BlockHead)) {
        return true;
    }
    int32_t count = 0;
    for (ScInst* group = inst.GroupFirst(); !group->HasOpFlag(OpFlag::BlockHead);) {
        bool marked = false;
        bool full = false;
        ForEachMember(group, [&](ScInst* member) {
            if (marked || full || !member->IsLinked()) {
                return;
            }
            if (member->HasFlag(InstFlag::GroupStart)) {
                marked = true;
            } else {
                full = ++count >= kRunInstLimit;
            }
        });
        if (marked || full) {
            return full;
        }
        // The callers guarantee a group that begins a run before the block's start.
        group = group->prev->GroupFirst();
    }
    return false;
}

bool VliwTarget::IsRedundantMove(const ScInst& inst, ScCfg& cfg) const {
    if (!IsPlainRegisterMove(inst)) {
        return false;
    }
    // Each channel the move writes must already hold, in the same register and channel, what the move would copy.
    ScInst* source = inst.GetOperandDef(1);
    for (int c : inst.writeMask.Written()) {
        int channel = inst.GetSrcSwizzleComp(1, c);
        const ScInst* writer =
            source && channel < kNumChannels ? ScInst::FindDefThroughCopies(source, channel) : nullptr;
        if (!writer) {
            return false;
        }
        if (writer->HasOpFlag(OpFlag::Undefined)) {
            continue;
        }
        if (!HasAllocatableDst(*writer) || RaPhysReg(cfg, *writer) != RaPhysReg(cfg, inst) || channel != c) {
            return false;
        }
    }
    return true;
}

int32_t VliwInstSlotCount(ScCompiler& compiler, const ScInst& inst) {
    return VliwInstSlotCount(compiler.Target(), inst);
}

int32_t VliwInstSlotCount(const TargetRoot& target, const ScInst& inst) {
    const VliwOpcodeRow& row = VliwRowOf(inst);
    const VliwUnitClass unit = row.unitClass;
    int32_t slots = 0;
    if (unit == VliwUnitClass::FourSlots ||
        inst.Is(IrOp::FrexpF64, IrOp::MulF64, IrOp::FmaF64, IrOp::InterpolateXy, IrOp::InterpolateZw)) {
        slots = 4;
    } else if (unit == VliwUnitClass::ChannelPair) {
        slots = 2;
    } else if (inst.opInfo->GetCategory() == OpCategory::Lds32) {
        slots = 1;
    } else if (inst.Is(IrOp::CountLowerLanes, IrOp::CountBits64)) {
        const bool low = inst.writeMask.Writes(kChannelX) || inst.writeMask.Writes(kChannelY);
        const bool high = inst.writeMask.Writes(kChannelZ) || inst.writeMask.Writes(kChannelW);
        slots = low && high ? 4 : 2;
    } else {
        slots = inst.WrittenChannelCount();
    }
    // A target that does not count in slots gives an operation of the scalar slot the vector slots it would take.
    if (!target.IsVliwSlotModel() && row.Has(VliwRowFlag::ScalarSlotOnly)) {
        slots = inst.Is(IrOp::MulLoI32, IrOp::MulHiI32, IrOp::MulLoU32, IrOp::MulHiU32)
                    ? 4
                    : 3 + (inst.writeMask.Writes(kChannelW) ? 1 : 0);
    }
    if (target.NeedsExtraSlots(inst)) {
        slots += 2;
    }
    return slots;
}

int32_t VliwGroupSlotCount(ScCompiler& compiler, ScInst* group, bool countForwarded) {
    ScCfg& cfg = compiler.GetCfg();
    const bool forwarded = countForwarded && group->GroupHasForwardedReads();
    std::array<bool, kNumChannels> laneFree{true, true, true, true};
    std::vector<uint32_t> literals;
    bool extra = false;
    int32_t slots = 0;
    ForEachMember(group, [&](ScInst* member) {
        if (!member->IsLinked() || member->HasFlag(InstFlag::Pseudo) || !member->HasOpFlag(OpFlag::Alu)) {
            return;
        }
        const VliwOpcodeRow& row = VliwRowOf(*member);
        if (!member->HasFlag(InstFlag::ScalarSlot)) {
            for (int c : member->writeMask.Written()) {
                laneFree[static_cast<size_t>(c)] = false;
            }
        } else if (const int c = WriteMaskSingleChannel(member->writeMask);
                   c >= 0 && laneFree[static_cast<size_t>(c)]) {
            const bool vectorAlu = row.Has(VliwRowFlag::TakesAluSlot) && !row.Has(VliwRowFlag::CrossChannel);
            slots += row.Has(VliwRowFlag::WordsInScalarSlot) || vectorAlu;
        }
        slots += VliwInstSlotCount(compiler, *member);
        bool readsForwarded = false;
        for (int s = 1; s <= member->srcCount; ++s) {
            readsForwarded = readsForwarded || member->Src(s).forwarded;
            const ScInst* def = member->GetOperandDef(s);
            if (!def) {
                continue;
            }
            extra = extra || def == cfg.extraLiteralInst;
            if (!def->IsLiteralDef() || !ReadsLiteralKind(def->DstKind())) {
                continue;
            }
            for (int k = 0; k < kNumChannels; ++k) {
                const int b = member->GetSrcSwizzleComp(s, k);
                if (b >= kNumChannels || !def->IsLiteralChannel(b)) {
                    continue;
                }
                const LiteralComponent& value = def->Payload().literal.components[static_cast<size_t>(b)];
                if (NeedsLiteralSlot(*member, value) && literals.size() < kLiteralsPerGroup &&
                    std::ranges::find(literals, value.bits) == literals.end()) {
                    literals.push_back(value.bits);
                }
            }
        }
        slots += forwarded && readsForwarded;
    });
    return slots + (static_cast<int32_t>(literals.size()) + (extra ? 1 : 0) + 1) / 2;
}

void VliwMaterializeForwardedReads(ScInst* group, ScCompiler& compiler) {
    ScCfg& cfg = compiler.GetCfg();
    std::vector<ScInst*> copies;
    const auto place = [&](ScInst& def, WriteMask mask) {
        ScInst* copy = MakeForwardCopy(def, mask, compiler);
        copies.push_back(copy);
        group->block->InsertInstBefore(group, copy);
        ++cfg.forwardCopyCount;
        return copy;
    };
    const bool marked = group->GroupHasStartMark();
    ForEachMember(group, [&](ScInst* member) {
        if (!member->IsLinked() || !member->HasFlag(InstFlag::ForwardedReads)) {
            return;
        }
        for (int s = 1; s <= member->srcCount; ++s) {
            ScInst* def = member->GetOperandDef(s);
            if (!member->Src(s).forwarded || !def) {
                continue;
            }
            const Swizzle swizzle = member->GetSrcSwizzle(s);
            const int replicated = SwizzleReplicatedChannel(swizzle);
            WriteMask wanted = kWriteNone;
            if (def->HasOpFlag(OpFlag::Fetch)) {
                for (int c : SwizzleChannelsRead(swizzle)) {
                    wanted.Write(c);
                }
            } else if (replicated < 0) {
                // Only the channels of the definition that the source reads: a copy of one it does not read would
                // write a channel that a copy for another reader may write in the same group.
                for (int c : SwizzleChannelsRead(swizzle)) {
                    if (def->writeMask.Writes(c)) {
                        wanted.Write(c);
                    }
                }
            } else {
                wanted.Write(replicated);
                int channel = replicated;
                if (ScInst* writer = ScInst::FindDefThroughCopies(def, channel)) {
                    def = writer;
                }
            }
            WriteMask rest = wanted;
            ScInst* cover = FindForwardCopy(copies, *def, rest);
            // Channels read but not wanted come from the definitions that this one continues, also where an
            // earlier reader's copy already covers the wanted ones: that copy need not hold the others.
            WriteMask unwanted = kWriteNone;
            for (int c : SwizzleChannelsRead(swizzle)) {
                if (!wanted.Writes(c)) {
                    unwanted.Write(c);
                }
            }
            const bool continues = replicated < 0 && unwanted != kWriteNone && def->HasTiedSrc();
            if (continues) {
                for (ScInst* previous = def->GetTiedDef(); previous && unwanted != kWriteNone;
                     previous = previous->GetTiedDef()) {
                    WriteMask written = kWriteNone;
                    for (int c : unwanted.Written()) {
                        if (previous->writeMask.Writes(c)) {
                            written.Write(c);
                            unwanted.Skip(c);
                        }
                    }
                    WriteMask left = written;
                    if (written != kWriteNone && !FindForwardCopy(copies, *previous, left)) {
                        place(*previous, left);
                    }
                    if (!previous->HasTiedSrc()) {
                        break;
                    }
                }
            }
            // A copy writes only the channels that no copy of the group writes yet: two writes of one register channel
            // cannot share a group. Where earlier copies hold some of them, the reader reads the register, which the
            // copies fill together.
            if (!cover && wanted == kWriteNone) {
                cover = def;
            } else if (!cover) {
                ScInst* copy = place(*def, rest);
                cover = rest == wanted ? copy : def;
            }
            // The channels that the definition continues are read through it, from the registers of the values it
            // continues, which their copies wrote again: those values need not share its register.
            if (continues) {
                cover = def;
            }
            member->SetOperandDef(s, cover);
        }
    });
    if (copies.empty()) {
        return;
    }
    for (size_t i = 0; i < copies.size(); ++i) {
        copies[i]->SetFlag(InstFlag::ChainedToNext, i + 1 < copies.size());
        copies[i]->SetFlag(InstFlag::ForwardCopyGroup);
    }
    if (marked) {
        group->ClearGroupStartMarks();
        copies.front()->RenormalizeGroupStart();
    }
}

}  // namespace yub::sc
