// The copy program of a geometry shader: it reads each vertex's outputs back from the ring that the geometry program
// wrote, exports the position-like outputs and the parameters, and streams outputs to memory. It runs once for each
// vertex, with the vertex's ring address in r0.x.
//
// It is built after the main program has been laid out, while the copy program's streams stand in for the main
// program's (FinishProgram swaps them), so that the clause flush and the stream-out copies write into it.

#include <algorithm>
#include <bit>
#include <utility>

#include "compiler/core/compiler.h"
#include "compiler/include/stage_outputs.h"
#include "compiler/ir/cfg.h"
#include "compiler/mc/target/interface_decl.h"
#include "compiler/vliw/emit/vliw_assembler.h"
#include "compiler/vliw/isa/cf_ops.h"
#include "compiler/vliw/isa/fetch_ops.h"
#include "compiler/vliw/target/vliw_target.h"

namespace yub::sc {

using vliw::VliwWord64;

namespace {

// The ring that the copy program reads, and the register that holds the vertex's address in it.
constexpr uint32_t kRingBuffer = 159;
constexpr uint32_t kRingAddressRegister = 0;
constexpr uint32_t kIndexedFetchType = 2;
// A ring read takes one register of 16 bytes, or, at the start of a run, two adjacent ones.
constexpr uint32_t kOneRegisterLessOne = 15;
constexpr uint32_t kTwoRegistersLessOne = 31;
constexpr uint32_t kRegisterBytes = 16;
// Bounds the registers that one fetch clause reads and sizes the register list of a chunk in
// EmitStreamOutputs, so that list cannot overflow.
constexpr uint32_t kMaxChunkRegisters = 8;
// A chunk holds at most eight registers, so the parameters that EmitStreamOutputs hands over fit
// one burst; EmitParamBursts would split a longer run, 20 registers into 16 and 4.
constexpr uint32_t kMaxBurst = 16;
// Stands for the channel of a misc output whose mask is empty. It has the value of kSelZero, so
// placed straight into an export word it selects the constant zero.
constexpr uint32_t kNoComponent = 4;
// Also marks a still unfilled channel in EmitMiscVector, where the export word replaces it by the
// chosen fill.
constexpr uint32_t kSelMasked = 7;
constexpr uint32_t kSelZero = 4;

// Splits the records in two classes: these are exported one register at a time, the rest as bursts
// of parameters. The sort and the export loop both rely on this one test, so a kind added here
// changes both.
bool IsSpecialKind(uint32_t kind) {
    switch (static_cast<InterfaceUsage>(kind)) {
    case InterfaceUsage::Position:
    case InterfaceUsage::PointSize:
    case InterfaceUsage::ClipDistance:
    case InterfaceUsage::CullDistance:
    case InterfaceUsage::RenderTargetArrayIndex:
    case InterfaceUsage::ViewportArrayIndex: return true;
    default: return false;
    }
}

// The outputs that share the misc vector: the point size, the render-target and the viewport index.
bool IsMiscKind(uint32_t kind) {
    const auto usage = static_cast<InterfaceUsage>(kind);
    return usage == InterfaceUsage::PointSize || usage == InterfaceUsage::RenderTargetArrayIndex ||
           usage == InterfaceUsage::ViewportArrayIndex;
}

bool IsDistanceKind(uint32_t kind) {
    const auto usage = static_cast<InterfaceUsage>(kind);
    return usage == InterfaceUsage::ClipDistance || usage == InterfaceUsage::CullDistance;
}

}  // namespace

// The declarations are copied into local records first, because emission sorts the records, merges
// their masks and declares the exported outputs anew through AddOutputDecl.
void VliwTarget::BuildCopyProgram(VliwAssembler& assembler) {
    std::array<VliwCopyRecord, VliwExportFacts::kMaxDecls> records{};
    uint32_t count = 0;
    for (const InterfaceDecl& decl : OutputDecls()) {
        // Tested before the write, so exactly kMaxDecls declarations fit and one more aborts.
        if (count == records.size()) {
            compiler_.Abort(ScStatus::Unsupported);
        }
        records[count++] = {decl.usage, decl.usageIndex, decl.reg, decl.mask};
    }
    exportFacts_.declCount = 0;
    // Cleared before any emission, since the highest register is kept as a running maximum and the
    // clip and cull masks are gathered by OR.
    copyFacts_ = {};
    if (compiler_.GetCfg().HasFlag(CfgFlag::MultipleStreams)) {
        // Each active stream's part of the program runs on the lanes whose vertex came from that stream. Only the
        // exported stream's outputs are these records: the targets keep no outputs of another stream.
        bool first = true;
        for (uint32_t stream = 0; stream < StreamCount(); ++stream) {
            if (!IsStreamActive(stream)) {
                continue;
            }
            const bool exported = stream == ExportedStream();
            assembler.EmitStreamOutputs(exported ? std::span(records).first(count) : std::span<VliwCopyRecord>{},
                                        stream, exported, first);
            first = false;
        }
    } else {
        assembler.EmitStreamOutputs(std::span(records).first(count), 0, true, false);
    }
    // Registers count from r0, so a highest register of 5 gives 6 registers.
    copyFacts_.registers = static_cast<uint32_t>(copyFacts_.highestRegister + 1);
    assembler.EmitProgramEnd(true);
}

// Copies one stream's outputs: it sorts the records, then takes them in chunks, reading a chunk's
// registers from the ring and exporting or streaming them out before the next chunk is read.
void VliwAssembler::EmitStreamOutputs(std::span<VliwCopyRecord> records, uint32_t stream, bool exported, bool first) {
    // With nothing to copy, the exported stream still writes a zero position and a dummy
    // parameter, while another stream adds no word at all, not even its select.
    if (records.empty()) {
        if (exported) {
            EmitDefaultType1Export();
            EmitDummyParam(true);
        }
        return;
    }
    const bool selects = compiler.GetCfg().HasFlag(CfgFlag::MultipleStreams);
    uint32_t select = 0;
    uint32_t skip = 0;
    if (selects) {
        select = EmitStreamSelect(first, stream);
        // The jump's target is known only at the end of this part, so an empty word holds its
        // place and PatchStreamBranch fills it in.
        skip = main_.cf->Count();
        AppendCfWord({});
    }
    bool hasPosition = false;
    bool hasOther = false;
    // Afterwards the records of one register are adjacent within their class and, for the exported
    // stream, the position-like ones come first. The chunking and the export loop below depend on
    // both.
    SortOutputRecords(records, exported, hasPosition, hasOther);
    if (exported && !hasPosition) {
        EmitDefaultType1Export();
    }
    if (exported && !hasOther) {
        EmitDummyParam(true);
    }
    VliwCopyFacts& facts = target.CopyFacts();
    Arena& arena = compiler.GetPassArena();
    // Holds the parameter exports of position-like outputs until the last such record, so that
    // they follow the position-type exports. It outlives a chunk because those outputs may span
    // several.
    auto* pending = arena.New<VliwWordBuffer>(arena);
    // The client gives these targets no fetch limit; 0 leaves the chunks at their largest.
    const uint32_t chunkSize = std::min(target.FetchClauseLimit() - 1, kMaxChunkRegisters);
    // Reads start at r1, since r0.x must keep the ring address for the fetches of later chunks.
    uint32_t firstReg = 1;
    uint32_t exportBase = 0;
    // Counts the distance registers already finished; it picks the export place of the next one
    // and the half of the clip and cull masks that its channels fill.
    uint32_t distanceGroups = 0;
    // Entry 0 is the point size, 1 the render-target index and 2 the viewport index. They are
    // collected because they may sit in different registers, or even chunks, yet can go out
    // together.
    std::array<VliwMiscEntry, 3> misc{};
    const auto sameGroup = [&](size_t a, size_t b) { return records[a].reg == records[b].reg; };
    size_t at = 0;
    while (at < records.size()) {
        // A chunk: records up to chunkSize distinct registers.
        std::array<uint32_t, kMaxChunkRegisters> regs{};
        uint32_t regCount = 0;
        size_t end = at;
        // Only a new register can end the chunk, so records that share one stay together. With a
        // chunk size of 8, registers 0 to 8 split into 0 to 7 and then 8 alone.
        for (; end < records.size(); ++end) {
            if (end == at || !sameGroup(end, end - 1)) {
                if (regCount == chunkSize) {
                    break;
                }
                regs[regCount++] = records[end].reg;
            }
        }
        EmitRingReads(std::span(regs).first(regCount), firstReg);
        // Three registers read from r1 on occupy r1 to r3, hence the minus one.
        facts.highestRegister = std::max(facts.highestRegister, static_cast<int32_t>(firstReg + regCount - 1));
        uint32_t current = firstReg;
        if (!exported) {
            // A stream that is not exported only goes to memory, once for each register, at its
            // last record; current advances in step with the order in which the fetch clause
            // filled the registers.
            for (size_t i = at; i < end; ++i) {
                if (i + 1 == end || !sameGroup(i, i + 1)) {
                    EmitStreamOut(records[i].reg, current, stream, *main_.cf, *main_.alu);
                    ++current;
                }
            }
        } else {
            uint32_t groupMask = 0;
            uint32_t handled = 0;
            for (size_t i = at; i < end; ++i) {
                VliwCopyRecord& r = records[i];
                const bool lastOfGroup = i + 1 == end || !sameGroup(i, i + 1);
                // The sort puts the other kinds last, so from the first of them on the rest of the
                // chunk is parameters, and one call exports all registers not yet handled.
                if (!IsSpecialKind(r.kind)) {
                    // groupMask is nonzero here only when the position-like record just before
                    // shares this register; its channels then count in the parameter's
                    // declaration.
                    r.mask |= groupMask;
                    EmitParamBursts(std::span(records).subspan(i, end - i), current, exportBase, regCount - handled,
                                    stream);
                    exportBase += regCount - handled;
                    break;
                }
                if (IsMiscKind(r.kind)) {
                    const size_t entry = r.kind == ToUnderlying(InterfaceUsage::PointSize)                ? 0
                                         : r.kind == ToUnderlying(InterfaceUsage::RenderTargetArrayIndex) ? 1
                                                                                                          : 2;
                    // The value sits in the lowest channel of the mask: 0x4 gives component 2,
                    // which is z.
                    misc[entry] = {true, r.reg, current,
                                   r.mask == 0 ? kNoComponent : static_cast<uint32_t>(std::countr_zero(r.mask))};
                }
                groupMask |= r.mask;
                // Records that share a register are exported once, at the last of them, when
                // groupMask holds the channels of them all.
                if (lastOfGroup) {
                    if (!IsMiscKind(r.kind)) {
                        EmitType1Export(r, current, distanceGroups, stream);
                    }
                    // Distances and the two array indices take a parameter slot as well and are
                    // declared at it; the position and the point size do not.
                    if (r.kind != ToUnderlying(InterfaceUsage::Position) &&
                        r.kind != ToUnderlying(InterfaceUsage::PointSize)) {
                        const uint32_t reg = r.reg;
                        EmitParamExport(std::span(&reg, 1), exportBase, current, 1, stream, *pending);
                        target.AddOutputDecl(exportBase, r.kind, r.value, groupMask, exportBase);
                        ++exportBase;
                    }
                    // Raised only after the export above, which needs the number of distance
                    // registers before this one.
                    if (IsDistanceKind(r.kind)) {
                        ++distanceGroups;
                    }
                    ++current;
                    ++handled;
                    groupMask = 0;
                }
                if (IsDistanceKind(r.kind)) {
                    // By the vector of the record's own register: the count has passed it only at its last record.
                    const uint32_t group = distanceGroups - (lastOfGroup ? 1 : 0);
                    // The first distance register fills bits 0 to 3 and a later one bits 4 to 7: a
                    // clip mask of 0x3 in the second register adds 0x30.
                    const uint32_t shift = group == 0 ? 0 : 4;
                    uint8_t& mask =
                        r.kind == ToUnderlying(InterfaceUsage::ClipDistance) ? facts.clipMask : facts.cullMask;
                    mask |= static_cast<uint8_t>((r.mask & 0xF) << shift);
                }
                // Looks at the whole list and not just the chunk, so a run of position-like
                // records that crosses into the next chunk is finished there, with the misc
                // entries of both.
                if (i + 1 == records.size() || !IsSpecialKind(records[i + 1].kind)) {
                    if (std::ranges::any_of(misc, &VliwMiscEntry::present)) {
                        EmitMiscVector(misc, stream);
                        misc = {};
                    }
                    if (!pending->Empty()) {
                        // The held words enter the program only now, behind the misc vector, and
                        // the index noted for the last of them becomes a program index.
                        AppendCfWords(*pending);
                        pending->Clear();
                    }
                }
            }
        }
        // Position-like outputs keep their registers until the misc vector and the exports after them are written.
        if (exported && end < records.size() && IsSpecialKind(records[end].kind)) {
            // If eight registers were read into r1 to r8, the next chunk goes to r9 and up.
            // Without this its fetches would overwrite misc values not yet exported. Chunks of
            // parameters reuse their registers, as their exports are already written.
            firstReg += regCount;
        }
        at = end;
    }
    if (selects) {
        // The pop word takes the place reserved here, and the part ends at the word after it, to
        // which the skip jump leads.
        const uint32_t pop = main_.cf->Count();
        AppendCfWord({});
        PatchStreamBranch(select, skip, pop, pop + 1);
    }
}

// r0.x holds the vertex's ring address in its low 30 bits and its stream in the top two. The first stream's select
// splits them (a group reads the registers as they were before it); each stream's select then keeps the lanes of its
// stream active, and its clause word, once patched, pushes the active lanes first. The index of that clause word.
uint32_t VliwAssembler::EmitStreamSelect(bool first, uint32_t stream) {
    const vliw::VliwFieldAccessors& f = *fields_;
    constexpr uint32_t kAddressMask = 0x3FFFFFFF;
    constexpr uint32_t kStreamShift = 30;
    // Closes any open clause, so the select gets a clause word of its own that can later be given
    // the pushing opcode.
    FlushClause();
    // Builds one instruction that combines a channel of r0 with a literal and writes a channel of
    // r0.
    const auto slot = [&](IrOp op, uint32_t literalChan, uint32_t srcChan, uint32_t dstChan, bool last) {
        return AluWord(op, {kRingAddressRegister, srcChan}, {vliw::VliwSelect::kLiteral, literalChan},
                       kRingAddressRegister, dstChan, last);
    };
    // Appends one instruction group and its pair of literals, keeping the clause counters in step.
    // The literals take one more word: a group of two instructions adds three words but counts as
    // one item.
    const auto group = [&](std::span<const VliwWord64> words, uint32_t x, uint32_t y) {
        for (const VliwWord64& word : words) {
            main_.alu->Append(word);
            ++clauseLastAluWord;
        }
        VliwWord64 literals;
        literals.w[0] = x;
        literals.w[1] = y;
        main_.alu->Append(literals);
        ++clauseLastAluWord;
        ++clauseLastItem;
        ++groupSizeCounts[words.size()];
    };
    if (first) {
        // An r0.x of 0x80000010 becomes the address 0x10 in x and the stream 2 in y. Both must sit
        // in one group, or the shift would read the already masked x.
        const std::array<VliwWord64, 2> split = {slot(IrOp::And, 0, 0, 0, false), slot(IrOp::ShrU32, 1, 0, 1, true)};
        group(split, kAddressMask, kStreamShift);
    }
    // Compares the stream number in r0.y with the literal. The two flags below let the result
    // update the predicate and the execution mask, which confines what follows to the matching
    // lanes.
    VliwWord64 test = slot(IrOp::PredSetEqI32, 0, 1, 2, true);
    f.SetUpdateExecMask(test.w, 1);
    f.SetUpdatePred(test.w, 1);
    group(std::span(&test, 1), stream, 0);
    // The words were appended directly to the ALU stream, so the clause kind is set by hand for
    // the flush to close them as an ALU clause.
    clauseKind = VliwClauseKind::kAlu;
    FlushClause();
    return main_.cf->Count() - 1;
}

// The select's clause word pushes the active lanes; the word after it leaves the stream's part when no lane is left,
// and the word at its end pops them back.
void VliwAssembler::PatchStreamBranch(uint32_t select, uint32_t skip, uint32_t pop, uint32_t after) {
    const vliw::VliwFieldAccessors& f = *fields_;
    VliwWordBuffer& cf = *main_.cf;
    f.SetClauseOpcode(cf[select].w, static_cast<uint32_t>(vliw::VliwClauseOp::AluPushBefore));
    // Both words lead to the same address and pop one level. The jump needs its own pop because it
    // passes over the pop word, which would otherwise undo the push.
    const auto branch = [&](uint32_t index, uint32_t opcode) {
        VliwWord64 word;
        f.SetCfOpcode(word.w, opcode);
        f.SetCfCond(word.w, static_cast<uint32_t>(vliw::VliwCfCond::Active));
        f.SetCfAddr(word.w, after);
        f.SetCfPopCount(word.w, 1);
        SetCfBit31(word.w);
        cf[index] = word;
    };
    branch(skip, static_cast<uint32_t>(HwOpcode(IrOp::Jump)));
    branch(pop, f.CfOpcodeFor(vliw::VliwCfRole::Pop));
}

// Finds which default exports are needed, notes the array indices in the copy facts and orders the
// records in place.
void VliwAssembler::SortOutputRecords(std::span<VliwCopyRecord> records, bool exported, bool& hasPosition,
                                      bool& hasOther) {
    VliwCopyFacts& facts = target.CopyFacts();
    hasPosition = hasOther = false;
    for (const VliwCopyRecord& r : records) {
        (r.kind == ToUnderlying(InterfaceUsage::Position) ? hasPosition : hasOther) = true;
        // Noted before anything is exported, because EmitType1Export reads miscVectorUsed to place
        // the distance vectors.
        if (r.kind == ToUnderlying(InterfaceUsage::RenderTargetArrayIndex)) {
            facts.writesRenderTargetIndex = facts.miscVectorUsed = true;
        } else if (r.kind == ToUnderlying(InterfaceUsage::ViewportArrayIndex)) {
            facts.writesViewportIndex = facts.miscVectorUsed = true;
        }
    }
    if (exported) {
        std::ranges::stable_partition(records, [](const VliwCopyRecord& r) { return IsSpecialKind(r.kind); });
    }
    // Exchanges neighbours of one class only, so the partition above survives, and only on a
    // strictly greater register, so records of one register keep their order. Position-like
    // registers 5, 2 followed by parameters 3, 0 become 2, 5, 0, 3.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (size_t i = 0; i + 1 < records.size(); ++i) {
            const bool sameClass = !exported || IsSpecialKind(records[i].kind) == IsSpecialKind(records[i + 1].kind);
            if (sameClass && records[i].reg > records[i + 1].reg) {
                std::swap(records[i], records[i + 1]);
                swapped = true;
            }
        }
    }
}

