// The six ids of a compute thread: in its group, of its group and in the whole dispatch, each flat or by dimension.
// The hardware delivers either flat ids, which are split, or ids by dimension, which are flattened.

#include "compiler/core/compiler.h"
#include "compiler/il/udiv_expansion.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/values/entry_builder.h"
#include "compiler/ir/values/system_values.h"
#include "compiler/mc/target/target.h"

namespace yub::sc {
namespace {

using Kind = OperandKind;
using Dimensions = std::array<int32_t, 3>;

// The elements of the dispatch constant buffer.
enum class DispatchElement : uint32_t { GroupCount, GroupDim };

// Stands in the group counts once they are read at run time.
constexpr int32_t kRunTimeGroupCount = 65536;

// From this size on, a shader is worth the slower launch that delivers every flat id.
constexpr uint32_t kLargeShaderInsts = 600;

// Hardware ids win outright. Otherwise 600 instruction ids or ComputeSlowSetup select FromFlatIds,
// unless ComputeFastSetup overrules both; 599 with neither option gives FromAbsoluteId.
ThreadIdMode ChooseMode(const ScCompiler& compiler) {
    if (compiler.Target().HasHardwareThreadIds()) {
        return ThreadIdMode::Hardware;
    }
    const bool slowSetup = compiler.ir.nextInstId >= kLargeShaderInsts || compiler.IsFlagOn(Option::ComputeSlowSetup);
    return slowSetup && !compiler.IsFlagOn(Option::ComputeFastSetup) ? ThreadIdMode::FromFlatIds
                                                                     : ThreadIdMode::FromAbsoluteId;
}

InstFlags DeclarationFlags(Kind kind) {
    switch (kind) {
    case Kind::ThreadIdInGroup: return InstFlag::ThreadIdInput;
    case Kind::GroupId: return InstFlag::GroupIdInput;
    case Kind::AbsoluteThreadId: return InstFlag::AbsoluteThreadIdInput;
    default: return {};
    }
}

// Reads one whole vector, with the element's enum value as the address: 0 for the group count, 1
// for the group dimensions. Reordering DispatchElement would therefore change what is read.
ScOperand* LoadDispatchConstant(ScCfg& cfg, DispatchElement element) {
    EntryBuilder b(cfg);
    ScOperand* result = cfg.NewTemp();
    const EntrySrc address = EntrySrc::Int(static_cast<uint32_t>(element));
    if (!cfg.compiler.UsesMachineBackEnd()) {
        ScInst* load = b.Emit(IrOp::BufferLoadFormat, result, kWriteAll, {address});
        load->SetResourceNumber(cfg.Target().DispatchConstantsResource());
        load->EditPayload().resource.componentSelect = kIdentitySwizzle;
        return result;
    }
    ScOperand* buffer = cfg.valueTable->GetOrCreate(Kind::ConstBuffer, cfg.Target().DispatchConstantBuffer());
    // The buffer's value may exist already; it is declared only if nothing defines it yet.
    if (!buffer->FirstDef()) {
        b.Emit(IrOp::DeclareResource, buffer, kWriteAll, {});
    }
    b.Emit(IrOp::LoadConstant, result, kWriteAll, {{buffer, "xyzw"}, address});
    return result;
}

// Emits the instructions for one id. An id that needs another asks for it through Id, and making
// that one runs a builder of its own, so its instructions land in the entry block first. This is
// why the methods below fetch the ids they read before they emit anything.
class ThreadIdBuilder {
public:
    explicit ThreadIdBuilder(ScComputedTidValue& id) : id_(&id), cfg_(id.cfg), group_(cfg_.threadGroup), b_(cfg_) {}

    void Build() {
        // Only a compute wave is given these ids. Where another stage's wave would find them, the hardware loads that
        // stage's own inputs or nothing at all; there every id is 0, as for the only thread of the only group.
        if (cfg_.compiler.Stage() != ShaderStage::Compute) {
            b_.Mov(id_, kWriteAll, Int(0));
            return;
        }
        const EntrySrc delivered = DeclareRegister();
        // The first compute id fixes the mode for the whole shader. A later choice could differ,
        // because nextInstId may have passed the threshold meanwhile, and the ids would then
        // disagree on what the registers hold.
        if (group_.tidMode == ThreadIdMode::Undecided) {
            group_.tidMode = ChooseMode(cfg_.compiler);
        }
        if (id_->kind == Kind::AbsoluteThreadId) {
            BuildAbsoluteId();
        } else if (group_.tidMode == ThreadIdMode::Hardware) {
            BuildFromHardwareIds(delivered);
        } else if (id_->kind == Kind::ThreadIdInGroup) {
            Split(Id(Kind::FlatThreadIdInGroup), group_.groupDim);
        } else if (id_->kind == Kind::GroupId) {
            SplitGroupId();
        } else if (group_.tidMode == ThreadIdMode::FromAbsoluteId) {
            // In this mode each flat id is derived from the absolute id in the register's x. In
            // the last case the register holds the wanted id as it is.
            DivideAbsoluteId({delivered.value, "xxxx"});
        } else {
            MarkIf(id_->kind == Kind::FlatThreadIdInGroup, b_.Mov(id_, kWriteAll, delivered));
        }
    }

private:
    static EntrySrc X(ScOperand* value) { return {value, "xxxx"}; }
    static EntrySrc Int(uint32_t value) { return EntrySrc::Int(value); }
    static void MarkIf(bool isFlatThreadId, ScInst* inst) { inst->SetFlag(InstFlag::FlatThreadId, isFlatThreadId); }

