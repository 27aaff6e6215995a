// Hangs the allocator's records on the function, and finds out what the later phases need to know of all of it.

#include <algorithm>
#include <ranges>

#include "compiler/mcanalysis/block_order.h"
#include "compiler/mcanalysis/register_use.h"
#include "compiler/mcpasses/regalloc/copies.h"
#include "compiler/mcpasses/regalloc/phases.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

// A plain maximum, so calls may come in any order, and one with 0 changes nothing.
void Raise(uint32_t& value, uint32_t atLeast) {
    value = std::max(value, atLeast);
}

// VMovrelsdB32 stands both here and in IsIndexedRead, so NoteIndexedRegisters handles it as a
// write and as a read.
bool IsIndexedWrite(const McInst& inst) {
    return inst.Is(McOp::SMovreldB32, McOp::SMovreldB64, McOp::VMovreldB32, McOp::VMovrelsdB32);
}

bool IsIndexedRead(const McInst& inst) {
    return inst.Is(McOp::SMovrelsB32, McOp::SMovrelsB64, McOp::VMovrelsB32, McOp::VMovrelsdB32);
}

// A move into m0 that can be repeated anywhere, provided that its source is kept alive.
bool IsPlainM0Move(const McInst& inst) {
    if (!inst.Is(McOp::SMovB32)) {
        return false;
    }
    const McInst* def = inst.SrcDef(0);
    // An immediate or a virtual scalar qualifies as it stands. A physical scalar qualifies only if
    // SysInput or InitOpnd defines it.
    return inst.SrcIsImm(0) || inst.SrcKind(0) == McOperandKind::VirtualScalar ||
           (inst.SrcKind(0) == McOperandKind::ScalarReg && def && def->Is(McOp::SysInput, McOp::InitOpnd));
}

class Preparation {
public:
    explicit Preparation(McRegAllocator& ra) : ra_(ra), func_(ra.func), m0Writers_(ra.arena) {}

    // The order matters. ScanBlock needs the records and units from MakeUnits, and
    // NoteScratchReads does nothing until FindScratchSetup has run. The m0 writers are rewritten
    // after the scan, so no block gains instructions while it is being walked.
    void Run() {
        MakeUnits();
        FindScratchSetup();
        for (McBlock* block : func_.Blocks()) {
            ScanBlock(*block);
        }
        ra_.budget.working.vector = vectorDemand_;
        // The counts start above the highest physical register that any routine writes: a
        // destination of four dwords at number 4 gives a base of at least 8 for its file.
        ra_.wholeFunction->valueCount = ra_.wholeFunction->livenessCount = ra_.wholeFunction->baseCount;
        if (ra_.IsLateMode()) {
            for (McInst* writer : m0Writers_) {
                RouteM0ThroughScalar(*writer);
            }
        }
    }

private:
    void MakeUnits() {
        // These records come first, because the loop over the routines stores each unit in the
        // record of the routine's head.
        for (McBlock* block : func_.Blocks()) {
            block->SetInfo(ra_.arena.New<McRaBlockInfo>(ra_.arena));
        }
        McRoutine& main = *func_.MainRoutine();
        main.signature = main.signature ? main.signature : func_.NewSignature();
        main.signature->status = McFuncSignature::Status::Main;
        ra_.unit = ra_.wholeFunction = ra_.arena.New<McRaUnitInfo>(ra_.arena, main);

        // The units are added with the last routine first, and the block lists of wholeFunction
        // are the units' post orders joined in that same sequence.
        for (McRoutine* routine : std::views::reverse(func_.routines)) {
            auto* unit = ra_.arena.New<McRaUnitInfo>(ra_.arena, *routine);
            RaInfo(*routine->head).unit = unit;
            ra_.units.PushBack(unit);
            for (RegFile file : kRegFiles) {
                BlockPostOrder(routine->head, routine->end, unit->blocks[file],
                               {.withAuxEdges = file == RegFile::Scalar});
                ra_.wholeFunction->blocks[file].Append(unit->blocks[file]);
            }
        }
    }

    void FindScratchSetup() {
        // Unless spilling is on and the function has a descriptor, both pointers stay null and the
        // scan leaves the two scratch flags alone.
        if (ra_.IsOn(Option::RegisterSpilling) && func_.ScratchRsrcInst()) {
            scratchRsrc_ = func_.ScratchRsrcInst();
            scratchTable_ = scratchRsrc_->SrcDef(0);
        }
    }