// One fetch clause that reads ring register regs[j] into first + j; adjacent registers are read as runs of two.
void VliwAssembler::EmitRingReads(std::span<const uint32_t> regs, uint32_t first) {
    const vliw::VliwFieldAccessors& f = *fields_;
    // A negative opcode means that the target has no such fetch.
    const int32_t opcode = HwOpcode(IrOp::LoadStageInput);
    if (opcode < 0) {
        compiler.Abort(ScStatus::UnsupportedInstruction);
    }
    VliwWord64 clause;
    SetCfBit31(clause.w);
    f.SetCfOpcode(clause.w, f.CfOpcodeFor(vliw::VliwCfRole::VertexClause));
    f.SetCfCount(clause.w, static_cast<uint32_t>(regs.size() - 1));
    // The clause starts where the next fetch word will land, so this is taken before the loop
    // appends any.
    f.SetCfAddr(clause.w, main_.fetch->Count());
    const bool runs = target.SupportsFetchRuns();
    bool continuation = false;
    for (size_t j = 0; j < regs.size(); ++j) {
        vliw::VliwWord128 fetch{};
        uint32_t* w = fetch.w;
        f.SetFetchWord3(w, vliw::kFetchWord3Filler);
        f.SetVtxFetchOpcode(w, static_cast<uint32_t>(opcode));
        f.SetVtxFetchType(w, kIndexedFetchType);
        f.SetVtxBufferId(w, kRingBuffer);
        f.SetVtxSrcGpr(w, kRingAddressRegister);
        f.SetVtxSrcSelX(w, 0);
        f.SetVtxDstGpr(w, first + static_cast<uint32_t>(j));
        f.SetVtxDstSelX(w, 0);
        f.SetVtxDstSelY(w, 1);
        f.SetVtxDstSelZ(w, 2);
        f.SetVtxDstSelW(w, 3);
        f.SetVtxUseConstFields(w, 1);
        // The ring lays registers out 16 bytes apart: register 5 lies 80 bytes past the vertex's
        // address.
        f.SetVtxOffset(w, kRegisterBytes * regs[j]);
        uint32_t size = kOneRegisterLessOne;
        bool start = true;
        // The second read of a pair starts no fetch of its own, and clearing the flag ends the run
        // at two. Registers 3, 4, 5 give sizes 31, 15, 15, where the first and third reads start a
        // fetch and the second continues one.
        if (runs && continuation) {
            start = false;
            continuation = false;
        } else if (runs && j + 1 < regs.size() && regs[j + 1] == regs[j] + 1) {
            size = kTwoRegistersLessOne;
            continuation = true;
        }
        f.SetVtxMegaFetch(w, start ? 1 : 0);
        f.SetVtxMegaFetchCount(w, size);
        main_.fetch->Append(fetch);
    }
    AppendCfWord(clause);
}

