/*
 * Decides whether an instruction fits in the ALU group being formed, and keeps the state of that
 * group and of the clause around it. CanAdd tries an instruction by putting it into the slots,
 * checking constants and read ports, and taking it out again; Add commits it, and CloseGroup
 * finishes the group. CloseGroup also counts the clause's slots and keeps the group's results as
 * forwarded values for the port check of the next group. The unit counts stand apart: CountInst
 * feeds them, and the cycle estimates and priorities read them.
 */
#include "compiler/vliw/groups/group_checker.h"

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/ir/inst.h"
#include "compiler/vliw/target/vliw_target.h"

namespace yub::sc {
namespace {

// The low four bits are zero, unlike those of the register-indexed codes, so VliwIsIndexClass has
// to test for this code by itself.
constexpr int32_t kArClass = 0x600;
constexpr int32_t kRegisterIndexed = 2;
constexpr int32_t kLoopIndexed = 1;
// An LDS operation that queues a result needs room for this many more slots in its clause.
constexpr int32_t kLdsClauseRoom = 8;
// The clause slots that a group with a hazard takes beyond its own.
constexpr int32_t kHazardSlots = 2;
constexpr int32_t kRegisterBudgetShares = 12;

// The opcodes whose results the scalar slot cannot take, although they are per-channel operations.
constexpr IrOp kNotInScalarSlot[] = {
    IrOp::CountBits,
    IrOp::FirstBitHighI32,
    IrOp::FirstBitHighU32,
    IrOp::FirstBitLow,
    IrOp::BitExtractI32,
    IrOp::BitExtractU32,
    IrOp::BitSelect,
    IrOp::BitMask,
    IrOp::CvtF32ToI32Round,
    IrOp::CvtF32ToI32Floor,
    IrOp::CvtF32ToF16,
    IrOp::CvtF32ToF16Nearest,
    IrOp::CvtF32ToF16Down,
    IrOp::CvtF32ToF16Up,
    IrOp::CvtF16ToF32,
    IrOp::MulU24,
    IrOp::MadU24,
    IrOp::CvtByte0ToF32,
    IrOp::CvtByte1ToF32,
    IrOp::CvtByte2ToF32,
    IrOp::CvtByte3ToF32,
    IrOp::AlignByte,
    IrOp::AlignBit,
    IrOp::LerpU8,
    IrOp::SadU8,
    IrOp::SadHiU8,
    IrOp::FmaF32,
};

bool IsLdsOp(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::Lds);
}

bool IsInterpolation(const ScInst& inst) {
    return inst.Is(IrOp::InterpolateXy, IrOp::InterpolateZw, IrOp::InterpolateConstant);
}

// The special-register class of operand `index`: of a source, that of the kind its definition writes.
int32_t OperandSpecialClass(const ScInst& inst, int index) {
    return VliwSpecialClassOf(static_cast<uint32_t>(index == 0 ? inst.DstKind() : inst.SrcKind(index)));
}

int FirstWritten(const ScInst& inst) {
    return inst.writeMask.Written().First();
}

}  // namespace

// Gives the channels whose slots the instruction needs. A move that writes no channel would seem
// to need none, so the components it reads through source 1 stand in: reading x and y, it takes
// slots x and y.
ChannelFlags VliwWordChannels(const ScInst& inst) {
    const ChannelFlags written = inst.writeMask.Written();
    if (!written.Empty() || !inst.HasOpFlag(OpFlag::Move) || inst.NumSrcs() == 0) {
        return written;
    }
    return SwizzleUsedComponents(inst.GetSrcSwizzle(1));
}

// Zero means that the kind puts no demand on the index state of a group. A file numbered n gives n
// * 256 + 2 when indexed by a register and n * 256 + 1 when indexed by the loop, so two operands
// agree only if both the file and the index source match.
int32_t VliwSpecialClassOf(uint32_t kindNumber) {
    const auto kind = static_cast<OperandKind>(kindNumber);
    if (kindNumber >= kOperandKindCount) {
        return 0;
    }
    if (kind == OperandKind::AddressReg) {
        return kArClass;
    }
    const OperandKindInfo& info = KindInfo(kind);
    if (info.indexRole == IndexRole::None) {
        return 0;
    }
    // One code for each indexed file, with the index source in the low four bits.
    const int32_t source = info.indexRole == IndexRole::Register ? kRegisterIndexed : kLoopIndexed;
    return static_cast<int32_t>(info.indexedFile) << 8 | source;
}

// Loop-indexed codes are left out, so the conflicts with exclusive and LDS operations do not apply
// to them.
bool VliwIsIndexClass(int32_t code) {
    return (code & 0xF) == kRegisterIndexed || code == kArClass;
}

bool VliwIsConstIndexClass(int32_t code) {
    constexpr int32_t kConstFile = static_cast<int32_t>(IndexedFile::Const) << 8;
    return code == (kConstFile | kRegisterIndexed) || code == (kConstFile | kLoopIndexed);
}

VliwAluGroupChecker::VliwAluGroupChecker(ScCompiler& compiler, VliwTarget& target)
    : compiler_(compiler), target_(target) {
    ResetGroup();
}

// Forgets the clause as well as the group: the slot count, the LDS queue depth, the forwarded
// results and the pending hazard all go, whereas CloseGroup carries them on while the clause
// lasts. The unit counts of CountInst are not touched.
void VliwAluGroupChecker::ResetGroup() {
    slots_ = {};
    prevVector_ = {};
    prevScalar_ = nullptr;
    constants_.Clear();
    hasExclusiveOp_ = false;
    indexClass_ = 0;
    indexDef_ = nullptr;
    hasLdsOp_ = false;
    lastAddedIsAlu_ = false;
    clauseSlotCount_ = 0;
    forceClauseBreak_ = false;
    clauseBroken_ = false;
    ldsQueueDepth_ = 0;
    scalarHazard_ = false;
    prevScalarHazard_ = false;
}