    ScComputedTidValue* Id(Kind kind) {
        return static_cast<ScComputedTidValue*>(cfg_.valueTable->GetOrCreate(kind, 0));
    }

    bool GroupDimIsKnown() const {
        return std::ranges::all_of(group_.groupDim, [](int32_t size) { return size > 0; });
    }

    // Runs for each compute id, even one that is then built from others. Only the id that first
    // declares a register sets the immediate and the flags; a later id on the same register gets
    // null and reuses the declaration. PhysicalReg finds it in place and adds none.
    EntrySrc DeclareRegister() {
        const int32_t reg = cfg_.Target().ThreadIdRegister(id_->kind);
        if (reg < 0) {
            cfg_.compiler.Abort(ScStatus::NoThreadIdRegister);
        }
        if (ScInst* declaration = b_.NewPhysicalRegDecl(reg)) {
            declaration->EditPayload().immediate = 1;
            declaration->EditPayload().hasImmediate = true;
            declaration->SetFlag(DeclarationFlags(id_->kind));
            cfg_.entryBlock->InsertDeclaration(declaration);
        }
        return {b_.PhysicalReg(reg), cfg_.Target().ThreadIdSwizzle(id_->kind)};
    }

    // Group id * group dimensions + id in the group.
    void BuildAbsoluteId() {
        ScOperand* inGroup = Id(Kind::ThreadIdInGroup);
        ScOperand* groupId = Id(Kind::GroupId);
        // One unknown dimension is enough to read all three at run time. Outside the hardware mode
        // the declared sizes are used as they are. Group 2 of width 8 with x = 3 in the group
        // gives 2 * 8 + 3 = 19.
        const bool atRunTime = group_.tidMode == ThreadIdMode::Hardware && !GroupDimIsKnown();
        ScOperand* dimensions = atRunTime ? cfg_.GetGroupSizeValue() : nullptr;
        ScOperand* groupStart = cfg_.NewTemp();
        for (int c : ChannelFlags("xyz")) {
            b_.Mul(groupStart, WriteMask::Only(c), EntrySrc::Channel(groupId, c),
                   dimensions ? EntrySrc::Channel(dimensions, c) : Int(group_.groupDim[c]));
        }
        // groupStart is written in x, y and z only, so z is read again for w.
        b_.Add(id_, kWriteAll, {groupStart, "xyzz"}, {inGroup, "xyzz"});
    }

    void BuildFlatAbsoluteId() {
        ScOperand* inGroup = Id(Kind::FlatThreadIdInGroup);
        ScComputedTidValue* groupId = Id(Kind::FlatGroupId);
        const bool atRunTime = group_.tidMode == ThreadIdMode::Hardware && !GroupDimIsKnown();
        // w of the group size value is the product of the three dimensions, computed in
        // GetGroupSizeValue. Thread 5 of group 2 with 64 threads per group is 2 * 64 + 5 = 133.
        const EntrySrc groupSize = atRunTime ? EntrySrc(cfg_.GetGroupSizeValue(), "wwww") : Int(group_.groupSize);
        ScOperand* groupStart = cfg_.NewTemp();
        b_.Mul(groupStart, "x", X(groupId), groupSize);
        b_.Add(id_, kWriteAll, X(groupStart), X(inGroup));
    }

