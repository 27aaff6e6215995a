// The stages of the simplifier that look through memory and addresses: indexed operands whose index is a known
// constant, loads of what a store wrote, and addresses that add a constant to what computed them.

#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <optional>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/opcodes/target_opcode_table.h"
#include "compiler/ir/operand.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/mc/target/target.h"
#include "compiler/passes/ir_numbering/value_numbering.h"
#include "compiler/simplify/keyed_sources.h"
#include "compiler/simplify/numbering/vn_tables.h"
#include "compiler/simplify/simplifier.h"

namespace yub::sc {

namespace {

// The key of what source `index` of `inst` reads: its definition's while that is linked, else the current one of its
// value. Null when the definition has been unlinked.
const ScVnKey* KeyOfSrc(const ScInst& inst, int index) {
    const OperandRecord& src = inst.Src(index);
    if (src.def) {
        return src.def->IsLinked() ? src.def->GetVnKey() : nullptr;
    }
    return src.value ? src.value->TopVnKey() : nullptr;
}

// The register array of the stage being compiled: the list of the inputs that an indexed input read addresses.
const ScInst* RegisterArrayOf(const ScCfg& cfg) {
    const ScInst* array = nullptr;
    switch (cfg.compiler.Stage()) {
    case ShaderStage::Vertex: array = cfg.io.vertexInputLayoutInst; break;
    case ShaderStage::Pixel: array = cfg.io.pixelInputLayoutInst; break;
    case ShaderStage::Geometry: array = cfg.io.geometryInputLayoutInst; break;
    default: break;
    }
    // On the machine road the vertex inputs may lie in scratch memory instead, which no register read reaches.
    return array && array->Is(IrOp::Merge) && array->DstKind() == OperandKind::InputBlock ? array : nullptr;
}

// Blocks of a register array that are followed back at most.
constexpr int kMaxRegisterArrayBlocks = 64;

struct ArrayElement {
    ScInst* def = nullptr;
    Swizzle swizzle;
};

// The elements of a register array in source order. A list that runs over several blocks links the block before it
// as its last source; the oldest block comes first.
ArenaVector<ArrayElement> ElementsOf(const ScInst& array, Arena& arena) {
    ArenaVector<ArrayElement> elements(arena);
    const auto prepend = [&](const ScInst& list, int count) {
        ArenaVector<ArrayElement> joined(arena);
        for (int s = 1; s <= count; ++s) {
            joined.PushBack({list.GetOperandDef(s), list.GetSrcSwizzle(s)});
        }
        for (const ArrayElement& element : elements) {
            joined.PushBack(element);
        }
        elements = std::move(joined);
    };
    const ScInst* list = &array;
    // Each step moves to an older block, so a cycle of links cannot arise; the bound keeps a damaged one finite.
    for (int steps = 0; list->srcCount > 1 && steps < kMaxRegisterArrayBlocks; ++steps) {
        const ScInst* older = list->GetOperandDef(list->srcCount);
        if (!older || older->DstKind() != OperandKind::InputBlock) {
            break;
        }
        prepend(*list, list->srcCount - 1);
        list = older;
    }
    prepend(*list, list->srcCount);
    return elements;
}

// The element of the stage's register array that position `target` addresses; null when none does. The vertex and
// pixel inputs are found by the register that they are fixed to, the geometry inputs by position. The list holds
// only the inputs that the shader declares, so a register that it leaves out keeps the indexed read, which finds
// whatever the register holds when the shader runs.
const ArrayElement* AddressedElement(const ArenaVector<ArrayElement>& elements, ShaderStage stage, int64_t target) {
    if (stage == ShaderStage::Geometry) {
        return target >= 0 && target < static_cast<int64_t>(elements.Size()) ? &elements[static_cast<uint32_t>(target)]
                                                                             : nullptr;
    }
    for (const ArrayElement& element : elements) {
        const ScInst* def = element.def;
        if (def && def->HasDst() &&
            (def->DstKind() == OperandKind::PhysicalReg || def->HasFlag(InstFlag::FixedRegister)) &&
            def->DstNumber() == target) {
            return &element;
        }
    }
    return nullptr;
}

// Source `index` becomes the element: its value, and the element's swizzle where the source read the element as it
// stands, with the channels that the opcode does not read left out.
bool ReadElement(ScVnKey& key, int index, const ArrayElement& element) {
    ScInst& inst = *key.inst;
    ScCfg& cfg = *inst.Cfg();
    if (!element.def || !element.def->HasDst() || !element.def->GetDst()) {
        return false;
    }
    if (inst.GetSrcSwizzle(index) == kIdentitySwizzle) {
        Swizzle swizzle = element.swizzle;
        const ChannelFlags read = inst.SrcChannelsReadByOpcode(index, inst.writeMask);
        for (int c = 0; c < kNumChannels; ++c) {
            if (!read.Has(c)) {
                swizzle[c] = kSelectNone;
            }
        }
        inst.SetSrcSwizzle(index, swizzle);
    }
    if (cfg.IsDefLinked()) {
        inst.ReplaceOperandDef(index, element.def, cfg.KeepsUseLists());
        return true;
    }
    ScOperand* value = element.def->GetDst();
    if (ScOperand* old = inst.SrcValue(index)) {
        old->RemoveUser(&inst);
    }
    inst.SetOperand(index, value);
    inst.Operand(index).def = nullptr;
    value->AddUser(index, &inst);
    key.srcDefs.At(index) = element.def;
    return true;
}

// Source `index` becomes register `number` of `kind`, read directly. A number outside the register file reads
// register 0.
void ReadDirect(ScVnKey& key, int index, OperandKind kind, int64_t number) {
    ScInst& inst = *key.inst;
    ScCfg& cfg = *inst.Cfg();
    if (cfg.IsDefLinked()) {
        return;
    }
    if (number < 0 || number >= inst.compiler->Target().Limits().maxRegNumber) {
        number = 0;
    }
    ScOperand* value = cfg.valueTable->GetOrCreate(kind, static_cast<int32_t>(number));
    if (ScOperand* old = inst.SrcValue(index)) {
        old->RemoveUser(&inst);
    }
    inst.SetOperand(index, value);
    inst.Operand(index).def = nullptr;
    value->AddUser(index, &inst);
    const ScVnKey* reaching = value->GetReachingVnKey(*inst.block);
    key.srcDefs.At(index) = reaching ? reaching->inst : nullptr;
}

// A read of an indexed output write whose index is `n` reads what the write stores only where it is the addressed
// element; any other reader keeps what its destination held, under a name of its own.
bool DetachFromIndexedWrite(ScInst& inst, int32_t n) {
    ScCfg& cfg = *inst.Cfg();
    if (inst.DstNumber() == n || cfg.IsDefLinked()) {
        return false;
    }
    ScOperand* temp = cfg.valueTable->GetOrCreate(OperandKind::Temp, inst.compiler->NextNegativeId());
    inst.SetOperand(0, temp);
    inst.ClearFlag(InstFlag::FixedRegister);
    return true;
}

}  // namespace

int32_t ConstantIndexOf(uint32_t bits, bool asInteger, bool toNearest) {
    if (asInteger) {
        return std::bit_cast<int32_t>(bits);
    }
    const float f = std::bit_cast<float>(bits);
    const auto index = static_cast<float>(std::floor(static_cast<double>(toNearest ? f + 0.5f : f)));
    constexpr float kLimit = 2147483648.0f;
    return index >= -kLimit && index < kLimit ? static_cast<int32_t>(index) : INT32_MIN;
}

bool ScSimplifier::ResolveConstantIndices(ScVnKey& key) {
    ScInst& inst = *key.inst;
    ScCfg& cfg = *inst.Cfg();
    if (cfg.rewriteCount >= inst.compiler->Limits().rewrites || !inst.compiler->IsFlagOn(Option::SimplifyAlgebra)) {
        return false;
    }
    bool rewritten = false;
    // A rewrite may change what the instruction reads, so the count of sources is read again for each.
    for (int i = 1; i <= inst.NumSrcs(); ++i) {
        const ScVnKey* source = KeyOfSrc(inst, i);
        const ScInst* setter = source ? source->inst : nullptr;
        if (!setter || !setter->HasDst() || KindInfo(setter->DstKind()).indexRole != IndexRole::Register) {
            continue;
        }
        // A write of an indexed output takes its index from the index move of its second source.
        const bool outputWrite = setter->IsMoveToOri();
        const ScVnKey* indexKey = outputWrite ? KeyOfSrc(*setter, 2) : source;
        const ValueNumber number = indexKey ? indexKey->SrcNumber(1, kChannelX) : kNoNumber;
        const std::optional<uint32_t> bits = IsConstantNumber(number) ? key.Tables().BitsOf(number) : std::nullopt;
        if (!bits) {
            continue;
        }
        const int32_t n =
            ConstantIndexOf(*bits, outputWrite || setter->Payload().keepsIndexBits, setter->Payload().roundsIndex);
        // While the walk renames the instruction, its sources' definitions are those that the key resolved.
        const ScInst* def = inst.GetOperandDef(i) ? inst.GetOperandDef(i) : key.SrcDef(i);
        const OperandKind srcKind = def && def->HasDst() ? def->DstKind() : inst.SrcKind(i);
        const int64_t base = setter->dstIndex;
        if (IsConstantKind(srcKind)) {
            ReadDirect(key, i, OperandKind::FloatConst, base + n);
        } else if (srcKind == OperandKind::TempIndexed || inst.SrcKind(i) == OperandKind::TempIndexed) {
            const ScInst* array = RegisterArrayOf(cfg);
            if (!array) {
                continue;
            }
            const ShaderStage stage = inst.compiler->Stage();
            // On the VLIW road a geometry input's base counts two positions ahead of its array.
            const int64_t skipped = stage == ShaderStage::Geometry && !inst.compiler->UsesMachineBackEnd() ? 2 : 0;
            const ArenaVector<ArrayElement> elements = ElementsOf(*array, inst.compiler->GetPassArena());
            const ArrayElement* element = AddressedElement(elements, stage, base - skipped + n);
            if (!element || !ReadElement(key, i, *element)) {
                continue;
            }
        } else if (inst.Is(IrOp::Project) && outputWrite) {
            if (!DetachFromIndexedWrite(inst, n)) {
                return false;
            }
            ++cfg.rewriteCount;
            return true;
        } else {
            ReadDirect(key, i, OperandKind::VertexInput, n);
        }
        ++cfg.rewriteCount;
        rewritten = true;
    }
    return rewritten;
}

namespace {

// The source that carries the state of the memory that the load reads.
int MemoryStateSrc(const ScInst& load) {
    return load.Is(IrOp::LdsRead) ? 2 : 1;
}

// The source of a store that holds what it writes.
int StoredDataSrc(const ScInst& store) {
    return store.DstKind() == OperandKind::Lds ? 2 : 1;
}

// Atomics and narrow or paired writes do not store their data as it stands at one address.
bool IsPlainStore(const ScInst& inst) {
    return inst.Is(IrOp::StoreIndexed, IrOp::LdsWrite) && !inst.HasOutputModifiers();
}

// Two constant addresses of elements, or of shared-memory bytes that one word apart cannot overlap.
bool AreDisjoint(const ScVnKey& key, const ScInst& load, ValueNumber a, ValueNumber b) {
    const std::optional<uint32_t> first = key.Tables().BitsOf(a);
    const std::optional<uint32_t> second = key.Tables().BitsOf(b);
    if (!first || !second) {
        return false;
    }
    constexpr uint32_t kWordBytes = 4;
    const uint32_t distance = *first > *second ? *first - *second : *second - *first;
    return load.Is(IrOp::LdsRead) ? distance >= kWordBytes : distance != 0;
}

bool IsWholeStateDef(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::ResourceDeclaration, OpFlag::Literal, OpFlag::Input, OpFlag::VertexInput,
                          OpFlag::Undefined);
}

bool StoresAlike(const ScInst& a, const ScInst& b) {
    const int data = StoredDataSrc(a);
    return a.Opcode() == b.Opcode() && a.DstKind() == b.DstKind() && a.writeMask == b.writeMask &&
           data == StoredDataSrc(b) && a.GetOperandDef(data) && a.GetOperandDef(data) == b.GetOperandDef(data) &&
           a.GetSrcSwizzle(data) == b.GetSrcSwizzle(data) && a.SrcNegate(data) == b.SrcNegate(data) &&
           a.SrcAbs(data) == b.SrcAbs(data);
}

// Joins of joins are followed this deep.
constexpr int kMaxJoinDepth = 4;

// The store that ends every way into a join of memory states, when each of them writes the same data to `address` in
// the same way; null otherwise. The data then reaches the join on every way, so it dominates it. Only stores that the
// walk has numbered count, so that their addresses are numbers of this walk.
ScInst* CommonStoreOfWays(const ScInst& join, ValueNumber address, int depth) {
    if (depth > kMaxJoinDepth || !join.AllSrcsHaveDefs()) {
        return nullptr;
    }
    ScInst* common = nullptr;
    for (int i : join.SrcIndices()) {
        ScInst* way = join.GetOperandDef(i);
        if (way->block->scopeRoot != join.block->scopeRoot) {
            return nullptr;
        }
        if (way->IsPhi()) {
            way = CommonStoreOfWays(*way, address, depth + 1);
        } else if (!IsPlainStore(*way) || !way->GetVnKey() || way->Payload().memory.addressValue != address) {
            way = nullptr;
        }
        if (!way || (common && !StoresAlike(*common, *way))) {
            return nullptr;
        }
        common = way;
    }
    return common;
}

}  // namespace

