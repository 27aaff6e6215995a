#include "compiler/mcanalysis/allocation_check.h"

#include <algorithm>
#include <array>
#include <optional>
#include <scoped_allocator>
#include <string>

#include "compiler/containers/arena_std.h"
#include "compiler/core/compiler.h"
#include "compiler/mc/debug/print_mc.h"
#include "compiler/mc/func.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/mc/inst_kinds.h"
#include "compiler/mc/isa/mc_isa.h"
#include "compiler/mcanalysis/func_signature.h"
#include "compiler/mcanalysis/register_use.h"

namespace yub::sc {
namespace {

// A dword that a definition writes: the id of its instruction, the destination and the dword.
using Token = uint64_t;
constexpr Token kNoToken = ~Token{0};
// What a value left undefined holds: whatever is found.
constexpr Token kAnyToken = kNoToken - 1;

constexpr Token TokenOf(uint32_t inst, uint32_t dst, uint32_t dword) {
    return (uint64_t{inst} << 24) | (uint64_t{dst & 0xff} << 16) | (dword & 0xffff);
}
// A constant is a value of its own, which is no instruction's.
constexpr Token kConstantBit = Token{1} << 63;
constexpr Token ConstantToken(uint32_t bits) {
    return kConstantBit | bits;
}
constexpr bool IsConstant(Token token) {
    return (token & kConstantBit) != 0 && token != kNoToken && token != kAnyToken;
}
// The instruction that made a value; a constant is no instruction's, and its bits must not pass for an id.
constexpr uint32_t InstOf(Token token) {
    return IsConstant(token) ? 0 : static_cast<uint32_t>((token & ~kConstantBit) >> 24);
}
constexpr uint64_t ReadKey(uint32_t inst, uint32_t src) {
    return (uint64_t{inst} << 16) | src;
}

constexpr size_t kFiles = 2;

size_t FileIndex(McOperandKind kind) {
    return kind == McOperandKind::ScalarReg ? 0 : 1;
}

bool IsRegister(const McOperand* operand) {
    return operand && (operand->Is(McOperandKind::ScalarReg) || operand->Is(McOperandKind::VectorReg));
}

// What the allocator places, or has placed.
bool HoldsRegisters(const McOperand* operand) {
    using enum McOperandKind;
    return operand && (IsRegister(operand) || operand->Is(VirtualVector) || operand->Is(VirtualScalar) ||
                       operand->Is(VirtualLaneMask) || operand->Is(LiveMask));
}

bool IsUnplacedRegister(const McOperand* operand) {
    return operand && IsVirtualKind(operand->kind) && operand->kind != McOperandKind::VirtualM0;
}

std::optional<std::pair<uint32_t, uint32_t>> MergePart(const McInst& merge, uint32_t dword);

uint32_t FirstDword(const McInst& inst, uint32_t s) {
    return inst.GetSrcByteOffset(s) / 4u;
}

// Whether source `s` of a merge takes whole dwords of a register, which the merge passes on as they are.
bool TakesWholeDwords(const McInst& merge, uint32_t s) {
    return HoldsRegisters(merge.GetSrc(s)) && merge.GetSrcByteOffset(s) % 4 == 0 &&
           merge.GetSrcAccessSize(s) % 4 == 0 && !merge.SrcNegated(s) && !merge.SrcAbs(s) &&
           merge.SrcPartialReadKind(s) == McExtension::None;
}

// The token of dword `dword` of the value that `value` names. A merge only gathers: a dword that it takes whole from a
// constant or a register is the value that it takes, wherever that lies, so that a merge which the allocator gathers
// again elsewhere from the same values holds them.
Token DefinedToken(const McOperand* value, uint32_t dword) {
    if (value && value->IsImmediate()) {
        return dword < std::max(value->Dwords(), 1u) ? ConstantToken(static_cast<uint32_t>(value->bits >> (32 * dword)))
                                                     : kNoToken;
    }
    if (!HoldsRegisters(value) || !value->def) {
        return kNoToken;
    }
    if (value->def->Is(McOp::Undefined)) {
        return kAnyToken;
    }
    const McInst& def = *value->def;
    if (def.Is(McOp::Merge) && def.GetDst() == value) {
        const auto part = MergePart(def, dword);
        if (part && def.SrcIsImm(part->first)) {
            return DefinedToken(def.GetSrc(part->first), part->second);
        }
        if (part && TakesWholeDwords(def, part->first)) {
            return DefinedToken(def.GetSrc(part->first), FirstDword(def, part->first) + part->second);
        }
    }
    for (uint32_t d = 0; d < def.NumDsts(); ++d) {
        if (def.GetDst(d) == value) {
            return TokenOf(def.Id(), d, dword);
        }
    }
    return kNoToken;
}

uint32_t SrcDwords(const McInst& inst, uint32_t s) {
    return std::max((inst.GetSrcByteOffset(s) % 4 + inst.GetSrcAccessSize(s) + 3u) / 4, 1u);
}

// Where dword `dword` of what source `s` reads lies, when that is a register.
std::optional<std::pair<size_t, uint32_t>> RegisterOf(const McInst& inst, uint32_t s, uint32_t dword) {
    const McOperand* src = inst.GetSrc(s);
    if (!IsRegister(src) || inst.GetSrcByteOffset(s) % 4 != 0) {
        return std::nullopt;
    }
    return std::pair{FileIndex(src->kind), src->number + FirstDword(inst, s) + dword};
}

// The source of a merge that gives dword `dword` of its result, and the dword of that source.
std::optional<std::pair<uint32_t, uint32_t>> MergePart(const McInst& merge, uint32_t dword) {
    uint32_t start = 0;
    for (uint32_t s = 0; s < merge.NumSrcs(); ++s) {
        const uint32_t dwords = std::max((merge.GetSrcAccessSize(s) + 3u) / 4, 1u);
        if (dword < start + dwords) {
            return std::pair{s, dword - start};
        }
        start += dwords;
    }
    return std::nullopt;
}

// A move that copies whole dwords of a register.
bool IsPlainMove(const McInst& inst) {
    if (!inst.Is(McOp::SMovB32, McOp::VMovB32, McOp::SMovB64, McOp::VMovB64) || !IsRegister(inst.GetSrc(0))) {
        return false;
    }
    if (inst.SrcNegated(0) || inst.SrcAbs(0) || inst.SrcPartialReadKind(0) != McExtension::None ||
        inst.GetSrcByteOffset(0) % 4 != 0 || inst.GetSrcAccessSize(0) < 4) {
        return false;
    }
    const McVopInst* vop = inst.AsVectorAlu();
    return !vop || (!vop->HasNarrowDst() && !vop->HasOutputModifiers());
}

bool IsInput(const McInst& inst) {
    return inst.Is(McOp::InitOpnd, McOp::SysInput) && inst.NumSrcs() == 0 && IsRegister(inst.GetDst());
}

// An input names what its registers hold as the wave starts, as long as nothing above it in its block wrote them but
// other inputs: an input of registers that an input above it names too holds the same value. (Spill code may stand
// between the inputs of an entry.)
bool IsLeadingInput(const McInst& inst) {
    if (!IsInput(inst)) {
        return false;
    }
    const McOperand& reg = *inst.GetDst();
    const auto overlaps = [&](const McOperand& dst) {
        const int64_t first = dst.number, end = first + dst.Dwords();
        return FileIndex(dst.kind) == FileIndex(reg.kind) && first < reg.number + int64_t{reg.Dwords()} &&
               reg.number < end;
    };
    for (const McInst* above = inst.Prev(); above; above = above->Prev()) {
        if (above->IsProloguePseudoOp() || IsInput(*above)) {
            continue;
        }
        for (const McOperand* dst : above->Dsts()) {
            if (IsRegister(dst) && overlaps(*dst)) {
                return false;
            }
        }
    }
    return true;
}

bool IsPlainExclusiveOr(const McInst& inst) {
    if (!inst.Is(McOp::VXorB32) || !inst.GetDst() || !inst.GetDst()->Is(McOperandKind::VectorReg)) {
        return false;
    }
    for (uint32_t s = 0; s < 2; ++s) {
        const McOperand* src = inst.GetSrc(s);
        if (!src || !src->Is(McOperandKind::VectorReg) || inst.SrcNegated(s) || inst.SrcAbs(s) ||
            inst.GetSrcByteOffset(s) % 4 != 0 || inst.GetSrcAccessSize(s) != 4) {
            return false;
        }
    }
    const McVopInst* vop = inst.AsVectorAlu();
    return !vop || (!vop->HasNarrowDst() && !vop->HasOutputModifiers());
}

bool IsPlainConstantMove(const McInst& inst) {
    const McVopInst* vop = inst.AsVectorAlu();
    return !inst.SrcNegated(0) && !inst.SrcAbs(0) && (!vop || (!vop->HasNarrowDst() && !vop->HasOutputModifiers()));
}

bool HasSrcKind(const McInst& inst, McOperandKind kind) {
    for (uint32_t s = 0; s < inst.NumSrcs(); ++s) {
        if (inst.SrcKind(s) == kind) {
            return true;
        }
    }
    return false;
}

// A spill slot: which unit reaches it (0 the vector memory unit, 1 the scalar one, 2 LDS) and its byte offset.
using Slot = std::pair<uint32_t, uint32_t>;

// Spill code in LDS addresses it from the thread's LDS spill address, which the terminal operand keeps, and which
// a routine other than the main program takes as an input.
bool IsLdsSpillAccess(const McInst& inst) {
    if (!inst.Is(McOp::DsWriteB32, McOp::DsReadB32) || !inst.Block() || inst.NumSrcs() == 0) {
        return false;
    }
    if (const McInst* def = inst.SrcDef(0);
        def && def->Is(McOp::InitOpnd) && def->As<McInitInst>()->role == InputRole::LdsSpillBase) {
        return true;
    }
    const McInst* anchor = inst.Block()->Func().TerminalOperand();
    return anchor && anchor->NumSrcs() != 0 && anchor->GetSrc(0) && inst.GetSrc(0) == anchor->GetSrc(0);
}

// The slot of a dword access of scratch memory, or of spill code in LDS, at an address that is known.
std::optional<Slot> ScratchSlot(const McInst& inst) {
    if (IsLdsSpillAccess(inst)) {
        return Slot{2, inst.As<McDsInst>()->offset0};
    }
    const bool store = inst.Is(McOp::BufferStoreDword, McOp::SBufferStoreDwordx);
    if (!store && !inst.Is(McOp::BufferLoadDword, McOp::SBufferLoadDwordx)) {
        return std::nullopt;
    }
    if (store ? inst.GetDstKind() != McOperandKind::ScratchToken : !HasSrcKind(inst, McOperandKind::ScratchToken)) {
        return std::nullopt;
    }
    if (const auto* buffer = inst.TryAs<McBufferInst>()) {
        if (buffer->indexEnable || buffer->addr64) {
            return std::nullopt;
        }
        uint32_t offset = buffer->offset;
        if (buffer->offsetEnable) {
            const McInst* def = inst.SrcDef(McBufferInst::kAddressSrc);
            if (!def || !def->Is(McOp::VMovB32) || !def->SrcIsImm(0)) {
                return std::nullopt;
            }
            offset += def->SrcImm(0);
        }
        return Slot{0, offset};
    }
    // The scalar unit's address is its base plus the slot's offset, or the base itself.
    const McInst* address = inst.SrcDef(1);
    if (address && address->Is(McOp::SAddU32) && address->SrcIsImm(1)) {
        return Slot{1, address->SrcImm(1)};
    }
    if (address && address->Is(McOp::SMovB32) && !address->SrcIsImm(0)) {
        return Slot{1, 0};
    }
    return std::nullopt;
}

// A scalar load that is not coherent reads memory that the shader does not write, so that loading it again anywhere
// gives the same dwords; a narrower load again at a higher constant offset gives some of them. An offset in a register
// is a source like the others, which must hold the same value where the load runs again.
bool IsReloadableScalarLoad(const McInst& inst) {
    const auto* smem = inst.TryAs<McSmemInst>();
    return smem && !smem->glc && inst.Is(McOp::SLoadDwordx, McOp::SBufferLoadDwordx) && !inst.Has(McFlag::Volatile) &&
           inst.NumSrcs() >= 2;
}

// An instruction of the arithmetic units whose result depends only on its sources, which the allocator may compute
// again elsewhere instead of reloading it; or a scalar load of memory that does not change.
bool IsRecomputable(const McInst& inst) {
    if (!(inst.IsAlu() || IsReloadableScalarLoad(inst)) || inst.NumDsts() != 1 || !HoldsRegisters(inst.GetDst()) ||
        inst.IsTerminator() || inst.Has(McFlag::WritesInactiveLanes)) {
        return false;
    }
    for (uint32_t s = 0; s < inst.NumSrcs(); ++s) {
        if (!inst.SrcIsImm(s) && !HoldsRegisters(inst.GetSrc(s))) {
            return false;
        }
    }
    return true;
}

// Whether source `s` of `a` and source `t` of `b` read the same thing: the same constant, or the same bytes of the
// same register.
bool SameSource(const McInst& a, uint32_t s, const McInst& b, uint32_t t) {
    if (a.SrcIsImm(s) || b.SrcIsImm(t)) {
        return a.SrcIsImm(s) && b.SrcIsImm(t) && a.SrcImm64(s) == b.SrcImm64(t);
    }
    return a.GetSrc(s) && b.GetSrc(t) && a.SrcKind(s) == b.SrcKind(t) && a.GetSrcReg(s) == b.GetSrcReg(t) &&
           a.GetSrcByteOffset(s) == b.GetSrcByteOffset(t) && a.GetSrcAccessSize(s) == b.GetSrcAccessSize(t) &&
           !a.SrcNegated(s) && !b.SrcNegated(t);
}

// The scalar register pair that source `s` reads whole, or -1.
int64_t ScalarPairOf(const McInst& inst, uint32_t s) {
    const auto at = RegisterOf(inst, s, 0);
    return at && at->first == 0 && inst.GetSrcAccessSize(s) == 8 && !inst.SrcNegated(s) ? int64_t{at->second} : -1;
}

// Whether `operand` lies in any of what `written` takes up: the same special register, or registers of a file in
// common.
bool Overlaps(const McOperand& operand, const McOperand& written) {
    if (operand.kind != written.kind) {
        return false;
    }
    if (!IsRegister(&operand)) {
        return true;
    }
    const int64_t first = operand.number, writtenFirst = written.number;
    return first < writtenFirst + std::max(written.Dwords(), 1u) &&
           writtenFirst < first + std::max(operand.Dwords(), 1u);
}

// A break or a continue takes the leaving lanes out of its mask where the mask lies (and a break keeps only the lanes
// still alive), and the readers after it find the mask so narrowed: it keeps its value. The same narrowing, done on
// the mask's own registers with the jump's own operand before the jump, which does it again to no effect, is the
// mask as the jump leaves it, as long as nothing between the two writes that operand or, but for the jump's other
// narrowing, the mask.
bool NarrowsMaskForJump(const McInst& inst) {
    constexpr uint32_t kRemainingSrc = 1, kLeavingSrc = 2, kAliveSrc = 3;
    const auto narrows = [](const McInst& candidate, int64_t mask) {
        return candidate.Is(McOp::SAndB64, McOp::SAndn2B64) && candidate.NumDsts() == 1 && candidate.NumSrcs() == 2 &&
               IsRegister(candidate.GetDst()) && candidate.GetDst()->Is(McOperandKind::ScalarReg) &&
               candidate.GetDst()->size == 8 && candidate.GetDst()->number == mask &&
               ScalarPairOf(candidate, 0) == mask;
    };
    if (!IsRegister(inst.GetDst()) || !narrows(inst, inst.GetDst()->number)) {
        return false;
    }
    const McOperand& mask = *inst.GetDst();
    const McOperand* operand = inst.GetSrc(1);
    if (!operand || (!inst.SrcIsImm(1) && Overlaps(*operand, mask))) {
        return false;
    }
    const McInst* next = inst.Next();
    for (; next && !next->IsTerminator(); next = next->Next()) {
        if (!next->IsLive()) {
            continue;
        }
        if (next->Is(McOp::Call)) {
            return false;
        }
        for (uint32_t d = 0; d < next->NumDsts(); ++d) {
            const McOperand* written = next->GetDst(d);
            if (written && ((!inst.SrcIsImm(1) && Overlaps(*operand, *written)) ||
                            (Overlaps(mask, *written) && !narrows(*next, mask.number)))) {
                return false;
            }
        }
    }
    if (!next || !next->Is(McOp::Break, McOp::Continue) || next->NumSrcs() <= kLeavingSrc ||
        ScalarPairOf(*next, kRemainingSrc) != mask.number) {
        return false;
    }
    if (inst.Is(McOp::SAndn2B64)) {
        return SameSource(inst, 1, *next, kLeavingSrc);
    }
    return next->Is(McOp::Break) && next->NumSrcs() > kAliveSrc && SameSource(inst, 1, *next, kAliveSrc);
}

uint32_t StoredDataSrc(const McInst& store) {
    return store.Is(McOp::BufferStoreDword) ? McBufferInst::kDataSrc : store.Is(McOp::DsWriteB32) ? 1 : 3;
}

}  // namespace

// What the readers of a function read before allocation, by the tokens of the definitions.
class McValueRecord {
public:
    struct Span {
        uint32_t first = 0;
        uint32_t count = 0;
    };
    struct Way {
        const McBlock* pred = nullptr;  // The block that the way comes from.
        uint32_t firstToken = 0;        // Of one token for each dword of the phi.
    };
    struct Phi {
        const McBlock* block = nullptr;
        uint32_t id = 0;
        uint32_t dwords = 0;
        Span ways;
    };

