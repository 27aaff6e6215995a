#include "compiler/passes/ir_numbering/vn_constant_folds.h"

#include <span>
#include <utility>

#include "compiler/core/compiler.h"
#include "compiler/il/sampling/sample_op_table.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/opcodes/op_row.h"
#include "compiler/ir/opcodes/op_sets.h"
#include "compiler/ir/operand_kind.h"
#include "compiler/ir/value_table.h"
#include "compiler/mc/target/target.h"
#include "compiler/simplify/numbering/vn_key.h"
#include "compiler/simplify/numbering/vn_tables.h"
#include "compiler/simplify/simplifier.h"

namespace yub::sc {
namespace {

// The channels of its definition that a source's swizzle names.
ChannelFlags NamedChannels(const ScInst& inst, int index) {
    const Swizzle swizzle = inst.GetSrcSwizzle(index);
    ChannelFlags named;
    for (int c : kAllChannels) {
        if (swizzle.Uses(c)) {
            named.Add(swizzle[c]);
        }
    }
    return named;
}

// Gives up the source's use of its definition. The definition stays even when that was its last use: readers of the
// instructions that the numbering removed reach their stand-ins only when they are numbered, so a count may be short
// until then. Dead-code removal takes what nothing reads.
void ReleaseSrc(ScCfg& cfg, ScInst& inst, int index) {
    if (ScInst* def = std::exchange(inst.Src(index).def, nullptr)) {
        if (cfg.KeepsUseLists()) {
            def->users.Remove(&inst);
        }
        def->DropUse();
    }
}

// A source of an index register that holds a constant index into the constant registers reads that register itself.
// An index at or past the end of the file, or below its start, reads register 0.
void FoldConstantIndexReads(ScCfg& cfg, ScInst& inst) {
    for (int k = 1; k <= inst.NumSrcs(); ++k) {
        ScInst* access = inst.GetOperandDef(k);
        if (!access || !access->HasOpFlag(OpFlag::Project) || access->DstKind() != OperandKind::ConstIndexed) {
            continue;
        }
        const ScInst* address = access->GetOperandDef(1);
        if (!address || address->HasTiedSrc()) {
            continue;
        }
        const std::optional<uint32_t> bits = ScVnUniformConstant(address, NamedChannels(*access, 1));
        if (!bits) {
            continue;
        }
        int64_t index =
            int64_t{ConstantIndexOf(*bits, access->Payload().keepsIndexBits, access->Payload().roundsIndex)} +
            access->dstIndex;
        if (index < 0 || index >= cfg.Target().Limits().maxFloatConsts) {
            index = 0;
        }
        const auto number = static_cast<int32_t>(index);
        const ChannelFlags read = inst.GetSrcChannelsUsed(k);
        ScInst* direct = nullptr;
        for (ScInst* candidate : cfg.entryBlock->InstsReversed()) {
            if (candidate->HasDst() && candidate->DstKind() == OperandKind::FloatConst &&
                candidate->DstNumber() == number && !(candidate->writeMask.Written() & read).Empty()) {
                direct = candidate;
                break;
            }
        }
        if (!direct) {
            direct = cfg.valueTable->GetOrCreateValueDef(OperandKind::FloatConst, number);
            ScVnKey::MakeForInst(direct);
        }
        ReleaseSrc(cfg, inst, k);
        inst.RedirectSrc(k, direct);
        inst.SetOperand(k, direct->GetDst());
        inst.NarrowSrcSwizzle(k);
    }
}

// An integer select on a constant condition is a move of the source it picks.
void FoldConstantSelect(ScCfg& cfg, ScInst& inst) {
    if (inst.SrcNegate(1) || inst.SrcAbs(1)) {
        return;
    }
    const std::optional<uint32_t> bits = ScVnUniformConstant(inst.GetOperandDef(1), NamedChannels(inst, 1));
    if (!bits) {
        return;
    }
    const auto condition = std::bit_cast<int32_t>(*bits);
    const bool second = inst.Is(IrOp::SelectEqI32)   ? condition == 0
                        : inst.Is(IrOp::SelectGtI32) ? condition > 0
                                                     : condition >= 0;
    const int kept = second ? 2 : 3;
    ReleaseSrc(cfg, inst, 1);
    ReleaseSrc(cfg, inst, 5 - kept);
    inst.ReplaceByMoveOfSrc(kept, true);
}

// A read of the immediate constant table at a constant element is a literal of that element's four words; words past
// either end of the table read as 0.
void FoldImmediateTableRead(ScCfg& cfg, ScInst& inst) {
    const ScInst* table = inst.srcCount >= 2 ? inst.GetOperandDef(2) : nullptr;
    if (!table) {
        return;
    }
    const std::optional<uint32_t> bits = ScVnUniformConstant(inst.GetOperandDef(1), NamedChannels(inst, 1));
    if (!bits) {
        return;
    }
    const std::span<const uint32_t> words = table->Payload().inlineData == cfg.immediateConstBuffer.data()
                                                ? cfg.immediateConstBuffer
                                                : std::span<const uint32_t>{};
    const int64_t element = std::bit_cast<int32_t>(*bits);
    std::array<uint32_t, kNumChannels> vector{};
    for (int c : kAllChannels) {
        const int64_t word = element * kNumChannels + c;
        vector[c] = word >= 0 && word < std::ssize(words) ? words[static_cast<size_t>(word)] : 0;
    }
    ReleaseSrc(cfg, inst, 1);
    ReleaseSrc(cfg, inst, 2);
    // The table is read beside the opcode's own source.
    inst.RemoveOperand(2);
    inst.ReplaceByMoveOfSrc(1, true);
    inst.SetSrcSwizzle(1, kIdentitySwizzle);
    inst.SetSrcIntLiteral(1, vector[0], vector[1], vector[2], vector[3]);
    if (ScInst* literal = inst.GetOperandDef(1)) {
        ScVnKey::MakeForInst(literal);
    }
    for (int c : kAllChannels) {
        if (!inst.writeMask.Writes(c)) {
            inst.SetSrcSwizzleComp(1, c, kSelectNone);
        }
    }
}

// Whether the declaration of the view at `slot` is the view that the indexed instruction describes. The form that
// names the view by slot reads its dimension, layout, format and stride from the declaration; an indexed form carries
// them itself, so the fold is only sound where the two agree, and a slot that declares nothing, or another kind of
// view, keeps the indexed form.
bool SlotDeclaresSameView(const ScCfg& cfg, const ScInst& inst, int64_t slot) {
    const ResourcePayload& carried = inst.Payload().resource;
    const auto agrees = [&](IlDimension dimension, ResourceLayout layout, uint32_t strideDwords) {
        return dimension != IlDimension::Unknown && dimension == carried.dimension &&
               (carried.layout == ResourceLayout::Undeclared || layout == carried.layout) &&
               (carried.strideDwords == 0 || strideDwords == carried.strideDwords);
    };
    if (slot < 0) {
        return false;
    }
    const auto index = static_cast<uint32_t>(slot);
    if (inst.HasResourceFlag(ResourceFlag::Uav)) {
        if (index >= cfg.uavDecls.Size()) {
            return false;
        }
        const ResourceDecl& decl = cfg.uavDecls[index];
        return agrees(decl.dimension, decl.layout, decl.strideDwords) &&
               (carried.format == 0 || carried.format == ToUnderlying(decl.format));
    }
    if (slot >= cfg.Target().Limits().resourceCount || index >= cfg.resourceTable.size()) {
        return false;
    }
    const ScResourceDesc& decl = cfg.resourceTable[index];
    return agrees(decl.dimension, decl.layout, decl.strideDwords);
}

// The trailing sources of a view read (and of its sampler) that select them at run time hold constants: the read
// names them by slot instead. The index of each is read where the source reads it.
void FoldTrailingIndices(ScCfg& cfg, ScInst& inst) {
    const OpRow* row = FindOpRow(inst.Opcode());
    const IrOp direct = DirectFormOpcode(inst.Opcode());
    if (!row || row->indexSources == IndexSources::None || direct == IrOp::None || inst.HasTiedSrc() ||
        inst.HasExtraSrcs()) {
        return;
    }
    // A descriptor given as a value or an address is no slot number.
    if (inst.flags.HasAny({InstFlag::DescriptorIsValue, InstFlag::DescriptorIsAddress})) {
        return;
    }
    const int count = row->indexSources == IndexSources::ResourceAndSampler ? 2 : 1;
    const int last = inst.NumSrcs();
    if (last < count) {
        return;
    }
    std::array<int64_t, 2> offsets{};
    for (int i = 0; i < count; ++i) {
        const int k = last - count + 1 + i;
        const std::optional<uint32_t> bits = ScVnUniformConstant(inst.GetOperandDef(k), NamedChannels(inst, k));
        if (!bits) {
            return;
        }
        offsets[i] = std::bit_cast<int32_t>(*bits);
    }
    const int64_t slot = int64_t{inst.Payload().resource.number} + offsets[0];
    if (!SlotDeclaresSameView(cfg, inst, slot)) {
        return;
    }
    std::optional<ScSamplerState>& sampler = inst.EditPayload().resource.sampler;
    if (count == 2 && offsets[1] != 0) {
        const int64_t samplerSlot = (sampler ? int64_t{sampler->samplerNumber} : 0) + offsets[1];
        if (!sampler || samplerSlot < 0 || samplerSlot > INT32_MAX) {
            return;
        }
        sampler->samplerNumber = static_cast<int32_t>(samplerSlot);
    }
    for (int k = last; k > last - count; --k) {
        ReleaseSrc(cfg, inst, k);
        inst.RemoveOperand(k);
    }
    inst.EditPayload().resource.number = static_cast<int32_t>(slot);
    inst.EditPayload().resource.flags.Clear(ResourceFlag::Indexed);
    inst.ChangeOpcode(direct);
}

}  // namespace

std::optional<uint32_t> ScVnUniformConstant(const ScInst* def, ChannelFlags channels) {
    const ScVnKey* key = def ? def->GetVnKey() : nullptr;
    if (!key || channels.Empty()) {
        return std::nullopt;
    }
    const ValueNumber number = key->dst[channels.First()].number;
    if (!IsConstantNumber(number)) {
        return std::nullopt;
    }
    for (int c : channels) {
        if (key->dst[c].number != number) {
            return std::nullopt;
        }
    }
    return key->Tables().BitsOf(number);
}

void FoldVnConstants(ScCfg& cfg, ScInst& inst) {
    if (!inst.IsLinked()) {
        return;
    }
    FoldConstantIndexReads(cfg, inst);
    if (inst.Is(IrOp::SelectEqI32, IrOp::SelectGtI32, IrOp::SelectGeI32)) {
        FoldConstantSelect(cfg, inst);
    } else if (inst.Is(IrOp::LoadImmediateConstant) && inst.HasNoModifiers() && !inst.HasTiedSrc()) {
        FoldImmediateTableRead(cfg, inst);
    } else if (IsTrailingIndexOpcode(inst.Opcode()) || IsImageOp(inst.Opcode())) {
        FoldTrailingIndices(cfg, inst);
    }
}

}  // namespace yub::sc
