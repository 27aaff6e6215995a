// The value-numbering engine: keys of destinations, the tables, and the numbering of one instruction.
//
// Numbers: 0 none, 2 a source whose definition left its block, 3 open (matches any), 5 on computed values, -3 down
// constants. A destination's key is its opcode, kind, size and position with the numbers and slices of the sources;
// fields of the instruction's class beyond those are compared by its attribute record.

#include <algorithm>
#include <cstring>

#include "compiler/containers/hash.h"
#include "compiler/core/compiler.h"
#include "compiler/mc/inst_kinds.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcpasses/value_numbering/engine.h"

namespace yub::sc {
namespace {

// Stores leave out the trailing sources that keep part of the destination or order it, but for a store that defines
// a memory token: the token's number stands for the memory after the store, which is the memory before it as well.
// Without the token coming in, a store that repeats an earlier one after other stores changed memory would give the
// memory the number it had after the earlier one, and a load behind it would take the earlier load's value.
uint32_t KeySrcCount(const McInst& inst) {
    if (inst.IsStore() && inst.FixedSrcCount() != 0 && !IsMemoryTokenKind(inst.GetDstKind(0))) {
        return std::min(inst.FixedSrcCount(), inst.NumSrcs());
    }
    return inst.NumSrcs();
}

uint32_t HashBytes(const void* data, size_t size, uint32_t initial) {
    return HashLittle(std::span(static_cast<const std::byte*>(data), size), initial);
}

uint32_t ConstTypeOf(const McInst& inst) {
    return static_cast<uint32_t>(inst.Row().srcType);
}

}  // namespace

bool McVnIsVirtualKind(const McOperand* operand) {
    using enum McOperandKind;
    if (!operand) {
        return false;
    }
    switch (operand->kind) {
    case VirtualVector:
    case VirtualScalar:
    case VirtualLaneMask:
    case StackObject:
    case Immediate:
    case BlockRef:
    case ObjectRef: return true;
    default: return operand->def && operand->def->Is(McOp::SysInput, McOp::InitOpnd);
    }
}

McVnOperandInfo* McVnInfoOf(const McSccVnEngine& engine, const McOperand* operand) {
    // Only the records this run attached are read: others belong to earlier passes.
    if (!operand || operand->IsImmediateKind() || !operand->def || !operand->def->Block()) {
        return nullptr;
    }
    auto* info = operand->Info<McVnOperandInfo>();
    return info && info->owner == &engine ? info : nullptr;
}

bool McVnIsKnownConst(const McSccVnEngine& engine, const McOperand* operand) {
    if (operand && operand->IsImmediate()) {
        return true;
    }
    const McVnOperandInfo* info = McVnInfoOf(engine, operand);
    return info && info->constInfo && info->constInfo->known;
}

uint64_t McVnConstValue(const McSccVnEngine& engine, const McOperand* operand) {
    if (operand->IsImmediate()) {
        return operand->bits;
    }
    return McVnInfoOf(engine, operand)->constInfo->Value64();
}

bool McVnDefinesToken(const McInst& inst) {
    return IsMemoryTokenKind(inst.GetDstKind(0));
}

bool McVnIsMemoryLoad(const McInst& inst) {
    return inst.Is(McOp::SLoadDwordx) || ((inst.IsBuffer() || inst.IsImage()) && inst.IsLoad());
}

// Keys.

size_t McSccVnEngine::KeyHash::operator()(const McVnEntry* entry) const {
    if (known && known->entry == entry) {
        return known->hash;
    }
    const McVnKey& key = *entry->key;
    uint32_t h = HashBytes(&key, 12, 0);
    if (key.srcCount != 0) {
        h = HashBytes(key.canonical, key.srcCount * sizeof(McVnSrc), h);
    }
    return h;
}

bool McSccVnEngine::KeyEqual::operator()(const McVnEntry* a, const McVnEntry* b) const {
    const McVnKey& x = *a->key;
    const McVnKey& y = *b->key;
    if (x.srcCount != y.srcCount || std::memcmp(&x, &y, 12) != 0 || x.srcCount == 0) {
        return false;
    }
    if (!std::equal(x.canonical, x.canonical + x.srcCount, y.canonical)) {
        return false;
    }
    const auto* ia = a->Inst()->Info<McVnInstInfo>();
    const auto* ib = b->Inst()->Info<McVnInstInfo>();
    const McVnInstAttrs* ra = ia ? ia->attrs : nullptr;
    const McVnInstAttrs* rb = ib ? ib->attrs : nullptr;
    if (!ra || !rb) {
        return !ra && !rb;
    }
    return ra->Differs(*rb) == 0;
}

size_t McSccVnEngine::ConstHash::operator()(const McVnConstKey* key) const {
    return HashBytes(key, 16, 0);
}

bool McSccVnEngine::ConstEqual::operator()(const McVnConstKey* a, const McVnConstKey* b) const {
    return std::memcmp(a, b, 16) == 0;
}

size_t McVnDominance::NumberHash::operator()(int32_t n) const {
    uint32_t v = static_cast<uint32_t>(n < 0 ? -n : n);
    v = ~v + (v << 15);
    v ^= v >> 12;
    v *= 5;
    v ^= v >> 4;
    v *= 2057;
    v ^= v >> 16;
    return v;
}

// The engine.

McSccVnEngine::McSccVnEngine(McFunc& func, const McVnSettings& settings)
    : func(func),
      compiler(func.Compiler()),
      arena(func.Compiler().GetPassArena()),
      alu(func.Compiler().GetHwInfo(), &func.Compiler()),
      settings_(settings),
      constants_(1024, ConstHash{}, ConstEqual{}, arena),
      constIndex_(arena),
      external_(arena),
      dominance_(func, *this) {
    NewValidTable();
    SelectValidTable();
}

void McSccVnEngine::NewValidTable() {
    valid_ = arena.New<Table>(1024, KeyHash{&hashed_}, KeyEqual{}, arena);
}

void McSccVnEngine::NewOptimisticTable() {
    optimistic_ = arena.New<Table>(1024, KeyHash{&hashed_}, KeyEqual{}, arena);
}

const McVnConstKey* McSccVnEngine::ConstOfNumber(int32_t number) const {
    return number < 0 && static_cast<uint32_t>(-number) < constIndex_.Size() ? constIndex_[-number] : nullptr;
}

McVnConstKey* McSccVnEngine::NumberConst(McVnConstKey& key) {
    if (auto* found = constants_.Find(&key)) {
        key.number = found->key->number;
        return found->key;
    }
    key.number = NextConstNumber();
    auto* stored = arena.New<McVnConstKey>(key);
    constants_.TryEmplace(stored, true);
    constIndex_.At(static_cast<uint32_t>(-key.number)) = stored;
    return nullptr;
}

McVnOperandInfo* McSccVnEngine::AttachOperandInfo(McOperand* operand) {
    auto* info = arena.New<McVnOperandInfo>();
    info->owner = this;
    operand->SetInfo(info);
    return info;
}

McVnInstInfo* McSccVnEngine::AttachInstInfo(McInst& inst) {
    auto* info = arena.New<McVnInstInfo>();
    inst.SetInfo(info);
    return info;
}

McVnConstInfo* McSccVnEngine::NewConstInfo(McOperand* dst) {
    McVnOperandInfo* info = McVnInfoOf(*this, dst);
    if (!info) {
        info = AttachOperandInfo(dst);
    }
    info->constInfo = arena.New<McVnConstInfo>();
    return info->constInfo;
}

void McSccVnEngine::SetKnownConst(McOperand* dst, uint64_t value, uint32_t size) {
    McVnConstInfo* c = NewConstInfo(dst);
    c->words[0] = static_cast<uint32_t>(value);
    c->words[1] = static_cast<uint32_t>(value >> 32);
    c->size = size;
    c->known = true;
    McVnInfoOf(*this, dst)->words = c->words;
}

void McSccVnEngine::CopyConstInfo(McOperand* to, const McOperand* from) {
    // What the optimistic passes assume of a loop is not known: only the valid table's numbers carry constants.
    if (!IsValid() || borrowing_) {
        return;
    }
    McVnOperandInfo* source = McVnInfoOf(*this, from);
    McVnOperandInfo* info = McVnInfoOf(*this, to);
    if (!source || !source->constInfo || !info || info->constInfo) {
        return;
    }
    info->constInfo = arena.New<McVnConstInfo>(*source->constInfo);
    info->words = source->words;
}

McVnEntry* McSccVnEngine::BuildEntry(McInst& inst, uint32_t j) {
    auto* entry = arena.New<McVnEntry>();
    auto* key = arena.New<McVnKey>();
    entry->key = key;
    entry->dst = inst.Dsts()[j];
    const uint32_t n = KeySrcCount(inst);
    key->srcCount = n;
    if (n > 0) {
        key->srcs = arena.NewArray<McVnSrc>(n).data();
    }
    const bool valu = inst.IsVectorAlu();
    const McVopInst* vop = inst.AsVectorAlu();
    for (uint32_t i = 0; i < n; ++i) {
        McOperand* operand = inst.GetSrc(i);
        if (!operand || operand->Is(McOperandKind::ObjectRef)) {
            continue;
        }
        McVnSrc& record = key->srcs[i];
        if (operand->Is(McOperandKind::BlockRef) || operand->IsImmediateKind()) {
            McVnConstKey constant;
            if (operand->Is(McOperandKind::BlockRef)) {
                constant.value = static_cast<uint64_t>(static_cast<int64_t>(operand->block->Number()));
                constant.type = 1;
                constant.size = 8;
            } else if (operand->Is(McOperandKind::ChannelRef)) {
                constant.value = reinterpret_cast<uintptr_t>(operand->irValue) ^
                                 uint64_t { static_cast<uint32_t>(operand->number) } << 32;
                constant.type = 0xC0;
                constant.size = inst.GetSrcAccessSize(i);
            } else {
                constant.value = operand->bits;
                constant.type = ConstTypeOf(inst);
                constant.size = inst.GetSrcAccessSize(i);
            }
            NumberConst(constant);
            record.number = constant.number;
        } else {
            const McInst* def = operand->def;
            const McVnOperandInfo* info = McVnInfoOf(*this, operand);
            if (def && def->Is(McOp::Call, McOp::InitArgs)) {
                record.number = NextNumber();
            } else if (!IsVirtualKind(operand->kind) && !IsMemoryTokenKind(operand->kind) &&
                       !operand->Is(McOperandKind::StackObject) && !(def && def->Is(McOp::SysInput, McOp::InitOpnd))) {
                // A register of the hardware may be written again between two reads.
                record.number = NextNumber();
            } else if (!def) {
                // A register that nothing in the function writes: one number for each record.
                auto [it, added] = external_.try_emplace(operand, 0);
                if (added) {
                    it->second = NextNumber();
                }
                record.number = it->second;
            } else if (!info || !info->entry) {
                // Open only while a loop is numbered optimistically: in the valid table a source without a number
                // (from a block not numbered yet) must match nothing.
                // A definition that left its block keeps number 2 only in the optimistic table, where nothing is
                // replaced.
                record.number = def->Is(McOp::Callrtn) ? NextNumber()
                                : !IsOptimistic()      ? NextNumber()
                                : !def->Block()        ? kVnRemovedDef
                                                       : kVnOpen;
            } else {
                record.number = info->entry->number;
            }
        }
        record.accessSize = inst.GetSrcAccessSize(i);
        record.byteOffset = inst.GetSrcByteOffset(i);
        if (valu && vop && i < McVopInst::kMaxModifiedSrcs) {
            record.abs = inst.SrcAbs(i);
            record.negate = inst.SrcNegated(i);
            const McExtension partial = inst.SrcPartialReadKind(i);
            record.partialSign = partial == McExtension::Sign;
            record.partialZero = partial == McExtension::Zero;
        }
    }
    key->canonical = key->srcs;
    const McOpInfo& row = inst.Row();
    if ((row.commutative || row.threeWayCommutative) && n > 1 && n < 4) {
        if (row.commutative && key->srcs[0].number > key->srcs[1].number) {
            key->canonical = arena.NewArray<McVnSrc>(n).data();
            std::copy(key->srcs, key->srcs + n, key->canonical);
            std::swap(key->canonical[0], key->canonical[1]);
        } else if (row.threeWayCommutative && n == 3 &&
                   (key->srcs[1].number <= key->srcs[0].number || key->srcs[2].number <= key->srcs[1].number)) {
            key->canonical = arena.NewArray<McVnSrc>(n).data();
            std::copy(key->srcs, key->srcs + n, key->canonical);
            for (uint32_t a = 0; a < n; ++a) {
                for (uint32_t b = a + 1; b < n; ++b) {
                    if (key->canonical[b].number < key->canonical[a].number) {
                        std::swap(key->canonical[a], key->canonical[b]);
                    }
                }
            }
        }
    }
    key->opcode = static_cast<uint32_t>(inst.Opcode());
    key->dstKind = static_cast<uint32_t>(entry->dst->kind);
    key->dstSize = entry->dst->size;
    // The position keeps apart destinations of one instruction that share a kind and a size.
    key->zero = static_cast<uint16_t>(j);
    McVnInstInfo* info = inst.Info<McVnInstInfo>();
    if (!info) {
        info = AttachInstInfo(inst);
    }
    info->attrs = McVnMakeAttrs(arena, inst);
    return entry;
}

McVnEntry* McSccVnEngine::Lookup(McVnEntry& entry, bool insert) {
    const McInst* inst = entry.Inst();
    // The key stays as it is until the entry is filed, so its hash is worked out once.
    hashed_ = {&entry, KeyHash{}(&entry)};
    McVnEntry* found = nullptr;
    const Table::Slot* equal = current_->Find(&entry);
    // What reads the lanes that are active, such as the first active lane's value, is another value under another
    // mask, as in each pass of a loop over the lanes' values: it takes no other instruction's number. Nor does an
    // atomic access, which returns what the memory held at its own turn (the data share's lane exchanges touch none).
    const bool accessesAtomically = inst->IsAtomic() && !inst->Is(McOp::DsSwizzleB32, McOp::DsBpermuteB32);
    if ((!inst->IsScalarUnit() && (inst->Has(McFlag::Ballot) || inst->Has(McFlag::CrossLane))) || accessesAtomically) {
        equal = nullptr;
    }
    if (equal) {
        const McInst* other = equal->key->Inst();
        if (other->NumDsts() == inst->NumDsts() && other != inst &&
            (!inst->IsPhi() || other->Block() == inst->Block())) {
            found = equal->key;
        }
    }
    if (found) {
        entry.number = found->number;
        CopyConstInfo(entry.dst, found->dst);
    } else if (insert) {
        InsertNew(entry);
    }
    hashed_ = {};
    return found;
}

namespace {

// The number that every known source of a phi shares, with one slice; false where they differ.
bool McVnPhiCommonNumber(const McVnEntry& entry, int32_t& number) {
    number = kVnOpen;
    const McVnSrc* common = nullptr;
    for (uint32_t i = 0; i < entry.key->srcCount; ++i) {
        const McVnSrc& record = entry.key->srcs[i];
        if (record.number == kVnNone) {
            return false;
        }
        if (record.number == kVnOpen) {
            continue;
        }
        if (!common) {
            common = &record;
            number = record.number;
        } else if (record.number != common->number || record.byteOffset != common->byteOffset ||
                   record.accessSize != common->accessSize) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool McVnIsPlainCopy(const McInst& inst) {
    if (inst.NumSrcs() != 1 || inst.NumDsts() != 1 || !inst.GetDst() || !inst.GetSrc(0) ||
        inst.GetSrcByteOffset(0) != 0 || inst.GetDst()->size != inst.GetSrc(0)->size ||
        inst.GetSrcAccessSize(0) != inst.GetSrc(0)->size) {
        return false;
    }
    if (inst.Is(McOp::SMovB64, McOp::SMovB32)) {
        return true;
    }
    if (inst.Is(McOp::VMovB32)) {
        const McVopInst& vop = *inst.AsVectorAlu();
        return !vop.HasOutputModifiers() && vop.dstWidth == 4 && vop.dstByteOffset == 0 && !inst.SrcNegated(0) &&
               !inst.SrcAbs(0) && inst.SrcPartialReadKind(0) == McExtension::None && !inst.HasCopyBlockingFlags();
    }
    return false;
}

void McSccVnEngine::InsertNew(McVnEntry& entry) {
    McInst& inst = *entry.Inst();
    const McOperandKind kind = entry.dst->kind;
    const bool valueKind = kind == McOperandKind::VirtualVector || kind == McOperandKind::VirtualScalar ||
                           kind == McOperandKind::VirtualLaneMask || IsMemoryTokenKind(kind);
    int32_t common = 0;
    if (inst.IsPhi() && entry.dst == inst.GetDst(0) && valueKind && inst.NumSrcs() > 0 &&
        McVnPhiCommonNumber(entry, common) && entry.dst->size == (inst.GetSrc(0) ? inst.GetSrc(0)->size : 0) &&
        inst.GetSrcByteOffset(0) == 0) {
        entry.number = common;
        if (common != kVnOpen && common != kVnNone) {
            CopyConstInfo(entry.dst, inst.GetSrc(0));
        }
        return;
    }
    if (McVnIsPlainCopy(inst) &&
        (inst.SrcIsImm(0) || (inst.SrcDef(0) && inst.SrcDef(0)->GetDst(0) == inst.GetSrc(0)))) {
        entry.number = entry.key->srcs[0].number;
        CopyConstInfo(entry.dst, inst.GetSrc(0));
        if (IsValid() && inst.SrcIsImm(0) && !McVnIsKnownConst(*this, entry.dst)) {
            SetKnownConst(entry.dst, inst.SrcImm64(0), entry.dst->size);
        }
        return;
    }
    entry.number = NextNumber();
    current_->TryEmplace(&entry, true);
}

bool McSccVnEngine::AssignEntry(McVnEntry& entry) {
    McVnOperandInfo* info = McVnInfoOf(*this, entry.dst);
    if (!info) {
        info = AttachOperandInfo(entry.dst);
    }
    const McVnEntry* old = info->entry;
    info->entry = &entry;
    return !(old && (old->number == entry.number || old->number == kVnOpen || entry.number == kVnOpen));
}

bool McVnEngine::NumberInst(McInst& inst) {
    if (!IsLive(inst)) {
        return false;
    }
    ResolveCopies(inst);
    Simplify(inst);
    if (!IsLive(inst)) {
        return true;
    }
    bool changed = false;
    for (uint32_t j = 0; j < NumDsts(inst); ++j) {
        if (!inst.Dsts()[j]) {
            continue;
        }
        McVnEntry* e = BuildEntry(inst, j);
        if (!IsLive(*e->Inst())) {
            return true;
        }
        if (IsOptimistic()) {
            if (!LookupV(*e, false)) {
                SelectValidTable();
                borrowing_ = true;
                McVnEntry* f = LookupV(*e, false);
                borrowing_ = false;
                SelectOptimisticTable();
                if (!f) {
                    LookupV(*e, true);
                }
            }
        } else {
            LookupV(*e, true);
        }
        changed = AssignEntry(*e) || changed;
    }
    if (DomEnabled() && IsValid()) {
        DomStep(inst);
    }
    return changed;
}

// The simplifications, in valid mode only; the first that rewrites the instruction ends the chain.
void McSccVnEngine::Simplify(McInst& inst) {
    if (!IsValid()) {
        return;
    }
    if (McVnFoldCndMask(*this, inst) || McVnFoldMovRel(*this, inst) || McVnFoldConstBufferLoad(*this, inst) ||
        McVnFoldMove(*this, inst) || McVnFoldPhi(*this, inst) || McVnFoldMerge(*this, inst) ||
        McVnDistributeAdd(*this, inst) || McVnNarrowMul(*this, inst) || McVnFoldLdsOffset(*this, inst) ||
        McVnFoldMadF16(*this, inst) || McVnFoldKill(*this, inst)) {
        return;
    }
    if (!McVnFoldConstant(*this, inst)) {
        McVnRangeOf(*this, inst);
    }
}

}  // namespace yub::sc
