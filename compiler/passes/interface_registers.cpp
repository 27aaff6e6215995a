/*
 * Makes the implicit data flow of a shader's interface explicit, and pins the inputs and outputs
 * that an index addresses to fixed registers. AddImplicitOperands runs first: when it expands an
 * indexed output write it latches the varying range, behind which AssignVertexInputRegs then
 * places the vertex inputs. The two assignment steps record a register base in cfg.io and leave a
 * list of the inputs, or stores to scratch memory, in the entry block. ApplyRegisterBases comes
 * last because it reads those bases, and runs once because it adds them to destination indices in
 * place.
 */
#include "compiler/passes/interface_registers.h"

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/il_register_kinds.h"
#include "compiler/mc/target/target.h"

namespace yub::sc {
namespace {

// Unless the shader has named the part that it indexes, that is all it declares.
IndexRange Latch(ShaderInterface& io, InterfaceRange& range, IoFlag latched) {
    if (!io.ioFlags.Has(latched)) {
        range.indexed = range.declared;
        io.ioFlags.Set(latched);
    }
    // An empty range is returned as 0 to -1, so that loops from first to last do not run.
    return range.indexed.Empty() ? IndexRange{0, -1} : range.indexed;
}

IndexRange LatchVaryings(ShaderInterface& io) {
    return Latch(io, io.varyings, IoFlag::VaryingRangeLatched);
}

// Reserves the number and clears it in the second free set as well. A number past the register
// file ends the compile, except on the machine back end and in an attempt that relocates the
// inputs, where it is accepted here.
void TakeInterfaceRegister(ScCfg& cfg, int32_t reg) {
    ScCompiler& compiler = cfg.compiler;
    if (!compiler.UsesMachineBackEnd() && !compiler.AttemptRow().relocateInputs &&
        reg >= cfg.Target().RegisterCount()) {
        compiler.Abort(ScStatus::OutOfRegisters);
    }
    cfg.ReserveRegNumber(reg);
    cfg.secondFreeRegs->ClearBit(reg);
}

// A source that orders the instruction after the value's last definition.
void AddStateSrc(ScInst& inst, ScOperand* state) {
    inst.PushSrc(state);
    // Operand 0 is the destination, so the count of untied sources is also the index of the last
    // of them, which is the one just pushed.
    state->AddUser(inst.NumUntiedSrcs(), &inst);
}

// Makes the destination the last source too. It stands for the channels that the write leaves
// alone.
void TieToPreviousValue(ScInst& inst) {
    inst.AppendSrc(inst.GetDst());
    inst.GetDst()->AddUser(inst.srcCount, &inst);
}

// Kills share one value, number 0, as a common destination to be ordered by. No instruction has to
// read it, so the root mark is what keeps the kill.
void MakeKillOrdered(ScCfg& cfg, ScInst& kill) {
    ScOperand* order = cfg.valueTable->GetOrCreate(OperandKind::TexKill, 0);
    kill.SetDst(order);
    order->AddRef(&kill);
    kill.MakeRoot();
}

void AddSharedMemoryState(ScCfg& cfg, ScInst& read) {
    const OperandKind kind = read.HasOpFlag(OpFlag::Lds) ? OperandKind::Lds : OperandKind::Gds;
    // On the machine back end, an ordered append or consume depends on the state of its own
    // counter, so counter 3 uses state 3. Other accesses share state 0.
    const bool ownCounter =
        cfg.compiler.UsesMachineBackEnd() && read.IsAppendConsume() && read.Payload().counter.ordered;
    AddStateSrc(read, cfg.valueTable->GetOrCreate(kind, ownCounter ? read.Payload().counter.index : 0));
}

// The element number that an indexed output write names, as the translator computed it, and its swizzle; none when
// the index does not come straight from such a value.
std::pair<ScOperand*, Swizzle> ElementNumberOf(const ScInst& write) {
    // Source 1 of the write is the value and source 2 the index. A single definition is required,
    // because with several the element number could depend on the path taken.
    const ScOperand* index = write.SrcValue(2);
    const ScInst* projection = index && index->DefCount() == 1 ? index->FirstDef() : nullptr;
    if (!projection || !projection->Is(IrOp::Project) || !projection->SrcValue(1)) {
        return {nullptr, {}};
    }
    return {projection->SrcValue(1), projection->GetSrcSwizzle(1)};
}

// Element `number` takes the written value in the lanes whose index names it, and keeps its own in the others. The
// lanes of a wave may name different elements, which one move relative to a register that a lane picks cannot do.
ScInst* SelectIntoElement(ScCfg& cfg, const ScInst& write, ScInst* previous, ScOperand& element, int32_t number,
                          std::pair<ScOperand*, Swizzle> index) {
    ScOperand* names = cfg.valueTable->GetOrCreate(OperandKind::Temp, cfg.compiler.NextNegativeId());
    ScInst* compare =
        ScInst::CreateWith1Src(IrOp::CmpEqI32, names, write.writeMask, index.first, index.second, &cfg.compiler);
    // For number 3, a lane whose index is 3 gets a nonzero result and takes the written value; a
    // lane whose index is 5 gets 0 and keeps what the element held.
    compare->SetSrcIntLiteral(2, static_cast<uint32_t>(number));
    write.block->InsertInstAfter(previous, compare);
    compare->BindOperands();
    // Takes its second source where the first is 0, its third elsewhere.
    ScInst* select =
        ScInst::CreateWith3Srcs(IrOp::SelectEqI32, &element, write.writeMask, names, kIdentitySwizzle, &element,
                                kIdentitySwizzle, write.SrcValue(1), write.GetSrcSwizzle(1), &cfg.compiler);
    write.block->InsertInstAfter(compare, select);
    select->BindOperands();
    // The tie covers the channels outside the write mask. The element as second source covers the
    // lanes that name another element.
    TieToPreviousValue(*select);
    return select;
}

// Any element may be the one written, so each takes either the result or what it held.
void ExpandIndexedOutputWrite(ScCfg& cfg, ScInst& write) {
    const IndexRange range = LatchVaryings(cfg.io);
    cfg.io.varyings.regBase = 0;
    const std::pair<ScOperand*, Swizzle> elementNumber = ElementNumberOf(write);
    const bool selects = cfg.compiler.UsesMachineBackEnd() && write.DstKind() == OperandKind::OutputIndexed &&
                         elementNumber.first && write.SrcValue(1);
    ScInst* previous = &write;
    // The register base is 0, so a range of 2 to 4 takes registers 2, 3 and 4. Each new
    // instruction goes in after the one before it, which keeps the updates in element order.
    for (int32_t index = range.first, reg = std::max(range.first, 0); index <= range.last; ++index, ++reg) {
        ScOperand* output = cfg.valueTable->GetOrCreate(cfg.io.varyingKind, index);
        ScOperand* carrier = output->ResolveForMask(write.writeMask);
        ScOperand* element = carrier ? carrier : output;
        element->FixRegister(reg);
        TakeInterfaceRegister(cfg, reg);
        if (selects) {
            previous = SelectIntoElement(cfg, write, previous, *element, index, elementNumber);
            if (ScInst* declaration = output->GetInterfaceInst()) {
                declaration->EditPayload().io.outputFlags.Set(OutputFlag::Valid);
            }
            continue;
        }

        ScInst* update = ScInst::CreateWith1Src(IrOp::Project, element, write.writeMask, write.GetDst(),
                                                kIdentitySwizzle, &cfg.compiler);
        // The update carries its element number. Its definition and its use are registered by
        // hand, as BindOperands is not called on this path.
        update->dstIndex = index;
        element->AddRef(update);
        write.GetDst()->AddUser(1, update);
        TieToPreviousValue(*update);
        write.block->InsertInstAfter(previous, update);
        previous = update;

        if (ScInst* declaration = output->GetInterfaceInst()) {
            declaration->EditPayload().io.outputFlags.Set(OutputFlag::Valid);
        }
    }
    // The selects read the written value directly, so the write itself is no longer needed. It can
    // go only after the loop, because it is the insertion point for the first element.
    if (selects) {
        write.Delete();
    }
}

bool ModifiesDestination(const ScCfg& cfg, const ScInst& inst) {
    using enum OperandKind;
    const OperandKind kind = inst.DstKind();
    const bool isParameter =
        kind == Varying || kind == TexCoord || kind == PrimaryColor || kind == SecondaryColor || kind == Fog;
    return inst.HasOpFlag(OpFlag::VliwLocalWrite) || inst.Is(IrOp::StoreTessFactor) ||
           (inst.Is(IrOp::Export) && isParameter && cfg.Target().ParametersInMemory());
}

bool IsUntiedPartialWrite(const ScInst& inst) {
    return inst.AnyDstChannelSkipped() && !inst.HasOpFlag(OpFlag::Input) && !inst.HasTiedSrc();
}

bool LeavesChannelsThatAreRead(const ScInst& inst) {
    // A write of x and y whose value may be read in x, y and z leaves out z, so the old value is
    // needed. If only x may be read, no tie is added.
    const ChannelFlags read = ChannelFlags::Where([&](int c) { return inst.GetDst()->MayReadChannel(c); });
    return !inst.writeMask.Written().Contains(read);
}

// The order of the cases matters: memory and shared registers are settled by kind, before the
// general rule that asks which channels are read. A partly written shared register is tied without
// that question, and its write is kept as a root.
void AddDestinationSrc(ScCfg& cfg, ScInst& inst) {
    if (inst.WritesMemoryKind()) {
        AddStateSrc(inst, inst.GetDst());
    } else if (inst.DstKind() == OperandKind::SharedReg) {
        inst.MakeRoot();
        if (IsUntiedPartialWrite(inst)) {
            TieToPreviousValue(inst);
        }
    } else if (inst.WritesSbiMove()) {
        return;
    } else if (ModifiesDestination(cfg, inst)) {
        AddStateSrc(inst, inst.GetDst());
    } else if (inst.HasDst() && !inst.Is(IrOp::StoreGeometryOutput) && IsUntiedPartialWrite(inst) &&
               LeavesChannelsThatAreRead(inst)) {
        TieToPreviousValue(inst);
    }
}

void AddImplicitOperandsTo(ScCfg& cfg, ScInst& inst) {
    // Read before a kill receives its order value, so the choice below goes by the kind that the
    // instruction came with. The kill then has a destination and passes through AddDestinationSrc.
    const OperandKind written = inst.DstKind();
    if (inst.Is(IrOp::TexKill)) {
        MakeKillOrdered(cfg, inst);
    }
    if (inst.HasOpFlag(OpFlag::Lds, OpFlag::Gds) && inst.WritesPlainRegister()) {
        AddSharedMemoryState(cfg, inst);
    }
    if (written == OperandKind::OutputLoopIndexed || written == OperandKind::OutputIndexed) {
        ExpandIndexedOutputWrite(cfg, inst);
    } else if (inst.GetDst()) {
        AddDestinationSrc(cfg, inst);
    }
}

// The linked definitions of an indexed input, which become roots: any of them may be the one that is read.
ArenaVector<ScInst*> KeepDefinitions(ScOperand& input) {
    ArenaVector<ScInst*> defs = input.defs.Snapshot(input.cfg.compiler.GetPassArena());
    defs.RemoveIf([](const ScInst* def) { return !def->IsLinked(); });
    for (ScInst* def : defs) {
        def->MakeRoot();
    }
    return defs;
}

ScInst* NewInputList(ScCfg& cfg) {
    // The list starts without sources. Callers raise srcCount as they fill the slots, and pass the
    // list to AppendToEntry, which binds it, once it is complete.
    ScInst* list = ScInst::Create(IrOp::Merge, &cfg.compiler);
    list->SetOperandNumKind(0, 0, OperandKind::InputBlock);
    return list;
}

ScInst* AppendToEntry(ScCfg& cfg, ScInst* inst) {
    cfg.entryBlock->AppendInst(inst);
    inst->BindOperands();
    return inst;
}

ScOperand* FindInput(ScCfg& cfg, IlRegType type, int32_t index) {
    return cfg.valueTable->Find(TargetRegTypeForIlType(cfg, type), index);
}

// The value that holds the input in register `reg`. The machine targets have one only for what they interpolate.
ScOperand* BindPixelInput(ScCfg& cfg, ScOperand& input, int32_t reg) {
    // Stays null if no declaration is lowered, which on the machine back end leaves the input out
    // of the list. If several are lowered, the last one gives the holder.
    ScOperand* holder = nullptr;
    for (ScInst* declaration : KeepDefinitions(input)) {
        if (const ScInst* interpolated = cfg.Target().LowerInterpolatedInput(*declaration, reg)) {
            holder = interpolated->GetDst();
        }
    }
    if (cfg.compiler.UsesMachineBackEnd()) {
        return holder;
    }
    input.FixRegister(reg);
    return &input;
}

// The inputs are copied to an array in scratch memory, which the indexed reads load from.
void StoreVertexInputsToScratch(ScCfg& cfg, IndexRange range) {
    if (cfg.inputScratchBuffer < 0) {
        cfg.inputScratchBuffer = cfg.scratchBuffers.AllocScratchBuffer();
    }
    ScratchBuffer& buffer = cfg.scratchBuffers.At(cfg.inputScratchBuffer);
    // Elements are addressed by input index, so a range of 2 to 5 needs 6 elements, of which the
    // first two stay unused.
    buffer.size = range.last + 1;
    buffer.writtenChannels = kAllChannels;

    ScOperand* array = cfg.valueTable->GetOrCreate(OperandKind::Scratch, cfg.inputScratchBuffer);
    for (int32_t index = range.first; index <= range.last; ++index) {
        if (ScOperand* input = FindInput(cfg, IlRegType::Vertex, index)) {
            KeepDefinitions(*input);
            ScInst* store =
                ScInst::CreateWith1Src(IrOp::StoreIndexed, array, kWriteAll, input, kIdentitySwizzle, &cfg.compiler);
            store->SetSrcIntLiteral(2, index);
            cfg.io.vertexInputLayoutInst = AppendToEntry(cfg, store);
            // The array is both the destination and a state source of the store, which chains the
            // stores in index order.
            AddStateSrc(*store, array);
        }
    }
}

ScOperand* NewUndefinedInput(ScCfg& cfg) {
    ScInst* undefined = ScInst::Create(IrOp::Undefined, &cfg.compiler);
    undefined->SetDst(cfg.NewTemp());
    return AppendToEntry(cfg, undefined)->GetDst();
}

// With reg 5 and a range of 0 to 3 that lacks index 2, the inputs land in registers 5, 6 and 8.
// Register 7 is reserved all the same, and is listed only when fillsGaps supplies an undefined
// value for it.
void ListVertexInputs(ScCfg& cfg, IndexRange range, int32_t reg, bool fillsGaps) {
    ScInst* list = NewInputList(cfg);
    for (int32_t index = range.first; index <= range.last; ++index) {
        ScOperand* input = FindInput(cfg, IlRegType::Vertex, index);
        if (input) {
            KeepDefinitions(*input);
        } else if (fillsGaps) {
            input = NewUndefinedInput(cfg);
        }
        // A register of the range that no input fills keeps its place, so that the indexed reads of the inputs after
        // it find them where the range's register base puts them.
        if (input) {
            input->FixRegister(reg);
            list->SetOperand(++list->srcCount, input);
        }
        TakeInterfaceRegister(cfg, reg++);
    }
    cfg.io.vertexInputLayoutInst = AppendToEntry(cfg, list);
}

struct RegisterBases {
    int32_t inputs = 0;
    int32_t outputs = 0;
    int32_t temps = 0;