int32_t VliwAluGroupChecker::RegisterBudgetShare() const {
    return target_.RegisterBudget() / kRegisterBudgetShares;
}

bool VliwAluGroupChecker::IsGroupFull() const {
    return std::ranges::all_of(slots_, [](const ScInst* slot) { return slot != nullptr; });
}

bool VliwAluGroupChecker::IsGroupEmpty() const {
    return std::ranges::all_of(slots_, [](const ScInst* slot) { return slot == nullptr; });
}

// The order of the tests decides. NoIssue and an external destination come before the opcode row
// is looked at, and the scalar-only flag comes before the slot flag. The opcodes named beside a
// unit class get that shape whatever class their row has.
VliwUnitUse VliwAluGroupChecker::InstUnitClass(const ScInst& inst) const {
    if (inst.HasFlag(InstFlag::NoIssue)) {
        return VliwUnitUse::NoSlot;
    }
    if (inst.HasFlag(InstFlag::ExternalDst)) {
        return VliwUnitUse::WholeGroup;
    }
    const VliwOpcodeRow& row = target_.OpcodeRow(inst.Opcode());
    if (!row.Has(VliwRowFlag::Groupable)) {
        return VliwUnitUse::WholeGroup;
    }
    if (row.Has(VliwRowFlag::ScalarSlotOnly)) {
        return VliwUnitUse::ScalarOnly;
    }
    if (!row.Has(VliwRowFlag::TakesAluSlot)) {
        return VliwUnitUse::NoSlot;
    }
    if (row.unitClass == VliwUnitClass::FourSlots || inst.Is(IrOp::FrexpF64, IrOp::MulF64, IrOp::FmaF64)) {
        return VliwUnitUse::FourSlots;
    }
    if (row.unitClass == VliwUnitClass::ChannelPair || inst.Is(IrOp::CountLowerLanes, IrOp::CountBits64)) {
        return VliwUnitUse::ChannelPair;
    }
    return IsLdsOp(inst) ? VliwUnitUse::SlotX : VliwUnitUse::ChannelSlots;
}

VliwUnitKind VliwAluGroupChecker::UnitKind(const ScInst& inst) const {
    switch (InstUnitClass(inst)) {
    case VliwUnitUse::WholeGroup: return VliwUnitKind::Both;
    case VliwUnitUse::ScalarOnly: return VliwUnitKind::Scalar;
    case VliwUnitUse::FourSlots:
    case VliwUnitUse::ChannelSlots:
    case VliwUnitUse::ChannelPair:
    case VliwUnitUse::SlotX: return VliwUnitKind::Vector;
    default: return VliwUnitKind::None;
    }
}

bool VliwAluGroupChecker::IsScalarCapableVectorOp(const ScInst& inst) const {
    const VliwOpcodeRow& row = target_.OpcodeRow(inst.Opcode());
    const bool targetAllows = row.Has(VliwRowFlag::TakesAluSlot) && !row.Has(VliwRowFlag::CrossChannel);
    return InstUnitClass(inst) == VliwUnitUse::ChannelSlots && targetAllows &&
           !inst.Is(IrOp::ExportCopy, IrOp::ExclusiveMovF32, IrOp::GroupSeparator, IrOp::ExclusiveMovI32);
}

// A mask such as x alone or yz does not count, although CanAdd still places such an instruction by
// the pairs it touches.
bool VliwAluGroupChecker::IsChannelPairOp(const ScInst& inst) const {
    const ChannelFlags written = inst.writeMask.Written();
    return InstUnitClass(inst) == VliwUnitUse::ChannelPair &&
           (written == ChannelFlags("xy") || written == ChannelFlags("zw"));
}

// Tells whether a per-channel vector operation may move to the scalar slot. It looks at the
// instruction alone; whether the slot is free and the operands fit is for the caller to check.
bool VliwAluGroupChecker::CanIssueInScalarSlot(const ScInst& inst) const {
    if (!IsScalarCapableVectorOp(inst) || VliwWordChannels(inst).Count() > 1 ||
        std::ranges::find(kNotInScalarSlot, inst.Opcode()) != std::end(kNotInScalarSlot)) {
        return false;
    }
    // With this option a multiply-add is treated like FmaF32, which is on the list of excluded
    // opcodes.
    if (compiler_.IsFlagOn(Option::UseFmaForMad) && inst.Is(IrOp::MadLegacyF32, IrOp::MadF32)) {
        return false;
    }
    if (compiler_.IsFlagOn(Option::KeepF32Denormals) &&
        compiler_.Target().GetOpcodeTable().TestMask(inst.Opcode(), OpProperty::DenormalSensitive)) {
        return false;
    }
    if (inst.FirstLdsQSrc() != 0) {
        return false;
    }
    if (inst.NumSrcs() < 3) {
        return true;
    }
    // With three sources or more, at least one must be something other than a constant; three
    // constants keep the operation in the vector slots.
    for (int src : inst.OwnSrcIndices()) {
        if (!inst.SrcIsConstantKind(src)) {
            return true;
        }
    }
    return false;
}

// Such an instruction can be balanced between the vector slots and the scalar slot, so CountInst
// enters it under `either`. The destination must be a plain register that is neither fixed,
// external nor live across blocks, since its channels may have to move.
bool VliwAluGroupChecker::IsFlexibleUnit(const ScInst& inst) const {
    if (inst.HasOpFlag(OpFlag::Kill) && inst.DstKind() == OperandKind::Kill) {
        return true;
    }
    const bool plainDst = inst.HasDst() && IsRegisterKind(inst.DstKind()) && !inst.HasFlag(InstFlag::ExternalDst) &&
                          !inst.HasFlag(InstFlag::NotAllocated) && !inst.HasFlag(InstFlag::CrossesBlocks) &&
                          !inst.HasFlag(InstFlag::FixedRegister) && !inst.HasOpFlag(OpFlag::Undefined) &&
                          inst.WrittenChannelCount() > 0;
    if (!plainDst) {
        return false;
    }
    return (IsScalarCapableVectorOp(inst) && inst.AnyDstChannelSkipped()) || IsChannelPairOp(inst);
}