    // An arithmetic instruction, which gives the same value wherever its sources hold the same values.
    struct Recomputable {
        uint32_t id = 0;
        McOp opcode = McOp::Phi;
        McCond cond = McCond::Never;
        uint16_t dstSize = 0;
        bool clamp = false;
        int8_t omod = 0;
        uint8_t dstWidth = 4;
        Span sources;  // In `operands`.
    };
    struct Operand {
        bool isImmediate = false;
        uint64_t bits = 0;
        uint16_t offset = 0;
        uint16_t size = 0;
        bool negated = false;
        bool abs = false;
    };

    explicit McValueRecord(Arena& arena)
        : originals(arena),
          reads(arena),
          tokens(arena),
          phis(arena),
          ways(arena),
          recomputables(arena),
          operands(arena) {}

    Span AddTokens(const McInst& inst, uint32_t s) {
        const Span span{static_cast<uint32_t>(tokens.size()), SrcDwords(inst, s)};
        for (uint32_t k = 0; k < span.count; ++k) {
            tokens.push_back(DefinedToken(inst.GetSrc(s), FirstDword(inst, s) + k));
        }
        return span;
    }

    ArenaUnorderedSet<uint32_t> originals;
    ArenaUnorderedMap<uint64_t, Span> reads;  // By instruction and source.
    ArenaStdVector<Token> tokens;
    ArenaStdVector<Phi> phis;
    ArenaStdVector<Way> ways;
    ArenaStdVector<Recomputable> recomputables;
    ArenaStdVector<Operand> operands;
};

namespace {

// The values that one place holds, in rising order.
using Tokens = ArenaStdVector<Token>;

// Containers of containers, whose elements take their memory from the same arena as the container.
template <typename T>
using Nested = std::scoped_allocator_adaptor<ArenaAllocator<T>>;
template <typename T>
using NestedVector = std::vector<T, Nested<T>>;
template <typename Key, typename Value>
using NestedMap = std::map<Key, Value, std::less<Key>, Nested<std::pair<const Key, Value>>>;

bool Holds(const Tokens& tokens, Token token) {
    return token == kAnyToken || std::ranges::binary_search(tokens, token);
}

void Add(Tokens& tokens, Token token) {
    if (const auto at = std::ranges::lower_bound(tokens, token); at == tokens.end() || *at != token) {
        tokens.insert(at, token);
    }
}

// True when something was lost. Both lists are in rising order, so one walk over each does.
bool Intersect(Tokens& tokens, const Tokens& other) {
    auto kept = tokens.begin();
    auto found = other.begin();
    for (const Token token : tokens) {
        while (found != other.end() && *found < token) {
            ++found;
        }
        if (token == kAnyToken || (found != other.end() && *found == token)) {
            *kept++ = token;
        }
    }
    const bool lost = kept != tokens.end();
    tokens.erase(kept, tokens.end());
    return lost;
}

// The registers of each file that a function writes lie below these counts; the others hold nothing throughout.
using FileSizes = std::array<uint32_t, kFiles>;

class State {
public:
    State(const FileSizes& sizes, Arena& arena)
        : files_{NestedVector<Tokens>(sizes[0], arena), NestedVector<Tokens>(sizes[1], arena)},
          lanes_(arena),
          slots_(arena),
          mixed_(arena),
          none_(arena),
          makers_(arena) {}