ScInst* ScSimplifier::FindReachingStore(ScVnKey& key, ChannelFlags channels) {
    ScInst& load = *key.inst;
    if (!load.Is(IrOp::LoadIndexed, IrOp::LdsRead)) {
        return nullptr;
    }
    const ValueNumber address = load.Payload().memory.addressValue;
    const int stateSrc = MemoryStateSrc(load);
    // The keys of the value-numbering pass read the definitions from the operand records.
    ScInst* first = key.SrcDef(stateSrc);
    if (!first && load.Cfg()->vnScope) {
        first = load.GetOperandDef(stateSrc);
    }
    ScInst* found = nullptr;
    ScInst* state = first;
    for (; state && !state->Is(IrOp::DeclareResource); state = state->GetLastSrcDef()) {
        if (state->block->scopeRoot != load.block->scopeRoot) {
            return nullptr;
        }
        // A join stops the walk, unless every way into it ends in the same store of what the load reads.
        if (state->IsPhi()) {
            ScInst* common = address != kNoNumber ? CommonStoreOfWays(*state, address, 0) : nullptr;
            found = common && common->writeMask.Written().Meets(channels) ? common : nullptr;
            break;
        }
        // An initial state that holds the element read stands for every channel it writes.
        if (IsWholeStateDef(*state)) {
            const bool holds = address != kNoNumber && state->Payload().memory.addressValue == address;
            found = holds && state->writeMask.Written().Meets(channels) ? state : nullptr;
            break;
        }
        if (!IsPlainStore(*state)) {
            break;
        }
        const ValueNumber stored = state->Payload().memory.addressValue;
        if (stored == address && address != kNoNumber) {
            if (state->writeMask.Written().Meets(channels)) {
                found = state;
                break;
            }
        } else if (!AreDisjoint(key, load, stored, address)) {
            break;
        }
    }
    // The stores passed on the way write other elements: the load's state can skip them. A load that stands in for
    // others, or that more than one reader reads, keeps the state they were numbered with.
    if (state && state != first && !load.HasFlag(InstFlag::Reused) && load.HasOneUse()) {
        key.srcDefs.At(stateSrc) = state;
    }
    return found;
}