int32_t VliwAluGroupChecker::GetQueueDepth() const {
    return target_.GroupLookahead();
}

int32_t VliwAluGroupChecker::GetQueueLimit() const {
    return target_.SecondFormationLimit();
}

// Tells whether the instruction agrees with the index state, the exclusive operations and the LDS
// operations already in the group. It reads only what Add recorded, so it can run before the
// instruction is put into the slots.
bool VliwAluGroupChecker::IndexRegisterCompatible(const ScInst& inst) const {
    if (inst.HasOpFlag(OpFlag::Exclusive)) {
        // An exclusive operation is refused beside an indexed access, and a second one is refused
        // unless the target allows it. The loop below holds the opposite order, an indexed access
        // arriving after an exclusive operation.
        if (VliwIsIndexClass(indexClass_) || (hasExclusiveOp_ && !target_.AllowsExclusiveWithIndex())) {
            return false;
        }
    }
    // The counterpart of the hasLdsOp_ test below: together they refuse the pairing whichever of
    // the two instructions came first.
    if ((IsLdsOp(inst) || IsInterpolation(inst) || inst.FirstLdsQSrc() != 0) && VliwIsIndexClass(indexClass_)) {
        return false;
    }
    // Index 0 is the destination, which can be indexed too. The loop runs to srcCount, so a tied
    // source is covered as well.
    for (int i = 0; i <= inst.srcCount; ++i) {
        const int32_t code = OperandSpecialClass(inst, i);
        // A group has one class at most. Once the first indexed operand has set it, operands
        // without a class still pass, but one of another file or index source does not.
        if (code != 0 && indexClass_ != 0 && code != indexClass_) {
            return false;
        }
        if (hasExclusiveOp_ && VliwIsIndexClass(code)) {
            return false;
        }
        if (!VliwIsIndexClass(code)) {
            continue;
        }
        if (hasLdsOp_) {
            return false;
        }
        if (i >= 1 && indexDef_) {
            // Both must read the index through the same instruction and component.
            const ScInst* def = inst.GetOperandDef(i);
            if (!def || def->GetOperandDef(1) != indexDef_->GetOperandDef(1) ||
                def->GetSrcSwizzle(1) != indexDef_->GetSrcSwizzle(1)) {
                return false;
            }
        }
    }
    return true;
}

// The instruction must already stand in slots_, because the read ports are worked out from the
// whole group there. With `restore` the constant counts go back to their old values, which drops
// what this trial appended; without it the reads stay recorded, as Add needs.
bool VliwAluGroupChecker::CheckOperands(const ScInst& inst, bool restore) {
    const VliwGroupConstants saved = constants_;
    const bool constantsFit = VliwCollectConstantReads(inst, constants_, target_.SplitsConstantHalves());
    // Done before the result is looked at, so a trial that fails on constants leaves no reads
    // behind either.
    if (restore) {
        constants_.literalCount = saved.literalCount;
        constants_.readCount = saved.readCount;
        constants_.reservedLiterals = saved.reservedLiterals;
    }
    if (!constantsFit) {
        return false;
    }
    std::array<const ScInst*, kSlotCount> slots;
    std::ranges::copy(slots_, slots.begin());
    VliwReadPortTable table;
    // A source that the previous group produced can be taken from its forwarded results, so the
    // same instruction may fit in this group and fail at the start of a clause.
    const VliwForwardedResults previous{prevVector_, prevScalar_};
    return VliwBuildReadPortTable(slots, previous, table) && VliwBankSwizzleSearch(table);
}

bool VliwAluGroupChecker::AdmitsConstantChannels(const VliwGroupConstants& constants, const ScInst& def,
                                                 ChannelFlags channels) const {
    return VliwAdmitsConstantChannels(constants, def, channels, target_.SplitsConstantHalves());
}

void VliwAluGroupChecker::Occupy(ScInst* inst, int first, int last) {
    for (int slot = first; slot <= last; ++slot) {
        slots_[slot] = inst;
    }
}

// Widens the mask to whole pairs: y alone gives x to y, z gives z to w, and x with w gives all
// four. An empty mask gives z to y, a range that the slot loops run over zero times.
void VliwAluGroupChecker::PairRange(const ScInst& inst, int& first, int& last) {
    const WriteMask& mask = inst.writeMask;
    first = mask.Writes(kChannelX) || mask.Writes(kChannelY) ? kChannelX : kChannelZ;
    last = mask.Writes(kChannelZ) || mask.Writes(kChannelW) ? kChannelW : kChannelY;
}

// Puts the instruction into the slots for the length of the check and takes it out again. Emptying
// the range afterwards is right only because the first loop has found all of it free.
bool VliwAluGroupChecker::PassesInSlots(ScInst& inst, int first, int last) {
    for (int slot = first; slot <= last; ++slot) {
        if (slots_[slot]) {
            return false;
        }
    }
    if (!IndexRegisterCompatible(inst)) {
        return false;
    }
    Occupy(&inst, first, last);
    const bool passed = CheckOperands(inst, true);
    Occupy(nullptr, first, last);
    return passed;
}

// The same trial for a set of channels that may have gaps, such as x and w.
bool VliwAluGroupChecker::PassesInChannels(ScInst& inst, ChannelFlags channels) {
    for (int c : channels) {
        if (slots_[c]) {
            return false;
        }
    }
    if (!IndexRegisterCompatible(inst)) {
        return false;
    }
    for (int c : channels) {
        slots_[c] = &inst;
    }
    const bool passed = CheckOperands(inst, true);
    for (int c : channels) {
        slots_[c] = nullptr;
    }
    return passed;
}

