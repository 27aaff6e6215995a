#include "compiler/mcanalysis/allocation_check.h"

#include <array>
#include <deque>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "compiler/mc/debug/print_mc.h"
#include "compiler/mc/func.h"
#include "compiler/mc/inst_kinds.h"
#include "compiler/mc/isa/mc_isa.h"
#include "compiler/mcanalysis/func_signature.h"
#include "compiler/mcanalysis/register_use.h"

namespace yub::sc {
namespace {

// A dword of a value. Copies pass on the value of their source, so a dword is named by the first definition that
// wrote it, not by the copy.
struct Token {
    const McOperand* value = nullptr;  // Null for nothing known.
    uint32_t dword = 0;

    bool operator==(const Token&) const = default;
};

constexpr size_t kFiles = 2;

size_t FileIndex(McOperandKind kind) {
    return kind == McOperandKind::ScalarReg ? 0 : 1;
}

bool IsRegister(const McOperand* operand) {
    return operand && (operand->Is(McOperandKind::ScalarReg) || operand->Is(McOperandKind::VectorReg));
}

bool IsUnplacedRegister(const McOperand* operand) {
    return operand && IsVirtualKind(operand->kind) && operand->kind != McOperandKind::VirtualM0;
}

// Where dword `dword` of what source `s` reads lies, when that is a register.
std::optional<std::pair<size_t, uint32_t>> RegisterOf(const McInst& inst, uint32_t s, uint32_t dword) {
    const McOperand* src = inst.GetSrc(s);
    if (!IsRegister(src) || inst.GetSrcByteOffset(s) % 4 != 0) {
        return std::nullopt;
    }
    return std::pair{FileIndex(src->kind), src->number + inst.GetSrcByteOffset(s) / 4u + dword};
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

// The source of a copy that holds dword `dword` of its result, and the dword of it; nothing for what is no copy.
std::optional<Token> CopiedFrom(const McInst& inst, uint32_t dword) {
    const bool move = inst.Is(McOp::SMovB32, McOp::VMovB32, McOp::SMovB64, McOp::VMovB64);
    if (!move && !inst.Is(McOp::Merge)) {
        return std::nullopt;
    }
    if (move && (inst.SrcNegated(0) || inst.SrcAbs(0) || inst.SrcPartialReadKind(0) != McExtension::None)) {
        return std::nullopt;
    }
    if (const McVopInst* vop = inst.AsVectorAlu(); vop && (vop->HasNarrowDst() || vop->HasOutputModifiers())) {
        return std::nullopt;
    }
    uint32_t start = 0;
    for (uint32_t s = 0; s < inst.NumSrcs() && (move ? s < 1 : true); ++s) {
        const uint32_t dwords = std::max((inst.GetSrcAccessSize(s) + 3u) / 4, 1u);
        if (dword < start + dwords) {
            const McOperand* src = inst.GetSrc(s);
            const bool whole = inst.GetSrcByteOffset(s) % 4 == 0 && inst.GetSrcAccessSize(s) >= 4;
            if (!src || !src->def || IsImmediateKind(src->kind) || !whole) {
                return std::nullopt;
            }
            return Token{src, inst.GetSrcByteOffset(s) / 4u + dword - start};
        }
        start += dwords;
    }
    return std::nullopt;
}

Token Root(Token token) {
    for (int depth = 0; depth < 64 && token.value && token.value->def; ++depth) {
        const auto copied = CopiedFrom(*token.value->def, token.dword);
        if (!copied) {
            break;
        }
        token = *copied;
    }
    return token;
}

class State {
public:
    State() {
        files_[0].resize(McIsa::SgprCount());
        files_[1].resize(McIsa::VgprCount());
    }

    Token Get(size_t file, uint32_t reg) const { return reg < files_[file].size() ? files_[file][reg] : Token{}; }
    void Set(size_t file, uint32_t reg, Token token) {
        if (reg < files_[file].size()) {
            files_[file][reg] = token;
        }
        if (file == 1) {
            DropLanes(reg);
        }
    }

    // A single lane of a vector register can hold a scalar of its own; the register then holds no vector value.
    std::optional<Token> GetLane(uint32_t reg, uint32_t lane) const {
        const auto found = lanes_.find({reg, lane});
        return found == lanes_.end() ? std::nullopt : std::optional(found->second);
    }
    void SetLane(uint32_t reg, uint32_t lane, Token token) {
        if (reg < files_[1].size()) {
            files_[1][reg] = {};
            lanes_[{reg, lane}] = token;
        }
    }
    // A move of a whole register moves its lanes too.
    void CopyLanes(uint32_t from, uint32_t to) {
        DropLanes(to);
        std::vector<std::pair<uint32_t, Token>> copied;
        for (auto it = lanes_.lower_bound({from, 0}); it != lanes_.end() && it->first.first == from; ++it) {
            copied.emplace_back(it->first.second, it->second);
        }
        for (const auto& [lane, token] : copied) {
            lanes_[{to, lane}] = token;
        }
    }
    bool HasLane(uint32_t reg, Token token) const {
        for (auto it = lanes_.lower_bound({reg, 0}); it != lanes_.end() && it->first.first == reg; ++it) {
            if (it->second == token) {
                return true;
            }
        }
        return false;
    }
    void RenameLanes(uint32_t reg, Token from, Token to) {
        if (reg < files_[1].size()) {
            files_[1][reg] = {};
        }
        for (auto it = lanes_.lower_bound({reg, 0}); it != lanes_.end() && it->first.first == reg; ++it) {
            if (it->second == from) {
                it->second = to;
            }
        }
    }

    // Keeps what both agree on; true when something was lost.
    bool Meet(const State& other) {
        bool changed = std::erase_if(lanes_, [&](const auto& entry) {
                           const auto found = other.lanes_.find(entry.first);
                           return found == other.lanes_.end() || !(found->second == entry.second);
                       }) != 0;
        for (size_t f = 0; f < kFiles; ++f) {
            for (size_t r = 0; r < files_[f].size(); ++r) {
                if (files_[f][r].value && !(files_[f][r] == other.files_[f][r])) {
                    files_[f][r] = {};
                    changed = true;
                }
            }
        }
        return changed;
    }

private:
    void DropLanes(uint32_t reg) { lanes_.erase(lanes_.lower_bound({reg, 0}), lanes_.lower_bound({reg + 1, 0})); }

    std::array<std::vector<Token>, kFiles> files_;
    std::map<std::pair<uint32_t, uint32_t>, Token> lanes_;  // By vector register and lane.
};

class Checker {
public:
    explicit Checker(const McFunc& func) : func_(func) {}

    std::string Run() {
        std::deque<const McBlock*> work;
        for (const McBlock* block : func_.Blocks()) {
            if (block->NumPreds() == 0) {
                entries_.emplace(block, State());
                work.push_back(block);
            }
        }
        while (!work.empty()) {
            const McBlock* block = work.front();
            work.pop_front();
            State state = entries_.at(block);
            Walk(*block, state, false);
            for (const McBlock* succ : block->succs) {
                if (succ && Arrive(*block, *succ, state)) {
                    work.push_back(succ);
                }
            }
        }
        // The states are final now: check each block once.
        for (const McBlock* block : func_.Blocks()) {
            if (const auto found = entries_.find(block); found != entries_.end()) {
                State state = found->second;
                Walk(*block, state, true);
                for (const McBlock* succ : block->succs) {
                    if (succ) {
                        State edge = state;
                        TakePhis(*block, *succ, edge, true);
                    }
                }
            }
        }
        return faults_;
    }

private:
    // The state on the way from `pred` into `block`; true when the entry state of `block` changed.
    bool Arrive(const McBlock& pred, const McBlock& block, const State& exitState) {
        State edge = exitState;
        TakePhis(pred, block, edge, false);
        const auto [entry, isNew] = entries_.try_emplace(&block, edge);
        return isNew || entry->second.Meet(edge);
    }

    void TakePhis(const McBlock& pred, const McBlock& block, State& state, bool report) {
        const int way = block.IndexOfPred(&pred);
        if (way < 0) {
            return;
        }
        struct Write {
            size_t file;
            uint32_t reg;
            Token token;
            std::optional<Token> laneValue;  // Of a phi of scalars in lanes: the lanes that hold it are its own.
        };
        std::vector<Write> writes;
        for (const McInst* phi = block.FirstInst(); phi && phi->IsPhi(); phi = phi->Next()) {
            const McOperand* dst = phi->GetDst();
            if (!IsRegister(dst) || static_cast<uint32_t>(way) >= phi->NumSrcs()) {
                continue;
            }
            const McOperand* src = phi->GetSrc(way);
            for (uint32_t k = 0; k < dst->Dwords(); ++k) {
                const uint32_t dword = phi->GetSrcByteOffset(way) / 4u + k;
                const size_t file = FileIndex(dst->kind);
                const uint32_t reg = dst->number + k;
                Token taken{dst, k};
                std::optional<Token> expected;
                if (src && src->def && IsRegister(src)) {
                    expected = Root({src, dword});
                } else if (src && src->def && IsUnplacedRegister(src) && src->def->Is(McOp::Merge)) {
                    // The moves of the edge wrote the phi's registers and a merge gathers what they wrote. A dword
                    // that no move wrote, because nothing reads it, leaves the phi's register as it was.
                    const McInst& merge = *src->def;
                    const auto part = MergePart(merge, dword);
                    const auto at = part ? RegisterOf(merge, part->first, part->second) : std::nullopt;
                    if (at && *at == std::pair{file, reg}) {
                        expected = Root({src, dword});
                    } else {
                        taken = state.Get(file, reg);
                    }
                }
                if (expected && file == 1 && !(state.Get(file, reg) == *expected) && state.HasLane(reg, *expected)) {
                    writes.push_back({file, reg, taken, expected});
                    continue;
                }
                if (expected && report) {
                    Expect(state, file, reg, *expected, *phi, way, k);
                }
                writes.push_back({file, reg, taken, std::nullopt});
            }
        }
        for (const Write& write : writes) {
            if (write.laneValue) {
                state.RenameLanes(write.reg, *write.laneValue, write.token);
            } else {
                state.Set(write.file, write.reg, write.token);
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
            if (McFuncSignature* callee = CalleeOf(*inst)) {
                for (size_t f = 0; f < kFiles; ++f) {
                    for (uint32_t reg : f == 0 ? callee->givenRegs.scalar : callee->givenRegs.vector) {
                        state.Set(f, reg, {});
                    }
                }
            }
            for (const McOperand* dst : inst->Dsts()) {
                if (report && dst && IsVirtualKind(dst->kind) && dst->kind != McOperandKind::VirtualM0) {
                    Fault(*inst, "keeps the virtual register " + PrintMc(*dst));
                }
                if (inst->Is(McOp::VWritelaneB32) && IsRegister(dst) && inst->SrcIsImm(1)) {
                    state.SetLane(dst->number, inst->SrcImm(1), Root({dst, 0}));
                } else if (IsRegister(dst)) {
                    for (uint32_t k = 0; k < dst->Dwords(); ++k) {
                        state.Set(FileIndex(dst->kind), dst->number + k, Root({dst, k}));
                    }
                }
                if (const auto from = RegisterOf(*inst, 0, 0);
                    inst->Is(McOp::VMovB32) && from && from->first == 1 && IsRegister(dst) && CopiedFrom(*inst, 0)) {
                    state.CopyLanes(from->second, dst->number);
                }
            }
        }
    }

    // A merge makes no code: each dword of its result is where its source dword already lies, and must be found there,
    // or the register keeps what it held. Only the merges that carry the values of an edge to its phis keep no register
    // of their own; what they carry is checked where the edge leaves.
    void Gather(const McInst& merge, State& state, bool report) {
        for (uint32_t d = 0; d < merge.NumDsts(); ++d) {
            const McOperand* dst = merge.GetDst(d);
            if (report && IsUnplacedRegister(dst) && !FeedsOnlyPhis(*dst)) {
                Fault(merge, "keeps the virtual register " + PrintMc(*dst));
            }
        }
        uint32_t dword = 0;
        for (const McOperand* dst : merge.Dsts()) {
            for (uint32_t k = 0; IsRegister(dst) && k < dst->Dwords(); ++k) {
                const auto part = MergePart(merge, dword + k);
                const auto at = part ? RegisterOf(merge, part->first, part->second) : std::nullopt;
                const size_t file = FileIndex(dst->kind);
                const uint32_t reg = dst->number + k;
                if (at && *at == std::pair{file, reg}) {
                    const McOperand* src = merge.GetSrc(part->first);
                    if (report && src->def) {
                        const Token expected = Root({src, merge.GetSrcByteOffset(part->first) / 4u + part->second});
                        Expect(state, file, reg, expected, merge, part->first, part->second);
                    }
                    state.Set(file, reg, Root({dst, k}));
                }
            }
            dword += dst ? dst->Dwords() : 0;
        }
    }

    bool FeedsOnlyPhis(const McOperand& value) const {
        for (const McBlock* block : func_.Blocks()) {
            for (const McInst* inst : block->Insts()) {
                for (uint32_t s = 0; inst->IsLive() && !inst->IsPhi() && s < inst->NumSrcs(); ++s) {
                    if (inst->GetSrc(s) == &value) {
                        return false;
                    }
                }
            }
        }
        return true;
    }

    void CheckSource(const McInst& inst, uint32_t s, const State& state) {
        const McOperand* src = inst.GetSrc(s);
        if (IsUnplacedRegister(src)) {
            Fault(inst, "source " + std::to_string(s) + " reads the virtual register " + PrintMc(*src));
            return;
        }
        if (!IsRegister(src) || !src->def) {
            return;
        }
        const uint32_t first = inst.GetSrcByteOffset(s) / 4u;
        // A lane that holds a scalar is read by its number.
        if (inst.Is(McOp::VReadlaneB32) && s == 0 && inst.SrcIsImm(1) && src->Is(McOperandKind::VectorReg)) {
            const uint32_t reg = src->number + first;
            if (const std::optional<Token> lane = state.GetLane(reg, inst.SrcImm(1))) {
                if (!(*lane == Root({src, first}))) {
                    Fault(inst, "source 0 finds another value in lane " + std::to_string(inst.SrcImm(1)) + " of v" +
                                    std::to_string(reg));
                }
                return;
            }
        }
        const uint32_t dwords = (inst.GetSrcByteOffset(s) % 4 + inst.GetSrcAccessSize(s) + 3u) / 4;
        for (uint32_t k = 0; k < std::max(dwords, 1u); ++k) {
            Expect(state, FileIndex(src->kind), src->number + first + k, Root({src, first + k}), inst, s, k);
        }
    }

    void Expect(const State& state, size_t file, uint32_t reg, Token expected, const McInst& inst, uint32_t src,
                uint32_t dword) {
        const Token found = state.Get(file, reg);
        if (found == expected) {
            return;
        }
        const std::string held = found.value && found.value->def
                                     ? "dword " + std::to_string(found.dword) + " of " + PrintMc(*found.value->def)
                                     : std::string("nothing known");
        Fault(inst, "source " + std::to_string(src) + " dword " + std::to_string(dword) + " finds " + held + " in " +
                        (file == 0 ? "s" : "v") + std::to_string(reg));
    }

    void Fault(const McInst& inst, const std::string& what) {
        faults_ += "B" + std::to_string(inst.Block()->Number()) + " " + PrintMc(inst) + ": " + what + "\n";
    }

    const McFunc& func_;
    std::unordered_map<const McBlock*, State> entries_;
    std::string faults_;
};

}  // namespace

std::string CheckAllocatedValues(const McFunc& func) {
    return Checker(func).Run();
}

}  // namespace yub::sc