    // A copy in another arena.
    State(const State& other, Arena& arena)
        : files_{NestedVector<Tokens>(other.files_[0], arena), NestedVector<Tokens>(other.files_[1], arena)},
          lanes_(other.lanes_, arena),
          slots_(other.slots_, arena),
          mixed_(arena),
          none_(arena),
          makers_(other.makers_, arena),
          unnoted_(other.unnoted_) {
        for (const auto& [reg, mixture] : other.mixed_) {
            mixed_.emplace(reg, Mixture(Tokens(mixture.first, arena), Tokens(mixture.second, arena), mixture.partner))
                .first->second.firstTaken = mixture.firstTaken;
        }
    }

    // An empty set of values, for a place whose values are replaced.
    Tokens Nothing() const { return Tokens(none_.get_allocator()); }

    const Tokens& Get(size_t file, uint32_t reg) const { return reg < files_[file].size() ? files_[file][reg] : none_; }
    void Set(size_t file, uint32_t reg, Tokens tokens) {
        if (reg < files_[file].size()) {
            NoteMakers(tokens);
            files_[file][reg] = std::move(tokens);
        }
        if (file == 1) {
            DropLanes(reg);
            mixed_.erase(reg);
        }
    }

    // A swap of two vector registers by three exclusive ors: the first leaves the mixture of both values in one,
    // the second takes the first value out of it into the partner, the third the partner's into the first.
    struct Mixture {
        Mixture(Tokens first, Tokens second, uint32_t partner)
            : first(std::move(first)), second(std::move(second)), partner(partner) {}

