// Finds what a shader needs bound. Descriptors that it names by a constant get a group each; a class that it indexes
// must be a table. Under a descriptor layout the client's entries say where the descriptors are, whatever is read.

#include "compiler/lower/hwstage/bindings/binding_scan.h"

#include "compiler/ir/cfg.h"
#include "compiler/ir/opcodes/op_sets.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/layout/stage_layouts.h"
#include "compiler/mc/target/mc_target.h"
#include "support/align.h"

namespace yub::sc {
namespace {

constexpr uint32_t kImageDwords = 8;
constexpr uint32_t kBufferDwords = 4;
constexpr uint32_t kSamplerDwords = 4;
// Rows of the constant file below this limit get marked slots; a literal row at or past it makes
// the whole buffer count as read.
constexpr uint32_t kConstantFileRows = 256;

// What the source reads in its first used component, if that is a literal.
std::optional<uint32_t> LiteralOfSrc(const ScInst& inst, int src) {
    const ScInst* def = inst.GetOperandDef(src);
    // A negative channel means that the swizzle uses no component, so there is no literal to read.
    const int channel = SwizzleFirstUsedChannel(inst.GetSrcSwizzle(src));
    if (!def || !def->IsLiteralDef() || channel < 0) {
        return std::nullopt;
    }
    return def->LiteralBits(channel);
}

bool IsUavDescriptorKind(OperandKind kind) {
    return kind == OperandKind::ImageUavDescriptor || kind == OperandKind::BufferUavDescriptor;
}

// Holds nothing but references, so one can be made for each instruction; what it finds stays in
// the binding tables, the layout and the declarations of the lowering. Entering the same binding
// twice finds the same record again.
class BindingScan {
public:
    explicit BindingScan(HwStageLowering& lowering)
        : lowering_(lowering), cfg_(lowering.cfg), target_(lowering.target), tables_(lowering.bindings) {}

    // The first test that matches decides, and the later ones are not tried. Their order therefore
    // matters for an instruction that fits several: a GDS operation, for example, is never looked
    // at as an access to an unordered-access view.
    void Register(ScInst& inst) {
        if (inst.HasOpFlag(OpFlag::VertexInput) && lowering_.Stage() == ShaderStage::Vertex) {
            RegisterFetchShader();
        } else if (inst.HasOpFlag(OpFlag::Gds)) {
            RegisterGdsAccess(inst);
        } else if (inst.HasOpFlag(OpFlag::CountedLoop)) {
            RegisterLoopConstant(inst);
        } else if (inst.DstKind() == OperandKind::ConstLoopIndexed) {
            // The row depends on the loop counter, so no single slot can stand for what is read.
            ConstantBuffer(target_.ConstFileBuffer()).whole = true;
        } else if (inst.Is(IrOp::DeclareResource) && inst.DstKind() == OperandKind::Uav) {
            RegisterUavDeclaration(inst.DstNumber());
        } else if (inst.Is(IrOp::LoadDescriptor) && IsUavDescriptorKind(inst.DstKind())) {
            RegisterUavDescriptor(inst);
        } else if (AccessesUav(inst)) {
            RegisterUavAccess(inst);
        } else if (inst.IsLiteralDef() && inst.Payload().literal.components[0].type == LiteralType::Untyped) {
            // An untyped literal is not a number to compute with but a packed BindingWord.
            RegisterSuppliedValue(BindingWord(inst.LiteralBits(0)));
        } else if (inst.Is(IrOp::LoadConstant)) {
            RegisterConstantLoad(inst);
        } else if (inst.Is(IrOp::LoadImmediateConstant)) {
            RegisterImmediateConstants(inst);
        } else if (inst.DstKind() == OperandKind::UserData) {
            tables_.GetOrCreateGroup(ResourceClass::UserValues, inst.DstNumber()).SetSize(inst.WrittenChannelCount());
        } else if (inst.Is(IrOp::Export) && IsStreamedOut(inst)) {
            MoveToTable(ResourceClass::StreamOutBuffers);
        }
    }