// Tries the instruction without changing the group. For a per-channel operation, success also sets
// or clears ScalarSlot on it, and Add chooses the slot from that flag, so no other trial of the
// same instruction should come between CanAdd and Add.
bool VliwAluGroupChecker::CanAdd(ScInst& inst) {
    // An LDS operation that queues a result is refused near the end of a clause, because the
    // reader of the queue has to fit there too: CloseGroup resets the queue depth when the clause
    // ends.
    if (IsLdsOp(inst) && !inst.HasOpFlag(OpFlag::LdsWrite) && !HasRoomFor(kLdsClauseRoom)) {
        return false;
    }
    switch (InstUnitClass(inst)) {
    case VliwUnitUse::NoSlot: return true;
    // The operands are not checked here, and Add skips their check for such an instruction too.
    case VliwUnitUse::WholeGroup: return IsGroupEmpty();
    case VliwUnitUse::ScalarOnly:
        // The scalar slot writes one channel: the words of more would overwrite each other there.
        return inst.WrittenChannelCount() <= 1 && PassesInSlots(inst, kScalarSlot, kScalarSlot);
    case VliwUnitUse::FourSlots: return PassesInSlots(inst, kChannelX, kChannelW);
    case VliwUnitUse::SlotX: return PassesInSlots(inst, kChannelX, kChannelX);
    case VliwUnitUse::ChannelPair: {
        int first = 0;
        int last = 0;
        PairRange(inst, first, last);
        return PassesInSlots(inst, first, last);
    }
    case VliwUnitUse::ChannelSlots: break;
    }
    if (!IndexRegisterCompatible(inst)) {
        return false;
    }
    const ChannelFlags written = VliwWordChannels(inst);
    bool channelsFree = true;
    for (int c : written) {
        channelsFree = channelsFree && slots_[c] == nullptr;
    }
    // The instruction's own channels come first. The scalar slot is tried when one of them is
    // taken, and also when all are free but the constants or read ports do not fit there.
    if (channelsFree) {
        for (int c : written) {
            slots_[c] = &inst;
        }
        const bool passed = CheckOperands(inst, true);
        for (int c : written) {
            slots_[c] = nullptr;
        }
        if (passed) {
            inst.ClearFlag(InstFlag::ScalarSlot);
            return true;
        }
    }
    // On failure from here on, ScalarSlot keeps whatever an earlier trial gave it.
    if (slots_[kScalarSlot] || !CanIssueInScalarSlot(inst)) {
        return false;
    }
    slots_[kScalarSlot] = &inst;
    const bool passed = CheckOperands(inst, true);
    slots_[kScalarSlot] = nullptr;
    if (passed) {
        inst.SetFlag(InstFlag::ScalarSlot);
    }
    return passed;
}

// Fills a slot array that the caller passes in, so it serves both the open group and groups
// rebuilt from the instruction list. A per-channel operation goes where its ScalarSlot flag says,
// which must therefore be settled before the call.
void VliwAluGroupChecker::OccupySlots(ScInst& inst, std::array<ScInst*, kSlotCount>& slots) const {
    const auto occupy = [&](int first, int last) {
        for (int slot = first; slot <= last; ++slot) {
            slots[slot] = &inst;
        }
    };
    switch (InstUnitClass(inst)) {
    case VliwUnitUse::NoSlot: break;
    case VliwUnitUse::WholeGroup: occupy(0, kScalarSlot); break;
    case VliwUnitUse::ScalarOnly: occupy(kScalarSlot, kScalarSlot); break;
    case VliwUnitUse::FourSlots: occupy(kChannelX, kChannelW); break;
    case VliwUnitUse::SlotX: occupy(kChannelX, kChannelX); break;
    case VliwUnitUse::ChannelPair: {
        int first = 0;
        int last = 0;
        PairRange(inst, first, last);
        occupy(first, last);
        break;
    }
    case VliwUnitUse::ChannelSlots:
        if (inst.HasFlag(InstFlag::ScalarSlot)) {
            slots[kScalarSlot] = &inst;
        } else {
            for (int c : VliwWordChannels(inst)) {
                slots[c] = &inst;
            }
        }
        break;
    }
}

// Picks the results of a group that the next one can take without reading registers. Exclusive
// operations give none. An operation over four slots gives its result in x alone, except
// CubeCoords, which gives one in each slot it holds.
VliwForwardedResults VliwAluGroupChecker::ForwardedResults(const std::array<ScInst*, kSlotCount>& slots) const {
    VliwForwardedResults results;
    for (int c = 0; c < 4; ++c) {
        const ScInst* inst = slots[c];
        const bool fourSlots = inst && target_.OpcodeRow(inst->Opcode()).unitClass == VliwUnitClass::FourSlots;
        const bool forwarded =
            inst && !inst->HasOpFlag(OpFlag::Exclusive) && (c == kChannelX || !fourSlots || inst->Is(IrOp::CubeCoords));
        results.vector[c] = forwarded ? inst : nullptr;
    }
    const ScInst* scalar = slots[kScalarSlot];
    results.scalar = scalar && !scalar->HasOpFlag(OpFlag::Exclusive) ? scalar : nullptr;
    return results;
}

