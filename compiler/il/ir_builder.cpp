#include "compiler/il/ir_builder.h"

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/core/debug_info_tracker.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/mc/target/target.h"

namespace yub::sc {
namespace {

void StoreReg(ScInst& inst, int index, const IrReg& reg) {
    if (reg.value) {
        inst.SetOperand(index, reg.value);
    } else {
        inst.SetOperandNumKind(index, reg.number, reg.kind);
        inst.Operand(index).value = nullptr;
    }
}

void RecordDebugChannels(ScCfg& cfg, const ScInst& inst) {
    if (inst.DstKind() != OperandKind::Temp || inst.DstNumber() < 0) {
        return;
    }
    const auto bytePosition = static_cast<int32_t>(sizeof(uint32_t) * inst.srcPos.offset);
    for (int c : inst.writeMask.Written()) {
        cfg.debugInfoTracker->Record(static_cast<int32_t>(inst.id), inst.DstNumber(), c, bytePosition);
    }
}

}  // namespace

IrReg::IrReg(ScOperand* value) : value(value) {
    if (value) {
        kind = value->kind;
        number = value->GetNumber();
    }
}

IrReg IrReg::Of(const OperandRecord& record) {
    return record.value ? IrReg(record.value) : IrReg(record.kind, record.number);
}

void IrDst::StoreIn(ScInst& inst) const {
    if (reg) {
        StoreReg(inst, 0, reg);
        inst.writeMask = mask;
    }
}

IrSrc IrSrc::Ints(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
    constexpr auto kInt = LiteralComponent::Int;
    return LiteralComponents{kInt(x), kInt(y), kInt(z), kInt(w)};
}

IrSrc IrSrc::Floats(float x, float y, float z, float w) {
    return LiteralVec4::InitFloats(x, y, z, w).ToFloatComponents();
}

IrSrc IrSrc::Read(Swizzle through) const {
    IrSrc result = *this;
    result.swizzle = SwizzleCompose(swizzle, through);
    return result;
}

IrSrc IrSrc::Negated() const {
    IrSrc result = *this;
    result.negate = !negate;
    return result;
}

IrSrc IrSrc::Abs() const {
    IrSrc result = *this;
    result.abs = true;
    result.negate = false;
    return result;
}

void IrSrc::StoreIn(ScInst& inst, int index) const {
    if (literal) {
        inst.SetSrcSwizzle(index, kIdentitySwizzle);
        inst.SetSrcLiteral(index, *literal);
        inst.SetSrcSwizzle(index, SwizzleCompose(inst.GetSrcSwizzle(index), swizzle));
    } else if (reg) {
        StoreReg(inst, index, reg);
        inst.SetSrcSwizzle(index, swizzle);
    } else {
        return;
    }
    inst.SetSrcNegate(index, negate);
    inst.SetSrcAbs(index, abs);
}

bool EmitInst(ScCfg& cfg, ScInst* inst, ScBlock* block) {
    if (block->IsBreak() || block->IsContinue()) {
        return true;
    }
    block->AppendInst(inst);
    if (cfg.compiler.WantsDebugInfo()) {
        RecordDebugChannels(cfg, *inst);
    }
    inst->BindOperands();
    return false;
}

IrBuilder IrBuilder::Following(ScCfg& cfg, ScBlock* const& cursor) {
    IrBuilder builder(cfg, nullptr);
    builder.cursor_ = &cursor;
    return builder;
}

IrReg IrBuilder::NewTemp() const {
    return cfg_->NewTemp();
}

ScInst* IrBuilder::Make(IrOp opcode, const IrDst& dst, Srcs srcs) const {
    ScInst* inst = ScInst::Create(opcode, &cfg_->compiler);
    dst.StoreIn(*inst);
    int index = 0;
    for (const IrSrc& src : srcs) {
        src.StoreIn(*inst, ++index);
    }
    inst->srcCount = std::max(inst->srcCount, index);
    return inst;
}

ScInst* IrBuilder::Place(ScInst* inst) const {
    if (list_) {
        list_->PushBack(inst);
    } else {
        EmitInst(*cfg_, inst, cursor_ ? *cursor_ : block_);
    }
    return inst;
}

IrChannel IrBuilder::Compute(IrOp opcode, Srcs srcs) const {
    const IrChannel result = NewTemp().X();
    Emit(opcode, result, srcs);
    return result;
}

namespace {

// The most groups that a dispatch may run in each of its dimensions.
constexpr uint32_t kMostGroupsPerDimension = 65535;
// How many writers back the search for a bound follows.
constexpr int kBoundSearchDepth = 4;

// Bounds what a block computes, where that is cheap to know: each writer is the last one in the block before the
// instruction that reads it (before the block's end when there is none).
class BlockBounds {
public:
    BlockBounds(const ScBlock* block, const ThreadGroupDecls& group) : block_(block), group_(group) {}

