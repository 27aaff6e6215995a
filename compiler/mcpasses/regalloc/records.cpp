/*
 * Creates and updates the records that the phases hang on instructions, blocks and routines.
 * NewInstInfo makes an instruction's record, derives constraints and flags from its operands, and
 * only then attaches it. The mark functions here are the slow paths for dwords from 32 up; the
 * header handles the lower ones inline. NewValue hands out the unit numbers that size the live
 * sets.
 */
#include "compiler/mcpasses/regalloc/records.h"

#include <algorithm>
#include <utility>

#include "compiler/containers/arena_line.h"
#include "compiler/core/compiler.h"

namespace yub::sc {
namespace {

// The walks read of each record its first line, and the second where a source dies.
static_assert(sizeof(McRaInstInfo) <= 3 * kCacheLine);

// Only virtual scalars are aligned: 2 dwords give 2, 4 or 8 give 4, and 1, 3 or 6 give none.
uint8_t AlignmentOf(const McOperand& operand) {
    if (!operand.Is(McOperandKind::VirtualScalar)) {
        return 0;
    }
    return operand.Dwords() == 2 ? 2 : operand.Dwords() % 4 == 0 ? 4 : 0;
}

}  // namespace

void McRaDstConstraint::FixTo(RegFile fixedFile, uint32_t fixedReg) {
    kind = Kind::FixedRegister;
    file = fixedFile;
    reg = fixedReg;
}

void McRaDstConstraint::TieTo(uint32_t src) {
    kind = Kind::TiedToSource;
    source = src;
}

void McRaDstConstraint::Prefer(uint32_t src) {
    // A later preference replaces an earlier one, but the binding kinds stay.
    if (kind != Kind::FixedRegister && kind != Kind::TiedToSource) {
        kind = Kind::PrefersSource;
        source = src;
    }
}

template <uint32_t N>
uint32_t& McRaInstInfo::DwordMarks<N>::RestOf(uint32_t operand, uint32_t dword, Arena& arena) {
    if (!rest_) {
        rest_ = arena.New<ArenaVector<ArenaVector<uint32_t>>>(arena);
    }
    while (rest_->Size() <= operand) {
        rest_->EmplaceBack(rest_->GetArena());
    }
    // Dword 70 lies in word 70 / 32 - 1 = 1, at bit 70 % 32 = 6. Below 32 the subtraction would
    // wrap, so callers come here only from 32 up.
    return (*rest_)[operand].At(dword / 32 - 1);
}

template <uint32_t N>
void McRaInstInfo::DwordMarks<N>::ResetRest(uint32_t operand, uint32_t dword) {
    // A missing row or word already reads as zero, so clearing never allocates.
    if (rest_ && operand < rest_->Size() && dword / 32 - 1 < (*rest_)[operand].Size()) {
        (*rest_)[operand][dword / 32 - 1] &= ~(1u << dword % 32);
    }
}

template <uint32_t N>
bool McRaInstInfo::DwordMarks<N>::TestRest(uint32_t operand, uint32_t dword) const {
    return rest_ && operand < rest_->Size() && ((*rest_)[operand].ValueAt(dword / 32 - 1) >> dword % 32 & 1);
}

template <uint32_t N>
bool McRaInstInfo::DwordMarks<N>::AnyRest(uint32_t operand) const {
    // Any has already checked that rest_ exists and has this row.
    return std::ranges::any_of((*rest_)[operand], [](uint32_t word) { return word != 0; });
}

template <uint32_t N>
void McRaInstInfo::DwordMarks<N>::ResetRestThrough(uint32_t operand, uint32_t count) {
    // ResetFirst has already cleared dwords 0 to 31 in the flat row.
    for (uint32_t dword = 32; dword < count; ++dword) {
        ResetRest(operand, dword);
    }
}

// The words stay, cleared: the marks of the next instruction mostly fall in them, and a word past the end reads as
// zero all the same.
template <uint32_t N>
void McRaInstInfo::DwordMarks<N>::Clear() {
    // Since the size stays too, Untouched keeps answering false once a mark has been set.
    std::ranges::fill(first_, 0u);
    if (rest_) {
        for (ArenaVector<uint32_t>& mask : *rest_) {
            std::ranges::fill(mask, 0u);
        }
    }
}

// The member definitions are visible only here, so each size that the record uses needs an
// instantiation: 2 for dead destinations and kept sources, 4 for dying sources. A new size needs
// its own line.
template class McRaInstInfo::DwordMarks<2>;
template class McRaInstInfo::DwordMarks<4>;

McRaInstInfo::McRaInstInfo(Arena& arena) : arena_(&arena) {}

// Flags are only added: rebuilding a record does not take back a file that its operands no longer
// use.
void McRaInstInfo::NoteOperandKind(McOperandKind kind) {
    if (const RegFile file = FileOf(kind); file != RegFile::None) {
        flags.Set(file == RegFile::Scalar ? RaFlag::ScalarOperands : RaFlag::VectorOperands);
    }
}

void McRaInstInfo::DescribeDst(uint32_t dst, const McOperand& operand) {
    Constraint(dst).alignment = AlignmentOf(operand);
    // A virtual destination becomes untracked here, also when it is described again after a
    // change.
    Constraint(dst).tracked = IsPhysicalReg(operand.kind);
    if (!operand.Is(McOperandKind::LiveMask)) {
        NoteOperandKind(operand.kind);
    }
}

void McRaInstInfo::BuildDstConstraints(McInst& inst) {
    constraints_.Clear();
    bool writesRegister = false;
    for (uint32_t i = 0; i < inst.NumDsts(); ++i) {
        // Null destinations are skipped, but the others keep their own index, so constraints line
        // up with operand positions.
        if (const McOperand* dst = inst.GetDst(i)) {
            DescribeDst(i, *dst);
            writesRegister |= dst->IsScalarKind() || dst->IsVectorKind();
        }
    }
    if (inst.NumDsts() != 0 && !writesRegister) {
        inst.flags.Set(McFlag::KeepCopy);
        // With this flag SrcUnit gives -1 to every reader, which keeps these results out of the
        // pressure count.
        flags.Set(RaFlag::NoRegisterDst);
    }
}

void McRaInstInfo::BuildSrcMarks(const McInst& inst) {
    ClearDyingSrcs();
    for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
        // A lane mask whose definition has not been prepared yet is about to become a scalar value.
        const McOperandKind kind = inst.SrcKind(i);
        NoteOperandKind(kind == McOperandKind::VirtualLaneMask ? McOperandKind::VirtualScalar : kind);
    }
}

