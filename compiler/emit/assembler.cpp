/*
 * Turns the operands of allocated machine instructions into the register and constant codes of the
 * hardware encoding, and gathers what the shader's layout must report while doing so. BeginBlock
 * points the encoder at a block's words before that block is encoded; the code methods then count
 * registers as a side effect of encoding them. An operand that does not fit its field sets
 * operandError and yields a filler code, so encoding runs on and the failure is seen at the end. A
 * separate check decides whether a kill may jump straight to the exit block.
 */
#include "compiler/emit/assembler.h"

#include <bitset>

#include "compiler/mcanalysis/func_signature.h"
#include "compiler/mcanalysis/register_use.h"

namespace yub::sc {

using enum McOperandKind;

// The note is made on first use and lives in the pass arena. Info that is already there is taken
// to be such a note, so no other kind may be left on the instruction.
McInstAsmNote& EditNote(McInst& inst) {
    if (!inst.Info()) {
        inst.SetInfo(inst.Block()->Func().Compiler().GetPassArena().New<McInstAsmNote>());
    }
    return *inst.Info<McInstAsmNote>();
}

namespace {

// The scalar registers (and vcc, m0 and scc, after them) that an operand names.
template <typename Each>
void ForEachScalarBit(const McOperand& operand, const Each& each) {
    // Scalar registers use the bits from 0 up, so a pair at s4 gives bits 4 and 5. The special
    // ones start at 128, and Vcc is one bit for both halves.
    constexpr uint32_t kSpecialBits = 128;
    if (operand.Is(McOperandKind::ScalarReg)) {
        for (uint32_t i = 0; i < operand.Dwords(); ++i) {
            each(operand.number + i);
        }
    } else if (operand.Is(McOperandKind::Vcc) || operand.Is(McOperandKind::M0) || operand.Is(McOperandKind::Scc)) {
        each(kSpecialBits + ToUnderlying(operand.kind));
    }
}

using ScalarBits = std::bitset<256>;

void AddWrites(const McInst& inst, ScalarBits& written) {
    for (const McOperand* dst : inst.Dsts()) {
        if (dst) {
            ForEachScalarBit(*dst, [&](uint32_t bit) { written.set(bit); });
        }
    }
}

// Whether a wave that a kill left without a live lane may jump from it to the exit with EXEC empty: the exit's vector
// instructions then read nothing, but a scalar one reads what it reads whatever way the wave came, and must not read
// what only the blocks that the jump skips wrote, such as a value that a block before the exit made for an export.
// What the exit reads must be written in the exit before, on every way to the kill (before it in its block, or in a
// block before it that runs on every way through the program), or nowhere in the program (what the wave starts with).
bool ExitReadsNothingTheKillSkips(const McInst& kill, const McBlock& exit) {
    ScalarBits read;
    ScalarBits written;
    for (const McInst* inst : exit.Insts()) {
        if (inst->IsScalarUnit()) {
            for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
                if (const McOperand* src = inst->GetSrc(i)) {
                    // Only a read that no earlier instruction of the exit has satisfied counts.
                    // Sources are looked at before the same instruction's writes, so adding 1 to
                    // s4 in place still reads the old s4.
                    ForEachScalarBit(*src, [&](uint32_t bit) { read.set(bit, read.test(bit) || !written.test(bit)); });
                }
            }
        }
        AddWrites(*inst, written);
    }
    if (read.none()) {
        return true;
    }
    ScalarBits always;
    ScalarBits anywhere;
    bool beforeKill = true;
    for (const McBlock* block : exit.Func().Blocks()) {
        if (block == &exit) {
            continue;
        }
        const bool runsFirst = beforeKill && (block == kill.Block() || block->flags.Has(McBlockFlag::AlwaysRuns));
        for (const McInst* inst : block->Insts()) {
            // Falls to false at the kill itself and stays so for all later blocks, so the kill's
            // own writes count in anywhere but not in always.
            beforeKill &= inst != &kill;
            AddWrites(*inst, anywhere);
            if (runsFirst && beforeKill) {
                AddWrites(*inst, always);
            }
        }
    }
    // If the exit reads s6 and only a block after the kill writes it, the jump is refused; if
    // nothing writes s6, it still holds its starting value and the jump may stand.
    return (read & anywhere & ~always).none();
}

}  // namespace