    // The largest value of the source's first channel: a literal, a thread's or group's id, whose largest the group's
    // declared size and a dispatch's most groups give, or a temporary last written with a move, a mask or a logical
    // right shift by a known amount, from one of those.
    std::optional<uint32_t> Most(const IrSrc& source, const ScInst* reader, int depth) const {
        if (source.negate || source.abs || depth > kBoundSearchDepth) {
            return std::nullopt;
        }
        const int channel = source.swizzle[kChannelX];
        if (source.literal) {
            const LiteralComponent& component = (*source.literal)[channel];
            if (component.type == LiteralType::Int || component.type == LiteralType::Float) {
                return component.bits;
            }
            return std::nullopt;
        }
        const uint32_t dimension =
            channel < 3 && group_.groupDim[channel] > 0 ? static_cast<uint32_t>(group_.groupDim[channel]) : 0;
        switch (source.reg.kind) {
        case OperandKind::ThreadIdInGroup: return dimension != 0 ? std::optional(dimension - 1) : std::nullopt;
        case OperandKind::FlatThreadIdInGroup:
            return group_.groupSize > 0 ? std::optional(static_cast<uint32_t>(group_.groupSize) - 1) : std::nullopt;
        case OperandKind::AbsoluteThreadId:
            return dimension != 0 ? std::optional(kMostGroupsPerDimension * dimension - 1) : std::nullopt;
        case OperandKind::GroupId: return kMostGroupsPerDimension - 1;
        case OperandKind::Temp: break;
        default: return std::nullopt;
        }
        const ScInst* writer = Writer(source.reg, channel, reader);
        if (!writer) {
            return std::nullopt;
        }
        const auto from = [&](int index) -> std::optional<uint32_t> {
            const std::optional<uint32_t> value = Exactly(*writer, index, channel, depth);
            return value ? value : Most(IrSrc(writer->Src(index)).At(channel), writer, depth + 1);
        };
        switch (writer->Opcode()) {
        case IrOp::Mov: return from(1);
        case IrOp::And: {
            const std::optional<uint32_t> a = from(1);
            const std::optional<uint32_t> b = from(2);
            return a && b ? std::min(*a, *b) : a ? a : b;
        }
        case IrOp::ShrU32: {
            // The amount must be known exactly: a bound on it would bound the result from below.
            const std::optional<uint32_t> bits = Exactly(*writer, 2, channel, depth);
            if (!bits) {
                return std::nullopt;
            }
            return from(1).value_or(UINT32_MAX) >> (*bits & 31);
        }
        default: return std::nullopt;
        }
    }

private:
    // The last instruction of the block before `reader` that writes the channel of the register, if it writes it
    // without a modifier of its result.
    const ScInst* Writer(const IrReg& reg, int channel, const ScInst* reader) const {
        if (!block_) {
            return nullptr;
        }
        bool passed = reader == nullptr;
        for (const ScInst* inst : block_->InstsReversed()) {
            if (!passed) {
                passed = inst == reader;
                continue;
            }
            if (inst->HasDst() && inst->DstKind() == reg.kind && inst->DstNumber() == reg.number &&
                inst->writeMask.Written().Has(channel)) {
                return inst->Saturates() ? nullptr : inst;
            }
        }
        return nullptr;
    }

    // The value that a source of the instruction reads in the channel: a literal, or a temporary last written with a
    // move or a mask of such values.
    std::optional<uint32_t> Exactly(const ScInst& inst, int index, int channel, int depth) const {
        if (inst.SrcHasModifier(index) || depth > kBoundSearchDepth) {
            return std::nullopt;
        }
        const int read = inst.GetSrcSwizzleComp(index, channel);
        // Before the IR is in SSA form, a literal's one definition is its declaration in the entry block.
        const ScOperand* value = inst.SrcValue(index);
        const ScInst* def = value && value->DefCount() == 1 ? value->FirstDef() : nullptr;
        if (def && def->IsLiteralChannel(read)) {
            return def->LiteralBits(read);
        }
        if (inst.Src(index).kind != OperandKind::Temp) {
            return std::nullopt;
        }
        const ScInst* writer = Writer(IrReg::Of(inst.Src(index)), read, &inst);
        if (!writer) {
            return std::nullopt;
        }
        const std::optional<uint32_t> first = Exactly(*writer, 1, read, depth + 1);
        if (writer->Is(IrOp::Mov)) {
            return first;
        }
        const std::optional<uint32_t> second =
            writer->Is(IrOp::And) ? Exactly(*writer, 2, read, depth + 1) : std::nullopt;
        return first && second ? std::optional(*first & *second) : std::nullopt;
    }

    const ScBlock* block_;
    const ThreadGroupDecls& group_;
};

}  // namespace

std::optional<uint32_t> IrBuilder::KnownMost(const IrSrc& source) const {
    return BlockBounds(list_ ? nullptr : cursor_ ? *cursor_ : block_, cfg_->threadGroup).Most(source, nullptr, 0);
}

IrSrc IrBuilder::StructureIndexBelowWrap(const IrSrc& index, uint32_t strideUnits) const {
    if (strideUnits <= 1) {
        // An offset inside a structure of one unit is 0: the units are the index, which cannot wrap.
        return index;
    }
    const uint32_t highest = UINT32_MAX / strideUnits - 1;
    const std::optional<uint32_t> most = KnownMost(index.X());
    if (most && *most <= highest) {
        return index;
    }
    return Compute(IrOp::MinU32, {index, static_cast<int32_t>(highest)});
}

ScInst* IrBuilder::LoadConstant(const IrDst& dst, int32_t buffer, const IrSrc& element) const {
    ScInst* load =
        Make(IrOp::LoadConstant, dst, {cfg_->valueTable->GetOrCreate(OperandKind::ConstBuffer, buffer), element});
    load->EditPayload().resource.number = buffer;
    return Place(load);
}

ScInst* IrBuilder::MulSmall(const IrDst& dst, const IrSrc& a, const IrSrc& b) const {
    return Emit(cfg_->Target().PrefersMul24() ? IrOp::MulI24 : IrOp::MulLoI32, dst, {a, b});
}

}  // namespace yub::sc