    // Without a literal number the class must be a table that can be indexed, and the load stays
    // as it is, unless the client gives the layout. In the other cases a resource or sampler
    // descriptor gets an explicit fetch, which is registered like any constant load. Views get no
    // fetch here; Register enters those that have a literal number.
    void PrepareDescriptorLoad(ScInst& load) {
        const OperandKind kind = load.DstKind();
        const std::optional<uint32_t> number = LiteralOfSrc(load, load.opInfo->SrcIndexC(load));
        if (!number && !lowering_.client.userDataFlags.Has(UserDataFlag::ClientLayout)) {
            MoveToTable(IsUavDescriptorKind(kind)                ? ResourceClass::Uavs
                        : kind == OperandKind::SamplerDescriptor ? ResourceClass::Samplers
                                                                 : ResourceClass::Resources);
            return;
        }
        // The shape has to be noted before the fetch is registered, because ResourceDwords reads
        // the dimension from the same declaration. A buffer noted too late would be given 8 dwords
        // instead of 4.
        if (number) {
            NoteDescriptorShape(kind, *number);
        }
        if (!IsUavDescriptorKind(kind)) {
            RegisterConstantLoad(InsertDescriptorFetch(load));
        }
    }

private:
    void MoveToTable(ResourceClass id) { tables_.GetOrCreateClass(id).MoveToTable(); }

    // The size is that of the buffer's descriptor, not of its contents. Callers then either set
    // `whole` or add slots for single rows.
    BindingGroup& ConstantBuffer(uint32_t number) {
        BindingGroup& group = tables_.GetOrCreateGroup(ResourceClass::ConstantBuffers, number);
        group.SetSize(kBufferDwords);
        return group;
    }

    // The layout is taken as a VertexRegLayout, which holds because Register comes here only in
    // the vertex stage. Both classes are sized directly, with two dwords each and no groups.
    void RegisterFetchShader() {
        lowering_.Layout().As<VertexRegLayout>().callsFetchShader = true;
        tables_.GetOrCreateClass(ResourceClass::FetchShader).SetSize(2);
        tables_.GetOrCreateClass(ResourceClass::VertexBuffers).SetSize(2);
    }

    void RegisterGdsAccess(const ScInst& inst) {
        // A counter that lies in a buffer needs no range of the global data share, and neither
        // does StoreTessFactor.
        if (!IsBufferCounterOp(lowering_, inst) && !inst.Is(IrOp::StoreTessFactor)) {
            const bool isCounter = inst.Is(IrOp::GdsAppend, IrOp::GdsConsume);
            tables_.GetOrCreateClass(isCounter ? ResourceClass::CounterRange : ResourceClass::GlobalSharedRange)
                .SetSize(1);
        }
    }

    void RegisterLoopConstant(const ScInst& control) {
        const ScLoopHeader* loop = control.block->As<ScLoopHeader>();
        const ScInst* constant = control.GetOperandDef(1);
        if (!loop || loop->noCounter || !constant) {
            return;
        }
        // A rep loop reads one component of its constant, other counted loops three. The buffer is
        // needed unless a literal supplies them all: a literal with just x and y is enough for a
        // rep loop, but not for the others.
        const ChannelFlags read = ChannelFlags::FirstN(loop->isRep ? 1 : 3);
        if (!constant->IsLiteralDef() || !constant->Payload().literal.present.Contains(read)) {
            ConstantBuffer(target_.LoopConstBuffer()).whole = true;
        }
    }

    bool IsStreamedOut(const ScInst& output) const {
        return lowering_.Layout().IsVertexLike() && target_.IsStreamOutEnabled() &&
               !output.Payload().io.outputFlags.Has(OutputFlag::NoStreamOut);
    }

    // The low 16 bits are the type and the high 16 the number: 0x30015 has type 21, an attribute
    // value, and number 3. Words of another type are passed over here.
    void RegisterSuppliedValue(BindingWord word) {
        if (word.type == BindingWord::Type::AttributeValue) {
            tables_.GetOrCreateGroup(ResourceClass::AttributeValues, word.number).SetSize(1);
        }
    }

    void RegisterImmediateConstants(const ScInst& load) {
        // The buffer hangs on the operand just past the counted sources.
        const ScInst* buffer = load.GetOperandDef(load.NumSrcs() + 1);
        // Zero is neither of the known types, so a buffer that is missing or not literal ends in
        // the table below. The word 0x20014 has type 20 and names constant buffer 2.
        const BindingWord word(buffer ? LiteralOfSrc(*buffer, 1).value_or(0) : 0);
        if (word.type == BindingWord::Type::ConstantBuffer) {
            ConstantBuffer(word.number);
        } else {
            MoveToTable(ResourceClass::ConstantBuffers);
        }
    }

    // Unordered-access views.

    static bool AccessesUav(const ScInst& inst) {
        // A size query may also be about an ordinary resource, so it counts only with the Uav
        // flag.
        const bool isQuery = IsResInfoOp(inst.Opcode()) || IsBufferInfoOp(inst.Opcode());
        return inst.HasOpFlag(OpFlag::UavLoad, OpFlag::UavWrite, OpFlag::UavLoadRaw) ||
               (isQuery && inst.HasResourceFlag(ResourceFlag::Uav));
    }