// Exports a position or distance register whole. The distanceGroups argument is the number of
// distance registers exported before this one.
void VliwAssembler::EmitType1Export(const VliwCopyRecord& record, uint32_t reg, uint32_t distanceGroups,
                                    uint32_t stream) {
    const vliw::VliwFieldAccessors& f = *fields_;
    VliwWord64 word;
    f.SetExpBarrier(word.w, 1);
    f.SetExpOpcode(word.w, static_cast<uint32_t>(vliw::VliwCfOp::Export));
    f.SetExpType(word.w, static_cast<uint32_t>(vliw::VliwExportType::Position));
    f.SetExpRwGpr(word.w, reg);
    f.SetExpSelX(word.w, 0);
    f.SetExpSelY(word.w, 1);
    f.SetExpSelZ(word.w, 2);
    f.SetExpSelW(word.w, 3);
    if (record.kind == ToUnderlying(InterfaceUsage::Position)) {
        f.SetExpArrayBase(word.w, vliw::kExportPosition);
    } else if (IsDistanceKind(record.kind)) {
        // The first distance register takes the misc vector's place, or the one after it when a
        // misc vector is noted, and the second follows: with the misc vector in use they go to
        // offsets 1 and 2.
        f.SetExpArrayBase(word.w, vliw::kExportMiscVector + (distanceGroups != 0 ? 1 : 0) +
                                      (target.CopyFacts().miscVectorUsed ? 1 : 0));
    }
    exportCfIndex[0] = static_cast<int32_t>(main_.cf->Count());
    AppendCfWord(word);
    // Only the position streams out here. A distance does so in EmitParamExport, so copying it
    // here too would write it twice.
    if (record.kind == ToUnderlying(InterfaceUsage::Position)) {
        EmitStreamOut(record.reg, reg, stream, *main_.cf, *main_.alu);
    }
}