bool McRaInstInfo::IsSourceTied(uint32_t src) const {
    return std::ranges::any_of(constraints_, [&](const McRaDstConstraint& constraint) {
        // The kind must be tested as well: source defaults to 0, so an unconstrained destination
        // would otherwise seem tied to source 0.
        return constraint.kind == McRaDstConstraint::Kind::TiedToSource && constraint.source == src;
    });
}

void McRaInstInfo::SetLocation(uint32_t dst, int32_t location) {
    if (!locations_) {
        locations_ = arena_->New<ArenaVector<int32_t>>(*arena_);
    }
    // The row never shrinks, and gaps read as unassigned: setting destination 2 first leaves
    // destinations 0 and 1 at -1.
    locations_->Resize(std::max(locations_->Size(), dst + 1), kUnassigned);
    (*locations_)[dst] = location;
}

McRaUnitInfo::McRaUnitInfo(Arena& arena, McRoutine& routine) : routine(routine), callBlocks(arena), traps(arena) {
    blocks.scalar.Init(arena);
    blocks.vector.Init(arena);
}

int32_t McRaUnitInfo::NewValue(RegFile file, uint32_t dwords, bool crossesBlocks) {
    const uint32_t first = std::exchange(valueCount[file], valueCount[file] + dwords);
    if (crossesBlocks) {
        // The boundary moves past all units made so far, including earlier local ones. With both
        // counts at 100, a local pair takes 100 and 101; a crossing value then takes 102 and sets
        // livenessCount to 103, so the pair falls below it too.
        livenessCount[file] = valueCount[file];
    }
    return static_cast<int32_t>(first);
}

McRaBlockInfo::McRaBlockInfo(Arena& arena) : merges(arena), phiCopies(arena), removals(arena) {}

// Replaces all sets with new ones over the given universe. The extended sets are null unless asked
// for, so their users must test them.
void McRaBlockInfo::ResetLiveSets(uint32_t universe, bool withExtended, Arena& arena) {
    liveIn = SparseBitSet::Create(arena, universe);
    liveOut = SparseBitSet::Create(arena, universe);
    extendedLiveIn = withExtended ? SparseBitSet::Create(arena, universe) : nullptr;
    extendedLiveOut = withExtended ? SparseBitSet::Create(arena, universe) : nullptr;
    definitions = SparseBitSet::Create(arena, universe);
}

McRaInstInfo& NewInstInfo(ScCompiler& compiler, McInst& inst) {
    Arena& arena = compiler.GetPassArena();
    auto* info = ::new (AllocOnCacheLine(arena, sizeof(McRaInstInfo))) McRaInstInfo(arena);
    info->BuildDstConstraints(inst);
    info->BuildSrcMarks(inst);
    // RaInfo asserts that a record is attached, so it works on this instruction only from here on.
    inst.SetInfo(info);
    return *info;
}

// The flag makes repeated calls harmless. Both the merge and its block must already have records.
void ListMerge(McInst& merge) {
    if (McRaInstInfo& info = RaInfo(merge); !info.Has(RaFlag::InMergeList)) {
        info.flags.Set(RaFlag::InMergeList);
        RaInfo(*merge.Block()).merges.PushBack(&merge);
    }
}

}  // namespace yub::sc
