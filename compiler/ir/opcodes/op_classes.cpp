// The descriptor classes of the opcodes that need more than their table row, and the factory that picks among them.

#include <optional>
#include <type_traits>

#include "compiler/core/compiler.h"
#include "compiler/core/option.h"
#include "compiler/ir/address_forms.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/opcodes/folding/folds.h"
#include "compiler/ir/opcodes/op_info.h"
#include "compiler/ir/opcodes/op_row.h"
#include "compiler/mc/target/target.h"
#include "compiler/simplify/expand/rewrite_hooks.h"
#include "compiler/simplify/rules/opcode_rules.h"
#include "compiler/simplify/simplifier.h"

namespace yub::sc {
namespace {

// An input or output whose meaning has not been declared yet.
void InitInterface(ScInst& inst) {
    inst.EditPayload().io.declaredKind = OperandKind::Uniform;
    for (int c = 0; c < kNumChannels; ++c) {
        inst.SetChannelTag(c, Semantic::Generic, 0);
    }
}

// Calls and returns. They carry the root flag but stay out of the root set: the structure passes remove them.
class TransferOpInfo final : public ScOpInfo {
public:
    using ScOpInfo::ScOpInfo;

    void InitInst(ScInst& inst, ScCompiler&) override { InitShape(inst); }
};

// Literals, phis and the declarations of registers.
class DeclarationOpInfo final : public ScOpInfo {
public:
    using ScOpInfo::ScOpInfo;

    void InitInst(ScInst& inst, ScCompiler& compiler) override {
        InitShape(inst);
        switch (Opcode()) {
        case IrOp::Literal:
            inst.EditPayload().literal.classCode = -1;
            inst.SetOperandNumKind(0, 0, OperandKind::FloatConst);
            compiler.GetCfg().literalInsts.PushBack(&inst);
            break;
        case IrOp::SystemValue: inst.SetOperandNumKind(0, 0, OperandKind::Temp); break;
        case IrOp::SpillSlot: inst.SetOperandNumKind(0, 0, OperandKind::ScratchSlot); break;
        case IrOp::Input: InitInterface(inst); break;
        case IrOp::Phi: ++compiler.GetCfg().phiCount; break;
        case IrOp::VertexInput:
            inst.SetOperandNumKind(0, 0, OperandKind::VertexInput);
            if (compiler.IsFlagOn(Option::PreserveVertexInputs)) {
                inst.SetFlag({InstFlag::Root, InstFlag::Immovable});
            }
            break;
        default: break;
        }
    }
};

// The write of an output. In a geometry shader it is kept alive by the emit that follows it, not by the root set.
class OutputOpInfo : public ScOpInfo {
public:
    using ScOpInfo::ScOpInfo;

    void InitInst(ScInst& inst, ScCompiler& compiler) override {
        InitShape(inst);
        InitInterface(inst);
        if (compiler.Stage() != ShaderStage::Geometry) {
            compiler.GetCfg().WorkSetInsert(&inst);
        }
    }
};

class ExportOpInfo final : public OutputOpInfo {
public:
    using OutputOpInfo::OutputOpInfo;

    void InitInst(ScInst& inst, ScCompiler& compiler) override {
        OutputOpInfo::InitInst(inst, compiler);
        inst.writeMask = kWriteNone;
    }
};

class GeometryOutputOpInfo final : public OutputOpInfo {
public:
    using OutputOpInfo::OutputOpInfo;

    // A last source beyond the first is the previous write to the output memory.
    int NumSrcs(const ScInst& inst) const override { return inst.srcCount >= 2 ? inst.srcCount - 1 : inst.srcCount; }
};

// An image or buffer read, whose last sources may choose the resource and the sampler.
class ResourceReadOpInfo : public ScOpInfo {
public:
    using ScOpInfo::ScOpInfo;