namespace {

// Selects channel c of the source in each channel of `channels`, and nothing elsewhere.
Swizzle SelectChannels(ChannelFlags channels) {
    Swizzle swizzle = kUnusedSwizzle;
    for (int c : channels) {
        swizzle[c] = static_cast<uint8_t>(c);
    }
    return swizzle;
}

// The move of the defaults that the temporaries read before anything writes them; it is made on first use. Once the
// walk that numbered it is over, its value has no current definition, but the move stands.
ScInst* DefaultValueDef(ScCfg& cfg) {
    if (cfg.defaultDef) {
        return cfg.defaultDef;
    }
    const ScVnKey* key = cfg.GetDefaultValueKey(*cfg.entryBlock);
    return key ? key->inst : nullptr;
}

// While the value-numbering pass has published its scope, the moves come before the load under names of their own,
// each carrying the channels of the one before it, and the load reads the last of them as its tied source; it becomes
// a move of that when no channel is left to load. The scope numbers each move as it is made.
void FinishScopedForwarding(ScVnKey& key, ScInst& lastMove, ChannelFlags remaining, ChannelFlags carried) {
    ScInst& load = *key.inst;
    const bool track = load.Cfg()->KeepsUseLists();
    load.writeMask = WriteMask(remaining);
    if (!remaining.Empty()) {
        load.SetTiedDef(&lastMove, track);
        load.SetSrcSwizzle(load.srcCount, SelectChannels(carried));
        return;
    }
    if (load.HasTiedSrc()) {
        load.RemoveTiedSrc(track);
    }
    load.ChangeOpcode(IrOp::Mov);
    for (int i = load.srcCount; i > 1; --i) {
        load.ReplaceOperandDef(i, nullptr, track);
        load.RemoveOperand(i);
    }
    load.ReplaceOperandDef(1, &lastMove, track);
    load.srcCount = 1;
    load.writeMask = WriteMask(carried);
    load.SetSrcSwizzle(1, SelectChannels(carried));
    load.SetSrcNegate(1, false);
    load.SetSrcAbs(1, false);
    if (load.HasFlag(InstFlag::FeedsOutput)) {
        lastMove.SetFlag(InstFlag::FeedsOutput);
    }
    if (key.rows.Size() > 1) {
        key.rows[1].numbers.fill(kNoNumber);
    }
}

}  // namespace