    void RegisterUav(int32_t number) {
        const ResourceDecl decl = cfg_.uavDecls.ValueAt(number);
        // Private views live in scratch memory and need no descriptor, and under a descriptor
        // layout the client's entries already place it.
        if (target_.UsesDescriptorLayout() || decl.accessMode == kPrivateUav || number < 0 ||
            number >= target_.Limits().uavCount) {
            return;
        }
        BindingGroup& group = tables_.GetOrCreateGroup(ResourceClass::Uavs, number);
        // A size that is already set stays, so a descriptor load that sized the group by its kind
        // is not overruled by the declaration.
        if (group.size == 0) {
            const bool isImage = decl.layout == ResourceLayout::Typed && decl.dimension != IlDimension::Buffer;
            group.SetSize(isImage ? kImageDwords : kBufferDwords);
        }
    }

    void RegisterUavDeclaration(int32_t number) {
        if (cfg_.uavDecls.ValueAt(number).accessMode == kPrivateUav) {
            ResourceDecl& decl = cfg_.uavDecls[number];
            // The size is divided by four and rounded up, so 10 becomes 3. Each call adds a
            // region, so a private view's declaration should be registered once.
            decl.scratchRegion = lowering_.Layout().AddScratchRegion(DivideRoundingUp(decl.largestSize, 4u), 1);
        }
        RegisterUav(number);
    }

    void RegisterUavAccess(const ScInst& inst) {
        const bool indexed =
            inst.HasResourceFlag(ResourceFlag::Indexed) || inst.Is(IrOp::ResInfoIndexed, IrOp::BufferInfoIndexed);
        if (!indexed) {
            RegisterUav(inst.ResourceIndex());
        } else if (!target_.UsesDescriptorLayout()) {
            MoveToTable(ResourceClass::Uavs);
        }
    }

    void RegisterUavDescriptor(const ScInst& load) {
        if (target_.UsesDescriptorLayout()) {
            return;
        }
        // A number that is not literal enters nothing here; PrepareDescriptorLoad is what moves
        // the class to a table for it.
        if (const std::optional<uint32_t> number = LiteralOfSrc(load, load.opInfo->SrcIndexC(load))) {
            tables_.GetOrCreateGroup(ResourceClass::Uavs, *number)
                .SetSize(load.DstKind() == OperandKind::BufferUavDescriptor ? kBufferDwords : kImageDwords);
        }
    }

    // Constant buffers, and the descriptor tables that are read as such.

    void RegisterConstantLoad(const ScInst& load) {
        const ScInst* buffer = load.GetOperandDef(1);
        const bool isNamed =
            buffer && buffer->Is(IrOp::DeclareResource) && buffer->DstKind() == OperandKind::ConstBuffer;
        const std::optional<uint32_t> row = LiteralOfSrc(load, 2);
        if (isNamed && row && IsConstFile(buffer->DstNumber())) {
            // Usage is recorded before the return below, so it is complete under a descriptor
            // layout too.
            lowering_.compiler.Usage().floatConstants.Set(*row);
        }
        if (target_.UsesDescriptorLayout()) {
            return;
        }
        // The buffer is chosen at run time, so all of them must be reachable through one table.
        if (!isNamed) {
            return MoveToTable(ResourceClass::ConstantBuffers);
        }
        // Some buffer numbers stand for descriptor tables, and there the row is the number of a
        // resource or sampler. The function table and `this` share the client's interface buffer.
        switch (buffer->DstNumber()) {
        case kResourceTableBuffer: return RegisterResource(row);
        case kSamplerTableBuffer: return RegisterSampler(row);
        case kFunctionTableBuffer:
        case kThisBuffer: ConstantBuffer(lowering_.client.internalBuffers.interfaces); return;
        default: return RegisterConstantRow(buffer->DstNumber(), row);
        }
    }

    bool IsConstFile(int32_t buffer) const {
        // The number alone does not tell: without the flag, a buffer with the same number is an
        // ordinary one.
        return cfg_.HasFlag(CfgFlag::LoadsConstFile) && buffer == target_.ConstFileBuffer();
    }

    // A slot is made only for a literal row. In a shader that loads the constant file, other
    // buffers are taken whole even then, and so is the file itself for row 256 and up.
    void RegisterConstantRow(int32_t buffer, std::optional<uint32_t> row) {
        BindingGroup& group = ConstantBuffer(buffer);
        if (row && IsConstFile(buffer) && *row < kConstantFileRows) {
            group.GetOrCreateSlot(*row).marked = true;
        } else if (row && !cfg_.HasFlag(CfgFlag::LoadsConstFile)) {
            group.GetOrCreateSlot(*row);
        } else {
            group.whole = true;
        }
    }