    int ResourceSrcIndex(const ScInst&) const override {
        switch (Row().indexSources) {
        case IndexSources::Resource: return Row().numSrcs;
        case IndexSources::ResourceAndSampler: return Row().numSrcs - 1;
        case IndexSources::None: break;
        }
        return kNoSource;
    }
    int SamplerSrcIndex(const ScInst&) const override {
        return Row().indexSources == IndexSources::ResourceAndSampler ? Row().numSrcs : kNoSource;
    }

protected:
    void InitRead(ScInst& inst, OperandKind addressKind) const {
        InitShape(inst);
        inst.SetOperandNumKind(0, 0, OperandKind::Temp);
        inst.SetOperandNumKind(1, 0, addressKind);
        inst.EditPayload().resource.componentSelect = kIdentitySwizzle;
    }
};

class ImageOpInfo final : public ResourceReadOpInfo {
public:
    using ResourceReadOpInfo::ResourceReadOpInfo;

    void InitInst(ScInst& inst, ScCompiler&) override {
        InitRead(inst, OperandKind::Temp);
        ResourcePayload& resource = inst.EditPayload().resource;
        resource.number = -1;
        resource.coordinateForm = CoordinateForm::Unset;
        resource.sampler.emplace();
    }
    uint32_t ExtraReadChannels() const override { return Row().extraReadChannels; }
    SimplifyResult Simplify(ScVnKey& key, SimplifyState& state, ScCompiler& compiler) const override {
        if (TakesLevel(Opcode())) {
            return ScSimplifier::SampleWithZeroLod(key) ? SimplifyResult::Changed : SimplifyResult::NoRule;
        }
        return HasOpcodeRules(Opcode()) ? RunOpcodeRules(key, state, compiler) : SimplifyResult::NoRule;
    }
    RewriteResult RewriteHook(ScInst* user, int srcIndex, ScInst& inst, ScCompiler& compiler) const override {
        const RewriteHookFn hook = FindRewriteHook(Opcode());
        return hook ? hook(user, srcIndex, inst, compiler) : RewriteResult{};
    }

private:
    // The samples whose level of detail may turn out to be zero.
    static bool TakesLevel(IrOp op) {
        return op == IrOp::LegacySampleLod || op == IrOp::SampleLod || op == IrOp::SampleCmpLod ||
               op == IrOp::SampleLodSlice || op == IrOp::SampleCmpLodSlice || op == IrOp::SampleLodIndexed ||
               op == IrOp::SampleCmpLodIndexed || op == IrOp::SampleCmpLodSplit || op == IrOp::SampleCmpLodSplitIndexed;
    }
};

class BufferLoadOpInfo final : public ResourceReadOpInfo {
public:
    using ResourceReadOpInfo::ResourceReadOpInfo;

    void InitInst(ScInst& inst, ScCompiler& compiler) override {
        InitRead(inst, OperandKind::SystemInput);
        compiler.GetCfg().bufferLoadInsts.PushBack(&inst);
    }
};

class DerivativeOpInfo final : public ScOpInfo {
public:
    using ScOpInfo::ScOpInfo;

    void InitInst(ScInst& inst, ScCompiler&) override {
        InitShape(inst);
        inst.EditPayload().resource.componentSelect = kIdentitySwizzle;
        SetFlag(OpFlag::NeedsQuad);
    }
};

// An access to an unordered-access view, which has a third source when the view is chosen at run time.
class UavOpInfo final : public ScOpInfo {
public:
    using ScOpInfo::ScOpInfo;