        Tokens first;
        Tokens second;
        uint32_t partner = 0;
        bool firstTaken = false;
    };
    Mixture* GetMixture(uint32_t reg) {
        const auto found = mixed_.find(reg);
        return found == mixed_.end() ? nullptr : &found->second;
    }
    void SetMixture(uint32_t reg, Mixture mixture) { mixed_.insert_or_assign(reg, std::move(mixture)); }
    void ClearMixtures() { mixed_.clear(); }
    void AddTo(size_t file, uint32_t reg, Token token) {
        if (reg < files_[file].size()) {
            NoteMaker(token);
            Add(files_[file][reg], token);
        }
    }

    // A single lane of a vector register can hold a scalar of its own; the register then holds no vector value.
    const Tokens* GetLane(uint32_t reg, uint32_t lane) const {
        const auto found = lanes_.find({reg, lane});
        return found == lanes_.end() ? nullptr : &found->second;
    }
    void SetLane(uint32_t reg, uint32_t lane, Tokens tokens) {
        if (reg < files_[1].size()) {
            files_[1][reg].clear();
            NoteMakers(tokens);
            lanes_[{reg, lane}] = std::move(tokens);
        }
    }
    bool LaneHolds(uint32_t reg, Token token) const {
        for (auto it = lanes_.lower_bound({reg, 0}); it != lanes_.end() && it->first.first == reg; ++it) {
            if (Holds(it->second, token)) {
                return true;
            }
        }
        return false;
    }
    // A move of a whole register moves its lanes too.
    void CopyLanes(uint32_t from, uint32_t to) {
        NestedVector<std::pair<uint32_t, Tokens>> copied(none_.get_allocator().GetArena());
        for (auto it = lanes_.lower_bound({from, 0}); it != lanes_.end() && it->first.first == from; ++it) {
            copied.emplace_back(it->first.second, it->second);
        }
        DropLanes(to);
        for (auto& [lane, tokens] : copied) {
            NoteMakers(tokens);
            lanes_[{to, lane}] = std::move(tokens);
        }
    }

    const Tokens* GetSlot(Slot slot) const {
        const auto found = slots_.find(slot);
        return found == slots_.end() ? nullptr : &found->second;
    }
    void SetSlot(Slot slot, Tokens tokens) {
        NoteMakers(tokens);
        slots_[slot] = std::move(tokens);
    }

    // Every place, registers first. What `visit` adds to a place must be noted with NoteMaker.
    template <typename Visit>
    void ForEachPlace(Visit visit) {
        for (auto& file : files_) {
            for (Tokens& tokens : file) {
                visit(tokens);
            }
        }
        for (auto& [key, tokens] : lanes_) {
            visit(tokens);
        }
        for (auto& [key, tokens] : slots_) {
            visit(tokens);
        }
    }

    // An instruction that runs again makes new values: what its last run left is stale. Only the places of a state
    // that may hold a value of one of them are searched, which for most instructions is none.
    void Kill(const ArenaUnorderedSet<uint32_t>& insts) {
        if (std::ranges::none_of(insts, [&](uint32_t inst) { return MayHoldValueOf(inst); })) {
            return;
        }
        ForEachPlace([&](Tokens& tokens) {
            std::erase_if(tokens, [&](Token token) { return !IsConstant(token) && insts.contains(InstOf(token)); });
        });
        for (const uint32_t inst : insts) {
            ForgetMaker(inst);
        }
    }
    void Kill(uint32_t inst) {
        if (!MayHoldValueOf(inst)) {
            return;
        }
        ForEachPlace([&](Tokens& tokens) {
            std::erase_if(tokens, [&](Token token) { return !IsConstant(token) && InstOf(token) == inst; });
        });
        ForgetMaker(inst);
    }

    // The instructions whose values the places may hold: a set that holds at least every one whose value some place
    // holds, since each place that takes values notes their makers.
    void NoteMaker(Token token) {
        if (IsConstant(token)) {
            return;
        }
        const uint64_t inst = (token & ~kConstantBit) >> 24;
        if (inst >= kMostNotedInsts) {
            unnoted_ = true;
            return;
        }
        if (inst / 64 >= makers_.size()) {
            makers_.resize(inst / 64 + 1);
        }
        makers_[inst / 64] |= uint64_t{1} << (inst % 64);
    }
    void NoteMakers(const Tokens& tokens) {
        for (const Token token : tokens) {
            NoteMaker(token);
        }
    }

    // Keeps what both hold; true when something was lost.
    bool Meet(const State& other) {
        bool changed = false;
        for (size_t f = 0; f < kFiles; ++f) {
            for (size_t r = 0; r < files_[f].size(); ++r) {
                changed |= Intersect(files_[f][r], other.files_[f][r]);
            }
        }
        changed |= MeetMap(lanes_, other.lanes_);
        changed |= MeetMap(slots_, other.slots_);
        // Each place now holds only what it held in both.
        makers_.resize(std::min(makers_.size(), other.makers_.size()));
        for (size_t w = 0; w < makers_.size(); ++w) {
            makers_[w] &= other.makers_[w];
        }
        unnoted_ = unnoted_ && other.unnoted_;
        // A swap ends in the block where it starts.
        mixed_.clear();
        return changed;
    }

private:
    template <typename Map>
    static bool MeetMap(Map& map, const Map& other) {
        bool changed = false;
        for (auto it = map.begin(); it != map.end();) {
            const auto found = other.find(it->first);
            if (found == other.end()) {
                changed |= !it->second.empty();
                it = map.erase(it);
            } else {
                changed |= Intersect(it->second, found->second);
                ++it;
            }
        }
        return changed;
    }

    void DropLanes(uint32_t reg) { lanes_.erase(lanes_.lower_bound({reg, 0}), lanes_.lower_bound({reg + 1, 0})); }

    // Ids at or above this are not kept in the set of makers: a value of one makes every kill search.
    static constexpr uint64_t kMostNotedInsts = uint64_t{1} << 26;

    bool MayHoldValueOf(uint32_t inst) const {
        return unnoted_ || (inst / 64 < makers_.size() && ((makers_[inst / 64] >> (inst % 64)) & 1) != 0);
    }
    void ForgetMaker(uint32_t inst) {
        if (inst / 64 < makers_.size()) {
            makers_[inst / 64] &= ~(uint64_t{1} << (inst % 64));
        }
    }