// Answers whether the group that starts at `first` still finds its read ports once `dropped`
// leaves the group before it, so that its result is no longer forwarded. The early exits cover the
// cases where nothing is forwarded into this group at all.
bool VliwAluGroupChecker::ReadsFitWithoutForwarding(ScInst& first, const ScInst& dropped) const {
    ScInst* previous = first.prev;
    if (!forwardingEnabled_ || first.GroupHasStartMark() || !previous || previous->HasOpFlag(OpFlag::BlockHead)) {
        return true;
    }
    std::array<ScInst*, kSlotCount> slots{};
    bool readsDropped = false;
    for (ScInst* member = &first; member && member->next;
         member = member->HasFlag(InstFlag::ChainedToNext) ? member->next : nullptr) {
        if (!member->IsLinked()) {
            continue;
        }
        // If no member reads the dropped instruction, its leaving takes no forwarded value away,
        // and the port search can be skipped.
        for (int s = 1; s <= member->NumSrcs(); ++s) {
            readsDropped = readsDropped || member->GetOperandDef(s) == &dropped;
        }
        OccupySlots(*member, slots);
    }
    if (!readsDropped) {
        return true;
    }
    // The group before, without the dropped instruction.
    std::array<ScInst*, kSlotCount> before{};
    // Walks from the head of the previous group up to `first`, leaving out the dropped
    // instruction, so its slots count as empty.
    for (ScInst* member = previous->GroupFirst(); member && member != &first; member = member->next) {
        if (member->IsLinked() && member != &dropped) {
            OccupySlots(*member, before);
        }
    }
    std::array<const ScInst*, kSlotCount> reading;
    std::ranges::copy(slots, reading.begin());
    VliwReadPortTable table;
    return VliwBuildReadPortTable(reading, ForwardedResults(before), table) && VliwBankSwizzleSearch(table);
}

// Repeats the port search with no forwarded results, as the group would face it if a new clause
// began here. Constants are not checked again.
bool VliwAluGroupChecker::ReadsFitAtClauseStart(ScInst& first) const {
    if (!forwardingEnabled_) {
        return true;
    }
    std::array<ScInst*, kSlotCount> slots{};
    for (ScInst* member = &first; member && member->next;
         member = member->HasFlag(InstFlag::ChainedToNext) ? member->next : nullptr) {
        if (member->IsLinked()) {
            OccupySlots(*member, slots);
        }
    }
    std::array<const ScInst*, kSlotCount> reading;
    std::ranges::copy(slots, reading.begin());
    VliwReadPortTable table;
    return VliwBuildReadPortTable(reading, {}, table) && VliwBankSwizzleSearch(table);
}

// Commits an instruction that CanAdd has accepted; nothing is refused here. It takes the slots and
// updates the state that later trials in this group and the clause count in CloseGroup depend on.
void VliwAluGroupChecker::Add(ScInst& inst) {
    // Has to be read before the slots are filled, since the GroupStart mark below goes only to the
    // first instruction of the group.
    const bool wasEmpty = IsGroupEmpty();
    const VliwUnitUse use = InstUnitClass(inst);
    if (use == VliwUnitUse::NoSlot) {
        return;
    }
    OccupySlots(inst, slots_);
    if (inst.HasOpFlag(OpFlag::Exclusive)) {
        hasExclusiveOp_ = true;
    }
    clauseBroken_ = false;
    if (IsLdsOp(inst)) {
        hasLdsOp_ = true;
        // The depth follows results waiting in the queue: an operation that returns one adds 1 and
        // an instruction that reads the queue takes 1 away, so a balanced clause ends at 0.
        if (!inst.HasOpFlag(OpFlag::LdsWrite)) {
            ++ldsQueueDepth_;
        }
    } else if (inst.FirstLdsQSrc() != 0) {
        --ldsQueueDepth_;
        hasLdsOp_ = true;
    } else if (IsInterpolation(inst)) {
        hasLdsOp_ = true;
    }
    for (int i = 0; i <= inst.srcCount; ++i) {
        const int32_t code = OperandSpecialClass(inst, i);
        // The first operand with a class sets it for the group; a code of zero leaves it open for
        // the next operand.
        if (indexClass_ == 0) {
            indexClass_ = code;
        }
        if (i >= 1 && VliwIsIndexClass(code) && !indexDef_) {
            indexDef_ = inst.GetOperandDef(i);
        }
    }
    const bool notAlu =
        inst.HasOpFlag(OpFlag::Fetch, OpFlag::Export, OpFlag::GeometryOutput, OpFlag::SpecialPair, OpFlag::UavWrite) ||
        inst.Is(IrOp::LoadIndexed, IrOp::StoreIndexed);
    if (notAlu) {
        // CloseGroup reads this to end the ALU clause, since such an instruction does not belong
        // to one.
        lastAddedIsAlu_ = false;
    } else if (inst.HasOpFlag(OpFlag::Alu)) {
        if (use != VliwUnitUse::WholeGroup) {
            // Called for its effect: without `restore`, the constants of the instruction stay
            // recorded for the group. The result is not needed after a passed trial.
            CheckOperands(inst, false);
        }
        // Marks the first ALU instruction of a clause. The count stays 0 until CloseGroup, so the
        // test on an empty group keeps the others of the first group unmarked.
        if (clauseSlotCount_ == 0 && wasEmpty) {
            inst.SetFlag(InstFlag::GroupStart);
        }
        // The break takes effect in CloseGroup, so the rest of this group can still be filled.
        if (inst.HasOpFlag(OpFlag::Kill) && inst.DstKind() == OperandKind::Kill) {
            ForceClauseBreak();
        }
        lastAddedIsAlu_ = true;
    }
    // A hazard is raised by the instruction itself, or by a follower when an earlier group left
    // one pending. The follower uses the pending hazard up, so it counts once.
    if (target_.ScalarHazardTest(inst, modeWord_)) {
        scalarHazard_ = true;
    } else if (target_.ScalarHazardFollowTest(inst) && prevScalarHazard_) {
        scalarHazard_ = true;
        prevScalarHazard_ = false;
    }
}

// Gives back the slots alone. The constants and index class that Add recorded stay until the group
// closes, and go on limiting what CanAdd accepts.
void VliwAluGroupChecker::Remove(const ScInst& inst) {
    for (ScInst*& slot : slots_) {
        if (slot == &inst) {
            slot = nullptr;
        }
    }
}