    void BuildFromHardwareIds(EntrySrc delivered) {
        const Dimensions& dim = group_.groupDim;
        switch (id_->kind) {
        case Kind::FlatAbsoluteThreadId: return BuildFlatAbsoluteId();
        case Kind::FlatThreadIdInGroup: return FlattenIdInGroup();
        case Kind::FlatGroupId: return FlattenGroupId();
        default: {
            // The hardware gives three components: w repeats z, so that a read of all four reads none it leaves out.
            const EntrySrc components(delivered.value, SwizzleCompose(delivered.swizzle, "xyzz"));
            // With a height and depth of 1, x alone is already the flat id, so the move can carry
            // the mark.
            return MarkIf(id_->kind == Kind::ThreadIdInGroup && dim[1] == 1 && dim[2] == 1,
                          b_.Mov(id_, kWriteAll, components));
        }
        }
    }

    void FlattenIdInGroup() {
        ScOperand* inGroup = Id(Kind::ThreadIdInGroup);
        const Dimensions& dim = group_.groupDim;
        // The depth is not tested, since Flatten multiplies only by width and height.
        MarkIf(true, Flatten(inGroup, dim, dim[0] < 1 || dim[1] < 1 ? cfg_.GetGroupSizeValue() : nullptr));
    }

    void FlattenGroupId() {
        ScOperand* groupId = Id(Kind::GroupId);
        Dimensions& count = group_.groupCount;
        ScOperand* runTimeCount = nullptr;
        if (count[0] < 1 || count[1] < 1) {
            runTimeCount = cfg_.GetGroupCountValue();
            // Comes after the test, which 65536 would pass. The multiplications use the loaded
            // counts, not this number.
            count[0] = count[1] = kRunTimeGroupCount;
        }
        Flatten(groupId, count, runTimeCount);
    }

    // x + y * width + z * width * height.
    ScInst* Flatten(ScOperand* id, const Dimensions& extent, ScOperand* runTimeExtent) {
        // For id (1, 2, 3) in an extent of width 4 and height 5, z is 3 * 20 = 60, y is 2 * 4 = 8,
        // their sum goes to x as 68, and adding 1 gives 69.
        ScOperand* terms = cfg_.NewTemp();
        if (runTimeExtent) {
            b_.Mul(terms, "z", {id, "zzzz"}, X(runTimeExtent));
            b_.Mul(terms, "z", {terms, "zzzz"}, {runTimeExtent, "yyyy"});
        } else {
            b_.Mul(terms, "z", {id, "zzzz"}, Int(Area(extent)));
        }
        b_.Mul(terms, "y", {id, "yyyy"}, runTimeExtent ? X(runTimeExtent) : Int(extent[0]));
        b_.Add(terms, "x", {terms, "yyyy"}, {terms, "zzzz"});
        return b_.Add(id_, kWriteAll, X(id), X(terms));
    }

    static uint32_t Area(const Dimensions& extent) {
        return static_cast<uint32_t>(extent[0]) * static_cast<uint32_t>(extent[1]);
    }

    // The delivered id counts groups as whole wavefronts.
    void DivideAbsoluteId(EntrySrc absolute) {
        const int32_t wave = cfg_.Target().WaveSize();
        // Rounds the group size up to whole wavefronts, which needs a wave size that is a power of
        // two: 100 threads with waves of 64 give 163 & ~63 = 128. An absolute id of 261 is then
        // thread 5 of group 2.
        const int32_t paddedSize = (group_.groupSize + wave - 1) & ~(wave - 1);
        if (id_->kind == Kind::FlatAbsoluteThreadId) {
            // Without padding the delivered id is already right. With it, 261 in that example has
            // to become 2 * 100 + 5 = 205, rebuilt from the flat group and thread ids.
            if (paddedSize == group_.groupSize) {
                b_.Mov(id_, kWriteAll, absolute);
            } else {
                BuildFlatAbsoluteId();
            }
            return;
        }
        const bool inGroup = id_->kind == Kind::FlatThreadIdInGroup;
        const EntrySrc general = GeneralResult(absolute, static_cast<uint32_t>(paddedSize), !inGroup);
        MarkIf(inGroup, b_.Emit(inGroup ? IrOp::ExpandedModU32 : IrOp::ExpandedDivU32, id_, kWriteAll,
                                {absolute, Int(paddedSize), general}));
    }

    // The division done in full, which is what a division by a constant comes to where nothing simplifies it.
    EntrySrc GeneralResult(EntrySrc dividend, uint32_t divisor, bool quotient) {
        ScOperand* by = cfg_.NewTemp();
        // The expansion takes its divisor as a value, so the constant is first moved into a
        // temporary.
        b_.Mov(by, "x", Int(divisor));
        ScOperand* result = cfg_.NewTemp();
        const Swizzle read = Swizzle::Broadcast(dividend.swizzle[kChannelX]);
        IlEmitUDivRuntime(cfg_, result, "x", dividend.value, read, by, "xxxx", quotient, cfg_.entryBlock);
        return X(result);
    }

