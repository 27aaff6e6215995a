// The translator's main loop: the program header, one DXBC instruction at a time, and the end of the program.

#include "driver/shaderxlate/device/device_translator.h"

#include "compiler/include/il/instruction_token.h"
#include "compiler/include/il/operand_token.h"
#include "compiler/include/il/program_header.h"

namespace yub {

using dxbc::Opcode;
using sc::IlOp;
using sc::IlRegType;

namespace {

// Puts the control value above the opcode in an instruction token. GenericControl shifts fields
// down by 16 because AppendInstruction moves them back up with this.
constexpr BitField<16, 16> kControl;  // of an instruction token, as the translator writes it
constexpr uint32_t kLineOfFirstRow = 1;

// Both ends are included. The tests built on this depend on the numeric order of the DXBC opcodes,
// so an enumerator placed inside a range is routed with it.
bool InRange(Opcode opcode, Opcode first, Opcode last) {
    return opcode >= first && opcode <= last;
}

// Picks what goes to TranslateControl. Besides flow control this takes arithmetic that the generic
// path cannot express: TranslateGeneric treats operand 0 as the only destination, while IMul,
// UDiv, SinCos and SwapC, for example, write two results.
bool IsControlOpcode(Opcode opcode) {
    switch (opcode) {
    case Opcode::BreakC:
    case Opcode::Call:
    case Opcode::CallC:
    case Opcode::Case:
    case Opcode::ContinueC:
    case Opcode::Discard:
    case Opcode::Emit:
    case Opcode::EmitThenCut:
    case Opcode::If:
    case Opcode::IMul:
    case Opcode::Label:
    case Opcode::Ret:
    case Opcode::RetC:
    case Opcode::Switch:
    case Opcode::SinCos:
    case Opcode::UDiv:
    case Opcode::UMul:
    case Opcode::InterfaceCall:
    case Opcode::UAddC:
    case Opcode::USubB:
    case Opcode::SwapC:
    case Opcode::Sync:
    case Opcode::EvalSnapped:
    case Opcode::EvalSampleIndex: return true;
    default:
        return InRange(opcode, Opcode::EmitStream, Opcode::EmitThenCutStream) ||
               InRange(opcode, Opcode::DAdd, Opcode::FtoD) || InRange(opcode, Opcode::DDiv, Opcode::DRcp) ||
               InRange(opcode, Opcode::DtoI, Opcode::UtoD);
    }
}

// Picks what goes to TranslateResourceInstruction. TranslateInstruction asks this after
// IsDeclarationGroup and IsControlOpcode, so an opcode added to several groups goes to the
// earliest one.
bool IsResourceOpcode(Opcode opcode) {
    switch (opcode) {
    case Opcode::Ld:
    case Opcode::LdMs:
    case Opcode::ResInfo:
    case Opcode::BufInfo: return true;
    default:
        return InRange(opcode, Opcode::Sample, Opcode::SampleB) || InRange(opcode, Opcode::Lod, Opcode::SampleInfo) ||
               InRange(opcode, Opcode::Gather4C, Opcode::Gather4PoC) ||
               InRange(opcode, Opcode::LdUavTyped, Opcode::ImmAtomicUMin) ||
               InRange(opcode, Opcode::Gather4Feedback, Opcode::CheckAccessFullyMapped);
    }
}

bool IsDeclarationGroup(Opcode opcode) {
    return DeviceDxbcTranslator::IsDeclarationOpcode(opcode) || opcode == Opcode::DclGsInstanceCount ||
           opcode == Opcode::CustomData;
}

// The control field of the generic instructions that have one.
uint32_t GenericControl(Opcode opcode) {
    // Two kinds of value meet here: fields defined at their token positions, which are shifted
    // down by 16, and enumerators that already are plain control values. An opcode that is not
    // listed gets 0.
    switch (opcode) {
    case Opcode::Dp2:
    case Opcode::Dp3:
    case Opcode::Dp4:
    case Opcode::Mad:
    case Opcode::Min:
    case Opcode::Max:
    case Opcode::Mul: return sc::il::alu::kIeee(true) >> 16;
    case Opcode::FirstBitHi: return ToUnderlying(sc::IlFirstBit::High);
    case Opcode::Div: return ToUnderlying(sc::IlZeroOp::Infinity);
    case Opcode::FirstBitShi: return ToUnderlying(sc::IlFirstBit::SignedHigh);
    case Opcode::DerivRtxFine:
    case Opcode::DerivRtyFine: return sc::il::alu::kFineDerivative(true) >> 16;
    default: return 0;
    }
}

std::optional<sc::ShaderStage> StageOf(uint32_t programType) {
    using enum sc::ShaderStage;
    // Indexed by the program type of the version token, so the order is fixed by DXBC: 0 is pixel,
    // 1 vertex and 5 compute. A type of 6 or more has no stage, and WriteProgramHeader then fails.
    constexpr sc::ShaderStage kStages[] = {Pixel, Vertex, Geometry, Hull, Domain, Compute};
    return programType < std::size(kStages) ? std::optional(kStages[programType]) : std::nullopt;
}

}  // namespace

// The destructor is pure virtual to keep the class abstract, but derived destructors still call
// it, so it needs this definition.
DxbcStreamReader::~DxbcStreamReader() = default;

UniquePtr<DeviceDxbcTranslator> DeviceDxbcTranslator::Create(const DeviceTranslatorOptions& options) {
    return New<DeviceDxbcTranslator>(options);
}

DeviceDxbcTranslator::DeviceDxbcTranslator(const DeviceTranslatorOptions& options) : options_(options) {}

DeviceDxbcTranslator::~DeviceDxbcTranslator() {
    // The list holds plain pointers, so each record is deleted by hand as its node is taken out.
    // Translate empties the list the same way before it starts on a program.
    while (!debugRegisters_.Empty()) {
        Delete(debugRegisters_.Remove(debugRegisters_.Head()));
    }
}

bool DeviceDxbcTranslator::IsDeclarationOpcode(Opcode opcode) {
    return InRange(opcode, Opcode::DclResource, Opcode::DclGlobalFlags) ||
           InRange(opcode, Opcode::HsDecls, Opcode::HsJoinPhase) ||
           InRange(opcode, Opcode::DclStream, Opcode::DclResourceStructured);
}

bool DeviceDxbcTranslator::Translate(std::span<const uint32_t> program, IlProgramRecord& record) {
    info_ = &record.Info();
    info_->Reset();
    il_.Clear();
    while (!debugRegisters_.Empty()) {
        Delete(debugRegisters_.Remove(debugRegisters_.Head()));
    }
    nextDebugSlot_ = debugArraySizePosition_ = debugArrayNumber_ = 0;
    debugPreambleWritten_ = false;
    failed_ = false;
    lineWriter_ = record.LineWriter();
    nameMap_ = record.NameMap();
    sampleRewritePending_ = options_.sampleRewrite;

    // The length token must lie within what was given.
    if (program.size() < 2 || program[1] < 2 || program[1] > program.size()) {
        return false;
    }
    BeginProgram(program);
    if (options_.debugTemps) {
        PlaceDebugArray();
    }
    if (options_.debugInfo) {
        uint32_t slot = 0;
        AddDebugRegister(IlRegType::GroupId, 0, threadGroupIdSlot_);
        AddDebugRegister(IlRegType::ThreadIdInGroup, 0, slot);
    }

    // Debug info is accepted only together with debug temps; with debugInfo alone no instruction
    // is translated and the result is false.
    bool translated = !failed_ && !(options_.debugInfo && !options_.debugTemps);
    uint32_t previousAddress = 0;
    uint32_t previousLine = kLineOfFirstRow;
    while (translated && cursor_ < end_) {
        preciseTokenWritten_ = false;
        instructionStart_ = cursor_;
        cursor_ += DecodeInstruction(instruction_, cursor_);
        // Taken before the instruction writes any IL, so its row in the line table points at the
        // first word it produces.
        const uint32_t address = IlWordCount();
        // A length of 0 would leave the cursor at the same instruction for good, and one past the
        // end would carry it out of the program. The subtraction cannot wrap, since the loop runs
        // only while the cursor is below end_.
        if (instruction_.length == 0 || instruction_.length > end_ - instructionStart_) {
            translated = Fail();
            break;
        }
        translated = TranslateInstruction();
        if (lineWriter_) {
            (void)lineWriter_->AddRow(static_cast<int32_t>(instructionStart_ - previousLine),
                                      address - previousAddress);
            previousAddress = address;
            previousLine = instructionStart_;
        }
        // An instruction whose operands ran past its length is malformed.
        translated = translated && !Malformed() && cursor_ <= instructionStart_ + instruction_.length && !failed_;
        // Moves on by the declared length, not from where operand decoding stopped, so words that
        // a handler left unread are skipped. An instruction at word 10 of length 5 is followed by
        // one at word 15.
        cursor_ = instructionStart_ + instruction_.length;
    }
    // With sampleRewrite set, a program that ends with the rewrite still pending counts as a
    // failure.
    translated = translated && !sampleRewritePending_ && !failed_;
    if (lineWriter_) {
        (void)lineWriter_->Finish();
    }
    if (nameMap_) {
        WriteRegisterNames();
    }
    if (translated) {
        FinishProgram();
    }
    // The number of slots is known only after the whole program has been translated, so the size
    // word is filled in last. Position 0 can mean that there is no array because the program
    // header occupies that word.
    if (options_.debugTemps && debugArraySizePosition_ != 0) {
        il_[debugArraySizePosition_] = nextDebugSlot_;
    }
    // Appending reports nothing when a word is lost, so the arrays are asked here, once, whether
    // they are complete.
    return translated && !failed_ && !il_.Lost() && !info_->Lost() && !outputCopyMasks_.Lost();
}

void DeviceDxbcTranslator::BeginProgram(std::span<const uint32_t> program) {
    lastInstructionReturned_ = false;
    phaseWordPosition_ = 0;
    outputModifiers_.fill(0);
    outputCopyMasks_.Clear();
    inControlPointPhase_ = inForkJoinPhase_ = false;
    coverageTemp_ = 0;
    // Reading starts after the version and length tokens and ends at the declared length, even
    // when the span given is longer.
    SetProgram(program, 2, program[1]);
    versionToken_ = program[0];
    programType_ = ToUnderlying(dxbc::version_token::kProgramType.Get(versionToken_));
    WriteProgramHeader();
}

bool DeviceDxbcTranslator::DeclaresRanges() const {
    constexpr uint32_t kFirstMajor = 5;
    constexpr uint32_t kFirstMinor = 1;
    const uint32_t major = dxbc::version_token::kMajor.Get(versionToken_);
    // Model 5.0 gives false; 5.1 and 6.0 give true. The minor version counts only when the major
    // is exactly 5.
    return major > kFirstMajor ||
           (major == kFirstMajor && dxbc::version_token::kMinor.Get(versionToken_) >= kFirstMinor);
}

// A stage that the shader model does not have cannot be told to the compiler, and fails the translation.
void DeviceDxbcTranslator::WriteProgramHeader() {
    const uint32_t major = dxbc::version_token::kMajor.Get(versionToken_);
    const std::optional<sc::ShaderStage> stage = StageOf(programType_);
    const auto header = sc::IlProgramHeader(major, stage);
    if (!stage || header[0] == ToUnderlying(sc::IlLanguage::Unknown)) {
        // Two words are written on failure too, so the header takes the same space either way;
        // Fail is what makes Translate return false.
        AppendToken(0);
        AppendToken(0);
        Fail();
        return;
    }
    AppendToken(header[0]);
    AppendToken(header[1]);
}

bool DeviceDxbcTranslator::TranslateInstruction() {
    const Opcode opcode = instruction_.opcode;
    const DxbcOpcodeInfoTable::Row& row = table_.RowOf(ToUnderlying(opcode));
    lastInstructionReturned_ = false;
    instruction_.operandCount = table_.OperandCount(ToUnderlying(opcode));
    // The saturate bit is kept only for opcodes whose table row allows it.
    instruction_.saturate = row.saturates && instruction_.saturate;

    if (options_.debugTemps && !debugPreambleWritten_ && !IsDeclarationOpcode(opcode)) {
        WriteDebugPreamble();
    }
    if (options_.debugTemps) {
        debugCodeStart_ = IlWordCount();
    }
    // Opcode numbers past the known ones skip the group tests and fall through to
    // TranslateGeneric, which rejects them.
    if (ToUnderlying(opcode) < dxbc::kOpcodeCount) {
        if (IsDeclarationGroup(opcode)) {
            return TranslateDeclaration();
        }
        // Every instruction reads the input coverage from its temp, whichever handler translates it.
        if (info_->Has(ProgramFlag::CoverageInput) && coverageTemp_ == 0) {
            MakeCoverageTemp();
        }
        if (IsControlOpcode(opcode)) {
            return TranslateControl();
        }
        if (IsResourceOpcode(opcode)) {
            return TranslateResourceInstruction();
        }
    }
    return TranslateGeneric();
}

void DeviceDxbcTranslator::FinishProgram() {
    if ((inControlPointPhase_ || inForkJoinPhase_) && info_->subroutinesBegun == 0) {
        AppendInstruction(IlOp::EndPhase);
    }
    // A pixel program that does not end in a return still needs its exit: the patch point is
    // recorded at the offset where the output copies begin, so it has to be added before they are
    // emitted.
    if (IsPixel() && !lastInstructionReturned_) {
        info_->AddPatchPoint(PatchKind::ProgramExit, IlByteOffset(), 0, 0, 0, 0);
        EmitOutputCopies(info_->shadowedOutputs);
    }
    // A word that did not fit was dropped: the translation fails, and there is nothing to write over.
    for (uint32_t i = 0; i + 1 < outputCopyMasks_.Count(); i += 2) {
        if (outputCopyMasks_[i] < il_.Count()) {
            il_[outputCopyMasks_[i]] = outputModifiers_[outputCopyMasks_[i + 1]];
        }
    }
    AppendInstruction(IlOp::End);
}

// A control value past its field would spill into the bits that announce further words.
void DeviceDxbcTranslator::AppendInstruction(IlOp op, uint32_t control) {
    if (control > sc::il::inst::kControl.kMax) {
        Fail();
    }
    AppendToken(kControl(control & sc::il::inst::kControl.kMax) | ToUnderlying(op));
}

void DeviceDxbcTranslator::AppendInstructionFields(IlOp op, uint32_t fields) {
    // AppendInstruction shifts the control value into place itself, so fields that already sit at
    // their token positions are first brought down.
    AppendInstruction(op, fields >> sc::il::inst::kControl.kFirst);
}

void DeviceDxbcTranslator::AppendLiteralToken(uint32_t literal) {
    AppendToken(sc::il::operand::Token(IlRegType::Literal, literal));
}

uint32_t DeviceDxbcTranslator::DeclareLiteral(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
    const uint32_t literal = info_->NewLiteral();
    // A number that does not fit its operand field marks the translation failed, but the
    // declaration is still written and the number returned. Callers need no check of their own,
    // because failed_ is tested later.
    if (literal > sc::il::operand::kNumber.kMax) {
        Fail();
    }
    AppendInstruction(IlOp::DclLiteral);
    AppendLiteralToken(literal);
    for (uint32_t word : {x, y, z, w}) {
        AppendToken(word);
    }
    return literal;
}

uint32_t DeviceDxbcTranslator::NewTemp() {
    const uint32_t temp = info_->NewTemp();
    if (temp > sc::il::operand::kNumber.kMax) {
        Fail();
    }
    return temp;
}

// Everything that one IL instruction of the table does: a destination and up to four sources in DXBC order.
bool DeviceDxbcTranslator::TranslateGeneric() {
    const uint32_t opcodeNumber = ToUnderlying(instruction_.opcode);
    const DxbcOpcodeInfoTable::Row& row = table_.RowOf(opcodeNumber);
    // An opcode without a row of its own, or one that only a handler translates, has no IL.
    if (opcodeNumber >= dxbc::kOpcodeCount || !row.known || row.ilOp == IlOp::Special) {
        return Fail();
    }
    const uint32_t count = instruction_.operandCount;
    // The operand array holds one destination and four sources, so a larger count from the table
    // must not reach the decoding loop.
    if (count > 5) {
        return Fail();
    }
    std::array<DxbcOperandRecord, 5> operands{};
    DxbcOperandRecord& destination = operands[0];
    if (count >= 1) {
        DecodeOperand(destination);
    }
    // Minimum precision is a floor, not a width: every value is held and computed in 32 bits, so the operands'
    // precision fields choose nothing here.
    IlOp op = table_.IlOpcode(opcodeNumber);
    const uint32_t control = GenericControl(instruction_.opcode);
    using Options = DeviceTranslatorOptions;
    const uint32_t form = options_.multiplyAddForm;
    // Form 1 narrows only the unsigned multiply-add, form 2 both the unsigned and the signed one;
    // any other value leaves the 32-bit operations.
    if (op == IlOp::MadU32 && (form == Options::kNarrowUnsignedMultiplyAdd || form == Options::kNarrowMultiplyAdd)) {
        op = IlOp::MadU24;
    } else if (op == IlOp::MadI32 && form == Options::kNarrowMultiplyAdd) {
        op = IlOp::MadI24;
    }

    for (uint32_t i = 1; i < count; ++i) {
        DecodeOperand(operands[i]);
    }
    // f16tof32 reads the low half of an integer: a negated source is the integer's two's complement, where the IL
    // conversion would flip the sign of the half.
    constexpr uint32_t kNegate = 1;
    // For example, 0x3C00 is 1.0 as a half. Its integer negation ends in 0xC400, which is -4.0,
    // whereas flipping the sign would give 0xBC00, or -1.0.
    const bool negatesHalf = op == IlOp::CvtF16ToF32 && count == 2 && (operands[1].modifier & kNegate) != 0;
    uint32_t negatedHalf = 0;
    if (negatesHalf) {
        // The modifier is cleared because NegI32 now does the negation; left in place it would
        // apply to the source a second time. The negation must be written in full before the
        // conversion's opcode token, since operand tokens follow their own instruction directly.
        operands[1].modifier &= ~kNegate;
        negatedHalf = NewTemp();
        EmitPreciseToken(PreciseMaskFor(false));
        AppendInstruction(IlOp::NegI32);
        EmitTempDestination(negatedHalf, sc::il::dst_modifier::kWriteAll);
        EmitSource(operands[1]);
    }

    EmitPreciseToken(PreciseMaskFor(false));
    AppendInstruction(op, control);
    if (count >= 1) {
        EmitDestination(destination, instruction_.saturate);
    }
    for (uint32_t i = 1; i < count; ++i) {
        // negatesHalf requires exactly two operands, so this loop runs once and the temp stands in
        // for the only source.
        if (negatesHalf) {
            EmitTempSource(negatedHalf, sc::il::src_modifier::kIdentity);
        } else {
            EmitSource(operands[i]);
        }
    }
    return !failed_;
}

UniquePtr<IlProgramRecord> TranslateDeviceShader(std::span<const uint32_t> program,
                                                 const DeviceTranslatorOptions& options) {
    // The translator lives only for this call and is released on return; the caller receives just
    // the record.
    const UniquePtr<DeviceDxbcTranslator> translator = DeviceDxbcTranslator::Create(options);
    return translator ? IlProgramRecord::Create(translator.get(), program) : nullptr;
}

}  // namespace yub