void VliwAssembler::EmitParamExport(std::span<const uint32_t> regs, uint32_t base, uint32_t first, uint32_t burst,
                                    uint32_t stream, VliwWordBuffer& cf) {
    const vliw::VliwFieldAccessors& f = *fields_;
    VliwWord64 word;
    f.SetExpBarrier(word.w, 1);
    f.SetExpOpcode(word.w, static_cast<uint32_t>(vliw::VliwCfOp::Export));
    f.SetExpArrayBase(word.w, base);
    f.SetExpRwGpr(word.w, first);
    f.SetExpSelX(word.w, 0);
    f.SetExpSelY(word.w, 1);
    f.SetExpSelZ(word.w, 2);
    f.SetExpSelW(word.w, 3);
    f.SetExpType(word.w, static_cast<uint32_t>(vliw::VliwExportType::Parameter));
    // The field holds the count less one, so burst must be at least 1.
    f.SetExpBurstCount(word.w, burst - 1);
    // A word of the pending buffer is counted once that buffer lands in the program.
    if (&cf != main_.cf) {
        pendingParamExport = static_cast<int32_t>(cf.Count());
        cf.Append(word);
    } else {
        exportCfIndex[2] = static_cast<int32_t>(main_.cf->Count());
        AppendCfWord(word);
    }
    // Assigned, not added: slots are handed out in rising order, so the end of the latest burst is
    // the total. A base of 3 and a burst of 4 give 7.
    target.ExportFacts().parameterExportCount = burst + base;
    // The clauses that rotate a register for a stream-out copy go where its word goes, around it.
    VliwWordBuffer* const program = std::exchange(main_.cf, &cf);
    for (size_t k = 0; k < regs.size(); ++k) {
        EmitStreamOut(regs[k], first + static_cast<uint32_t>(k), stream, cf, *main_.alu);
    }
    main_.cf = program;
}