// Ends the group: adds its size to the clause, decides whether the clause ends with it, and passes
// on or drops the forwarded results. The group's own state is cleared in either case.
void VliwAluGroupChecker::CloseGroup() {
    // Forwarded results and queued LDS values do not outlive a clause, so they are dropped
    // together with its slot count.
    const auto endClause = [this] {
        clauseSlotCount_ = 0;
        ldsQueueDepth_ = 0;
        prevVector_ = {};
        prevScalar_ = nullptr;
    };
    if (!lastAddedIsAlu_) {
        endClause();
    } else {
        VliwAllocConstantReads(constants_, target_.SplitsConstantHalves());
        bool hazard = scalarHazard_;
        // With this option the empty slots will be filled too, so the group counts at full size
        // whatever it holds.
        if (compiler_.IsFlagOn(Option::FillEmptySlotsWithTrunc)) {
            clauseSlotCount_ += kSlotCount;
        } else {
            for (int c = 0; c < 4; ++c) {
                if (slots_[c]) {
                    ++clauseSlotCount_;
                    hazard = target_.ScalarHazardTest(*slots_[c], 0) || hazard;
                }
            }
            if (const ScInst* scalar = slots_[kScalarSlot]) {
                ++clauseSlotCount_;
                // An operation moved from z while slot z stays empty counts twice. With x and y
                // filled as well and three literals, the group comes to 2 + 1 + 1 + 2 = 6 slots.
                const int first = FirstWritten(*scalar);
                // A vector operation moved into the scalar slot keeps its channel's slot from being filled.
                if (scalar->HasFlag(InstFlag::ScalarSlot) && first >= 0 && !slots_[first]) {
                    ++clauseSlotCount_;
                }
            }
        }
        // The literal words follow the group's slot words in the clause, however many of those are filled.
        const int32_t literals = constants_.LiteralsUsed();
        // Literals take clause slots in pairs: one or two cost one slot, three or four cost two.
        clauseSlotCount_ += (literals > 0 ? 1 : 0) + (literals > 2 ? 1 : 0);
        clauseSlotCount_ += hazard ? kHazardSlots : 0;
        // The clause ends early, while a group could still be added, so that the next one starts
        // with room for an LDS operation and its readers. clauseBroken_ records only a forced end,
        // not one for lack of room.
        if (!HasRoomFor(kLdsClauseRoom) || forceClauseBreak_) {
            clauseBroken_ = forceClauseBreak_;
            endClause();
        } else if (forwardingEnabled_) {
            // After a hazard the next group gets no forwarded results and has to find read ports
            // for all its sources.
            const VliwForwardedResults results = hazard ? VliwForwardedResults{} : ForwardedResults(slots_);
            prevVector_ = results.vector;
            prevScalar_ = results.scalar;
        }
    }
    // The hazard stays pending past this group until a follower uses it up or the checker is
    // reset.
    if (scalarHazard_) {
        scalarHazard_ = false;
        prevScalarHazard_ = true;
    }
    forceClauseBreak_ = false;
    slots_ = {};
    constants_.Clear();
    hasExclusiveOp_ = false;
    indexClass_ = 0;
    indexDef_ = nullptr;
    hasLdsOp_ = false;
}

// Describes the open slots and answers whether the group could take more with all its constant
// reads turned into literals. A false result has three causes: a read of unknown value, too many
// distinct values, or no free slot. The slot fields are filled in before any of them.
bool VliwAluGroupChecker::GetGroupSummary(VliwGroupSummary& summary) const {
    summary = {};
    summary.allScalarCapable = true;
    for (int c = 0; c < 4; ++c) {
        summary.vectorFree[c] = slots_[c] == nullptr;
        // Looks at the vector slots alone and passes empty ones, so a group with nothing in them
        // counts as scalar-capable.
        if (slots_[c] && !CanIssueInScalarSlot(*slots_[c])) {
            summary.allScalarCapable = false;
        }
    }
    summary.scalarFree = slots_[kScalarSlot] == nullptr;
    // Whether every constant read with a known value could become a literal.
    std::array<VliwLiteralEntry, VliwGroupConstants::kMaxLiterals> literals = constants_.literals;
    int32_t used = constants_.literalCount;
    for (int32_t i = 0; i < constants_.readCount; ++i) {
        const VliwConstantRead& read = constants_.reads[i];
        if (!read.hasValue) {
            return false;
        }
        const auto end = literals.begin() + used;
        const bool present = std::find_if(literals.begin(), end, [&](const VliwLiteralEntry& entry) {
                                 return !entry.sharedZero && entry.value == read.value;
                             }) != end;
        // Equal values share one literal: starting from none, reads of 1.0, 1.0 and 0.5 need two.
        // The count is made on a copy, so the group's own literals do not change.
        if (present) {
            continue;
        }
        if (used == VliwGroupConstants::kMaxLiterals) {
            return false;
        }
        literals[used++] = {read.value, false};
    }
    const bool anyFree = summary.scalarFree || std::ranges::any_of(summary.vectorFree, [](bool on) { return on; });
    return anyFree;
}

// Adds an instruction to the unit counts with `sign` 1 and takes it out with -1. The kind and the
// flexible test depend on flags and the write mask, so these must be the same at both calls or the
// counts drift.
void VliwAluGroupChecker::CountInst(const ScInst& inst, int32_t sign) {
    const VliwUnitKind kind = UnitKind(inst);
    if (kind == VliwUnitKind::Both) {
        counts_.vector += sign;
        counts_.scalar += sign;
    } else if (IsFlexibleUnit(inst)) {
        counts_.either += sign * inst.WrittenChannelCount();
    } else if (kind == VliwUnitKind::Vector) {
        counts_.vector += sign;
    } else if (kind == VliwUnitKind::Scalar) {
        counts_.scalar += sign;
    }
    const bool special = inst.DstKind() == OperandKind::SharedReg ||
                         (inst.DstKind() == OperandKind::SharedRegIndexed && inst.HasOpFlag(OpFlag::Move));
    if (inst.WritesPlainRegister() || special) {
        for (int c : inst.writeMask.Written()) {
            counts_.channel[c] += sign;
        }
    }
}