bool ScSimplifier::ForwardStoredValues(ScVnKey& key) {
    ScInst& load = *key.inst;
    ChannelFlags remaining = load.writeMask.Written();
    if (!load.Is(IrOp::LoadIndexed, IrOp::LdsRead) || remaining.Empty() || load.HasOutputModifiers()) {
        return false;
    }
    ScCfg& cfg = *load.Cfg();
    ScVnScope* scope = cfg.vnScope;
    // Under a scope the moves carry what the load's tied source held besides the channels that it loads.
    ChannelFlags carried = scope && load.HasTiedSrc() ? kAllChannels.Without(remaining) : ChannelFlags();
    ScInst* carrier = scope && load.HasTiedSrc() ? load.GetTiedDef() : nullptr;
    ScInst* lastMove = nullptr;
    const int stateSrc = MemoryStateSrc(load);
    bool skipped = false;
    while (!remaining.Empty()) {
        const ScInst* recorded = key.SrcDef(stateSrc);
        ScInst* store = FindReachingStore(key, remaining);
        if (ScInst* state = key.SrcDef(stateSrc); state != recorded) {
            skipped = true;
            if (load.GetOperandDef(stateSrc)) {
                load.ReplaceOperandDef(stateSrc, state, cfg.KeepsUseLists());
            }
        }
        // The initial state of a memory keeps the load, which reads what the memory holds when the shader starts.
        if (!store || store->IsPhi() || store->Is(IrOp::DeclareResource)) {
            break;
        }
        // Memory that nothing wrote holds the defaults of the temporaries, except the persistent, global and shared
        // memory, which others write; the value-numbering pass keeps such loads.
        const bool neverWritten = IsWholeStateDef(*store);
        if (neverWritten && (scope || store->DstKind() == OperandKind::PersistentMemory ||
                             store->DstKind() == OperandKind::GlobalMemory || store->DstKind() == OperandKind::Lds)) {
            break;
        }
        const int dataSrc = StoredDataSrc(*store);
        ScInst* data = neverWritten ? DefaultValueDef(cfg) : store->GetOperandDef(dataSrc);
        const ChannelFlags supplied = remaining & store->writeMask.Written();
        if (!data || supplied.Empty()) {
            break;
        }
        ScInst* move = ScInst::Create(IrOp::Mov, load.compiler);
        if (scope) {
            move->SetFreshTempDst();
        } else {
            move->SetDst(load.GetDst());
            move->dstIndex = load.dstIndex;
        }
        move->writeMask = WriteMask(supplied);
        move->SetOperandNumKind(1, data->DstNumber(), data->DstKind());
        move->srcCount = 1;
        if (neverWritten) {
            move->SetSrcSwizzle(1, IdentitySwizzleForMask(move->writeMask));
        } else {
            Swizzle swizzle = store->GetSrcSwizzle(dataSrc);
            if (load.HasOpFlag(OpFlag::LdsRead)) {
                swizzle = Swizzle::Broadcast(SwizzleFirstUsedChannel(swizzle));
            }
            move->SetSrcSwizzle(1, SwizzleApplyMask(swizzle, supplied));
            move->SetSrcNegate(1, store->SrcNegate(dataSrc));
            move->SetSrcAbs(1, store->SrcAbs(dataSrc));
        }
        move->SetFlag(InstFlag::FeedsOutput, load.HasFlag(InstFlag::FeedsOutput));
        remaining = remaining.Without(store->writeMask.Written());
        if (scope) {
            const bool track = cfg.KeepsUseLists();
            load.block->InsertInstBefore(&load, move);
            move->ReplaceOperandDef(1, data, track);
            if (!track) {
                data->AddUse();
            }
            if (ScInst* before = lastMove ? lastMove : carrier) {
                move->SetTiedDef(before, track);
                move->SetSrcSwizzle(move->srcCount, SelectChannels(carried));
                if (!track) {
                    before->AddUse();
                }
            }
            carried = carried | supplied;
            lastMove = move;
            scope->NumberInst(*move);
            continue;
        }
        // The channels that the move does not write keep what the destination held: what the load still reads, or
        // what was there before it.
        if (move->AnyDstChannelSkipped()) {
            move->AppendSrc(load.GetDst());
        }
        load.block->InsertInstAfter(lastMove ? lastMove : &load, move);
        LinkSrcToDef(*move, 1, data);
        lastMove = move;
    }
    if (!lastMove) {
        return skipped;
    }
    if (scope) {
        FinishScopedForwarding(key, *lastMove, remaining, carried);
    } else {
        load.writeMask = WriteMask(remaining);
    }
    return skipped;
}