bool KillJumpsToExit(const McInst& kill) {
    const McBlock* block = kill.Block();
    const McBlock* exit = block->Func().ExitBlock();
    // A subroutine lies past the main program's exit, where its branch cannot reach: a kill there that emptied EXEC
    // would go on with no lane, and a loop that counts its lanes out by EXEC would never end.
    const McRoutine* routine = block->Routine();
    // A kill that ends its block with the exit as first successor needs no jump. Code without a
    // routine counts as the main program.
    return kill.Is(McOp::Killnz) && !(block->LastInst() == &kill && block->GetSucc(0) == exit) &&
           (!routine || routine->isMain) && (!exit || ExitReadsNothingTheKillSkips(kill, *exit));
}

// Members are initialised in the order of their declaration, so hwInfo must be declared before
// encoder, which is built from it.
McAssembler::McAssembler(ScCompiler& owner)
    : compiler(owner),
      func(owner.GetMcFunc()),
      hwInfo(owner.GetHwInfo()),
      layout(owner.GetLayout()),
      encoder(hwInfo.Generation(), this),
      exitBranches(owner.GetPassArena()) {}

void McAssembler::BeginBlock(McBlock* block) {
    currentBlock = block;
    // Words go to this block until the next call, so skipping it would append code to the block
    // before.
    encoder.SetCode(McBlockCode::Of(block).words);
}

void McAssembler::PadWaitStates(uint32_t count) {
    if (count > 0) {
        // s_nop waits one state more than its operand says: 3 states are encoded as 2. A count of
        // 0 must not get here, as it would wrap around.
        encoder.EncodeSopp(McOp::SNop, count - 1);
    }
}

void McAssembler::CountInstruction(McInstClass instClass) {
    ScStatistics& stats = layout.stats;
    ++stats.instructions;
    switch (instClass) {
    case McInstClass::VectorAlu: ++stats.vectorAlu; break;
    case McInstClass::VectorMemory: ++stats.vectorMemory; break;
    case McInstClass::DataShare: ++stats.dataShare; break;
    case McInstClass::Export: ++stats.exports; break;
    case McInstClass::Scalar: ++stats.scalar; break;
    }
}

void McAssembler::CountRegisters(const McOperand& operand) {
    if (operand.Is(VectorReg) || operand.Is(ScalarReg)) {
        uint32_t& count = operand.Is(VectorReg) ? vgprCount : sgprCount;
        // A count is the highest register plus one: a pair at register 6 raises it to 8.
        count = std::max(count, operand.number + operand.Dwords());
    }
}

void McAssembler::CountCalleeRegisters(const McInst& inst) {
    // Only a call whose target is known by reference has a signature to read. The callee shares
    // the wave's registers, so the caller's counts must cover its needs.
    if (inst.SrcKind(1) != ObjectRef) {
        return;
    }
    RaiseRegCountsFromSig(*inst.GetSrc(1)->signature, sgprCount, vgprCount);
}

void McAssembler::NoteSpecialVgprWrite(const McOperand& operand) {
    readsInputRegister |= layout.checksSpecialVgprWrites && WritesSpecialVgpr(operand, compiler.Stage());
}

bool McAssembler::NeedsVskip(const McInst& inst) const {
    // Applies to vector loads that have a resource but no sampler, and only while the option to
    // skip the type check is off.
    return inst.Has(McFlag::SkipsNullResource) && inst.IsVectorUnit() && inst.IsLoad() &&
           inst.ResourceSrcIndex() >= 0 && inst.SamplerSrcIndex() < 0 &&
           !compiler.IsFlagOn(Option::SkipIndexedResourceTypeCheck);
}