// Estimates the groups needed, with four vector slots and one scalar slot in each. Vector 5,
// scalar 1, flexible 2 gives 5, since the spare scalar slots take the flexible ones. Vector 1,
// scalar 3, flexible 5 gives 3, since two groups have eight vector slots spare. Vector 3, scalar
// 1, flexible 7 fills everything: (7 + 12 + 1) / 5 = 4.
int32_t VliwAluGroupChecker::EstimateCycles() const {
    const int32_t a = counts_.vector;
    const int32_t b = counts_.scalar;
    const int32_t c = counts_.either;
    if (a > b && a - b > c) {
        return a;
    }
    if (a <= b && 4 * (b - a) > c) {
        return b;
    }
    return (c + 4 * a + b) / 5;
}

}  // namespace yub::sc

namespace yub::sc {

// The case is chosen from the counts of CountInst, not from the arguments, which only enter the
// formula of that case. The divisions round down.
int32_t VliwAluGroupChecker::RemainingCycles(int32_t w1, int32_t w2, int32_t w3) const {
    const int32_t a = counts_.vector;
    const int32_t b = counts_.scalar;
    const int32_t c = counts_.either;
    if (a - b > c) {
        return w3 + w1;
    }
    if (4 * (b - a) > c) {
        return w1 / 4 + w2;
    }
    return (w3 + 4 * w2 + w1) / 5;
}

int32_t VliwAluGroupChecker::PressureUnit() const {
    return target_.RegisterCount() / 6;
}

// Ranks an instruction by how much work waits for its unit. With vector 10, scalar 2 and flexible
// 3 the vector unit is the bottleneck, so a vector operation gets 10, a scalar one 2 and one
// without a unit 0. When neither unit dominates, all get the same estimate.
int32_t VliwAluGroupChecker::NodeUnitPriority(const ScInst& inst) const {
    const int32_t a = counts_.vector;
    const int32_t b = counts_.scalar;
    const int32_t c = counts_.either;
    const VliwUnitKind kind = UnitKind(inst);
    const bool flexible = IsFlexibleUnit(inst);
    int32_t priority = 0;
    if (a - b > c) {
        // Bound by the vector unit.
        priority = kind == VliwUnitKind::Both || kind == VliwUnitKind::Vector ? a
                   : flexible || kind == VliwUnitKind::Scalar                 ? b
                                                                              : 0;
    } else if (4 * (b - a) <= c) {
        priority = (c + 4 * a + b) / 5;
    } else {
        priority = kind == VliwUnitKind::Both || kind == VliwUnitKind::Scalar ? b
                   : flexible || kind == VliwUnitKind::Vector                 ? a
                                                                              : 0;
    }
    // An LDS operation can sit in slot x alone, so it ranks one above its equals.
    return priority + (InstUnitClass(inst) == VliwUnitUse::SlotX ? 1 : 0);
}

// The settings of the compile attempt come first, and fewer instructions wins if both are set.
// Otherwise the answer depends on the shader stage, with the register budget as one of the
// measures.
bool VliwAluGroupChecker::PrefersPressureRelief(int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5) const {
    constexpr int32_t kModelledBudget = 90;
    const ScAttemptRow& attempt = compiler_.AttemptRow();
    if (attempt.favourFewerInstructions) {
        return false;
    }
    if (attempt.favourFewerRegisters) {
        return true;
    }
    const int32_t budget = target_.RegisterBudget();
    // With a budget of 126, `a1` may reach 17, since 7 * 18 is no longer below it. The ratio of
    // `a3` to `a2` matters only from `a2` = 16 upwards.
    const bool roomy = 7 * a1 < budget && (a2 < 16 || a3 <= 6 * a2);
    switch (compiler_.Stage()) {
    case ShaderStage::Pixel:
        if (a3 > 32 && 5 * a5 > a2 && 4 * a5 > a3) {
            return true;
        }
        // Small budgets are left to the weighted tables of VliwPressureModel; larger ones use the
        // plain thresholds above.
        if (budget < kModelledBudget) {
            return VliwPressureModel(a1, a2, a3, a4);
        }
        return !roomy;
    case ShaderStage::Geometry: return !roomy;
    default: return !(a3 < GetSlotLimit() && a1 + a4 < 18);
    }
}

// Looks up both limits by the number of groups, with eight or more sharing the last row. A total
// of 40 with 6 fetches and 2 groups leaves 32, over the limit of 21, and fails; with 3 groups it
// leaves 31, within 37, and 6 fetches are within 11, so it fits.
bool VliwAluGroupChecker::FitsClauseTable(int32_t total, int32_t fetches, int32_t groups) {
    constexpr int32_t kRestLimit[] = {10, 21, 37, 52, 72, 94, 119, 142};
    constexpr int32_t kFetchLimit[] = {3, 7, 11, 16, 22, 29, 37, 44};
    if (groups < 1) {
        return false;
    }
    const int32_t k = std::min(groups, 8) - 1;
    const int32_t rest = total - fetches - groups;
    return rest <= kRestLimit[k] && fetches <= kFetchLimit[k];
}

// Classifies a dependence that runs through special state. The result is true for the index
// register and return buffer cases; BufferSelect is reported through `code` together with false.
// If no case applies, `code` keeps the value the caller gave it.
bool VliwAluGroupChecker::SpecialDependencyCode(const ScInst& producer, const ScInst& consumer, VliwDependence& code) {
    const bool indexLoad = producer.HasOpFlag(OpFlag::Project);
    const OperandKind kind = producer.DstKind();
    // Has to come before the index test, which would also match a load of the address register and
    // report it as IndexRegister.
    if (indexLoad && kind == OperandKind::AddressReg && consumer.Is(IrOp::SetBufferIndex)) {
        code = VliwDependence::BufferSelect;
        return false;
    }
    const bool writesIndex = kind == OperandKind::ConstIndexed || kind == OperandKind::OutputIndexed ||
                             kind == OperandKind::SharedRegIndexed || kind == OperandKind::TempIndexed ||
                             kind == OperandKind::AddressReg;
    if ((indexLoad && writesIndex) || producer.HasOpFlag(OpFlag::LdsRead) ||
        (indexLoad && producer.srcCount > 0 && producer.SrcKind(1) == OperandKind::Lds)) {
        code = VliwDependence::IndexRegister;
        return true;
    }
    if (indexLoad && kind == OperandKind::ReturnBuffer) {
        code = VliwDependence::ReturnBuffer;
        return true;
    }
    return false;
}

}  // namespace yub::sc