    void ScanBlock(McBlock& block) {
        MarkEnclosingHeaders(ra_, block);
        // The unit is reached through the routine's head, where MakeUnits put it. From here on
        // each block's own record leads to it directly.
        McRaUnitInfo& unit = *RaInfo(*block.Routine()->head).unit;
        RaInfo(block).unit = &unit;
        if (ra_.budget.dynamic && block.IsRoutineEntry() && !block.IsMainEntry()) {
            const McFuncSignature& signature = unit.Signature();
            Raise(vectorDemand_, signature.AbiRegisterEnd(McValuePlace::VectorRegisters));
            Raise(vectorDemand_, static_cast<uint32_t>(signature.givenRegs.vector.HighestSetBit()));
        }
        for (McInst* inst : block.Insts()) {
            // The instruction's record is made last, once ScanDsts has given lane masks their new
            // kind and number. The steps before it must therefore not ask for that record.
            NoteScratchReads(*inst);
            ScanDsts(*inst, unit);
            NoteIndexedRegisters(*inst);
            NoteOpcode(*inst, unit);
            NewInstInfo(ra_.compiler, *inst);
        }
    }

    void NoteScratchReads(const McInst& inst) {
        // The descriptor reads its own table. Counting that read would make the table look shared
        // whenever there is a descriptor.
        if (!scratchRsrc_ || &inst == scratchRsrc_) {
            return;
        }
        for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
            if (const McInst* def = inst.SrcDef(i); def && IsScalarKind(inst.SrcKind(i))) {
                ra_.scratchSetupIsRead |= def == scratchRsrc_ || def == func_.ScratchOffsetInst();
                ra_.scratchTableIsShared |= def == scratchTable_;
            }
        }
    }

    void ScanDsts(McInst& inst, McRaUnitInfo& unit) {
        // Both flags are gathered over all destinations, so an instruction with several matching
        // ones is still listed once.
        bool writesLiveMask = false;
        bool writesM0 = false;
        for (McOperand* dst : inst.Dsts()) {
            if (!dst) {
                continue;
            }
            dst->SetInfo(nullptr);
            writesLiveMask |= dst->Is(McOperandKind::LiveMask);
            writesM0 |= dst->Is(McOperandKind::VirtualM0);
            if (IsPhysicalReg(dst->kind)) {
                NotePhysicalDst(*dst, unit);
            } else if (dst->Is(McOperandKind::VirtualLaneMask)) {
                // From here on a lane mask is an ordinary scalar. The kind is changed first
                // because the new number is drawn for that kind.
                dst->kind = McOperandKind::VirtualScalar;
                dst->number = NewRegNumber(ra_.compiler, dst->kind);
            } else if (dst->Is(McOperandKind::ScratchToken)) {
                // The token of the spill code must be none of these.
                Raise(ra_.compiler.mc.nextRegister[ToUnderlying(dst->kind)], dst->number + 1);
            }
        }
        if (writesLiveMask && ra_.compiler.Stage() == ShaderStage::Pixel) {
            ra_.liveMaskWriters.PushBack(&inst);
        }
        // A plain move can be repeated from its own source, so it needs no scalar copy. The list
        // is filled in every mode, but Run reads it only in late mode.
        if (writesM0 && !IsPlainM0Move(inst)) {
            m0Writers_.PushBack(&inst);
        }
        ra_.passesM0 |= writesM0 && inst.Is(McOp::InitArgs);
    }

    void NotePhysicalDst(const McOperand& dst, McRaUnitInfo& unit) {
        const RegFile file = FileOf(dst.kind);
        // The end is exclusive: three dwords from number 10 give 13, and a base count of 13 covers
        // registers 10 to 12.
        const uint32_t end = dst.number + dst.Dwords();
        Raise(ra_.wholeFunction->baseCount[file], end);
        Raise(unit.baseCount[file], end);
        Raise(vectorDemand_, file == RegFile::Vector ? end : 0);
        ra_.hasPhysicalDefsOutsideEntry |= !dst.def->Block()->IsMainEntry();
    }

    // Marks the physical registers of an indexed array. FreePhysicalDst looks here later: a result
    // that starts in a marked register keeps it and its instruction is pinned, while other results
    // of instructions with sources become virtual.
    void NoteIndexed(const McValue& value) {
        if (!IsPhysicalReg(value.Kind())) {
            return;
        }
        BitVector& indexed = *ra_.indexed[FileOf(value.Kind())];
        // Offset and size are in bytes, registers in dwords. Register 20 with offset 8 and size 6
        // gives first 22 and count 2. The minimum of 1 makes a value of size zero still mark its
        // register.
        const uint32_t first = value.operand->number + value.offset / 4;
        const uint32_t count = std::max((value.size + 3u) / 4, 1u);
        if (first + count > indexed.BitCount()) {
            ra_.FailOutOfRegisters();
        }
        indexed.SetRange(first, count);
    }

    // An indexed write names the array that it changes in its sources from the third on.
    void NoteIndexedRegisters(const McInst& inst) {
        if (IsIndexedWrite(inst) || inst.Is(McOp::SCbranchFork)) {
            for (McOperand* dst : inst.Dsts()) {
                NoteIndexed(dst);
            }
        }
        for (uint32_t i = 2; IsIndexedWrite(inst) && i < inst.NumSrcs(); ++i) {
            NoteIndexed(inst.Src(i));
        }
        // This is no alternative to the write above: for VMovrelsdB32 the destinations, the
        // sources from the third on and source 0 are all marked.
        if (IsIndexedRead(inst)) {
            NoteIndexed(inst.Src(0));
        }
    }

    void NoteOpcode(McInst& inst, McRaUnitInfo& unit) {
        if (inst.Is(McOp::StackAlloc, McOp::StackDealloc)) {
            ra_.hasStackFrames = true;
        } else if (inst.Is(McOp::Undefined)) {
            inst.flags.Set(McFlag::KeepCopy);
        } else if (inst.Is(McOp::Call)) {
            unit.callBlocks.PushBack(inst.Block());
        } else if (McFuncSignature* handler = CalleeOf(inst)) {
            // Calls were tested first, so what arrives here is some other instruction with a
            // callee signature.
            unit.traps.PushBack(&inst);
            // It is never allocated, so it is taken to use all that it may.
            for (RegFile file : kRegFiles) {
                // Only an empty set is filled, so registers already recorded for the handler are
                // kept.
                if (BitVector& used = RegistersOf(handler->usedRegs, file); used.IsEmpty()) {
                    used.Assign(RegistersOf(handler->givenRegs, file));
                }
            }
        }
    }

    // The value then has a scalar register from which m0 can be loaded again.
    void RouteM0ThroughScalar(McInst& writer) {
        for (uint32_t i = 0; i < writer.NumDsts(); ++i) {
            if (writer.GetDstKind(i) != McOperandKind::VirtualM0) {
                continue;
            }
            const RaValue scalar = FreshValue(ra_, McOperandKind::VirtualScalar, 1);
            McInst* move = CreateMcInst(ra_.compiler, McOp::SMovB32);
            // The old m0 operand goes to the move together with its readers, and the writer gets
            // the scalar in its place. The move's source must be set after this, when GetDst
            // already returns the scalar.
            move->SetDstOperand(0, DetachDst(writer, i, scalar.kind, scalar.number, writer.GetDst(i)->size));
            move->SetSrc(0, writer.GetDst(i));
            // A move directly behind a prologue pseudo op could split their group, so it goes
            // below all of them.
            if (writer.IsProloguePseudoOp()) {
                writer.Block()->InsertInstAfterPseudoOps(move);
            } else {
                InsertInstAfter(&writer, move);
            }
            NewInstInfo(ra_.compiler, *move);
            // The record dates from when the destination was m0. With the flag still set, Rewrite
            // would return before it applies the constraints of the new scalar.
            RaInfo(writer).flags.Clear(RaFlag::NoRegisterDst);
        }
    }

    McRegAllocator& ra_;
    McFunc& func_;
    const McInst* scratchRsrc_ = nullptr;
    const McInst* scratchTable_ = nullptr;
    ArenaVector<McInst*> m0Writers_;
    uint32_t vectorDemand_ = 0;  // The vector registers that are spoken for before anything is allocated.
};

}  // namespace

// Has to run before RewriteOperands, which relies on the block and instruction records, the
// indexed registers and hasStackFrames.
void PrepareFunction(McRegAllocator& ra) {
    Preparation(ra).Run();
}

void MarkEnclosingHeaders(McRegAllocator& ra, const McBlock& block) {
    if (!block.flags.Has(McBlockFlag::WholeQuad) && !RaInfo(block).hasSpillCode) {
        return;
    }
    // The walk goes outwards and ends at a region headed by a routine's entry, which gets no mark.
    for (const McRegion* region = block.region; region && !region->head->IsRoutineEntry(); region = region->parent) {
        // The exchange returns the old mark. A head that already had it ends the walk, because the
        // walk that marked it went on outwards from there.
        if (std::exchange(RaInfo(*region->head).headerMark, true)) {
            break;
        }
    }
    // Set even when the block lies in no region and no head was marked.
    ra.hasMarkedBlocks = true;
}

}  // namespace yub::sc