// operandError is never cleared here, so one bad operand marks the whole assembly even though a
// code is returned.
uint32_t McAssembler::Unencodable(uint32_t code) {
    operandError = true;
    return code;
}

// DstRegCode and SDstCode call this for allocated registers only; virtual ones must not reach the
// counts or the used-register marks.
uint32_t McAssembler::Define(const McOperand& dst) {
    CountRegisters(dst);
    if (dst.Is(VectorReg)) {
        NoteSpecialVgprWrite(dst);
    }
    layout.MarkUsedRegisters(dst.number, dst.Dwords(), dst.Is(ScalarReg));
    return dst.number;
}

uint32_t McAssembler::SpecialRegisterCode(McOperandKind kind, uint32_t dword) {
    switch (kind) {
    case M0:
    // m0 is a single dword, so the dword argument does not matter here, unlike for Exec and Vcc,
    // where it picks the half.
    case VirtualM0: return kM0Code;
    case Exec: return kExecCode + dword;
    case Vcc: return kVccCode + dword;
    case FlatScratch: return dword == 0 ? hwInfo.FlatScratchLoCode() : hwInfo.FlatScratchHiCode();
    default: return Unencodable();
    }
}

uint32_t McAssembler::DstRegCode(const McInst& inst, uint32_t i) {
    const McOperandKind kind = inst.GetDstKind(i);
    // These three instructions put a scalar register into the field that otherwise names a vector
    // register. A virtual vector has no number yet and is encoded as 0 without an error.
    if (kind == VectorReg ||
        (kind == ScalarReg && inst.Is(McOp::VReadfirstlaneB32, McOp::ReadArray, McOp::WriteArray))) {
        return Define(*inst.GetDst(i));
    }
    return kind == VirtualVector ? 0 : Unencodable();
}

uint32_t McAssembler::SDstCode(const McInst& inst, uint32_t i, uint32_t dword) {
    const McOperandKind kind = inst.GetDstKind(i);
    if (kind == ScalarReg) {
        return Define(*inst.GetDst(i)) + dword;
    }
    return IsScalarKind(kind) ? 0 : SpecialRegisterCode(kind, dword);
}

uint32_t McAssembler::SDstOrVccCode(const McInst& inst, uint32_t i) {
    // A destination that is absent or null means the implicit vcc.
    if (i >= inst.NumDsts() || !inst.GetDst(i) || inst.GetDstKind(i) == Vcc) {
        return kVccCode;
    }
    return IsScalarKind(inst.GetDstKind(i)) ? SDstCode(inst, i) : Unencodable();
}

uint32_t McAssembler::RegNumber(const McInst& inst, uint32_t i) {
    if (!IsVectorKind(inst.SrcKind(i))) {
        return Unencodable();
    }
    CountRegisters(*inst.GetSrc(i));
    // The byte offset selects a dword within the operand: v8 with offset 8 gives 10. The whole
    // operand was counted above, not just that dword.
    return (inst.SrcKind(i) == VectorReg ? inst.GetSrcReg(i) : 0) + inst.GetSrcByteOffset(i) / 4;
}

uint32_t McAssembler::VSrcOperandCode(const McInst& inst, uint32_t i) {
    return IsVectorKind(inst.SrcKind(i)) ? VgprCode(RegNumber(inst, i)) : SrcOperandCode(inst, i);
}