// Exports the registers from first on to the slots from base on, then declares one output for each
// register, in the same order, so that slots and declarations match.
void VliwAssembler::EmitParamBursts(std::span<VliwCopyRecord> records, uint32_t first, uint32_t base,
                                    uint32_t registers, uint32_t stream) {
    uint32_t done = 0;
    size_t next = 0;
    while (done < registers) {
        const uint32_t burst = std::min(kMaxBurst, registers - done);
        std::array<uint32_t, kMaxBurst> list{};
        uint32_t m = 0;
        uint64_t seen = 0;
        // next carries over from burst to burst, so each list resumes where the last one stopped.
        // A register below 64 is listed once even if several records name it, which keeps the list
        // in step with the registers read.
        for (; next < records.size() && m < burst; ++next) {
            const uint32_t reg = records[next].reg;
            if (reg < 64) {
                if ((seen >> reg & 1) != 0 || (m > 0 && list[m - 1] == reg)) {
                    continue;
                }
                seen |= uint64_t{1} << reg;
            }
            list[m++] = reg;
        }
        EmitParamExport(std::span(list).first(m), base + done, first + done, burst, stream, *main_.cf);
        done += burst;
    }
    uint32_t running = base;
    uint32_t mask = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        // Records of one register merge into one declaration: masks 0x3 and 0xC declare 0xF, under
        // the kind and value of the last of them.
        mask |= records[i].mask;
        if (i + 1 == records.size() || records[i + 1].reg != records[i].reg) {
            target.AddOutputDecl(running, records[i].kind, records[i].value, mask, running);
            ++running;
            mask = 0;
        }
    }
}