    std::array<NestedVector<Tokens>, kFiles> files_;
    NestedMap<std::pair<uint32_t, uint32_t>, Tokens> lanes_;  // By vector register and lane.
    NestedMap<Slot, Tokens> slots_;
    ArenaMap<uint32_t, Mixture> mixed_;  // By vector register.
    Tokens none_;
    ArenaStdVector<uint64_t> makers_;  // A bit for each instruction id that NoteMaker was given.
    bool unnoted_ = false;             // Whether a place may hold a value of an instruction beyond the bits.
};

// What a check found wrong with an instruction.
struct AllocationFault {
    enum class Kind {
        KeepsVirtualDst,  // `operand` is a destination.
        ReadsVirtualSrc,  // `operand` is source `src`.
        WrongLaneValue,   // Source 0 reads lane `lane` of vector register `reg`.
        WrongValue,       // Dword `dword` of source `src` reads register `reg` of `file`.
    };
    const McInst* inst;
    Kind kind;
    const McOperand* operand = nullptr;
    uint32_t src = 0;
    uint32_t dword = 0;
    size_t file = 0;
    uint32_t reg = 0;
    uint32_t lane = 0;
    Token held = kNoToken;  // What was written there last, or kNoToken when nothing is known.
    Token expected = kNoToken;
};

// Everything that the check keeps lives in the arena, so that it can run in the middle of a compile.
class Checker {
public:
    Checker(const McFunc& func, const McValueRecord* before, Arena& arena)
        : func_(func),
          before_(before),
          arena_(arena),
          insts_(arena),
          readOutsidePhis_(arena),
          recordedPhis_(arena),
          recomputables_(arena),
          entries_(arena),
          faults_(arena),
          walk_(arena.Owner()) {
        for (const McBlock* block : func_.Blocks()) {
            for (const McInst* inst : block->Insts()) {
                insts_.emplace(inst->Id(), inst);
                for (const McOperand* dst : inst->Dsts()) {
                    if (IsRegister(dst) && dst->number >= 0) {
                        uint32_t& size = fileSizes_[FileIndex(dst->kind)];
                        size = std::max(size, static_cast<uint32_t>(dst->number) + dst->Dwords());
                    }
                }
                for (uint32_t s = 0; inst->IsLive() && !inst->IsPhi() && s < inst->NumSrcs(); ++s) {
                    readOutsidePhis_.insert(inst->GetSrc(s));
                }
            }
        }
        fileSizes_[0] = std::min(fileSizes_[0], McIsa::SgprCount());
        fileSizes_[1] = std::min(fileSizes_[1], McIsa::VgprCount());
        if (before_) {
            for (const McValueRecord::Phi& phi : before_->phis) {
                recordedPhis_.emplace(phi.block->Number(), &phi);
            }
            for (const McValueRecord::Recomputable& recomputable : before_->recomputables) {
                recomputables_.emplace(recomputable.opcode, &recomputable);
            }
        }
    }

    const ArenaStdVector<AllocationFault>& Run() {
        // The blocks wait by their place in the function, so that most are walked once their predecessors are; a block
        // waits at most once, and its walk takes its entry state as it is when the walk begins.
        ArenaStdVector<const McBlock*> order(arena_);
        ArenaUnorderedMap<const McBlock*, size_t> places(arena_);
        ArenaSet<size_t> work(arena_);
        for (const McBlock* block : func_.Blocks()) {
            places.emplace(block, order.size());
            if (block->NumPreds() == 0) {
                entries_.emplace(block, State(fileSizes_, arena_));
                work.insert(order.size());
            }
            order.push_back(block);
        }
        while (!work.empty()) {
            const McBlock* block = order[*work.begin()];
            work.erase(work.begin());
            {
                State state(entries_.at(block), walk_);
                Walk(*block, state, false);
                for (const McBlock* succ : block->succs) {
                    if (succ && Arrive(*block, *succ, state)) {
                        work.insert(places.at(succ));
                    }
                }
            }
            walk_.ReleaseAll();
        }
        // The states are final now: check each block once.
        for (const McBlock* block : func_.Blocks()) {
            if (const auto found = entries_.find(block); found != entries_.end()) {
                State state(found->second, walk_);
                Walk(*block, state, true);
                for (const McBlock* succ : block->succs) {
                    if (const ArenaStdVector<Joined> phis =
                            succ ? PhisOnWay(*block, *succ) : ArenaStdVector<Joined>(walk_);
                        !phis.empty()) {
                        State edge(state, walk_);
                        TakePhis(*block, *succ, phis, edge, true);
                    }
                }
            }
            walk_.ReleaseAll();
        }
        return faults_;
    }

    // The text of a fault, for tests and tools: it lives on the heap.
    std::string Describe(const AllocationFault& fault) const {
        using enum AllocationFault::Kind;
        std::string what;
        switch (fault.kind) {
        case KeepsVirtualDst: what = "keeps the virtual register " + PrintMc(*fault.operand); break;
        case ReadsVirtualSrc:
            what = "source " + std::to_string(fault.src) + " reads the virtual register " + PrintMc(*fault.operand);
            break;
        case WrongLaneValue:
            what = "source 0 finds another value in lane " + std::to_string(fault.lane) + " of v" +
                   std::to_string(fault.reg) + ", not " + Describe(fault.expected);
            break;
        case WrongValue:
            what = "source " + std::to_string(fault.src) + " dword " + std::to_string(fault.dword) + " finds " +
                   (fault.held != kNoToken ? Describe(fault.held) : std::string("nothing known")) + " in " +
                   (fault.file == 0 ? "s" : "v") + std::to_string(fault.reg) + ", not " + Describe(fault.expected);
            break;
        }
        return "B" + std::to_string(fault.inst->Block()->Number()) + " " + PrintMc(*fault.inst) + ": " + what + "\n";
    }

private:
    // A phi on one way in: its instruction, and for each dword of it the value that it takes from that way.
    struct Joined {
        Joined(uint32_t id, const McInst* phi, Arena& arena) : id(id), phi(phi), expected(arena), placed(arena) {}

        uint32_t id = 0;
        const McInst* phi = nullptr;  // When it is still there.
        ArenaStdVector<Token> expected;
        ArenaStdVector<bool> placed;  // Whether the edge's moves put the dword into the phi's register.
    };

    bool IsOriginal(const McInst& inst) const { return before_ && before_->originals.contains(inst.Id()); }

    // The state on the way from `pred` into `block`; true when the entry state of `block` changed. A swap ends in the
    // block where it starts, so no entry state keeps one.
    bool Arrive(const McBlock& pred, const McBlock& block, const State& exitState) {
        const ArenaStdVector<Joined> phis = PhisOnWay(pred, block);
        std::optional<State> edge;
        if (!phis.empty()) {
            edge.emplace(exitState, walk_);
            TakePhis(pred, block, phis, *edge, false);
        }
        const State& arriving = edge ? *edge : exitState;
        const auto [entry, isNew] = entries_.try_emplace(&block, arriving, arena_);
        const bool changed = isNew || entry->second.Meet(arriving);
        entry->second.ClearMixtures();
        return changed;
    }

    // What a phi that is there now takes from the way of source `way`.
    Joined JoinedNow(const McInst& phi, uint32_t way) const {
        Joined joined(phi.Id(), &phi, walk_);
        const McOperand* dst = phi.GetDst();
        const McOperand* src = way < phi.NumSrcs() ? phi.GetSrc(way) : nullptr;
        for (uint32_t k = 0; k < dst->Dwords(); ++k) {
            const uint32_t dword = (way < phi.NumSrcs() ? FirstDword(phi, way) : 0) + k;
            Token expected = kNoToken;
            bool placed = true;
            if (src && src->def && IsUnplacedRegister(src) && src->def->Is(McOp::Merge)) {
                // The moves of the edge wrote the phi's registers and a merge gathers what they wrote. A dword that
                // no move wrote, because nothing reads it, leaves the phi's register as it was.
                const McInst& merge = *src->def;
                const auto part = MergePart(merge, dword);
                const auto at = part ? RegisterOf(merge, part->first, part->second) : std::nullopt;
                placed = IsRegister(dst) && at && *at == std::pair{FileIndex(dst->kind), dst->number + k};
                if (part) {
                    expected = DefinedToken(merge.GetSrc(part->first), FirstDword(merge, part->first) + part->second);
                }
            } else {
                expected = DefinedToken(src, dword);
            }
            joined.expected.push_back(expected);
            joined.placed.push_back(placed);
        }
        return joined;
    }