namespace yub::sc {

bool VliwAluGroupChecker::SharesKcacheWindows() const {
    const std::span<const uint32_t> table = target_.Record().kcacheSharing;
    return !table.empty() && table[0] != 0;
}

bool VliwAluGroupChecker::KcacheBanksMayShare(int32_t a, int32_t b) const {
    const std::span<const uint32_t> table = target_.Record().kcacheSharing;
    // Word 0 of the table is the switch that SharesKcacheWindows reads, so bank `a` has its word
    // at a + 1: banks 0 and 3 may share if bit 3 of word 1 is set. Negative banks and rows past
    // the table never share.
    const size_t row = static_cast<size_t>(a) + 1;
    return a >= 0 && b >= 0 && row < table.size() && (table[row] >> (b % 32) & 1) != 0;
}

// Turns `inst` into a separator, or creates one when it is null; a created one is not put into a
// block here. `scalar` overrides the opcode that `exclusive` chose, and `alternate` matters only
// together with `scalar`.
ScInst* VliwAluGroupChecker::NewGroupSeparator(ScInst* inst, bool exclusive, bool scalar, bool alternate) {
    IrOp opcode = exclusive ? IrOp::ExclusiveMovF32 : IrOp::GroupSeparator;
    if (scalar) {
        // The alternate separator is the target's own address-register load: the integer one where the address
        // register loads from integers, the float one elsewhere.
        opcode = alternate ? target_.AddressLoadOpcode() : IrOp::ExclusiveMovI32;
    }
    if (!inst) {
        inst = ScInst::Create(opcode, &compiler_);
    } else {
        inst->SetOpcode(opcode);
    }
    // Keeps the exclusive request readable from the payload even where the scalar choice has
    // replaced the opcode.
    inst->EditPayload().literal.present = ChannelFlags::FromBits(exclusive ? 1 : 0);
    return inst;
}

// Adds one weight from each of four tables, less a bias, and answers true above zero. For a1 = 5,
// a2 = 20, a3 = 30, a4 = 4 the entries are 3, 3, 5 and 4, the sum is about -7.0 and the answer is
// false.
bool VliwPressureModel(int32_t a1, int32_t a2, int32_t a3, int32_t a4) {
    constexpr float kT1[] = {-4.1629972f, -3.277534f,  -3.3992774f, -1.873221f, -0.9569303f, 0.85009664f, 0.6106167f,
                             0.8013065f,  0.47868913f, 0.85781866f, 0.9076665f, 1.0926583f,  2.7627208f,  3.74355f,
                             3.5204065f,  3.74355f,    2.8272593f,  2.1341121f, 2.8272593f,  3.2327244f,  2.1341121f,
                             2.1341121f,  1.4409649f,  1.4409649f,  2.8272593f};
    constexpr float kT2[] = {-2.3566523f, -1.7751616f, -0.9836032f, 0.13298419f, 2.1972246f,
                             2.8390784f,  2.8033605f,  3.701302f,   3.8066626f,  3.988984f};
    constexpr float kT3[] = {-3.3028586f,  -3.370856f, -2.2997503f, -1.2011381f, -0.06843554f, 0.41413075f, 0.03433338f,
                             0.010935785f, 0.396739f,  0.30877024f, 0.20868677f, 2.2599576f,   1.723814f,   4.2340384f,
                             1.7491318f,   2.606582f,  3.9463563f,  3.4073598f,  4.1005073f,   4.9271855f};
    constexpr float kT4[] = {-0.9607005f,  -0.83532166f, -0.33897537f, -0.3227734f, 0.11778303f,
                             -0.16251893f, 0.51669073f,  1.1611327f,   2.698f,      3.9019728f};
    constexpr float kBias = 2.2422519f;
    // Entries are counted from 1, and an index outside the table takes the nearest end, so zero,
    // negative and very large inputs still read a valid weight.
    const auto at = [](std::span<const float> table, int32_t index) {
        return table[static_cast<size_t>(std::clamp<int32_t>(index, 1, static_cast<int32_t>(table.size())) - 1)];
    };
    // Keeps the division below from dividing by zero when `a2` is 0.
    const int32_t b = std::max(a2, 1);
    // The index is `a3` in tens, rounded to the nearest: 24 gives entry 2 and 25 gives entry 3.
    float s = at(kT1, (a3 + 5) / 10) - kBias;
    // This is 2 * a3 / b rounded to the nearest whole number: 30 and 20 give (20 + 120) / 40 = 3.
    s += at(kT2, (b + 4 * a3) / (2 * b));
    s += at(kT3, a1);
    s += at(kT4, a4);
    return s > 0.0f;
}

}  // namespace yub::sc