    void InitInst(ScInst& inst, ScCompiler& compiler) override {
        ScOpInfo::InitInst(inst, compiler);
        if (Has(OpFlag::UavLoad)) {
            inst.EditPayload().resource.componentSelect = kIdentitySwizzle;
        }
        if (IsOneOf(Opcode(), IrOp::UavExchange, IrOp::UavReturnOnly)) {
            inst.SetResourceFlag(ResourceFlag::ReturnsValue);
        }
    }
    int NumSrcs(const ScInst& inst) const override {
        return Row().numSrcs + (inst.HasResourceFlag(ResourceFlag::Indexed) ? 1 : 0);
    }
    int ResourceSrcIndex(const ScInst& inst) const override {
        return inst.HasResourceFlag(ResourceFlag::Indexed) ? NumSrcs(inst) : kNoSource;
    }
};

// Whether every component that `sw` reads is x.
bool ReadsOnlyX(Swizzle sw) {
    for (int c = 0; c < kNumChannels; ++c) {
        if (sw[c] != kSelectNone && sw[c] != 0) {
            return false;
        }
    }
    return true;
}

struct ConstantOffset {
    ScInst* base = nullptr;
    int32_t offset = 0;
};

// An address that is the sum of a plain register and a literal that is not negative, read in x.
std::optional<ConstantOffset> MatchConstantOffset(const ScInst* sum, Swizzle sw) {
    if (!sum || !sum->Is(IrOp::AddI32) || !ReadsOnlyX(sw)) {
        return std::nullopt;
    }
    for (const int s : {2, 1}) {
        ScInst* base = sum->GetOperandDef(s);
        const int other = 3 - s;
        const ScInst* part = sum->GetOperandDef(other);
        if (!base || !part || !base->WritesPlainRegister() || sum->GetSrcSwizzleComp(s, 0) != 0) {
            continue;
        }
        // An offset that is not a literal would be lost: only literals fold.
        const int channel = sum->GetSrcSwizzleComp(other, 0);
        if (part->DstKind() == OperandKind::ScratchSlot || channel >= kNumChannels ||
            !part->IsLiteralChannel(channel)) {
            continue;
        }
        const auto k = static_cast<int32_t>(part->LiteralBits(channel));
        if (k < 0) {
            continue;
        }
        return ConstantOffset{base, k};
    }
    return std::nullopt;
}

// An access to a register array, a memory file or a constant buffer.
class IndexedOpInfo final : public ScOpInfo {
public:
    IndexedOpInfo(const OpRow& row, ScCompiler& owner) : ScOpInfo(row, owner) {
        if (Opcode() != IrOp::LoadIndexed) {
            return;
        }
        if (owner.Target().HasExtendedLoadForm()) {
            SetFlag(OpFlag::ExtendedLoad);
            SetFlag(OpFlag::FetchClause);
        } else {
            SetFlag(OpFlag::StartsClause);
        }
    }

    void InitInst(ScInst& inst, ScCompiler& compiler) override {
        InitShape(inst);
        if (Has(OpFlag::IndexedLoad)) {
            inst.EditPayload().memory.componentSelect = kIdentitySwizzle;
        } else if (compiler.WantsDebugCode()) {
            compiler.GetCfg().WorkSetInsert(&inst);
        }
    }

    // Reads the address through the plain moves that copy it, from the register the last of them reads, as long as
    // that register holds it in x. Only moves are walked: an add of a literal on the way would take the literal out
    // of the address.
    bool VliwPreRewrite(ScInst& inst, ScCompiler& compiler) const override {
        if (!inst.Is(IrOp::LoadIndexed, IrOp::StoreIndexed) || inst.NumSrcs() < 2 ||
            !compiler.IsFlagOn(Option::FoldAddressOffsets)) {
            return false;
        }
        ScInst* def = inst.GetOperandDef(2);
        Swizzle swizzle = inst.GetSrcSwizzle(2);
        ScInst* reached = def;
        Swizzle reachedSwizzle = swizzle;
        while (def && def->IsPlainMove() && def->NumSrcs() == 1) {
            ScInst* from = def->GetOperandDef(1);
            if (!from || !from->WritesPlainRegister()) {
                break;
            }
            Swizzle through = swizzle;
            bool follows = true;
            for (int c = 0; c < kNumChannels; ++c) {
                if (!swizzle.Uses(c)) {
                    continue;
                }
                if (!def->writeMask.Writes(swizzle[c]) || !def->GetSrcSwizzle(1).Uses(swizzle[c])) {
                    follows = false;
                    break;
                }
                through[c] = static_cast<uint8_t>(def->GetSrcSwizzleComp(1, swizzle[c]));
            }
            if (!follows) {
                break;
            }
            swizzle = through;
            def = from;
            // The memory words read the address in x of its register.
            if (ReadsOnlyX(swizzle)) {
                reached = from;
                reachedSwizzle = swizzle;
            }
        }
        if (reached != inst.GetOperandDef(2)) {
            inst.ReplaceOperandDef(2, reached, true);
            inst.Src(2).kind = reached->DstKind();
            inst.Src(2).number = reached->DstNumber();
            inst.SetSrcSwizzle(2, reachedSwizzle);
        }
        return false;
    }