    ArenaStdVector<Joined> PhisOnWay(const McBlock& pred, const McBlock& block) const {
        ArenaStdVector<Joined> phis(walk_);
        const int way = block.IndexOfPred(&pred);
        ArenaUnorderedSet<uint32_t> recorded(walk_);
        const auto [first, last] = recordedPhis_.equal_range(block.Number());
        for (auto it = first; it != last; ++it) {
            const McValueRecord::Phi& phi = *it->second;
            recorded.insert(phi.id);
            for (uint32_t w = 0; w < phi.ways.count; ++w) {
                const McValueRecord::Way& from = before_->ways[phi.ways.first + w];
                if (from.pred != &pred) {
                    continue;
                }
                Joined joined(phi.id, nullptr, walk_);
                joined.placed.assign(phi.dwords, true);
                joined.expected.assign(before_->tokens.begin() + from.firstToken,
                                       before_->tokens.begin() + from.firstToken + phi.dwords);
                // What the edge's moves did for the phi, when it is still there.
                if (const auto found = insts_.find(phi.id);
                    found != insts_.end() && found->second->IsLive() && found->second->IsPhi() && way >= 0 &&
                    HoldsRegisters(found->second->GetDst()) && found->second->GetDst()->Dwords() == phi.dwords) {
                    joined.phi = found->second;
                    joined.placed = JoinedNow(*joined.phi, static_cast<uint32_t>(way)).placed;
                }
                phis.push_back(std::move(joined));
                break;
            }
        }
        for (const McInst* phi = block.FirstInst(); way >= 0 && phi && phi->IsPhi(); phi = phi->Next()) {
            if (phi->IsLive() && HoldsRegisters(phi->GetDst()) && !recorded.contains(phi->Id())) {
                phis.push_back(JoinedNow(*phi, static_cast<uint32_t>(way)));
            }
        }
        return phis;
    }

    // All phis of a block take their values at once: each dword of a phi is found wherever its source for the way
    // lies.
    void TakePhis(const McBlock& pred, const McBlock& block, const ArenaStdVector<Joined>& phis, State& state,
                  bool report) {
        // Each dword of a phi gets the places that hold its value, found in one walk over the places for all.
        NestedVector<ArenaStdVector<Tokens*>> holders(walk_);
        ArenaUnorderedSet<uint32_t> ids(walk_);
        ArenaStdVector<std::pair<Token, size_t>> wanted(walk_);  // The value and the dword's index in `holders`.
        ArenaStdVector<size_t> anywhere(walk_);                  // Of the dwords that take what any place holds.
        for (const Joined& joined : phis) {
            ids.insert(joined.id);
            for (uint32_t k = 0; k < joined.expected.size(); ++k) {
                const Token expected = joined.expected[k];
                if (expected == kAnyToken) {
                    anywhere.push_back(holders.size());
                } else if (expected != kNoToken) {
                    wanted.emplace_back(expected, holders.size());
                }
                holders.emplace_back();
                const McOperand* dst = joined.phi ? joined.phi->GetDst() : nullptr;
                if (report && expected != kNoToken && IsRegister(dst) && joined.placed[k]) {
                    const size_t file = FileIndex(dst->kind);
                    const uint32_t reg = dst->number + k;
                    const bool inLane = file == 1 && state.LaneHolds(reg, expected);
                    if (!inLane) {
                        const int way = block.IndexOfPred(&pred);
                        Expect(state.Get(file, reg), file, reg, expected, *joined.phi, static_cast<uint32_t>(way), k);
                    }
                }
            }
        }
        std::ranges::sort(wanted);
        state.ForEachPlace([&](Tokens& tokens) {
            for (const size_t h : anywhere) {
                holders[h].push_back(&tokens);
            }
            for (const Token token : tokens) {
                for (auto at = std::ranges::lower_bound(wanted, std::pair{token, size_t{0}});
                     at != wanted.end() && at->first == token; ++at) {
                    holders[at->second].push_back(&tokens);
                }
            }
        });
        state.Kill(ids);
        size_t h = 0;
        for (const Joined& joined : phis) {
            for (uint32_t k = 0; k < joined.expected.size(); ++k, ++h) {
                if (!holders[h].empty()) {
                    state.NoteMaker(TokenOf(joined.id, 0, k));
                }
                for (Tokens* tokens : holders[h]) {
                    Add(*tokens, TokenOf(joined.id, 0, k));
                }
            }
        }
    }

    void Walk(const McBlock& block, State& state, bool report) {
        for (const McInst* inst : block.Insts()) {
            if (!inst->IsLive() || inst->IsPhi()) {
                continue;
            }
            if (inst->Is(McOp::Merge)) {
                Gather(*inst, state, report);
                continue;
            }
            for (uint32_t s = 0; report && s < inst->NumSrcs(); ++s) {
                CheckSource(*inst, s, state);
            }
            Execute(*inst, state, report);
        }
    }