bool ScSimplifier::RewriteSrcThroughDef(ScVnKey& key, ScInst& inst, int index) {
    // A source past the opcode's own does not exist.
    if (index < 1 || index > inst.NumSrcs()) {
        return false;
    }
    ScInst* def = key.SrcDef(index);
    const Swizzle swizzle = inst.GetSrcSwizzle(index);
    // Only an address that reads the first channel of its definition, alone or with others, is rebuilt.
    const ChannelFlags read = SwizzleUsedComponents(swizzle);
    if (!def || !read.Has(kChannelX)) {
        return false;
    }
    const bool unit = inst.HasOpFlag(OpFlag::UavLoad) || inst.Is(IrOp::UavStore);
    ScInst* rebuilt = RebuildAddress(*def, inst, read, unit);
    if (!rebuilt) {
        return false;
    }
    if (ScOperand* value = inst.SrcValue(index)) {
        value->RemoveUser(&inst);
    }
    inst.SetOperand(index, rebuilt->GetDst());
    inst.ReplaceOperandDef(index, rebuilt);
    key.srcDefs.At(index) = rebuilt;
    return true;
}

namespace {

// A definition whose result lives in a register of its own and may be read from anywhere.
bool IsPassable(const ScInst* def) {
    return def && def->HasDst() && IsRegisterKind(def->DstKind()) &&
           !def->flags.HasAny({InstFlag::ExternalDst, InstFlag::NotAllocated}) && !def->HasOpFlag(OpFlag::Undefined) &&
           !def->HasOutputModifiers();
}

// The channel of the source from which channel `c` of the result is computed: a one-channel opcode reads each source
// from a fixed channel.
int OperandChannel(const ScInst& inst, int index, int c) {
    if (!inst.compiler->Target().GetOpcodeTable().IsOneChannel(inst.Opcode())) {
        return c;
    }
    const int fixed = inst.SrcChannelsReadByOpcode(index, inst.writeMask).First();
    return fixed < 0 ? kSelectNone : fixed;
}

int ComponentIn(const ScInst& inst, int index, int c) {
    const int channel = c < kNumChannels ? OperandChannel(inst, index, c) : kSelectNone;
    return channel < kNumChannels ? inst.GetSrcSwizzleComp(index, channel) : kSelectNone;
}

// The constant that the source reads in channel `c`, when it reads a literal.
std::optional<uint32_t> LiteralIn(const ScInst& inst, int index, int c) {
    const ScInst* def = inst.GetOperandDef(index);
    const int component = ComponentIn(inst, index, c);
    if (!def || !def->IsLiteralDef() || !def->IsLiteralChannel(component) || inst.SrcHasModifier(index)) {
        return std::nullopt;
    }
    return def->LiteralBits(component);
}

// One step from an instruction to the definition of its source `index`, at the component read in channel `c`.
struct Operand {
    ScInst* def = nullptr;
    int component = kSelectNone;
};

Operand Through(const ScInst& inst, int index, int c) {
    return {inst.GetOperandDef(index), ComponentIn(inst, index, c)};
}

// The other operand of a two-source instruction whose `index` operand is a literal.
int LiteralOperand(const ScInst& inst, int c) {
    for (int index : {1, 2}) {
        if (LiteralIn(inst, index, c) && !LiteralIn(inst, 3 - index, c)) {
            return index;
        }
    }
    return 0;
}

// Steps back over partial writes that do not write the channel.
bool ReachWriter(ScInst*& cur, int c) {
    for (int steps = 0; cur && c < kNumChannels && !cur->writeMask.Writes(c); ++steps) {
        cur = cur->HasTiedSrc() && steps < 8 ? cur->GetTiedDef() : nullptr;
    }
    return cur && c < kNumChannels;
}

constexpr uint32_t kMaxShift = 31;

// How far back in the block an address computed for an earlier access is looked for.
constexpr int kReuseWindow = 64;

// An instruction made for an earlier address of the block that computes what `matches` asks for.
template <typename Matches>
ScInst* FindEarlierAddressInst(ScInst& user, Matches matches) {
    int steps = 0;
    for (ScInst* inst = user.prev; inst && inst->prev && steps < kReuseWindow; inst = inst->prev, ++steps) {
        if (inst->IsLinked() && inst->GetVnKey() && matches(*inst)) {
            return inst;
        }
    }
    return nullptr;
}

// Once every source is in place, the instruction gets the key of its own value.
void FinishAddressInst(ScInst& inst) {
    for (int i : inst.OwnSrcIndices()) {
        if (!inst.GetOperandDef(i)) {
            return;
        }
    }
    ScVnKey::MakeForInst(&inst);
}

// Where a new instruction goes: after `after` in `block`, or right before the memory instruction when `block` is null.
struct Place {
    ScBlock* block = nullptr;
    ScInst* after = nullptr;
};

ScInst* NewAddressInst(IrOp op, ScInst& user, Place place = {}) {
    ScInst* inst = ScInst::Create(op, user.compiler);
    ScOperand* temp = user.Cfg()->NewTemp();
    inst->SetDst(temp);
    inst->SetFreshTempDst();
    inst->writeMask = WriteMask::Only(kChannelX);
    inst->SetFlag(InstFlag::FeedsOutput, user.HasFlag(InstFlag::FeedsOutput));
    if (place.block) {
        place.block->InsertInstAfter(place.after, inst);
    } else {
        user.block->InsertInstBefore(&user, inst);
    }
    temp->AddRef(inst);
    return inst;
}

// Whether `block` lies in the loop of `header`: its chain of immediate dominators reaches the header before the
// block after the loop.
bool LiesInLoop(const ScBlock* block, const ScLoopHeader& header) {
    for (; block; block = block->idom) {
        if (block == &header) {
            return true;
        }
        if (block == header.postFooter) {
            return false;
        }
    }
    return false;
}

// Where an instruction computed from `value` for `user` goes: right after `value` and the phis beside it, or,
// where its block holds no ordinary instructions, first in the block that follows; before `user` where the place
// found would not come before it.
Place PlaceAfter(ScInst& value, const ScInst& user) {
    ScBlock* block = value.block;
    ScInst* after = &value;
    if (block->IsLoopHeader() || block->IsIfFooter() || block->IsPostLoopFooter() || block->IsSubrEntry()) {
        const bool inLoop = block->IsLoopHeader() && LiesInLoop(user.block, static_cast<const ScLoopHeader&>(*block));
        block = inLoop ? block->GetSucc(0) : block->FirstSimpleSucc();
        after = block ? block->headMarker : nullptr;
    }
    if (!block || !block->Dominates(user.block)) {
        return {};
    }
    while (after->next && after->next->IsPhi()) {
        after = after->next;
    }
    return {block, after};
}

// A new instruction computed from `value` for `user`, at the place that PlaceAfter gives.
ScInst* NewDerivedInst(IrOp op, ScInst& value, ScInst& user) {
    ScInst* inst = NewAddressInst(op, user, PlaceAfter(value, user));
    if (!inst->srcPos.IsSet()) {
        inst->srcPos = value.srcPos;
    }
    return inst;
}

// The instruction at the place that PlaceAfter gives, if it computes what `matches` asks for.
template <typename Matches>
ScInst* DerivedInstAt(ScInst& value, const ScInst& user, Matches matches) {
    const Place place = PlaceAfter(value, user);
    ScInst* candidate = place.block ? place.after->next : user.prev;
    return candidate && candidate != &user && candidate->IsLinked() && candidate->GetVnKey() && matches(*candidate)
               ? candidate
               : nullptr;
}

void LinkToDef(ScInst& inst, int index, ScInst& def, int component) {
    inst.SetOperand(index, def.GetDst());
    // Every channel names the component, whichever channel the opcode reads the source from.
    inst.SetSrcSwizzle(index, Swizzle::Broadcast(component));
    inst.ReplaceOperandDef(index, &def);
    def.GetDst()->AddUser(index, &inst);
    FinishAddressInst(inst);
}

void LinkToLiteral(ScInst& inst, int index, uint32_t bits) {
    ScInst* literal = SetSrcIntLiteralKeyed(inst, index, LiteralVec4::Splat(bits));
    inst.SetSrcSwizzle(index, Swizzle::Broadcast(inst.GetSrcSwizzleComp(index, kChannelX)));
    if (inst.GetOperandDef(index) != literal) {
        inst.ReplaceOperandDef(index, literal);
    }
    FinishAddressInst(inst);
}

// The operand of an integer add that a formatted buffer load defines, when the other operand may be read from
// anywhere; 0 when there is none.
int LoadedTerm(const ScInst& add, int c) {
    for (int index : {1, 2}) {
        const ScInst* loaded = add.GetOperandDef(index);
        const ScInst* other = add.GetOperandDef(3 - index);
        if (loaded && loaded->Is(IrOp::BufferLoadFormat) && !add.SrcHasModifier(index) &&
            ComponentIn(add, index, c) < kNumChannels && other && other->HasDst() && IsRegisterKind(other->DstKind()) &&
            !other->HasOpFlag(OpFlag::Undefined) && !other->HasOutputModifiers()) {
            return index;
        }
    }
    return 0;
}

// Where component `c` of `def` is computed: through plain copies and past partial writes that leave it, up to the
// instruction that writes it. A copy with modifiers computes the component itself.
Operand ComponentSource(ScInst* cur, int c) {
    for (int steps = 0; steps < kReuseWindow; ++steps) {
        if (!ReachWriter(cur, c)) {
            return {};
        }
        const Operand moved = cur->Is(IrOp::Mov) && !cur->SrcHasModifier(1) && !cur->HasOutputModifiers()
                                  ? Through(*cur, 1, c)
                                  : Operand{};
        if (!moved.def) {
            return {cur, c};
        }
        cur = moved.def;
        c = moved.component;
    }
    return {};
}

// A copy before `user` into channel `c` of component `source.component` of `source`, which keeps the channels of
// `before` that it leaves.
ScInst* NewChannelMove(ScInst& user, int c, const Operand& source, ScInst& before, ChannelFlags kept) {
    ScInst* move = NewAddressInst(IrOp::Mov, user);
    move->writeMask = WriteMask::Only(c);
    move->SetOperand(1, source.def->GetDst());
    Swizzle swizzle = kUnusedSwizzle;
    swizzle[c] = static_cast<uint8_t>(source.component);
    move->SetSrcSwizzle(1, swizzle);
    move->ReplaceOperandDef(1, source.def);
    source.def->GetDst()->AddUser(1, move);
    move->SetTiedDef(&before);
    move->SetOperand(move->srcCount, before.GetDst());
    move->SetSrcSwizzle(move->srcCount, SelectChannels(kept));
    before.GetDst()->AddUser(move->srcCount, move);
    return move;
}

// The constant of an or of a constant into a value shifted left by a constant amount, when the constant lies below
// the shift's unit, so that the or adds it.
std::optional<uint32_t> OredBelowShift(const ScInst& inst, int c) {
    const int literal = LiteralOperand(inst, c);
    const Operand shifted = literal ? Through(inst, 3 - literal, c) : Operand{};
    if (!literal || !IsPassable(shifted.def) || inst.SrcHasModifier(3 - literal)) {
        return std::nullopt;
    }
    const ScInst& shift = *shifted.def;
    const std::optional<uint32_t> amount =
        shift.Is(IrOp::Shl) && shifted.component < kNumChannels ? LiteralIn(shift, 2, shifted.component) : std::nullopt;
    const uint32_t value = *LiteralIn(inst, literal, c);
    if (!amount || *amount >= kMaxShift || value >= (1u << *amount)) {
        return std::nullopt;
    }
    return value;
}

bool IsPowerOfTwo(uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

}  // namespace

ScInst* ScSimplifier::RebuildAddress(ScInst& def, ScInst& user, ChannelFlags read, bool unit) {
    if (!IsPassable(&def)) {
        return nullptr;
    }
    // The other components read keep what the definition computes; where each comes from is found before anything
    // is made.
    std::array<Operand, kNumChannels> sources{};
    for (int ch = kChannelY; ch < kNumChannels; ++ch) {
        if (read.Has(ch)) {
            sources[ch] = ComponentSource(&def, ch);
            if (!IsPassable(sources[ch].def) || sources[ch].component >= kNumChannels) {
                return nullptr;
            }
        }
    }
    ScInst* cur = &def;
    int c = kChannelX;
    uint32_t offset = 0;
    // A loaded term, added to the rebuilt base before the constant.
    Operand extra;
    // Constant terms added last.
    for (;;) {
        if (!ReachWriter(cur, c)) {
            return nullptr;
        }
        if (cur->HasOutputModifiers()) {
            break;
        }
        if (cur->Is(IrOp::AddI32)) {
            int literal = LiteralOperand(*cur, c);
            const int loaded = literal || extra.def ? 0 : LoadedTerm(*cur, c);
            const int kept = literal ? 3 - literal : loaded ? 3 - loaded : 0;
            const Operand term = kept ? Through(*cur, kept, c) : Operand{};
            if (!kept || !IsPassable(term.def) || cur->SrcHasModifier(kept) || LiteralIn(*cur, kept, c)) {
                break;
            }
            if (loaded) {
                extra = Through(*cur, loaded, c);
            } else {
                offset += *LiteralIn(*cur, literal, c);
            }
            cur = term.def;
            c = term.component;
            continue;
        }
        if (cur->Is(IrOp::Mov) && !cur->SrcHasModifier(1) && IsPassable(cur->GetOperandDef(1))) {
            const Operand moved = Through(*cur, 1, c);
            cur = moved.def;
            c = moved.component;
            continue;
        }
        if (cur->Is(IrOp::Or)) {
            const int literal = LiteralOperand(*cur, c);
            const Operand shifted = literal ? Through(*cur, 3 - literal, c) : Operand{};
            if (!literal || !IsPassable(shifted.def)) {
                break;
            }
            const std::optional<uint32_t> value = OredBelowShift(*cur, c);
            if (!value) {
                return nullptr;
            }
            offset += *value;
            cur = shifted.def;
            c = shifted.component;
            continue;
        }
        break;
    }
    // A byte address made a unit index: the shift moves into the scale.
    uint32_t k = 0;
    if (unit) {
        const std::optional<uint32_t> amount = cur->Is(IrOp::ShrU32) && cur->writeMask.Writes(c) &&
                                                       !cur->SrcHasModifier(1) && !cur->SrcHasModifier(2) &&
                                                       IsPassable(cur->GetOperandDef(1)) && !LiteralIn(*cur, 1, c)
                                                   ? LiteralIn(*cur, 2, c)
                                                   : std::nullopt;
        if (!amount || (*amount != 1 && *amount != 2)) {
            return nullptr;
        }
        k = *amount;
        offset <<= k;
        const Operand shifted = Through(*cur, 1, c);
        cur = shifted.def;
        c = shifted.component;
    }
    const uint32_t unitSize = 1u << k;
    uint32_t scale = 1;
    bool stopped = false;
    while (!stopped) {
        if (!ReachWriter(cur, c) || cur->HasOutputModifiers()) {
            return nullptr;
        }
        const int literal = LiteralOperand(*cur, c);
        Operand next;
        if (cur->Is(IrOp::Mov) && !cur->SrcHasModifier(1) && IsPassable(cur->GetOperandDef(1))) {
            next = Through(*cur, 1, c);
        } else if (cur->Is(IrOp::AddI32) && literal && cur->SrcIsConstantKind(1) && cur->SrcIsConstantKind(2) &&
                   !cur->SrcHasModifier(3 - literal)) {
            offset += *LiteralIn(*cur, literal, c) * scale;
            next = Through(*cur, 3 - literal, c);
            stopped = !IsPassable(next.def);
        } else if (cur->Is(IrOp::SubI32) && literal == 2 && !cur->SrcHasModifier(1)) {
            offset -= *LiteralIn(*cur, 2, c) * scale;
            next = Through(*cur, 1, c);
            stopped = !IsPassable(next.def);
        } else if (cur->Is(IrOp::MulLoI32) && literal && !cur->SrcHasModifier(3 - literal)) {
            if (scale >= unitSize && scale % unitSize != 0) {
                return nullptr;
            }
            scale *= *LiteralIn(*cur, literal, c);
            next = Through(*cur, 3 - literal, c);
            stopped = !IsPassable(next.def);
        } else if (cur->Is(IrOp::Shl) && literal == 2 && !cur->SrcHasModifier(1)) {
            const uint32_t amount = *LiteralIn(*cur, 2, c);
            if (amount < k || amount >= kMaxShift) {
                return nullptr;
            }
            scale <<= amount;
            next = Through(*cur, 1, c);
            stopped = !IsPassable(next.def);
        } else if (const std::optional<uint32_t> bits = cur->Is(IrOp::Or) ? OredBelowShift(*cur, c) : std::nullopt) {
            offset += *bits * scale;
            next = Through(*cur, 3 - literal, c);
        } else {
            break;
        }
        if (!next.def || next.component >= kNumChannels) {
            return nullptr;
        }
        cur = next.def;
        c = next.component;
    }
    if (offset % unitSize != 0 || scale % unitSize != 0) {
        return nullptr;
    }
    const auto units = static_cast<uint32_t>(static_cast<int32_t>(offset) / static_cast<int32_t>(unitSize));
    const uint32_t factor = scale / unitSize;

    ScInst* base = cur;
    if (scale == 1) {
        base = k >= 1 ? GetOrAddImmOp(*cur, IrOp::ShrU32, c, k, user) : cur;
    } else if (IsPowerOfTwo(scale)) {
        const auto exponent = static_cast<uint32_t>(std::countr_zero(scale));
        base = exponent > k ? GetOrAddImmOp(*cur, IrOp::Shl, c, exponent - k, user) : cur;
    } else if (factor != 1) {
        // The local data share holds at most 64 KiB: the 24-bit multiply gives every product that addresses it,
        // and differs from the full one only where that exceeds 2^23 or wraps.
        const bool narrow = user.HasOpFlag(OpFlag::Lds) && user.compiler->Target().PrefersMul24();
        base = GetOrAddImmOp(*cur, narrow ? IrOp::MulI24 : IrOp::MulLoI32, c, factor, user);
    }
    if (base == cur && stopped) {
        base = GetOrAddChannelCopy(*cur, c, user);
    }
    if (base != cur) {
        c = kChannelX;
    }
    if (extra.def && units == 0 && base == cur) {
        return nullptr;
    }
    if (extra.def) {
        ScInst* loaded = extra.def;
        int component = extra.component;
        if (loaded->HasFlag(InstFlag::FixedRegister)) {
            loaded = GetOrAddChannelCopy(*loaded, component, user);
            component = kChannelX;
        }
        ScInst* sum = NewAddressInst(IrOp::AddI32, user);
        LinkToDef(*sum, 1, *base, c);
        LinkToDef(*sum, 2, *loaded, component);
        base = sum;
        c = kChannelX;
    }
    ScInst* result = base;
    if (units != 0) {
        const auto addsSame = [&](const ScInst& other) {
            return other.Is(IrOp::AddI32) && other.writeMask == WriteMask::Only(kChannelX) &&
                   LiteralIn(other, 1, kChannelX) == units && other.GetOperandDef(2) == base &&
                   ComponentIn(other, 2, kChannelX) == c && !other.SrcHasModifier(2) && !other.HasOutputModifiers();
        };
        result = FindEarlierAddressInst(user, addsSame);
        if (!result) {
            result = NewAddressInst(IrOp::AddI32, user);
            LinkToLiteral(*result, 1, units);
            LinkToDef(*result, 2, *base, c);
        }
    } else if (c != kChannelX) {
        result = GetOrAddChannelCopy(*base, c, user);
    }
    if (result == &def) {
        return nullptr;
    }
    // Each further component comes from a copy of its own, or widens the copy of the channel before it when that
    // reads the same instruction.
    ChannelFlags built = ChannelFlags::Only(kChannelX);
    ScInst* move = nullptr;
    const ScInst* moved = nullptr;
    for (int ch = kChannelY; ch < kNumChannels; ++ch) {
        const Operand& source = sources[ch];
        if (!source.def) {
            continue;
        }
        if (move && source.def == moved) {
            move->writeMask = WriteMask(move->writeMask.Written() | ChannelFlags::Only(ch));
            move->SetSrcSwizzleComp(1, ch, source.component);
        } else {
            if (move) {
                FinishAddressInst(*move);
            }
            move = NewChannelMove(user, ch, source, *result, built);
            moved = source.def;
            result = move;
        }
        built = built | ChannelFlags::Only(ch);
    }
    if (move) {
        FinishAddressInst(*move);
    }
    return result;
}

ScInst* ScSimplifier::GetOrAddImmOp(ScInst& value, IrOp op, int c, uint32_t imm, ScInst& user) {
    const auto computesSame = [&](const ScInst& other) {
        return other.Is(op) && other.writeMask == WriteMask::Only(kChannelX) && other.GetOperandDef(1) == &value &&
               ComponentIn(other, 1, kChannelX) == c && !other.SrcHasModifier(1) &&
               LiteralIn(other, 2, kChannelX) == imm && !other.HasOutputModifiers();
    };
    if (ScInst* earlier = DerivedInstAt(value, user, computesSame)) {
        return earlier;
    }
    ScInst* inst = NewDerivedInst(op, value, user);
    LinkToDef(*inst, 1, value, c);
    LinkToLiteral(*inst, 2, imm);
    return inst;
}

ScInst* ScSimplifier::GetOrAddChannelCopy(ScInst& value, int c, ScInst& user) {
    const auto copiesSame = [&](const ScInst& other) {
        return other.Is(IrOp::Mov) && other.writeMask == WriteMask::Only(kChannelX) &&
               other.GetOperandDef(1) == &value && ComponentIn(other, 1, kChannelX) == c && !other.SrcHasModifier(1) &&
               !other.HasOutputModifiers();
    };
    if (ScInst* earlier = DerivedInstAt(value, user, copiesSame)) {
        return earlier;
    }
    ScInst* inst = NewDerivedInst(IrOp::Mov, value, user);
    LinkToDef(*inst, 1, value, c);
    return inst;
}

}  // namespace yub::sc