// Writes the misc vector as one export when the present entries share a register or the option
// asks for packing, and otherwise as one export for each entry. Component values may be rewritten
// on the way.
void VliwAssembler::EmitMiscVector(std::span<VliwMiscEntry> list, uint32_t stream) {
    const vliw::VliwFieldAccessors& f = *fields_;
    const auto present = [&](size_t k) { return list[k].present; };
    uint32_t common = 0;
    bool shared = true;
    bool any = false;
    for (size_t k = 0; k < list.size(); ++k) {
        if (!present(k)) {
            continue;
        }
        if (any && list[k].readInto != common) {
            shared = false;
        }
        common = list[k].readInto;
        any = true;
    }
    // The place in the vector is fixed by the entry: the point size in x, the render-target index
    // in z and the viewport index in w.
    const auto selectOf = [](size_t k) { return k == 0 ? 0 : k == 1 ? 2 : 3; };
    const auto exportWord = [&](uint32_t reg, uint32_t fill, const std::array<uint32_t, 4>& selects) {
        VliwWord64 word;
        f.SetExpBarrier(word.w, 1);
        f.SetExpOpcode(word.w, static_cast<uint32_t>(vliw::VliwCfOp::Export));
        f.SetExpType(word.w, static_cast<uint32_t>(vliw::VliwExportType::Position));
        f.SetExpArrayBase(word.w, vliw::kExportMiscVector);
        f.SetExpRwGpr(word.w, reg);
        f.SetExpSelX(word.w, selects[0] == kSelMasked ? fill : selects[0]);
        f.SetExpSelY(word.w, selects[1] == kSelMasked ? fill : selects[1]);
        f.SetExpSelZ(word.w, selects[2] == kSelMasked ? fill : selects[2]);
        f.SetExpSelW(word.w, selects[3] == kSelMasked ? fill : selects[3]);
        exportCfIndex[0] = static_cast<int32_t>(main_.cf->Count());
        AppendCfWord(word);
    };
    const bool packs = compiler.IsFlagOn(Option::NoMaskOnAuxExports);
    if (!shared && !packs) {
        for (size_t k = 0; k < list.size(); ++k) {
            if (present(k)) {
                // Each word leaves the other channels masked, so these exports to the same place
                // do not overwrite one another.
                std::array<uint32_t, 4> selects{kSelMasked, kSelMasked, kSelMasked, kSelMasked};
                selects[selectOf(k)] = list[k].component;
                exportWord(list[k].readInto, kSelMasked, selects);
            }
        }
    } else {
        uint32_t reg = common;
        std::array<uint32_t, 4> selects{kSelMasked, kSelMasked, kSelMasked, kSelMasked};
        if (!shared) {
            // The entries move into r0's y, z and w, beside the ring address in x, in one group of a clause.
            FlushClause();
            int32_t lastMove = -1;
            // The last present entry must be known beforehand, because its move closes the
            // instruction group.
            for (size_t k = 0; k < list.size(); ++k) {
                lastMove = present(k) ? static_cast<int32_t>(k) : lastMove;
            }
            for (size_t k = 0; k < list.size(); ++k) {
                if (present(k)) {
                    AppendMoveWord(list[k].readInto, list[k].component, kRingAddressRegister,
                                   static_cast<uint32_t>(k + 1), static_cast<int32_t>(k) == lastMove, *main_.alu);
                    ++clauseLastAluWord;
                    // The value now lies in r0, at channel k + 1, so the select below must read it
                    // from there.
                    list[k].component = static_cast<uint32_t>(k + 1);
                }
            }
            ++clauseLastItem;
            clauseKind = VliwClauseKind::kAlu;
            FlushClause();
            reg = kRingAddressRegister;
        }
        // A point size in y and a viewport index in w of one register give the selects 1, 4, 4, 3,
        // with zero in the two unused channels.
        for (size_t k = 0; k < list.size(); ++k) {
            if (present(k)) {
                selects[selectOf(k)] = list[k].component;
            }
        }
        exportWord(reg, kSelZero, selects);
    }
    // Streams from the register that the ring read filled; the moves above wrote only r0.
    if (present(0)) {
        EmitStreamOut(list[0].reg, list[0].readInto, stream, *main_.cf, *main_.alu);
    }
}