    void RegisterResource(std::optional<uint32_t> number) {
        if (!number) {
            // Any resource may be read, so none can have a place of its own.
            MoveToTable(ResourceClass::Resources);
        } else if (*number >= lowering_.client.resources.count) {
            // With a client count of 16, number 15 gets a group of its own and number 16 is
            // reached through the table of extra resources.
            MoveToTable(ResourceClass::ExtraResources);
        } else {
            tables_.GetOrCreateGroup(ResourceClass::Resources, *number).SetSize(ResourceDwords(*number));
        }
    }

    uint32_t ResourceDwords(uint32_t number) const {
        using enum IlDimension;
        // A number past the resource table has an unknown dimension and gets the full 8 dwords.
        const IlDimension dimension =
            number < cfg_.resourceTable.size() ? cfg_.resourceTable[number].dimension : Unknown;
        const bool isShort = (dimension == Texture1D || dimension == Texture2D) &&
                             lowering_.client.flags.Has(ShaderFlag::ShortImageDescriptors);
        return dimension == Buffer || isShort ? kBufferDwords : kImageDwords;
    }

    void RegisterSampler(std::optional<uint32_t> number) {
        if (number) {
            tables_.GetOrCreateGroup(ResourceClass::Samplers, *number).SetSize(kSamplerDwords);
        } else {
            MoveToTable(ResourceClass::Samplers);
        }
    }

    // A descriptor that is loaded by its kind has no declaration that would tell its size.
    void NoteDescriptorShape(OperandKind kind, uint32_t number) {
        if (IsUavDescriptorKind(kind) && number < static_cast<uint32_t>(target_.Limits().uavCount)) {
            Shape(cfg_.uavDecls.At(number), kind == OperandKind::BufferUavDescriptor);
        } else if (!IsUavDescriptorKind(kind) && kind != OperandKind::SamplerDescriptor &&
                   number < cfg_.resourceTable.size()) {
            Shape(cfg_.resourceTable[number], kind == OperandKind::BufferDescriptor);
        }
    }

    static void Shape(auto& decl, bool isBuffer) {
        if (isBuffer) {
            decl.dimension = IlDimension::Buffer;
        } else {
            // The dimension is left alone here; the typed layout is what lets RegisterUav size a
            // view as an image.
            decl.layout = ResourceLayout::Typed;
        }
    }

    // The fetch reads the buffer in operand D at the row in operand C, and its result becomes
    // operand E of the load.
    static ScInst& InsertDescriptorFetch(ScInst& load) {
        const int index = load.opInfo->SrcIndexC(load);
        const int descriptor = load.opInfo->SrcIndexE(load);
        ScInst* fetch = ScInst::Create(IrOp::LoadConstant, load.compiler);
        fetch->SetFreshTempDst();
        fetch->ReplaceOperandDef(1, load.GetOperandDef(load.opInfo->SrcIndexD(load)));
        fetch->ReplaceOperandDef(2, load.GetOperandDef(index));
        // The swizzle must come along, since LiteralOfSrc finds the row through it.
        fetch->SetSrcSwizzle(2, load.GetSrcSwizzle(index));
        load.block->InsertInstBefore(&load, fetch);
        load.ReplaceOperandDef(descriptor, fetch);
        // Operand E may lie past the sources counted so far; the count grows to include it and
        // never shrinks.
        load.srcCount = std::max(load.srcCount, descriptor);
        return *fetch;
    }

    HwStageLowering& lowering_;
    ScCfg& cfg_;
    const McTarget& target_;
    BindingTables& tables_;
};

}  // namespace

void RegisterBindings(HwStageLowering& lowering, ScInst& inst) {
    BindingScan(lowering).Register(inst);
}

// Under a descriptor layout the load is left untouched, with no fetch inserted.
void PrepareDescriptorLoad(HwStageLowering& lowering, ScInst& load) {
    if (!lowering.target.UsesDescriptorLayout()) {
        BindingScan(lowering).PrepareDescriptorLoad(load);
    }
}

bool IsBufferCounterOp(const HwStageLowering& lowering, const ScInst& inst) {
    return inst.Is(IrOp::GdsAppend, IrOp::GdsConsume) && lowering.target.UsesDescriptorLayout();
}

}  // namespace yub::sc