    // Folds the literal part of an address add into the access's offset, so that the access reads the base.
    RewriteResult RewriteHook(ScInst* user, int, ScInst& inst, ScCompiler& compiler) const override {
        if (user || !inst.Is(IrOp::LoadIndexed, IrOp::StoreIndexed) || !compiler.IsFlagOn(Option::FoldAddressOffsets)) {
            return {};
        }
        ScInst* sum = inst.GetOperandDef(2);
        const std::optional<ConstantOffset> match = MatchConstantOffset(sum, inst.GetSrcSwizzle(2));
        if (!match) {
            return {.allowFollowUps = false};
        }
        inst.ReplaceOperandDef(2, match->base, true);
        inst.Src(2).kind = match->base->DstKind();
        inst.Src(2).number = match->base->DstNumber();
        // An offset folded before stays: the new one adds to it.
        MemoryPayload& memory = inst.EditPayload().memory;
        memory.offset = (memory.hasOffset ? memory.offset : 0) + match->offset;
        memory.hasOffset = true;
        sum->RemoveIfUnused();
        return {.callAgain = true, .allowFollowUps = false};
    }
};

// A store or atomic on the global data share. The VLIW targets take address and data in the channels of one source.
class GdsWriteOpInfo final : public ScOpInfo {
public:
    using ScOpInfo::ScOpInfo;

    void InitInst(ScInst& inst, ScCompiler& compiler) override {
        ScOpInfo::InitInst(inst, compiler);
        inst.srcCount = NumSrcs(inst);
    }
    int NumSrcs(const ScInst&) const override { return Owner().UsesMachineBackEnd() ? Row().numSrcs : 1; }
};

// A write of one word of shared memory, which may join the write before it in its chain.
class LdsWriteOpInfo final : public ScOpInfo {
public:
    using ScOpInfo::ScOpInfo;

    // The write is no value that the move and copy rules could take apart, so they do not follow.
    RewriteResult RewriteHook(ScInst* user, int, ScInst& inst, ScCompiler& compiler) const override {
        if (user || !compiler.IsFlagOn(Option::MergeLdsWrites)) {
            return {.allowFollowUps = false};
        }
        return {.progress = PairChainedWrites(inst), .allowFollowUps = false};
    }
};

class DescriptorOpInfo final : public ScOpInfo {
public:
    using ScOpInfo::ScOpInfo;

    int SrcIndexC(const ScInst&) const override { return 1; }
    int SrcIndexD(const ScInst&) const override { return 2; }
    int SrcIndexE(const ScInst&) const override { return 3; }
};

// An arithmetic opcode whose constant results the simplifier may compute, or that has rules or rewrites of its own.
class ArithmeticOpInfo final : public ScOpInfo {
public:
    ArithmeticOpInfo(const OpRow& row, ScCompiler& owner)
        : ScOpInfo(row, owner),
          channel_(FindChannelFold(row.op)),
          vector_(FindVectorFold(row.op)),
          channel64_(FindChannelFold64(row.op)),
          hasRules_(HasOpcodeRules(row.op)),
          hook_(FindRewriteHook(row.op)),
          hasHook_(HasRewriteHook(row.op)) {}

    static bool Applies(IrOp op) {
        return FindChannelFold(op) || FindVectorFold(op) || FindChannelFold64(op) || HasOpcodeRules(op) ||
               FindRewriteHook(op) || HasRewriteHook(op);
    }

