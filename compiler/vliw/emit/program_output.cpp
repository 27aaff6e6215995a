// Groups, clauses and the program: the group flush with its literals and bank swizzles, the clause words, the end of
// the program, its layout and its output.

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "compiler/core/compiler.h"
#include "compiler/include/compile_output.h"
#include "compiler/ir/cfg.h"
#include "compiler/vliw/emit/vliw_assembler.h"
#include "compiler/vliw/groups/group_constants.h"
#include "compiler/vliw/groups/read_ports.h"
#include "compiler/vliw/isa/cf_ops.h"
#include "compiler/vliw/isa/select_codes.h"
#include "compiler/vliw/target/vliw_target.h"
#include "support/not_built.h"

namespace yub::sc {

using vliw::VliwSelect;
using vliw::VliwWord64;

// Group flush.

void VliwAssembler::FlushAluGroup() {
    const vliw::VliwFieldAccessors& f = *fields_;
    if (fetchPending != 0 || slotMask != 0) {
        ++clauseLastItem;
        if (slotMask != 0) {
            SettleConstantReads();
            ApplyLiteralConstants();
            AssignBankSwizzles();
            int forced = -1;
            if ((slotMask & 0x10) && scalarHoldsVectorOp) {
                const auto c = static_cast<int>(f.DstChan(slotWord[kScalarSlot].w));
                if (!(slotMask & (1u << c))) {
                    forced = c;
                }
            }
            uint32_t n = 0;
            const bool fill = compiler.IsFlagOn(Option::FillEmptySlotsWithTrunc);
            for (int s = 0; s < kSlotCount; ++s) {
                const uint32_t bit = 1u << s;
                if (slotMask & bit) {
                    ++n;
                } else if (fill) {
                    slotWord[s] = {};
                    f.SetSrc0Sel(slotWord[s].w, VliwSelect::kZero);
                    f.SetSrc1Sel(slotWord[s].w, VliwSelect::kZero);
                    f.SetDstChan(slotWord[s].w, s < kScalarSlot ? static_cast<uint32_t>(s) : 0);
                    f.SetAluOpcode(slotWord[s].w, static_cast<uint32_t>(HwOpcode(IrOp::TruncF32)));
                    curResultReg[s] = curResultChan[s] = -1;
                } else if (s == forced) {
                    ++n;
                    slotWord[s] = f.GetNopGroupWord(static_cast<uint32_t>(s));
                    curResultReg[s] = curResultChan[s] = -1;
                } else {
                    curResultReg[s] = curResultChan[s] = -1;
                    continue;
                }
                if (clauseLastAluWord + 1 >= static_cast<int32_t>(kClauseWordLimit)) {
                    compiler.Abort(ScStatus::ProgramTooLarge);
                }
                main_.alu->Append(slotWord[s]);
                ++clauseLastAluWord;
                clauseWordSet.set(static_cast<size_t>(clauseLastAluWord));
            }
            ++groupSizeCounts[n];
            f.SetLast(main_.alu->Back().w, 1);
            for (uint32_t pair = 0; pair < literalCount; pair += 2) {
                VliwWord64 word;
                word.w[0] = literal[pair].value;
                if (literal[pair].special) {
                    literalPatchList.PushBack((aluClauseStart + static_cast<uint32_t>(clauseLastAluWord)) * 2 + 2);
                }
                if (pair + 1 < literalCount) {
                    word.w[1] = literal[pair + 1].value;
                    if (literal[pair + 1].special) {
                        literalPatchList.PushBack((aluClauseStart + static_cast<uint32_t>(clauseLastAluWord)) * 2 + 3);
                    }
                }
                ++clauseLastAluWord;
                main_.alu->Append(word);
            }
            clauseKind = VliwClauseKind::kAlu;
        }
    }
    if (fetchPending) {
        main_.fetch->Append(fetchWord);
        fetchPending = 0;
    }
    prevResultReg = curResultReg;
    prevResultChan = curResultChan;
    literalCount = 0;
    for (VliwLiteral& entry : literal) {
        entry.special = 0;
    }
    constReadCount = 0;
}

void VliwAssembler::SettleConstantReads() {
    VliwGroupConstants state;
    state.readCount = constReadCount;
    for (int32_t i = 0; i < constReadCount; ++i) {
        const VliwConstRead& read = constReads[i];
        state.reads[i] = {read.key, static_cast<uint8_t>(read.channel), read.hasValue, read.value};
    }
    state.literalCount = static_cast<int32_t>(literalCount);
    for (uint32_t i = 0; i < literalCount; ++i) {
        state.literals[i] = {literal[i].value, literal[i].special != 0};
    }
    // The group checker admits no group whose constants the ports and literals cannot serve.
    if (!VliwAllocConstantReads(state, target.SplitsConstantHalves())) {
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    for (int32_t i = static_cast<int32_t>(literalCount); i < state.literalCount; ++i) {
        literal[i] = {state.literals[i].value, state.literals[i].sharedZero ? 1u : 0u};
    }
    literalCount = static_cast<uint32_t>(state.literalCount);
}

void VliwAssembler::ApplyLiteralConstants() {
    const vliw::VliwFieldAccessors& f = *fields_;
    for (int s = 0; s < kSlotCount; ++s) {
        if (!(slotMask & (1u << s))) {
            continue;
        }
        uint32_t* w = slotWord[s].w;
        const int fields = AluOp3Bits(w) != 0 ? 3 : 2;
        for (int k = 0; k < fields; ++k) {
            const uint32_t select = k == 0 ? f.Src0Sel(w) : k == 1 ? f.Src1Sel(w) : f.Src2Sel(w);
            const uint32_t rel = k == 0 ? f.Src0Rel(w) : k == 1 ? f.Src1Rel(w) : f.Src2Rel(w);
            const uint32_t channel = k == 0 ? f.Src0Chan(w) : k == 1 ? f.Src1Chan(w) : f.Src2Chan(w);
            if (select < VliwSelect::kConstantFile || rel) {
                continue;
            }
            const VliwConstRead* read = nullptr;
            for (int32_t i = 0; i < constReadCount; ++i) {
                if (constReads[i].key == static_cast<int32_t>(select) && constReads[i].channel == channel) {
                    read = &constReads[i];
                    break;
                }
            }
            if (!read || !read->hasValue) {
                continue;
            }
            for (uint32_t j = 0; j < literalCount; ++j) {
                if (literal[j].value == read->value && literal[j].special == 0) {
                    const VliwEncodedSource literalSource{VliwSelect::kLiteral, j, false};
                    const bool negate = k == 0 ? f.Src0Neg(w) : k == 1 ? f.Src1Neg(w) : f.Src2Neg(w);
                    SetSource(w, k, literalSource, false, negate);
                    break;
                }
            }
        }
    }
}

namespace {

int8_t PortTableFindOrInsert(std::array<int32_t, 12>& table, int32_t reg, uint32_t channel) {
    for (uint32_t position = 0; position < 3; ++position) {
        int32_t& entry = table[channel * 3 + position];
        if (entry == reg) {
            return static_cast<int8_t>(channel * 3 + position);
        }
        if (entry < 0) {
            entry = reg;
            return static_cast<int8_t>(channel * 3 + position);
        }
    }
    return VliwRead::kNone;
}

}  // namespace

void VliwAssembler::AssignBankSwizzles() {
    const vliw::VliwFieldAccessors& f = *fields_;
    std::array<int32_t, 12> ports;
    ports.fill(-1);
    VliwReadPortTable request;
    for (auto& reads : request.vectorRead) {
        reads.fill(VliwRead::kNone);
    }
    request.scalarRead.fill(VliwRead::kNone);
    for (int s = 0; s < kSlotCount; ++s) {
        if (!(slotMask & (1u << s))) {
            continue;
        }
        const uint32_t* w = slotWord[s].w;
        const int fields = AluOp3Bits(w) != 0 ? 3 : 2;
        std::array<int8_t, 3>& reads = s == kScalarSlot ? request.scalarRead : request.vectorRead[s];
        int32_t firstKey = -1;
        uint32_t firstChannel = 0;
        for (int k = 0; k < fields; ++k) {
            const uint32_t select = k == 0 ? f.Src0Sel(w) : k == 1 ? f.Src1Sel(w) : f.Src2Sel(w);
            const uint32_t rel = k == 0 ? f.Src0Rel(w) : k == 1 ? f.Src1Rel(w) : f.Src2Rel(w);
            const uint32_t channel = k == 0 ? f.Src0Chan(w) : k == 1 ? f.Src1Chan(w) : f.Src2Chan(w);
            if (select < VliwSelect::kRegisterCount) {
                const int32_t key =
                    rel ? static_cast<int32_t>(select + 128 + f.IndexMode(w)) : static_cast<int32_t>(select);
                if (s != kScalarSlot && k == 1 && key == firstKey && channel == firstChannel) {
                    continue;  // One read serves both operands.
                }
                reads[k] = PortTableFindOrInsert(ports, key, channel);
                if (reads[k] == VliwRead::kNone) {
                    compiler.Abort(ScStatus::OperandNotEncodable);
                }
                if (k == 0) {
                    firstKey = key;
                    firstChannel = channel;
                }
            } else if (select == VliwSelect::kLdsQueueX || select == VliwSelect::kLdsQueuePopX) {
                reads[k] = VliwRead::kLdsQueueX;
            } else if (select == VliwSelect::kLdsQueueOther || select == VliwSelect::kLdsQueuePopOther) {
                reads[k] = VliwRead::kLdsQueueOther;
            }
            if (s == kScalarSlot) {
                if (select == VliwSelect::kPreviousVector || select == VliwSelect::kPreviousScalar) {
                    request.scalarForwarded[k] = true;
                } else if (select >= VliwSelect::kKcacheBank0) {
                    ++request.scalarConstCount;
                }
            }
        }
    }
    VliwBankSwizzles chosen{};
    if (!VliwBankSwizzleSearch(request, &chosen)) {
        // The group checker admits no group whose reads no swizzle serves; such words would read wrong values.
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    for (int s = 0; s < kSlotCount; ++s) {
        f.SetBankSwizzle(slotWord[s].w, chosen[s]);
    }
}

// Clauses.

bool VliwAssembler::MergeIntoPreviousAluClause() {
    const vliw::VliwFieldAccessors& f = *fields_;
    VliwWordBuffer& cf = *main_.cf;
    if (cf.Empty() || !cfTargetPending.Empty()) {
        return false;
    }
    // A branch that lands after the previous clause word must find this clause's word there.
    const ArenaVector<uint32_t>& labels = Context().labels;
    if (!labels.Empty() && labels.Back() == cf.Count()) {
        return false;
    }
    uint32_t* previous = cf.Back().w;
    const uint32_t opcode = CfAluOpcode(previous);
    if (CfOpcodeHighBits(previous) < 2 || (opcode != static_cast<uint32_t>(vliw::VliwClauseOp::Alu) &&
                                           opcode != static_cast<uint32_t>(vliw::VliwClauseOp::AluPushBefore))) {
        return false;
    }
    // The extended word before the clause word holds that clause's windows 2 and 3.
    const bool extended = cf.Count() >= 2 && CfOpcodeHighBits(cf[cf.Count() - 2].w) >= 2 &&
                          CfAluOpcode(cf[cf.Count() - 2].w) == static_cast<uint32_t>(vliw::VliwClauseOp::Extended);
    const uint32_t count = CfAluCount(previous);
    if (count + static_cast<uint32_t>(clauseLastAluWord) + 2 > kClauseWordLimit ||
        f.ClauseIndexFlag(previous) != (clauseIndexFlag != 0 ? 1u : 0u) ||
        f.ClauseWholeQuadMode(previous) != wholeQuadMode) {
        return false;
    }
    // A clause with constant-cache windows joins the previous one when its windows fit that clause's.
    const bool windows = std::ranges::any_of(kcacheMode, [](int32_t mode) { return mode != 0; });
    VliwKcacheLocks locks;
    std::array<int32_t, 4> offset{};
    if ((windows && !MergeKcacheLocks(cf.Back(), extended ? &cf[cf.Count() - 2] : nullptr, locks, offset)) ||
        PrevClauseChangesExecMask(cf.Back())) {
        return false;
    }
    if (windows) {
        for (int32_t i = 0; i <= clauseLastAluWord; ++i) {
            if (!clauseWordSet.test(static_cast<size_t>(i))) {
                continue;  // A literal word.
            }
            uint32_t* word = (*main_.alu)[aluClauseStart + static_cast<uint32_t>(i)].w;
            const int sources = AluOp3Bits(word) != 0 ? 3 : 2;
            for (int k = 0; k < sources; ++k) {
                RebaseKcacheSelect(word, k, offset);
            }
        }
        if (!extended && (locks.mode[2] != 0 || locks.mode[3] != 0)) {
            // The clause word moves up by one; an extended word takes its place, where branches to it land.
            const VliwWord64 moved = cf.Back();
            AppendCfWord(moved);
            VliwWord64& word = cf[cf.Count() - 2];
            word = VliwWord64{};
            f.SetClauseOpcode(word.w, static_cast<uint32_t>(vliw::VliwClauseOp::Extended));
            if (compiler.IsFlagOn(Option::AluExtendedBarrier)) {
                SetCfAluBit31(word.w);
            }
        }
        const uint32_t last = cf.Count() - 1;
        for (uint32_t j = 0; j < 4; ++j) {
            if (locks.mode[j] == 0) {
                continue;
            }
            uint32_t* word = cf[j < 2 ? last : last - 1].w;
            f.SetKcacheMode(word, static_cast<uint32_t>(locks.mode[j]), j % 2);
            f.SetKcacheBank(word, static_cast<uint32_t>(locks.buffer[j]), j % 2);
            f.SetKcacheAddr(word, static_cast<uint32_t>(locks.first[j] / 16), j % 2);
        }
        previous = cf.Back().w;
    }
    if (firstGroupRemovable != 0 && compiler.IsFlagOn(Option::MergeCounterIfFooters)) {
        DropFirstGroupOfClause();
    }
    for (int32_t i = 0; i <= clauseLastAluWord; ++i) {
        if (clauseWordSet.test(static_cast<size_t>(i))) {
            prevClauseWordSet.set(static_cast<size_t>(i) + 1 + count);
        }
    }
    clauseWordSet.reset();
    SetCfAluBit31(previous);
    SetCfAluCount(previous, count + static_cast<uint32_t>(clauseLastAluWord) + 1);
    prevClauseGroups += clauseLastItem + 1;
    aluClauseStart += static_cast<uint32_t>(clauseLastAluWord + 1);
    statAluGroups += static_cast<uint32_t>(clauseLastItem + 1);
    ++statMergedClauses;
    prevSawOpcode350 |= sawOpcode350;
    prevSawKnDest |= sawKnDest;
    return true;
}

// The open clause's first group goes, with the literal words after it: the words after it move up, and so do the
// literals that the end of the program patches.
void VliwAssembler::DropFirstGroupOfClause() {
    const vliw::VliwFieldAccessors& f = *fields_;
    VliwWordBuffer& alu = *main_.alu;
    const uint32_t start = aluClauseStart;
    const uint32_t end = start + static_cast<uint32_t>(clauseLastAluWord + 1);
    uint32_t slots = 0;
    uint32_t literals = 0;  // Literal channels that the group reads: x and y share a word, z and w the next.
    uint32_t words = 0;
    for (uint32_t i = start; i < end && words == 0; ++i) {
        const uint32_t* word = alu[i].w;
        ++slots;
        const auto noteLiteral = [&](uint32_t select, uint32_t channel) {
            if (select == VliwSelect::kLiteral) {
                literals = std::max(literals, channel + 1);
            }
        };
        noteLiteral(f.Src0Sel(word), f.Src0Chan(word));
        noteLiteral(f.Src1Sel(word), f.Src1Chan(word));
        if (AluOp3Bits(word) != 0) {
            noteLiteral(f.Src2Sel(word), f.Src2Chan(word));
        }
        if (f.Last(word)) {
            words = i - start + 1 + (literals + 1) / 2;
        }
    }
    if (words == 0 || start + words > end) {
        return;
    }
    for (uint32_t k = 0; k < words; ++k) {
        alu.RemoveAt(start);
    }
    const uint32_t first = 2 * start;
    const uint32_t after = 2 * (start + words);
    literalPatchList.RemoveIf([&](uint32_t position) { return position >= first && position < after; });
    for (uint32_t& position : literalPatchList) {
        position -= position >= after ? 2 * words : 0;
    }
    clauseWordSet >>= words;
    clauseLastAluWord -= static_cast<int32_t>(words);
    --clauseLastItem;
    --groupSizeCounts[std::min<uint32_t>(slots, kSlotCount)];
}

void VliwAssembler::FlushAluClause() {
    const vliw::VliwFieldAccessors& f = *fields_;
    if (std::ranges::any_of(kcacheIndex, [](int32_t index) { return index != 0; })) {
        // Neither generation's clause words have a field for the index of a window: the clause would read the
        // window's first constants whatever the index.
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    if (compiler.IsFlagOn(Option::MergeAluClauses) && MergeIntoPreviousAluClause()) {
        firstGroupRemovable = 0;
        sawOpcode350 = sawKnDest = 0;
        predMoveInClause = 0;
        clauseIndexFlag = 0;
        kcacheMode.fill(0);
        kcacheIndex.fill(0);
        return;
    }
    // Windows 2 and 3 ride on an extended word before the clause word, in its fields of windows 0 and 1.
    if (kcacheMode[2] != 0 || kcacheMode[3] != 0) {
        VliwWord64 windows;
        f.SetClauseOpcode(windows.w, static_cast<uint32_t>(vliw::VliwClauseOp::Extended));
        if (compiler.IsFlagOn(Option::AluExtendedBarrier)) {
            SetCfAluBit31(windows.w);
        }
        for (uint32_t bank = 2; bank < 4; ++bank) {
            if (kcacheMode[bank] != 0) {
                f.SetKcacheMode(windows.w, static_cast<uint32_t>(kcacheMode[bank]), bank - 2);
                f.SetKcacheBank(windows.w, static_cast<uint32_t>(kcacheBuffer[bank]), bank - 2);
                f.SetKcacheAddr(windows.w, static_cast<uint32_t>(kcacheFirst[bank] / 16), bank - 2);
            }
        }
        AppendCfWord(windows);
    }
    VliwWord64 word;
    f.SetClauseOpcode(word.w, static_cast<uint32_t>(vliw::VliwClauseOp::Alu));
    f.SetClauseIndexFlag(word.w, clauseIndexFlag != 0);
    SetCfAluBit31(word.w);
    f.SetClauseWholeQuadMode(word.w, wholeQuadMode);
    f.SetClauseAddr(word.w, aluClauseStart);
    for (uint32_t bank = 0; bank < 2; ++bank) {
        if (kcacheMode[bank] != 0) {
            f.SetKcacheMode(word.w, static_cast<uint32_t>(kcacheMode[bank]), bank);
            f.SetKcacheBank(word.w, static_cast<uint32_t>(kcacheBuffer[bank]), bank);
            f.SetKcacheAddr(word.w, static_cast<uint32_t>(kcacheFirst[bank] / 16), bank);
        }
    }
    SetCfAluCount(word.w, static_cast<uint32_t>(clauseLastAluWord));
    aluClauseStart += static_cast<uint32_t>(clauseLastAluWord + 1);
    AppendCfWord(word);
    ++statAluClauses;
    statAluGroups += static_cast<uint32_t>(clauseLastItem + 1);
    prevClauseGroups = clauseLastItem;
    std::swap(clauseWordSet, prevClauseWordSet);
    clauseWordSet.reset();
    prevSawOpcode350 = sawOpcode350;
    prevSawKnDest = sawKnDest;
    firstGroupRemovable = 0;
    sawOpcode350 = sawKnDest = 0;
    predMoveInClause = 0;
    clauseIndexFlag = 0;
    kcacheMode.fill(0);
    kcacheIndex.fill(0);
}

// A clause of the copy program, which locks no constant windows. Its words count in the statistics of neither
// program, and its clause word goes to the copy program's stream, whose words no branch of the main program awaits.
void VliwAssembler::FlushSecondAluClause() {
    const vliw::VliwFieldAccessors& f = *fields_;
    VliwWord64 word;
    f.SetClauseOpcode(word.w, static_cast<uint32_t>(vliw::VliwClauseOp::Alu));
    SetCfAluBit31(word.w);
    f.SetClauseAddr(word.w, aluClauseStart);
    SetCfAluCount(word.w, static_cast<uint32_t>(clauseLastAluWord));
    aluClauseStart += static_cast<uint32_t>(clauseLastAluWord + 1);
    if (compiler.Stage() == ShaderStage::Geometry) {
        second_.cf->Append(word);
        return;
    }
    AppendCfWord(word);
    ++statAluClauses;
    statAluGroups += static_cast<uint32_t>(clauseLastItem + 1);
}

void VliwAssembler::FlushFetchClause(uint32_t opcode) {
    const vliw::VliwFieldAccessors& f = *fields_;
    VliwWord64 word;
    SetCfBit31(word.w);
    f.SetCfOpcode(word.w, opcode);
    if (fetchFlag == 0 && pixelFlags) {
        SetCfPixelFlag(word.w);
    }
    f.SetCfCount(word.w, static_cast<uint32_t>(clauseLastItem));
    f.SetCfAddr(word.w, fetchClauseStart);
    fetchClauseStart += static_cast<uint32_t>(clauseLastItem + 1);
    fetchFlag = 0;
    AppendCfWord(word);
    ++statFetchClauses;
    statFetches += static_cast<uint32_t>(clauseLastItem + 1);
    kcacheMode.fill(0);
    kcacheIndex.fill(0);
}

void VliwAssembler::FlushClause() {
    switch (clauseKind) {
    case VliwClauseKind::kAlu:
        if (clauseLastAluWord >= 0) {
            FlushAluClause();
        }
        break;
    case VliwClauseKind::kTexture:
    case VliwClauseKind::kLdsAccess: FlushFetchClause(fields_->CfOpcodeFor(vliw::VliwCfRole::TextureClause)); break;
    case VliwClauseKind::kVertex: FlushFetchClause(FetchClauseBOpcode()); break;
    case VliwClauseKind::kIndexedImage:
        FlushFetchClause(fields_->CfOpcodeFor(vliw::VliwCfRole::IndexedTexClause));
        break;
    case VliwClauseKind::kImage: FlushFetchClause(fields_->CfOpcodeFor(vliw::VliwCfRole::ImageClause)); break;
    case VliwClauseKind::kSecondAlu: FlushSecondAluClause(); break;
    default: break;
    }
    clauseKind = VliwClauseKind::kNone;
    clauseLastAluWord = -1;
    clauseLastItem = -1;
}

// The program.

namespace {

bool IsAluClauseWord(const vliw::VliwFieldAccessors& f, const VliwWord64& word) {
    return f.CfEncodingClass(word.w) >= 2;
}

}  // namespace

// While the copy program is ended its streams stand in for the main program's (FinishProgram swaps them).
void VliwAssembler::EmitProgramEnd(bool second) {
    const vliw::VliwFieldAccessors& f = *fields_;
    VliwWordBuffer& cf = *main_.cf;
    const uint32_t filler = f.CfOpcodeFor(vliw::VliwCfRole::Filler);
    const auto appendFiller = [&] {
        VliwWord64 word;
        f.SetCfOpcode(word.w, filler);
        AppendCfWord(word);
    };
    if (clauseKind != VliwClauseKind::kNone) {
        FlushClause();
    } else if (cf.Empty()) {
        appendFiller();
    }
    const ShaderStage stage = compiler.Stage();
    bool wordMustFollow = false;
    if (IsAluClauseWord(f, cf.Back())) {
        // The clause word cannot carry the end mark. Compute and hull shaders, and vertex shaders that feed a hull
        // stage, keep their last clause and a filler after it carries the mark; the other stages leave out a last
        // clause that only writes registers, which nothing reads after it.
        const bool keeps = stage == ShaderStage::Compute || stage == ShaderStage::Hull ||
                           (stage == ShaderStage::Vertex && target.VertexFeedsHull());
        if (keeps || !DropTrailingAluClause(second, wordMustFollow)) {
            appendFiller();
        }
    }
    const uint32_t wordsBeforeExports = cf.Count();
    // Vertex and domain shaders must export a parameter; one with every component masked stands in.
    const bool needsExports = !second && (stage == ShaderStage::Vertex || stage == ShaderStage::Domain) &&
                              !target.ExportsToRing() && !target.ExportsToRingAlt();
    if (needsExports && exportCfIndex[2] < 0) {
        EmitDummyParam(second);
    }
    if ((target.ExportsToRing() || (stage == ShaderStage::Geometry && !second)) && exportCfIndex[3] < 0) {
        EmitRingWrite();
    }
    if (wordMustFollow && cf.Count() == wordsBeforeExports) {
        appendFiller();
    }
    const uint32_t last = f.CfOpcode(cf.Back().w);
    if (!IsAluClauseWord(f, cf.Back()) &&
        (static_cast<int32_t>(last) == HwOpcode(IrOp::LoopEnd) || static_cast<int32_t>(last) == HwOpcode(IrOp::Jump) ||
         last == f.CfOpcodeFor(vliw::VliwCfRole::Pop) || static_cast<int32_t>(last) == HwOpcode(IrOp::Call))) {
        appendFiller();
    }
    if (compiler.IsFlagOn(Option::Bug2931Workaround) && (needsExports || second)) {
        // A clause of one no-operation word before the end.
        VliwWord64 nop;
        f.SetAluOpcode(nop.w, static_cast<uint32_t>(vliw::VliwAluOp::Nop));
        f.SetLast(nop.w, 1);
        main_.alu->Append(nop);
        VliwWord64 clause;
        f.SetClauseOpcode(clause.w, static_cast<uint32_t>(vliw::VliwClauseOp::Alu));
        SetCfAluBit31(clause.w);
        f.SetClauseAddr(clause.w, aluClauseStart);
        SetCfAluCount(clause.w, 0);
        AppendCfWord(clause);
        aluClauseStart += 1;
        appendFiller();
    }
    f.SetCfEndOfProgram(cf.Back().w, 1);
}

// The last clause of the program goes when every word of it only writes registers, predicates and the execute mask.
// A clause that discards pixels or accesses the LDS stays, as does one whose clause word pushes, pops or branches, or
// carries windows in the extended word before it. Returns whether it went; `wordMustFollow` then tells whether a word
// must take its place, because nothing is left, the last word is a clause word, which cannot carry the end mark, or a
// branch lands where the dropped word was.
bool VliwAssembler::DropTrailingAluClause(bool second, bool& wordMustFollow) {
    const vliw::VliwFieldAccessors& f = *fields_;
    VliwWordBuffer& cf = *main_.cf;
    VliwWordBuffer& alu = *main_.alu;
    const uint32_t index = cf.Count() - 1;
    const uint32_t* clause = cf.Back().w;
    if (CfAluOpcode(clause) != static_cast<uint32_t>(vliw::VliwClauseOp::Alu) || !cfTargetPending.Empty()) {
        return false;
    }
    if (index > 0 && IsAluClauseWord(f, cf[index - 1]) &&
        CfAluOpcode(cf[index - 1].w) == static_cast<uint32_t>(vliw::VliwClauseOp::Extended)) {
        return false;
    }
    // A word that lands on the clause word lands on the filler that takes its place. Fetch-clause words hold fetch
    // indices here, which may equal the index by chance: a filler too many is the safe side.
    const ArenaVector<uint32_t>& labels = Context().labels;
    bool landedOn = !labels.Empty() && labels.Back() == index;
    for (uint32_t i = 0; i < index; ++i) {
        landedOn |= CfOpcodeHighBits(cf[i].w) == 0 && f.CfAddr(cf[i].w) == index;
    }
    const uint32_t start = f.ClauseAddr(clause);
    const uint32_t words = CfAluCount(clause) + 1;
    if (start + words != alu.Count()) {
        return false;
    }
    uint32_t groups = 0;
    uint32_t literals = 0;  // Literal channels that the group so far reads: x and y share a word, z and w the next.
    for (uint32_t i = start; i < alu.Count(); ++i) {
        const uint32_t* word = alu[i].w;
        const bool threeSources = AluOp3Bits(word) != 0;
        const auto form = threeSources ? vliw::VliwAluForm::ThreeSource : vliw::VliwAluForm::TwoSource;
        const std::optional<vliw::VliwAluOpRow> row =
            vliw::FindVliwAluRow(form, threeSources ? f.AluOpcode3(word) : f.AluOpcode(word));
        if (!row || vliw::ActsBeyondItsLanes(row->computes)) {
            return false;
        }
        const auto noteLiteral = [&](uint32_t select, uint32_t channel) {
            if (select == VliwSelect::kLiteral) {
                literals = std::max(literals, channel + 1);
            }
        };
        noteLiteral(f.Src0Sel(word), f.Src0Chan(word));
        noteLiteral(f.Src1Sel(word), f.Src1Chan(word));
        if (threeSources) {
            noteLiteral(f.Src2Sel(word), f.Src2Chan(word));
        }
        if (f.Last(word)) {
            ++groups;
            i += (literals + 1) / 2;
            literals = 0;
        }
    }
    alu.Truncate(start);
    aluClauseStart -= words;
    cf.Truncate(index);
    if (!second) {
        // The copy program's clauses count in no statistics.
        statAluClauses -= std::min(statAluClauses, 1u);
        statAluGroups -= std::min(statAluGroups, groups);
    }
    // The end mark's bit lies in the count of a clause word.
    wordMustFollow = landedOn || cf.Empty() || IsAluClauseWord(f, cf.Back());
    return true;
}

void VliwAssembler::EmitDummyParam(bool second) {
    const vliw::VliwFieldAccessors& f = *fields_;
    VliwWord64 word;
    f.SetExpBarrier(word.w, 1);
    f.SetExpOpcode(word.w, static_cast<uint32_t>(vliw::VliwCfOp::Export));
    f.SetExpType(word.w, static_cast<uint32_t>(vliw::VliwExportType::Parameter));
    f.SetExpRwGpr(word.w, 0);
    constexpr uint32_t kMasked = 7;
    f.SetExpSelX(word.w, kMasked);
    f.SetExpSelY(word.w, kMasked);
    f.SetExpSelZ(word.w, kMasked);
    f.SetExpSelW(word.w, kMasked);
    exportCfIndex[2] = static_cast<int32_t>(main_.cf->Count());
    AppendCfWord(word);
    (void)second;
    ++parameterExportCount;
}

void VliwAssembler::FinishProgram() {
    if (clauseKind != VliwClauseKind::kNone) {
        FlushClause();
    }
    statCfWords = main_.cf->Count();
    LayoutProgram(false);
    if (compiler.Stage() == ShaderStage::Geometry) {
        BuildSecondProgram();
        LayoutProgram(true);
    }
    if (compiler.Stage() == ShaderStage::Compute && target.IsVliwGen5()) {
        const int32_t groups = GroupsInFlight();
        Cfg().threadGroup.groupsInFlight = groups;
        const int32_t n = target.WaveSize();
        const int32_t waves = (Cfg().threadGroup.groupSize + n - 1) / n;
        const int32_t q = waves > 0 ? groups / waves : 1;
        for (const uint32_t position : literalPatchList) {
            (*main_.alu)[position / 2].w[position % 2] = static_cast<uint32_t>(q - 1);
        }
    }
    statTotal = statCfWords + statFetches + statAluGroups;
}

// The copy program is written through the emitters of the main program: its streams and its export indices stand in
// for the main program's while it is built, and its ALU and fetch clauses count from its own first words.
void VliwAssembler::BuildSecondProgram() {
    target.ExportFacts().parameterExportCount = 0;
    std::swap(main_, second_);
    std::swap(exportCfIndex, secondExportCfIndex);
    const uint32_t aluStart = std::exchange(aluClauseStart, 0);
    const uint32_t fetchStart = std::exchange(fetchClauseStart, 0);
    cfTargetPending.Clear();
    target.BuildCopyProgram(*this);
    if (clauseKind != VliwClauseKind::kNone) {
        FlushClause();
    }
    std::swap(main_, second_);
    std::swap(exportCfIndex, secondExportCfIndex);
    aluClauseStart = aluStart;
    fetchClauseStart = fetchStart;
}

void VliwAssembler::LayoutProgram(bool second) {
    const vliw::VliwFieldAccessors& f = *fields_;
    VliwProgramStreams& program = second ? second_ : main_;
    {
        // The last export of each kind tells the hardware that the kind is complete.
        const std::array<int32_t, 4>& last = second ? secondExportCfIndex : exportCfIndex;
        for (const int32_t index : {last[0], last[2], last[1]}) {
            if (index >= 0 && static_cast<uint32_t>(index) < program.cf->Count()) {
                uint32_t* word = (*program.cf)[static_cast<uint32_t>(index)].w;
                if (CfOpcodeHighBits(word) == 1 && f.ExpOpcode(word) == static_cast<uint32_t>(vliw::VliwCfOp::Export)) {
                    f.SetExpOpcode(word, static_cast<uint32_t>(vliw::VliwCfOp::ExportDone));
                }
            }
        }
    }
    const uint32_t filler = f.CfOpcodeFor(vliw::VliwCfRole::Filler);
    const uint32_t textureClause = f.CfOpcodeFor(vliw::VliwCfRole::TextureClause);
    const uint32_t vertexClause = f.CfOpcodeFor(vliw::VliwCfRole::VertexClause);
    const uint32_t indexedClause = f.CfOpcodeFor(vliw::VliwCfRole::IndexedTexClause);
    const uint32_t imageClause = f.CfOpcodeFor(vliw::VliwCfRole::ImageClause);
    const auto isFetchClause = [&](const VliwWord64& word) {
        const uint32_t op = f.CfOpcode(word.w);
        return CfOpcodeHighBits(word.w) == 0 &&
               (op == textureClause || op == vertexClause || op == indexedClause || op == imageClause);
    };
    if (compiler.IsFlagOn(Option::FetchFifoOverflowWorkaround)) {
        Arena& arena = compiler.GetPassArena();
        auto* interleaved = arena.New<VliwWordBuffer>(arena);
        VliwWord64 fill;
        f.SetCfOpcode(fill.w, filler);
        for (const VliwWord64& source : program.cf->Words()) {
            VliwWord64 word = source;
            if (CfOpcodeHighBits(word.w) != 0 || isFetchClause(word)) {
                interleaved->Append(word);
                interleaved->Append(fill);
            } else {
                if (f.CfOpcode(word.w) != filler) {
                    // Jumps and the other words that address control-flow words land on the doubled addresses.
                    f.SetCfAddr(word.w, f.CfAddr(word.w) * 2);
                }
                interleaved->Append(fill);
                interleaved->Append(word);
            }
        }
        program.cf = interleaved;
    }
    // The ALU words start at the next multiple of 256 bytes after the control-flow words, the fetch words at the next
    // multiple of 128 after the ALU words.
    constexpr uint32_t kAluAlignment = 256;
    constexpr uint32_t kFetchAlignment = 128;
    constexpr uint32_t kWordBytes = sizeof(VliwWord64);
    constexpr uint32_t kFetchBytes = sizeof(vliw::VliwWord128);
    const uint32_t c = kWordBytes * program.cf->Count();
    const uint32_t a = program.alu->Empty() ? c : (c + kAluAlignment - 1) / kAluAlignment * kAluAlignment;
    const uint32_t e = a + kWordBytes * program.alu->Count();
    const uint32_t fStart = program.fetch->Empty() ? e : (e + kFetchAlignment - 1) / kFetchAlignment * kFetchAlignment;
    const uint32_t g = fStart + kFetchBytes * program.fetch->Count();
    (second ? secondLayout_ : mainLayout_) = {c, program.alu->Empty() ? 0 : e, program.fetch->Empty() ? 0 : g};
    for (uint32_t i = 0; i < program.cf->Count(); ++i) {
        uint32_t* w = (*program.cf)[i].w;
        if (CfOpcodeHighBits(w) >= 2) {
            // An extended word names no clause of its own: its windows go with the clause word after it.
            if (CfAluOpcode(w) != static_cast<uint32_t>(vliw::VliwClauseOp::Extended)) {
                f.SetClauseAddr(w, (a + 8 * f.ClauseAddr(w)) / 8);
            }
        } else if (isFetchClause((*program.cf)[i])) {
            f.SetClauseAddr(w, (16 * f.CfAddr(w) + fStart) / 8);
        }
    }
    if (!second) {
        FoldBranches(*program.cf);
    }
}

void VliwAssembler::FoldBranches(VliwWordBuffer& cf) const {
    const vliw::VliwFieldAccessors& f = *fields_;
    const uint32_t push = f.CfOpcodeFor(vliw::VliwCfRole::Push);
    const uint32_t pop = f.CfOpcodeFor(vliw::VliwCfRole::Pop);
    const uint32_t elseOpcode = f.CfOpcodeFor(vliw::VliwCfRole::Else);
    const auto jump = static_cast<uint32_t>(HwOpcode(IrOp::Jump));
    const auto isPlain = [&](const VliwWord64& word, uint32_t opcode) {
        return CfOpcodeHighBits(word.w) == 0 && f.CfOpcode(word.w) == opcode;
    };
    for (uint32_t i = cf.Count(); i-- > 0;) {
        uint32_t* w = cf[i].w;
        if (!(isPlain(cf[i], jump) || isPlain(cf[i], push) || isPlain(cf[i], elseOpcode))) {
            continue;
        }
        const uint32_t limit = PopLimit(cf[i]);
        // A branch to a pop that goes on to the next word takes the pop over.
        while (f.CfAddr(w) < cf.Count()) {
            const VliwWord64& target = cf[f.CfAddr(w)];
            if (!isPlain(target, pop) || CfPopCount(w) + CfPopCount(target.w) > limit ||
                f.CfAddr(target.w) != f.CfAddr(w) + 1) {
                break;
            }
            f.SetCfPopCount(w, CfPopCount(w) + CfPopCount(target.w));
            f.SetCfAddr(w, f.CfAddr(w) + 1);
        }
        // A branch to a jump of the same condition goes where that jump goes.
        if (f.CfAddr(w) < cf.Count()) {
            const VliwWord64& target = cf[f.CfAddr(w)];
            if (isPlain(target, jump) && f.CfConst(target.w) == f.CfConst(w) && f.CfCond(target.w) == f.CfCond(w) &&
                CfPopCount(w) + CfPopCount(target.w) <= limit) {
                f.SetCfPopCount(w, CfPopCount(w) + CfPopCount(target.w));
                f.SetCfAddr(w, f.CfAddr(target.w));
            }
        }
    }
}

int32_t VliwAssembler::GroupsInFlight() {
    const ScCfg& cfg = Cfg();
    const int32_t n = target.WaveSize();
    const int32_t t = cfg.threadGroup.groupSize;
    if (t == 0) {
        return 1;
    }
    const int32_t w = (t + n - 1) / n;
    const int32_t m = cfg.threadGroup.localSizePerThread;
    if (m == 0) {
        return w;
    }
    const int32_t limit = (target.ChipValue() == 5 ? 1024 : 768) / n / w;
    const int32_t localLimit = target.GetScratchLimit();
    const int32_t roundedTo4 = (t + 3) / 4 * 4;
    // The declared size is the shader's: its product with the group's threads may pass 32 bits.
    if (int64_t{m} * roundedTo4 > localLimit) {
        compiler.Abort(ScStatus::OutOfSharedMemory);
    }
    const int64_t u = int64_t{m} * ((t + n - 1) / n * n);
    // Under the sharing mode of one group the memory holds a single group, whatever it would hold of smaller ones.
    constexpr uint32_t kOneGroupMode = 1;
    int32_t groups = cfg.threadGroup.groupMode == kOneGroupMode ? 1
                     : u > localLimit                           ? 1
                     : u > 0                                    ? std::min(limit, static_cast<int32_t>(localLimit / u))
                                                                : limit;
    const int32_t r = target.RegisterCount() > 0 ? HighestRegisterUsed() + 1 : 0;
    int32_t v = target.RegisterBudget();
    if (cfg.barrierBlockCount > 0 && w >= 2) {
        v -= groups;
    }
    if (r > 0) {
        const int32_t p = v / r;
        if (p < w) {
            compiler.Abort(ScStatus::OutOfRegisters);
        }
        groups = std::min(groups, p / w);
    }
    groups = std::min(groups, 16);
    if (groups < 1) {
        return 0;
    }
    return static_cast<int32_t>(std::bit_floor(static_cast<uint32_t>(groups))) * w;
}

// The literal words after a group hold values, not operations: the group's sources say how many there are.
int32_t VliwAssembler::HighestRegisterUsed() const {
    const vliw::VliwFieldAccessors& f = *fields_;
    const std::span<const VliwWord64> words = main_.alu->Words();
    int32_t highest = -1;
    uint32_t literals = 0;  // Literal channels that the group so far reads: x and y share a word, z and w the next.
    for (size_t i = 0; i < words.size(); ++i) {
        const VliwWord64& word = words[i];
        const bool threeSources = AluOp3Bits(word.w) != 0;
        const auto noteLiteral = [&](uint32_t select, uint32_t channel) {
            if (select == VliwSelect::kLiteral) {
                literals = std::max(literals, channel + 1);
            }
        };
        noteLiteral(f.Src0Sel(word.w), f.Src0Chan(word.w));
        noteLiteral(f.Src1Sel(word.w), f.Src1Chan(word.w));
        if (threeSources) {
            noteLiteral(f.Src2Sel(word.w), f.Src2Chan(word.w));
        }
        // An LDS word holds its operation where a three-source word names its register. A three-source word has no
        // write bit, and one that names a discard register keeps nothing there that a later word reads.
        const bool lds = threeSources && f.AluOpcode3(word.w) == static_cast<uint32_t>(vliw::VliwAluOp::LdsIdxOp);
        const auto gpr = static_cast<int32_t>(f.DstGpr(word.w));
        const bool discard = gpr == kDiscardRegister || gpr == kSecondDiscardRegister;
        if (!lds && (threeSources ? !discard : f.WriteMask(word.w) != 0)) {
            highest = std::max(highest, gpr);
        }
        if (f.Last(word.w)) {
            i += (literals + 1) / 2;
            literals = 0;
        }
    }
    return highest;
}

uint32_t VliwAssembler::CodeSizeBytes() const {
    return 8 * (main_.alu->Count() + main_.cf->Count()) + 12 * main_.fetch->Count();
}

void VliwAssembler::WriteOutput() {
    uint32_t total = 0;
    auto* memory = static_cast<uint32_t*>(CopyProgram(false, total));
    ScCompileOutput& output = compiler.Output();
    output.code = memory;
    output.codeSize = total;
    image_ = {memory, total / 4};
    if (compiler.Stage() == ShaderStage::Geometry) {
        ScCopyShader& copy = output.geometry.copyShader;
        copy.code = CopyProgram(true, copy.codeSize);
    }
}

void* VliwAssembler::CopyProgram(bool second, uint32_t& size) {
    const VliwProgramStreams& program = second ? second_ : main_;
    const VliwProgramLayout& layout = second ? secondLayout_ : mainLayout_;
    size = std::max({layout.cfBytes, layout.aluEnd, layout.fetchEnd});
    auto* memory = static_cast<uint8_t*>(target.AllocProgramMemory(size, !second));
    std::memset(memory, 0, size);
    std::memcpy(memory, program.cf->Words().data(), 8 * program.cf->Count());
    if (!program.alu->Empty()) {
        std::memcpy(memory + layout.aluEnd - 8 * program.alu->Count(), program.alu->Words().data(),
                    8 * program.alu->Count());
    }
    if (!program.fetch->Empty()) {
        std::memcpy(memory + layout.fetchEnd - 16 * program.fetch->Count(), program.fetch->Words().data(),
                    16 * program.fetch->Count());
    }
    return memory;
}

void VliwAssembler::CompleteCompile() {
    WriteOutput();
    const vliw::VliwFieldAccessors& f = *fields_;
    VliwProgramCounts& counts = target.ProgramCounts();
    counts.stackDepth = StackSize();
    counts.groupSizeCounts = groupSizeCounts;
    counts.aluGroups = statAluGroups;
    counts.aluClauses = statAluClauses;
    counts.cfWords = main_.cf->Count();
    counts.aluWords = main_.alu->Count();
    counts.fetchWords = main_.fetch->Count();
    counts.fetchedViews = {};
    for (const FetchBufferOwner& claimed : fetchBufferOwners) {
        if (claimed.owner != kResourceOwner &&
            !counts.fetchedViews.Append({claimed.buffer, static_cast<uint32_t>(claimed.owner)})) {
            compiler.Abort(ScStatus::TooManyResources);
        }
    }
    // The registers the program writes, and those its exports read, which may hold inputs it never writes.
    int32_t highest = HighestRegisterUsed();
    for (const VliwWord64& word : main_.cf->Words()) {
        if (CfOpcodeHighBits(word.w) == 1) {
            highest = std::max(highest, static_cast<int32_t>(f.ExpRwGpr(word.w) + f.ExpBurstCount(word.w)));
        }
    }
    // The discard registers are where a result read only from the previous group is written to: no wave holds it.
    for (const int32_t reg : Cfg().numberReg) {
        if (reg != kDiscardRegister && reg != kSecondDiscardRegister) {
            highest = std::max(highest, reg);
        }
    }
    counts.highestRegister = highest;
}

}  // namespace yub::sc