uint32_t McAssembler::SrcOperandCode(const McInst& inst, uint32_t i, uint32_t dword) {
    const McOperandKind kind = inst.SrcKind(i);
    // slice is the part of the operand that the instruction reads, and dword steps on from there
    // for callers that encode a wide value piece by piece.
    const uint32_t slice = inst.GetSrcByteOffset(i) / 4;
    switch (kind) {
    case ScalarReg: CountRegisters(*inst.GetSrc(i)); return inst.GetSrcReg(i) + slice + dword;
    case VirtualScalar:
    case VirtualLaneMask: return slice;
    case Scc: return kSccCode;
    case Immediate: return ConstantCode(inst, *inst.GetSrc(i));
    default: return kind >= SpecialSource0 && kind <= SpecialSource4 ? 0 : SpecialRegisterCode(kind, slice + dword);
    }
}

uint32_t McAssembler::ConstantCode(const McInst& inst, const McOperand& constant) {
    switch (constant.size) {
    case 2: {
        const auto half = static_cast<uint16_t>(constant.bits);
        // An inline constant fits in the operand field; any other value needs a literal word after
        // the instruction.
        return hwInfo.IsInlineConstant16(half) ? hwInfo.InlineConstantCode16(half) : encoder.Literal(half);
    }
    case 4: return encoder.Constant(Low32(constant.bits));
    case 8: {
        if (hwInfo.IsInlineConstant64(constant.bits)) {
            return hwInfo.InlineConstantCode64(constant.bits);
        }
        const uint32_t literal = McIsa::Literal32For64(inst.Row().srcType, constant.bits);
        // 0 means that 32 bits cannot express the value. It cannot be confused with a real zero,
        // which is an inline constant and has returned above.
        operandError |= literal == 0;
        return encoder.Literal(literal);
    }
    default: return Unencodable();
    }
}

uint32_t McAssembler::AlignedSgprCode(const McInst& inst, uint32_t i, uint32_t alignment) {
    if (!IsScalarKind(inst.SrcKind(i))) {
        return Unencodable();
    }
    const uint32_t reg = SrcOperandCode(inst, i);
    // With an alignment of 4, s12 is stored as 3, while s14 sets the error. Virtual registers are
    // exempt, having no number to check.
    operandError |= inst.SrcKind(i) == ScalarReg && reg % alignment != 0;
    return reg / alignment;
}

uint32_t McAssembler::ExportTargetCode(const McInst& inst) {
    constexpr uint32_t kPositionCount = 4, kParameterCount = 32;
    const uint32_t index = inst.GetDst() ? inst.GetDst()->number : 0;
    switch (inst.GetDstKind()) {
    // The modulo keeps an index inside its own group, so it cannot spill into the codes of another
    // target.
    case PositionTarget: return kPositionExportTarget + index % kPositionCount;
    case DepthTarget: return kDepthExportTarget;
    case ColorTarget: return kColourExportTarget + index % kColourTargetCount;
    case ParameterTarget: return kParamExportTarget + index % kParameterCount;
    default: return Unencodable(kNullExportTarget);
    }
}

McAssembler::ShiftedConstant McAssembler::SplitImm64(uint64_t value) const {
    // Drops trailing zeros in search of an inline constant: 0x500 becomes 5 with shift 8. The
    // signed shift keeps negative values negative, so -256 becomes -1 with shift 8. Zero is inline
    // itself and so avoids countr_zero's 64, which would be an undefined shift.
    const uint32_t shift = hwInfo.IsInlineConstant64(value) ? 0 : std::countr_zero(value);
    return {hwInfo.InlineConstantCode64(static_cast<int64_t>(value) >> shift), shift};
}

bool McAssembler::Imm64HalvesAgree(const McInst& inst) const {
    if (!inst.GetSrc(0)->NeedsLiteral(hwInfo)) {
        return true;
    }
    const uint64_t value = inst.SrcImm64(0);
    // Here a literal is needed. Either a shifted inline constant can make the value, or both
    // halves must be of the same sort: 0x0000000500000007 passes with two inline halves,
    // 0x0000000500012345 fails because only its high half is inline.
    return SplitImm64(value).code != kLiteralCode ||
           hwInfo.IsInlineConstant(Low32(value)) == hwInfo.IsInlineConstant(High32(value));
}

}  // namespace yub::sc