    void Execute(const McInst& inst, State& state, bool report) {
        // What the destinations take over from the sources, found before anything is written.
        const Tokens nothing = state.Nothing();
        NestedVector<Tokens> passed(walk_);
        const std::optional<Slot> slot = ScratchSlot(inst);
        if (inst.Is(McOp::SMovB32, McOp::VMovB32, McOp::SMovB64, McOp::VMovB64) && inst.SrcIsImm(0) &&
            IsPlainConstantMove(inst)) {
            // Each dword of the destination holds the matching dword of the constant, as far as it has one.
            for (uint32_t k = 0; k < inst.GetDst()->Dwords(); ++k) {
                passed.push_back(nothing);
                if (const Token constant = DefinedToken(inst.GetSrc(0), k); constant != kNoToken) {
                    passed.back().push_back(constant);
                }
            }
        } else if (IsPlainMove(inst)) {
            for (uint32_t k = 0; k < inst.GetDst()->Dwords(); ++k) {
                const auto at = RegisterOf(inst, 0, k);
                passed.push_back(at ? state.Get(at->first, at->second) : nothing);
            }
        } else if (IsLeadingInput(inst)) {
            const McOperand& dst = *inst.GetDst();
            for (uint32_t k = 0; k < dst.Dwords(); ++k) {
                passed.push_back(state.Get(FileIndex(dst.kind), dst.number + k));
            }
        } else if (!IsOriginal(inst) && NarrowsMaskForJump(inst)) {
            for (uint32_t k = 0; k < 2; ++k) {
                passed.push_back(state.Get(0, inst.GetDst()->number + k));
            }
        } else if (inst.Is(McOp::VReadlaneB32) && inst.SrcIsImm(1) && IsRegister(inst.GetSrc(0))) {
            const auto at = RegisterOf(inst, 0, 0);
            const Tokens* lane = at ? state.GetLane(at->second, inst.SrcImm(1)) : nullptr;
            passed.push_back(lane ? *lane : nothing);
        } else if (slot && inst.NumDsts() != 0 && IsRegister(inst.GetDst()) && !IsOriginal(inst)) {
            // A reload; what the program itself loads is a value of its own.
            const Tokens* held = state.GetSlot(*slot);
            passed.push_back(held ? *held : nothing);
        }
        std::optional<Tokens> stored;
        if (slot && inst.Is(McOp::BufferStoreDword, McOp::SBufferStoreDwordx, McOp::DsWriteB32)) {
            const auto at = RegisterOf(inst, StoredDataSrc(inst), 0);
            stored = at ? state.Get(at->first, at->second) : nothing;
        }
        std::optional<Tokens> laneValue;
        const bool writesLane = inst.Is(McOp::VWritelaneB32) && inst.SrcIsImm(1) && IsRegister(inst.GetDst());
        if (writesLane) {
            const auto at = RegisterOf(inst, 0, 0);
            laneValue = at ? state.Get(at->first, at->second) : nothing;
        }
        const auto copiedLanes = inst.Is(McOp::VMovB32) && IsPlainMove(inst) ? RegisterOf(inst, 0, 0) : std::nullopt;
        const ArenaStdVector<Recomputed> recomputed = RecomputedOriginals(inst, state);
        std::optional<State::Mixture> mixed;
        if (IsPlainExclusiveOr(inst)) {
            const uint32_t a = RegisterOf(inst, 0, 0)->second;
            const uint32_t b = RegisterOf(inst, 1, 0)->second;
            if (State::Mixture* mixture = state.GetMixture(a); mixture && mixture->partner == b) {
                passed.push_back(mixture->firstTaken ? mixture->second : mixture->first);
                mixture->firstTaken = true;
            } else if (a != b) {
                mixed.emplace(state.Get(1, a), state.Get(1, b), b);
            }
        }

        if (McFuncSignature* callee = CalleeOf(inst)) {
            for (size_t f = 0; f < kFiles; ++f) {
                for (uint32_t reg : f == 0 ? callee->givenRegs.scalar : callee->givenRegs.vector) {
                    state.Set(f, reg, nothing);
                }
            }
        }
        state.Kill(inst.Id());
        if (stored) {
            state.SetSlot(*slot, *stored);
        }
        for (uint32_t d = 0; d < inst.NumDsts(); ++d) {
            const McOperand* dst = inst.GetDst(d);
            if (report && dst && IsUnplacedRegister(dst)) {
                faults_.push_back({.inst = &inst, .kind = AllocationFault::Kind::KeepsVirtualDst, .operand = dst});
            }
            if (!IsRegister(dst)) {
                continue;
            }
            if (writesLane && d == 0) {
                Tokens tokens = *laneValue;
                Add(tokens, TokenOf(inst.Id(), 0, 0));
                state.SetLane(dst->number, inst.SrcImm(1), std::move(tokens));
                continue;
            }
            for (uint32_t k = 0; k < dst->Dwords(); ++k) {
                Tokens tokens = d == 0 && k < passed.size() ? passed[k] : nothing;
                Add(tokens, TokenOf(inst.Id(), d, k));
                for (const Recomputed& original : recomputed) {
                    Add(tokens, TokenOf(original.id, 0, original.firstDword + k));
                }
                state.Set(FileIndex(dst->kind), dst->number + k, std::move(tokens));
            }
            if (mixed && d == 0) {
                state.SetMixture(dst->number, std::move(*mixed));
            }
            if (copiedLanes && d == 0 && copiedLanes->first == 1) {
                state.CopyLanes(copiedLanes->second, dst->number);
            }
        }
    }

    // The instructions of the program that an instruction the allocator added computes again: the same operation on
    // sources that hold the same values.
    struct Recomputed {
        uint32_t id;
        uint32_t firstDword;  // Of the original's result, which the instruction's first dword holds.
    };

    ArenaStdVector<Recomputed> RecomputedOriginals(const McInst& inst, const State& state) const {
        ArenaStdVector<Recomputed> found(walk_);
        if (!before_ || IsOriginal(inst) || !IsRecomputable(inst) || !IsRegister(inst.GetDst())) {
            return found;
        }
        const McVopInst* vop = inst.AsVectorAlu();
        const auto [first, last] = recomputables_.equal_range(inst.Opcode());
        for (auto it = first; it != last; ++it) {
            const McValueRecord::Recomputable& original = *it->second;
            // A scalar load may have been narrowed to part of the original's dwords.
            const bool load = IsReloadableScalarLoad(inst);
            const bool constantOffset = load && inst.SrcIsImm(1) && original.sources.count >= 2 &&
                                        before_->operands[original.sources.first + 1].isImmediate;
            const uint64_t shiftBytes =
                constantOffset ? inst.SrcImm64(1) - before_->operands[original.sources.first + 1].bits : 0;
            bool same = original.sources.count == inst.NumSrcs() && original.cond == inst.ConditionCode() &&
                        original.clamp == (vop && vop->clamp) && original.omod == (vop ? vop->omod : 0) &&
                        original.dstWidth == (vop ? vop->dstWidth : 4);
            same = same && (load ? shiftBytes % 4 == 0 && shiftBytes + inst.GetDst()->size <= original.dstSize
                                 : original.dstSize == inst.GetDst()->size);
            for (uint32_t s = 0; same && s < inst.NumSrcs(); ++s) {
                const McValueRecord::Operand& operand = before_->operands[original.sources.first + s];
                same = operand.isImmediate == inst.SrcIsImm(s) && operand.offset == inst.GetSrcByteOffset(s) &&
                       operand.size == inst.GetSrcAccessSize(s) && operand.negated == inst.SrcNegated(s) &&
                       operand.abs == inst.SrcAbs(s);
                if (same && operand.isImmediate) {
                    same = operand.bits + (constantOffset && s == 1 ? shiftBytes : 0) == inst.SrcImm64(s);
                    continue;
                }
                const auto read = before_->reads.find(ReadKey(original.id, s));
                same = same && read != before_->reads.end() && IsRegister(inst.GetSrc(s));
                for (uint32_t k = 0; same && k < read->second.count; ++k) {
                    const auto at = RegisterOf(inst, s, k);
                    same = at && Holds(state.Get(at->first, at->second), before_->tokens[read->second.first + k]);
                }
            }
            if (same) {
                found.push_back({original.id, static_cast<uint32_t>(shiftBytes / 4)});
            }
        }
        return found;
    }

    // A merge makes no code: each dword of its result is where its source dword already lies, and must be found there,
    // or the register keeps what it held. Only the merges that carry the values of an edge to its phis keep no register
    // of their own; what they carry is checked where the edge leaves.
    void Gather(const McInst& merge, State& state, bool report) {
        for (uint32_t d = 0; d < merge.NumDsts(); ++d) {
            const McOperand* dst = merge.GetDst(d);
            if (report && IsUnplacedRegister(dst) && readOutsidePhis_.contains(dst)) {
                faults_.push_back({.inst = &merge, .kind = AllocationFault::Kind::KeepsVirtualDst, .operand = dst});
            }
        }
        state.Kill(merge.Id());
        uint32_t dword = 0;
        for (uint32_t d = 0; d < merge.NumDsts(); ++d) {
            const McOperand* dst = merge.GetDst(d);
            for (uint32_t k = 0; IsRegister(dst) && k < dst->Dwords(); ++k) {
                const auto part = MergePart(merge, dword + k);
                const auto at = part ? RegisterOf(merge, part->first, part->second) : std::nullopt;
                const size_t file = FileIndex(dst->kind);
                const uint32_t reg = dst->number + k;
                if (at && *at == std::pair{file, reg}) {
                    const Token expected = ExpectedOf(merge, part->first, part->second);
                    if (report && expected != kNoToken) {
                        Expect(state.Get(file, reg), file, reg, expected, merge, part->first, part->second);
                    }
                    state.AddTo(file, reg, TokenOf(merge.Id(), d, k));
                }
            }
            dword += dst ? dst->Dwords() : 0;
        }
    }