    void Split(ScComputedTidValue* flat, const Dimensions& extent) {
        auto divide = [&](IrOp opcode, ScOperand* dst, WriteMask mask, ScOperand* dividend, uint32_t divisor) {
            const EntrySrc general = GeneralResult(X(dividend), divisor, opcode == IrOp::ExpandedDivU32);
            b_.Emit(opcode, dst, mask, {X(dividend), Int(divisor), general});
        };
        // Undoes Flatten: 69 with width 4 and height 5 gives z = 69 / 20 = 3 and 9 left in the
        // plane, then y = 9 / 4 = 2 and x = 1. An extent below 2 allows only the coordinate 0, so
        // its division is skipped.
        ScOperand* inPlane = flat;
        if (extent[2] < 2) {
            b_.Mov(id_, "zw", Int(0));
        } else {
            divide(IrOp::ExpandedDivU32, id_, "zw", flat, Area(extent));
            inPlane = cfg_.NewTemp();
            divide(IrOp::ExpandedModU32, inPlane, kWriteAll, flat, Area(extent));
        }
        if (extent[1] < 2) {
            b_.Mov(id_, "y", Int(0));
            // x is the flat id only if z was not split off either.
            MarkIf(id_->kind == Kind::ThreadIdInGroup && extent[2] < 2, b_.Mov(id_, "x", X(inPlane)));
        } else {
            divide(IrOp::ExpandedDivU32, id_, "y", inPlane, extent[0]);
            divide(IrOp::ExpandedModU32, id_, "x", inPlane, extent[0]);
        }
    }

    void SplitGroupId() {
        ScComputedTidValue* flat = Id(Kind::FlatGroupId);
        // A width of 0 means that the counts are known only at run time; the loaded values then
        // serve as divisors below.
        if (group_.groupCount[0] != 0) {
            Split(flat, group_.groupCount);
            return;
        }
        group_.groupCount[0] = kRunTimeGroupCount;
        ScOperand* count = cfg_.GetGroupCountValue();
        ScOperand* inPlane = flat;
        // Without this option z is taken as 0, and the flat id needs only the division by the
        // width.
        if (cfg_.compiler.IsFlagOn(Option::Compute3dLaunch)) {
            ScOperand* area = cfg_.NewTemp();
            b_.Mul(area, "x", X(count), {count, "yyyy"});
            inPlane = cfg_.NewTemp();
            DivideAtRunTime(flat, area, "zw", inPlane);
        } else {
            b_.Mov(id_, "zw", Int(0));
        }
        DivideAtRunTime(inPlane, count, "y", id_);
    }

    // The quotient goes to these channels of the id, the remainder to x of `remainder`.
    void DivideAtRunTime(ScOperand* dividend, ScOperand* divisor, WriteMask quotientMask, ScOperand* remainder) {
        ScOperand* result = cfg_.NewTemp();
        IlEmitUDivRuntime(cfg_, result, "x", dividend, "xxxx", divisor, "xxxx", true, cfg_.entryBlock);
        // The quotient is copied out before the second expansion reuses `result` for the
        // remainder.
        b_.Mov(id_, quotientMask, X(result));
        IlEmitUDivRuntime(cfg_, result, "x", dividend, "xxxx", divisor, "xxxx", false, cfg_.entryBlock);
        b_.Mov(remainder, "x", X(result));
    }

    ScComputedTidValue* id_;
    ScCfg& cfg_;
    ThreadGroupDecls& group_;
    EntryBuilder b_;
};

}  // namespace

ScComputedTidValue::ScComputedTidValue(ScCfg& cfg, OperandKind kind, int32_t number) : ScTempValue(cfg, kind, number) {
    ThreadIdBuilder(*this).Build();
}

ScOperand* ScCfg::GetGroupCountValue() {
    if (!threadGroup.groupCountValue) {
        threadGroup.groupCountValue = LoadDispatchConstant(*this, DispatchElement::GroupCount);
    }
    return threadGroup.groupCountValue;
}

ScOperand* ScCfg::GetGroupSizeValue() {
    if (!threadGroup.groupSizeValue) {
        ScOperand* size = LoadDispatchConstant(*this, DispatchElement::GroupDim);
        EntryBuilder b(*this);
        // Puts the product of the dimensions in w of the loaded vector: (8, 4, 2) gives 32, then
        // 64. This runs once, since the value is kept for later calls.
        b.Mul(size, "w", {size, "xxxx"}, {size, "yyyy"});
        b.Mul(size, "w", {size, "zzzz"}, {size, "wwww"});
        threadGroup.groupSizeValue = size;
    }
    return threadGroup.groupSizeValue;
}

}  // namespace yub::sc