    bool operator==(const RegisterBases&) const = default;
};

RegisterBases BasesOf(const ScCfg& cfg) {
    const ShaderInterface& io = cfg.io;
    RegisterBases bases{.temps = io.indexedTempBase};
    if (cfg.compiler.Stage() == ShaderStage::Pixel && io.ioFlags.Has(IoFlag::VaryingRangeLatched)) {
        bases.inputs = io.varyings.regBase;
    } else if (cfg.compiler.Stage() == ShaderStage::Vertex && io.ioFlags.Has(IoFlag::VertexInputRangeLatched)) {
        bases.inputs = io.vertexInputs.regBase;
        bases.outputs = io.varyings.regBase;
    }
    return bases;
}

bool IsLoopIndexedTemp(const OperandKindInfo& kind) {
    return kind.indexedFile == IndexedFile::Temp && kind.indexRole == IndexRole::LoopCounter;
}

void ApplyBasesTo(ScInst& inst, const RegisterBases& bases) {
    for (int i : inst.OwnSrcIndices()) {
        const OperandKindInfo& kind = inst.OperandIndexInfo(i);
        const bool isIndexed = kind.indexedFile == IndexedFile::Input || kind.indexedFile == IndexedFile::Temp;
        if (ScInst* access = isIndexed && inst.SrcValue(i) ? inst.SrcValue(i)->FirstDef() : nullptr) {
            // The index is set, not added to, so an access that several operands share gets the
            // same result each time: base 4 and operand index 2 give 6.
            access->dstIndex = (IsLoopIndexedTemp(kind) ? bases.temps : bases.inputs) + inst.OperandRegIndex(i);
        }
    }
    const OperandKindInfo& written = inst.OperandIndexInfo(0);
    if (IsLoopIndexedTemp(written)) {
        inst.dstIndex += bases.temps;
    } else if (written.indexedFile == IndexedFile::Output) {
        inst.dstIndex += bases.outputs;
    }
}

}  // namespace

void AddImplicitOperands(ScCfg& cfg) {
    for (ScBlock* block : cfg.Blocks()) {
        // The walk uses a snapshot, since expanding an output write inserts instructions into the
        // block and may delete the one at hand. The inserted ones are not visited.
        for (ScInst* inst : block->Snapshot(cfg.compiler.GetPassArena())) {
            AddImplicitOperandsTo(cfg, *inst);
        }
    }
}

void AssignPixelInputRegs(ScCfg& cfg) {
    ShaderInterface& io = cfg.io;
    if (cfg.compiler.Stage() != ShaderStage::Pixel ||
        !io.ioFlags.HasAny({IoFlag::VaryingsLoopIndexed, IoFlag::VaryingsIndexed})) {
        return;
    }
    const IndexRange range = LatchVaryings(io);
    int32_t reg = std::max(range.first, cfg.Target().FirstPixelInputReg());
    // With a range that starts at 0 and a lowest pixel input register of 2, the base is 2. With a
    // range that starts at 3, the inputs start at register 3 and the base is 0.
    io.varyings.regBase = reg - range.first;

    ScInst* list = NewInputList(cfg);
    for (int32_t index = range.first; index <= range.last; ++index) {
        ScOperand* input = FindInput(cfg, IlRegType::VertexOutput, index);
        input = input ? input : FindInput(cfg, IlRegType::TexCoord, index);
        if (!input) {
            continue;
        }
        if (ScOperand* holder = BindPixelInput(cfg, *input, reg)) {
            list->SetOperand(++list->srcCount, holder);
        }
        TakeInterfaceRegister(cfg, reg);
        io.pixelInputRegMax = std::max(io.pixelInputRegMax, reg);
        // The modulo is taken before the shift, which keeps the shift count within 0 to 31.
        io.pixelInputRegMask |= 1u << reg % 32;
        ++reg;
    }
    io.pixelInputLayoutInst = AppendToEntry(cfg, list);
}

void AssignVertexInputRegs(ScCfg& cfg) {
    ShaderInterface& io = cfg.io;
    if (cfg.compiler.Stage() != ShaderStage::Vertex ||
        !io.ioFlags.HasAny({IoFlag::VertexInputsLoopIndexed, IoFlag::VertexInputsIndexed})) {
        return;
    }
    // Must be read before Latch, which sets the flag. If the shader named no part, the whole
    // declared range is used, and its indices without an input are filled with undefined values.
    const bool wasLatched = io.ioFlags.Has(IoFlag::VertexInputRangeLatched);
    const IndexRange range = Latch(io, io.vertexInputs, IoFlag::VertexInputRangeLatched);

    // The inputs follow the indexed outputs and the indexed temporaries.
    const int32_t outputsEnd = io.ioFlags.Has(IoFlag::VaryingRangeLatched) ? io.varyings.indexed.last + 1 : 0;
    // With outputs 0 to 3 latched, two indexed temporaries and lower limits of 0, the inputs start
    // at register 6.
    const int32_t first =
        std::max({outputsEnd + io.indexedTemps.Count(), cfg.Target().FirstVertexInputReg(), range.first});
    io.vertexInputs.regBase = first - range.first;

    if (cfg.compiler.UsesMachineBackEnd() && !io.ioFlags.Has(IoFlag::VertexInputsLoopIndexed)) {
        StoreVertexInputsToScratch(cfg, range);
    } else {
        ListVertexInputs(cfg, range, first, !wasLatched);
    }
}

void ApplyRegisterBases(ScCfg& cfg) {
    const RegisterBases bases = BasesOf(cfg);
    if (bases == RegisterBases{}) {
        return;
    }
    for (ScBlock* block : cfg.Blocks()) {
        for (ScInst* inst : block->Insts()) {
            ApplyBasesTo(*inst, bases);
        }
    }
}

}  // namespace yub::sc