// Exports a position whose four channels are the constant zero, so the contents of r0, which the
// word names, do not matter.
void VliwAssembler::EmitDefaultType1Export() {
    const vliw::VliwFieldAccessors& f = *fields_;
    VliwWord64 word;
    f.SetExpBarrier(word.w, 1);
    f.SetExpOpcode(word.w, static_cast<uint32_t>(vliw::VliwCfOp::Export));
    f.SetExpArrayBase(word.w, vliw::kExportPosition);
    f.SetExpType(word.w, static_cast<uint32_t>(vliw::VliwExportType::Position));
    f.SetExpRwGpr(word.w, 0);
    f.SetExpSelX(word.w, kSelZero);
    f.SetExpSelY(word.w, kSelZero);
    f.SetExpSelZ(word.w, kSelZero);
    f.SetExpSelW(word.w, kSelZero);
    exportCfIndex[0] = static_cast<int32_t>(main_.cf->Count());
    AppendCfWord(word);
}

uint32_t VliwAssembler::AppendCfWords(const VliwWordBuffer& words) {
    if (pendingParamExport >= 0) {
        // Computed before the words are appended, while the count is still their start: with 12
        // words in the program, a held index of 2 becomes 14.
        exportCfIndex[2] = static_cast<int32_t>(main_.cf->Count()) + pendingParamExport;
        pendingParamExport = -1;
    }
    for (const VliwWord64& word : words.Words()) {
        AppendCfWord(word);
    }
    return main_.cf->Count() - 1;
}

}  // namespace yub::sc