    bool FoldChannel(uint32_t& out, const uint32_t* values, ScCompiler& compiler) const override {
        return channel_ && channel_(out, values, compiler);
    }
    bool FoldVector(float& out, const ConstVector& s1, const ConstVector& s2, const ConstVector& s3,
                    ScCompiler&) const override {
        return vector_ && vector_(out, s1, s2, s3);
    }
    bool FoldChannel64(uint32_t* out, const uint32_t* values, ScCompiler& compiler, int) const override {
        return channel64_ && channel64_(out, values, compiler);
    }
    SimplifyResult Simplify(ScVnKey& key, SimplifyState& state, ScCompiler& compiler) const override {
        return hasRules_ ? RunOpcodeRules(key, state, compiler) : SimplifyResult::NoRule;
    }
    // The adds, the legacy multiply and trunc fold into a move of a literal when all their sources are literals.
    bool FoldToConstant(ScInst& inst, ScCompiler& compiler) const override {
        return inst.Is(IrOp::AddF32, IrOp::VliwAddF32, IrOp::MulLegacyF32, IrOp::TruncF32) &&
               FoldLiteralSourcesToConstant(inst, compiler);
    }
    bool VliwPreRewrite(ScInst& inst, ScCompiler& compiler) const override {
        return Opcode() == IrOp::Shl && ShareShiftedBase(inst, compiler);
    }
    RewriteResult RewriteHook(ScInst* user, int srcIndex, ScInst& inst, ScCompiler& compiler) const override {
        if (hook_) {
            return hook_(user, srcIndex, inst, compiler);
        }
        return hasHook_ ? RunOpcodeRewriteHook(*this, user, srcIndex, inst, compiler) : RewriteResult{};
    }

private:
    ChannelFold channel_;
    VectorFold vector_;
    ChannelFold64 channel64_;
    bool hasRules_;
    RewriteHookFn hook_;
    bool hasHook_;
};

template <typename Class>
ScOpInfo* Make(const OpRow& row, ScCompiler& compiler) {
    ScOpInfo* made = compiler.GetIrArena().New<Class>(row, compiler);
    // A class that declares no NumSrcs of its own counts the row's sources.
    if constexpr (std::is_same_v<decltype(&Class::NumSrcs), int (ScOpInfo::*)(const ScInst&) const>) {
        made->UseRowSrcCount();
    }
    return made;
}

}  // namespace

ScOpInfo* ScOpInfo::Create(IrOp op, ScCompiler& compiler) {
    const OpRow* row = FindOpRow(op);
    if (!row) {
        return nullptr;
    }
    switch (row->opClass) {
    case OpClass::Transfer: return Make<TransferOpInfo>(*row, compiler);
    case OpClass::Declaration: return Make<DeclarationOpInfo>(*row, compiler);
    case OpClass::Export: return Make<ExportOpInfo>(*row, compiler);
    case OpClass::GeometryOutput: return Make<GeometryOutputOpInfo>(*row, compiler);
    case OpClass::Image: return Make<ImageOpInfo>(*row, compiler);
    case OpClass::Derivative: return Make<DerivativeOpInfo>(*row, compiler);
    case OpClass::BufferLoad: return Make<BufferLoadOpInfo>(*row, compiler);
    case OpClass::Uav: return Make<UavOpInfo>(*row, compiler);
    case OpClass::Indexed: return Make<IndexedOpInfo>(*row, compiler);
    case OpClass::GdsWrite: return Make<GdsWriteOpInfo>(*row, compiler);
    case OpClass::Descriptor: return Make<DescriptorOpInfo>(*row, compiler);
    case OpClass::Plain: break;
    }
    if (op == IrOp::LdsWrite) {
        return Make<LdsWriteOpInfo>(*row, compiler);
    }
    if (ArithmeticOpInfo::Applies(op)) {
        return Make<ArithmeticOpInfo>(*row, compiler);
    }
    return Make<ScOpInfo>(*row, compiler);
}

// The cache belongs to the container, so that it goes when the memory of the descriptors does.
ScOpInfo* ScCompiler::GetOpInfo(IrOp op) {
    OpInfoCache& cache = GetCfg().opInfoCache;
    ScOpInfo* info = cache.Find(op);
    if (!info) {
        info = ScOpInfo::Create(op, *this);
        cache.Set(op, info);
    }
    return info;
}

}  // namespace yub::sc