    // The value that dword `k` of what source `s` reads must be: what it read before allocation, or for what the
    // allocator added, the definition that it names.
    Token ExpectedOf(const McInst& inst, uint32_t s, uint32_t k) const {
        if (IsOriginal(inst)) {
            if (const auto found = before_->reads.find(ReadKey(inst.Id(), s)); found != before_->reads.end()) {
                return k < found->second.count ? before_->tokens[found->second.first + k] : kNoToken;
            }
        }
        return DefinedToken(inst.GetSrc(s), FirstDword(inst, s) + k);
    }

    void CheckSource(const McInst& inst, uint32_t s, const State& state) {
        const McOperand* src = inst.GetSrc(s);
        if (IsUnplacedRegister(src)) {
            faults_.push_back(
                {.inst = &inst, .kind = AllocationFault::Kind::ReadsVirtualSrc, .operand = src, .src = s});
            return;
        }
        if (!IsRegister(src)) {
            return;
        }
        const uint32_t first = FirstDword(inst, s);
        // A lane that holds a scalar is read by its number.
        if (inst.Is(McOp::VReadlaneB32) && s == 0 && inst.SrcIsImm(1) && src->Is(McOperandKind::VectorReg)) {
            const uint32_t reg = src->number + first;
            if (const Tokens* lane = state.GetLane(reg, inst.SrcImm(1))) {
                if (const Token expected = ExpectedOf(inst, s, 0); expected != kNoToken && !Holds(*lane, expected)) {
                    faults_.push_back({.inst = &inst,
                                       .kind = AllocationFault::Kind::WrongLaneValue,
                                       .reg = reg,
                                       .lane = static_cast<uint32_t>(inst.SrcImm(1)),
                                       .expected = expected});
                }
                return;
            }
        }
        for (uint32_t k = 0; k < SrcDwords(inst, s); ++k) {
            if (const Token expected = ExpectedOf(inst, s, k); expected != kNoToken) {
                const size_t file = FileIndex(src->kind);
                const uint32_t reg = src->number + first + k;
                Expect(state.Get(file, reg), file, reg, expected, inst, s, k);
            }
        }
    }

    std::string Describe(Token token) const {
        if (IsConstant(token)) {
            return "the constant " + std::to_string(static_cast<uint32_t>(token));
        }
        const auto found = insts_.find(InstOf(token));
        const std::string what =
            found != insts_.end() ? PrintMc(*found->second) : "instruction " + std::to_string(InstOf(token));
        return "dword " + std::to_string(token & 0xffff) + " of " + what;
    }

    void Expect(const Tokens& found, size_t file, uint32_t reg, Token expected, const McInst& inst, uint32_t src,
                uint32_t dword) {
        if (Holds(found, expected)) {
            return;
        }
        // What was written there last stands for what the register holds.
        const auto last = std::ranges::max_element(found, {}, [](Token token) { return InstOf(token); });
        faults_.push_back({.inst = &inst,
                           .kind = AllocationFault::Kind::WrongValue,
                           .src = src,
                           .dword = dword,
                           .file = file,
                           .reg = reg,
                           .held = last != found.end() ? *last : kNoToken,
                           .expected = expected});
    }

    const McFunc& func_;
    const McValueRecord* before_;
    Arena& arena_;
    FileSizes fileSizes_{};
    ArenaUnorderedMap<uint32_t, const McInst*> insts_;  // By id.
    ArenaUnorderedSet<const McOperand*> readOutsidePhis_;
    // The entries of one key stay in the order in which they were added.
    ArenaMultimap<uint32_t, const McValueRecord::Phi*> recordedPhis_;        // By block number.
    ArenaMultimap<McOp, const McValueRecord::Recomputable*> recomputables_;  // By opcode.
    ArenaUnorderedMap<const McBlock*, State> entries_;
    ArenaStdVector<AllocationFault> faults_;
    // What one walk over a block needs; released after each.
    mutable Arena walk_;
};

}  // namespace

const McValueRecord& RecordValues(const McFunc& func) {
    Arena& arena = func.GetArena();
    auto& record = *arena.New<McValueRecord>(arena);
    for (const McBlock* block : func.Blocks()) {
        for (const McInst* inst : block->Insts()) {
            if (!inst->IsLive()) {
                continue;
            }
            record.originals.insert(inst->Id());
            if (inst->IsPhi()) {
                if (!HoldsRegisters(inst->GetDst())) {
                    continue;
                }
                const uint32_t dwords = inst->GetDst()->Dwords();
                McValueRecord::Phi phi{block, inst->Id(), dwords, {static_cast<uint32_t>(record.ways.size()), 0}};
                for (uint32_t w = 0; w < inst->NumSrcs() && w < block->NumPreds(); ++w) {
                    record.ways.push_back({block->GetPred(w), static_cast<uint32_t>(record.tokens.size())});
                    for (uint32_t k = 0; k < dwords; ++k) {
                        record.tokens.push_back(DefinedToken(inst->GetSrc(w), FirstDword(*inst, w) + k));
                    }
                    ++phi.ways.count;
                }
                record.phis.push_back(phi);
                continue;
            }
            for (uint32_t s = 0; s < inst->NumSrcs(); ++s) {
                if (HoldsRegisters(inst->GetSrc(s)) || inst->SrcIsImm(s)) {
                    record.reads.emplace(ReadKey(inst->Id(), s), record.AddTokens(*inst, s));
                }
            }
            if (IsRecomputable(*inst)) {
                const McVopInst* vop = inst->AsVectorAlu();
                McValueRecord::Recomputable recomputable{
                    inst->Id(),
                    inst->Opcode(),
                    inst->ConditionCode(),
                    inst->GetDst()->size,
                    vop && vop->clamp,
                    vop ? vop->omod : int8_t{0},
                    vop ? vop->dstWidth : uint8_t{4},
                    {static_cast<uint32_t>(record.operands.size()), inst->NumSrcs()}};
                for (uint32_t s = 0; s < inst->NumSrcs(); ++s) {
                    record.operands.push_back({inst->SrcIsImm(s), inst->SrcIsImm(s) ? inst->SrcImm64(s) : 0,
                                               inst->GetSrcByteOffset(s), inst->GetSrcAccessSize(s),
                                               inst->SrcNegated(s), inst->SrcAbs(s)});
                }
                record.recomputables.push_back(recomputable);
            }
        }
    }
    return record;
}

namespace {

std::string FaultText(const McFunc& func, const McValueRecord* before) {
    Arena arena(func.Compiler());
    // The check is done before any text exists.
    Checker checker(func, before, arena);
    const ArenaStdVector<AllocationFault>& faults = checker.Run();
    std::string text;
    for (const AllocationFault& fault : faults) {
        text += checker.Describe(fault);
    }
    return text;
}

}  // namespace

bool AllocatedValuesAreSound(const McFunc& func, const McValueRecord& before, Arena& arena) {
    return Checker(func, &before, arena).Run().empty();
}

std::string CheckAllocatedValues(const McFunc& func, const McValueRecord& before) {
    return FaultText(func, &before);
}

std::string CheckAllocatedValues(const McFunc& func) {
    return FaultText(func, nullptr);
}

}  // namespace yub::sc
