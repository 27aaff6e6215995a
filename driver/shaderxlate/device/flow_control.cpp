// Flow control, subroutines and interfaces, geometry emission, the barrier, the instructions with two results, and
// double precision. Operands are decoded in DXBC order before anything is written.

#include "compiler/include/il/instruction_token.h"
#include "compiler/include/il/operand_token.h"
#include "driver/shaderxlate/device/device_translator.h"

namespace yub {

using dxbc::Opcode;
using dxbc::OperandType;
using sc::IlOp;
using sc::IlRegType;

namespace {

// A double fills a pair of components, so the double code tests and writes masks by whole pairs.
constexpr uint32_t kMaskXY = 0b0011;
constexpr uint32_t kMaskZW = 0b1100;
constexpr uint32_t kMaskAll = 0b1111;

// Compares the type and the first index alone. Two elements of one indexable temp, x0[1] and
// x0[2], therefore count as aliases, which costs a temp but keeps the result right. Operands
// without an index never match.
bool Aliases(const DxbcOperandRecord& source, const DxbcOperandRecord& destination) {
    return source.type == destination.type && source.indexDimension > 0 && destination.indexDimension > 0 &&
           source.indices[0].immediate == destination.indices[0].immediate;
}

// Reads the second double of a source in place of the first; a 32-bit source reads its second component.
void ShiftToSecondDouble(DxbcOperandRecord& source, bool single) {
    // Changes the source in place, so the instruction for the first result must already be
    // written. The selectors 0, 1, 2, 3 become 2, 3, 2, 3 for a double and 1, 1, 2, 3 for a 32-bit
    // source. A source of one component has nothing to shift and is reused as it is.
    if (!source.HasFourComponents()) {
        return;
    }
    if (source.selectionMode == dxbc::SelectionMode::Mask) {
        source.selectionMode = dxbc::SelectionMode::Swizzle;
        source.selectors = {0, 1, 2, 3};
    }
    source.selectionMode = dxbc::SelectionMode::Swizzle;
    if (single) {
        source.selectors[0] = source.selectors[1];
    } else {
        source.selectors[0] = source.selectors[2];
        source.selectors[1] = source.selectors[3];
    }
}

}  // namespace

// The exit of a pixel program's main part: where the output copies go.
void DeviceDxbcTranslator::EmitPixelExit() {
    // Once a label has been met, a return leaves a subroutine and not the program, so it gets no
    // output copies.
    if (!IsPixel() || info_->subroutinesBegun != 0) {
        return;
    }
    // The offset is taken before the copies are appended, so the patch point lies ahead of them.
    info_->AddPatchPoint(PatchKind::ProgramExit, IlByteOffset(), 0, 0, 0, 0);
    EmitOutputCopies(info_->shadowedOutputs);
    lastInstructionReturned_ = true;
}

void DeviceDxbcTranslator::TranslateReturn() {
    // The copies are instructions of their own, so they must come before the precise prefix, which
    // has to stay next to the return.
    EmitPixelExit();
    EmitPreciseToken(PreciseMaskFor(false));
    AppendInstruction(IlOp::Return);
}

void DeviceDxbcTranslator::TranslateCall() {
    DxbcOperandRecord op;
    DecodeOperand(op);
    EmitPreciseToken(PreciseMaskFor(false));
    AppendInstruction(IlOp::Call);
    // The same index that TranslateLabel writes after its Label, which is how a call finds its
    // subroutine.
    AppendToken(op.indices[0].immediate);
}

void DeviceDxbcTranslator::TranslateSwitch() {
    DxbcOperandRecord op;
    DecodeOperand(op);
    EmitPreciseToken(PreciseMaskFor(false));
    AppendInstruction(IlOp::Switch);
    EmitSource(op);
}

void DeviceDxbcTranslator::TranslateCase() {
    DxbcOperandRecord op;
    // The case value follows the opcode as a bare word, not as a source operand. Hence the raw
    // immediate is taken, and no literal register is used.
    ReadOperand(op);
    EmitPreciseToken(PreciseMaskFor(false));
    AppendInstruction(IlOp::Case);
    AppendToken(op.immediates[0]);
}

// Fail() does not unwind, so a handler may run to its end after an error. The tokens appended
// count only if this returns true.
bool DeviceDxbcTranslator::TranslateControl() {
    const Opcode opcode = instruction_.opcode;
    switch (opcode) {
    case Opcode::If: EmitConditional(IlOp::IfZero, IlOp::IfNonZero); break;
    case Opcode::ContinueC: EmitConditional(IlOp::ContinueIfZero, IlOp::ContinueIfNonZero); break;
    case Opcode::BreakC: EmitConditional(IlOp::BreakIfZero, IlOp::BreakIfNonZero); break;
    case Opcode::RetC: TranslateConditionalReturn(); break;
    case Opcode::Ret: TranslateReturn(); break;
    case Opcode::Discard:
        info_->Set(ProgramFlag::Discards);
        EmitConditional(IlOp::DiscardIfZero, IlOp::DiscardIfNonZero);
        break;
    case Opcode::Call: TranslateCall(); break;
    case Opcode::CallC: TranslateConditionalCall(); break;
    case Opcode::Switch: TranslateSwitch(); break;
    case Opcode::Case: TranslateCase(); break;
    case Opcode::Label: TranslateLabel(); break;
    case Opcode::Emit:
    case Opcode::EmitThenCut:
        // The forms without a stream operand act on stream 0, which still has to be marked as
        // used.
        info_->SetStreamUsed(0);
        EmitPreciseToken(PreciseMaskFor(false));
        AppendInstruction(table_.RowOf(ToUnderlying(opcode)).ilOp);
        break;
    case Opcode::EmitStream:
    case Opcode::CutStream:
    case Opcode::EmitThenCutStream: TranslateStreamEmit(); break;
    case Opcode::Sync: TranslateSync(); break;
    case Opcode::InterfaceCall: TranslateInterfaceCall(); break;
    // The IL operations are listed in the order of the DXBC destinations: high half before low
    // half, sine before cosine, quotient before remainder, sum before carry. The last argument is
    // the number of sources.
    case Opcode::IMul: TranslateTwoResult(IlOp::MulHiI32, IlOp::MulLoI32, 2); break;
    case Opcode::SinCos:
        info_->Set(ProgramFlag::SinCos);
        TranslateTwoResult(IlOp::SinF32, IlOp::CosF32, 1);
        break;
    case Opcode::UDiv: TranslateTwoResult(IlOp::DivU32, IlOp::ModU32, 2); break;
    case Opcode::UMul: TranslateTwoResult(IlOp::MulHiU32, IlOp::MulLoU32, 2); break;
    case Opcode::UAddC: TranslateTwoResult(IlOp::AddI32, IlOp::AddCarry, 2); break;
    case Opcode::USubB: TranslateUsubb(); break;
    case Opcode::SwapC: TranslateSwapc(); break;
    case Opcode::EvalSnapped: TranslateEvalSnapped(); break;
    case Opcode::EvalSampleIndex: TranslateEvalSampleIndex(); break;
    case Opcode::DEq:
    case Opcode::DGe:
    case Opcode::DLt:
    case Opcode::DNe:
    case Opcode::DtoF:
    case Opcode::DtoI:
    case Opcode::DtoU: TranslateDoubleToSingle(); break;
    // Any opcode without a case above is handled as double arithmetic, with its IL operation taken
    // from the table. A new control opcode sent here needs its own case.
    default: TranslateDoubleResult(); break;
    }
    return !failed_;
}

// The instruction's test picks the form that acts on a non-zero condition or the one that acts on zero.
bool DeviceDxbcTranslator::TestsNonZero() const {
    return dxbc::opcode_token::kTestNonZero.Get(instruction_.token);
}

// The zero form comes first in the argument list. Swapping the two inverts the test without any
// error.
void DeviceDxbcTranslator::EmitConditional(IlOp ifZero, IlOp ifNonZero) {
    DxbcOperandRecord condition;
    DecodeOperand(condition);
    EmitPreciseToken(PreciseMaskFor(false));
    AppendInstruction(TestsNonZero() ? ifNonZero : ifZero);
    EmitSource(condition);
}

void DeviceDxbcTranslator::TranslateConditionalReturn() {
    DxbcOperandRecord condition;
    DecodeOperand(condition);
    // The copies run whether or not the return is taken. That does no harm: they read the shadow
    // temps and leave them unchanged, and a later exit copies the final values again.
    EmitPixelExit();
    EmitPreciseToken(PreciseMaskFor(false));
    AppendInstruction(TestsNonZero() ? IlOp::ReturnIfNonZero : IlOp::ReturnIfZero);
    EmitSource(condition);
}

void DeviceDxbcTranslator::TranslateConditionalCall() {
    DxbcOperandRecord condition, op;
    // Both operands are decoded in DXBC order before the opcode goes out. In the IL the condition
    // comes first and the label number last.
    DecodeOperand(condition);
    DecodeOperand(op);
    EmitPreciseToken(PreciseMaskFor(false));
    AppendInstruction(TestsNonZero() ? IlOp::CallIfNonZero : IlOp::CallIfZero);
    EmitSource(condition);
    AppendToken(op.indices[0].immediate);
}

// The first label ends the main program, and the phase that it was in.
void DeviceDxbcTranslator::TranslateLabel() {
    DxbcOperandRecord op;
    DecodeOperand(op);
    // The post-increment lets just the first label see 0. From then on EmitPixelExit does nothing.
    // An open hull phase has to be closed before the main program that contains it.
    if (info_->subroutinesBegun++ == 0) {
        if (inControlPointPhase_ || inForkJoinPhase_) {
            AppendInstruction(IlOp::EndPhase);
        }
        AppendInstruction(IlOp::EndMain);
    }
    EmitPreciseToken(PreciseMaskFor(false));
    AppendInstruction(IlOp::Label);
    AppendToken(op.indices[0].immediate);
}

void DeviceDxbcTranslator::TranslateStreamEmit() {
    DxbcOperandRecord op;
    DecodeOperand(op);
    // Streams 0 to 3 are accepted. Any other number, or a relative one, fails and falls back to 0.
    // The stream is passed along with the opcode and gets no token of its own.
    const uint32_t stream = RegisterNumber(op, 4);
    info_->SetStreamUsed(stream);
    EmitPreciseToken(PreciseMaskFor(false));
    AppendInstruction(table_.RowOf(ToUnderlying(instruction_.opcode)).ilOp, stream);
}

// Either UAV fence orders the views; the device-side form also marks the fence of flag bit 13 with the device scope.
void DeviceDxbcTranslator::TranslateSync() {
    namespace sync = sc::il::sync;
    using namespace dxbc::opcode_token;
    // A fence on shared memory with thread synchronisation sets kLds and kThreads and leaves
    // kMemory at 0. A group UAV fence sets both kMemory and kDeviceScope, a global one kMemory
    // alone.
    const uint32_t token = instruction_.token;
    EmitPreciseToken(PreciseMaskFor(false));
    AppendToken(sc::il::inst::Token(IlOp::Sync) | sync::kThreads(kSyncThreads.Get(token)) |
                sync::kLds(kSyncSharedMemory.Get(token)) |
                sync::kMemory(kSyncUavGroup.Get(token) || kSyncUavGlobal.Get(token)) |
                sync::kDeviceScope(kSyncUavGroup.Get(token)));
}

void DeviceDxbcTranslator::TranslateInterfaceCall() {
    // The call site precedes the operand in the DXBC stream, so it must be read first, although
    // the IL takes it last.
    const uint32_t callSite = ReadWord();
    DxbcOperandRecord op;
    DecodeOperand(op);
    EmitPreciseToken(PreciseMaskFor(false));
    // The first index shares a word with the opcode, so it is cut to the width of the control
    // field. The second index is written as the temp that holds it.
    AppendInstruction(IlOp::CallInterface, op.indices[0].immediate & sc::il::inst::kControl.kMax);
    EmitIndexTemp(op, 1);
    AppendToken(callSite);
}

void DeviceDxbcTranslator::TranslateEvalSampleIndex() {
    std::array<DxbcOperandRecord, 3> operands;
    for (DxbcOperandRecord& operand : operands) {
        DecodeOperand(operand);
    }
    EmitPreciseToken(PreciseMaskFor(false));
    AppendInstruction(IlOp::EvalAtSample);
    EmitDestination(operands[0], instruction_.saturate);
    EmitSource(operands[1]);
    EmitSource(operands[2]);
}

// Writes one IL instruction for each destination that is not null, both from the same sources.
// With two null destinations nothing is written.
void DeviceDxbcTranslator::TranslateTwoResult(IlOp first, IlOp second, unsigned sources) {
    std::array<DxbcOperandRecord, 4> operands;
    for (unsigned i = 0; i < 2 + sources; ++i) {
        DecodeOperand(operands[i]);
    }
    DxbcOperandRecord& first_ = operands[0];
    DxbcOperandRecord& second_ = operands[1];
    const auto emit = [&](IlOp op, DxbcOperandRecord* destination, uint32_t temp) {
        EmitPreciseToken(PreciseMaskFor(false));
        AppendInstruction(op);
        if (destination) {
            EmitDestination(*destination, instruction_.saturate);
        } else {
            // The temp takes all components, unsaturated. The move into the real destination
            // applies the mask and the saturation.
            EmitTempDestination(temp, sc::il::dst_modifier::kWriteAll);
        }
        for (unsigned i = 2; i < 2 + sources; ++i) {
            EmitSource(operands[i]);
        }
    };
    const bool hasFirst = !first_.Is(OperandType::Null);
    const bool hasSecond = !second_.Is(OperandType::Null);
    // The first result waits in a temp because its destination may also be a source of the second
    // instruction. In imul r0, r1, r0, r2 an early write of the high half to r0 would spoil the
    // low half. The second result can go straight to its register, as no source is read after it.
    if (hasFirst && hasSecond) {
        const uint32_t temp = NewTemp();
        emit(first, nullptr, temp);
        emit(second, &second_, 0);
        EmitPreciseToken(PreciseMaskFor(false));
        AppendInstruction(IlOp::Mov);
        EmitDestination(first_, instruction_.saturate);
        EmitTempSource(temp, sc::il::src_modifier::kIdentity);
    } else if (hasFirst) {
        emit(first, &first_, 0);
    } else if (hasSecond) {
        emit(second, &second_, 0);
    }
}

void DeviceDxbcTranslator::TranslateSwapc() {
    std::array<DxbcOperandRecord, 5> operands;  // d0, d1, condition, a, b
    for (DxbcOperandRecord& operand : operands) {
        DecodeOperand(operand);
    }
    // The temp holds the new d0 until the second select has read a and b, since d0 is often the
    // same register as one of them. With a condition of 1, a = 5 and b = 7, the temp gets 7, d1
    // gets 5, and the move then puts 7 in d0.
    DxbcOperandRecord temp;
    NewTempOperand(temp, operands[0].mask);
    EmitPreciseToken(PreciseMaskFor(false));
    AppendInstruction(IlOp::Select);
    EmitDestination(temp, false);
    EmitSource(operands[2]);
    EmitSource(operands[4]);
    EmitSource(operands[3]);
    EmitPreciseToken(PreciseMaskFor(false));
    AppendInstruction(IlOp::Select);
    EmitDestination(operands[1], instruction_.saturate);
    EmitSource(operands[2]);
    EmitSource(operands[3]);
    EmitSource(operands[4]);
    EmitPreciseToken(PreciseMaskFor(false));
    AppendInstruction(IlOp::Mov);
    EmitDestination(operands[0], instruction_.saturate);
    // The temp was set up as a masked destination. It needs an .xyzw swizzle before it can be read
    // as a source.
    SetSwizzle(temp, 0, 1, 2, 3);
    EmitSource(temp);
}

void DeviceDxbcTranslator::TranslateUsubb() {
    std::array<DxbcOperandRecord, 4> operands;  // difference, borrow, a, b
    for (DxbcOperandRecord& operand : operands) {
        DecodeOperand(operand);
    }
    // The difference is a + (-b) in wrapping arithmetic: for a = 2 and b = 3 the negated value is
    // 0xFFFFFFFD and the sum 0xFFFFFFFF. Both steps are written even when the difference itself is
    // null.
    const uint32_t negated = NewTemp();
    EmitPreciseToken(PreciseMaskFor(false));
    AppendInstruction(IlOp::NegI32);
    EmitTempDestination(negated, sc::il::dst_modifier::kWriteAll);
    EmitSource(operands[3]);
    const uint32_t difference = NewTemp();
    EmitPreciseToken(PreciseMaskFor(false));
    AppendInstruction(IlOp::AddI32);
    EmitTempDestination(difference, sc::il::dst_modifier::kWriteAll);
    EmitSource(operands[2]);
    EmitTempSource(negated, sc::il::src_modifier::kIdentity);
    // The borrow comes from the original a and b, so it has to be written before the difference is
    // moved to its destination, which may overwrite either one.
    if (!operands[1].Is(OperandType::Null)) {
        EmitPreciseToken(PreciseMaskFor(false));
        AppendInstruction(IlOp::SubBorrow);
        EmitDestination(operands[1], instruction_.saturate);
        EmitSource(operands[2]);
        EmitSource(operands[3]);
    }
    if (!operands[0].Is(OperandType::Null)) {
        EmitPreciseToken(PreciseMaskFor(false));
        AppendInstruction(IlOp::Mov);
        EmitDestination(operands[0], instruction_.saturate);
        EmitTempSource(difference, sc::il::src_modifier::kIdentity);
    }
}

// The offsets are signed 4-bit values in sixteenths of a pixel.
void DeviceDxbcTranslator::TranslateEvalSnapped() {
    std::array<DxbcOperandRecord, 3> operands;  // destination, attribute, offset
    for (DxbcOperandRecord& operand : operands) {
        DecodeOperand(operand);
    }
    // Shifting left and then arithmetically right by 28 sign-extends the low four bits and drops
    // the rest. An offset of 0xF becomes 0xF0000000, then -1, and after the division -0.0625; 8
    // becomes -8 and gives -0.5, and 7 gives 0.4375. All steps read and overwrite one temp, so
    // their order is fixed.
    const uint32_t shift = DeclareLiteral(28, 28, 0, 0);
    const uint32_t temp = NewTemp();
    const auto emit = [&](IlOp op, auto&& sources) {
        EmitPreciseToken(PreciseMaskFor(false));
        AppendInstruction(op);
        EmitTempDestination(temp, sc::il::dst_modifier::kWriteAll);
        sources();
    };
    emit(IlOp::Shl, [&] {
        EmitSource(operands[2]);
        AppendLiteralToken(shift);
    });
    emit(IlOp::ShrI32, [&] {
        EmitTempSource(temp, sc::il::src_modifier::kIdentity);
        AppendLiteralToken(shift);
    });
    emit(IlOp::CvtI32ToF32, [&] { EmitTempSource(temp, sc::il::src_modifier::kIdentity); });
    // The z and w divisors are not zero, so the components that carry no offset do not divide by
    // zero.
    const uint32_t sixteenths = DeclareLiteral(0x41800000, 0x41800000, 0x3F800000, 0x3F800000);
    emit(IlOp::DivF32, [&] {
        EmitTempSource(temp, sc::il::src_modifier::kIdentity);
        AppendLiteralToken(sixteenths);
    });
    EmitPreciseToken(PreciseMaskFor(false));
    AppendInstruction(IlOp::EvalAtOffset);
    EmitDestination(operands[0], instruction_.saturate);
    EmitSource(operands[1]);
    EmitTempSource(temp, sc::il::src_modifier::kIdentity);
}

// Turns an immediate into a four-component temp with an .xyzw swizzle, a form whose selectors
// ShiftToSecondDouble can move. It appends a whole instruction, so it must not be called between
// an opcode and its operands. A second call on the same operand does nothing, because the type is
// then Temp.
void DeviceDxbcTranslator::MoveImmediateToTemp(DxbcOperandRecord& source) {
    if (!source.Is(OperandType::Immediate32) && !source.Is(OperandType::Immediate64)) {
        return;
    }
    const uint32_t temp = NewTemp();
    // The move fills all four components, so a precise mask is widened to match.
    EmitPreciseToken(PreciseMaskFor(true));
    AppendInstruction(IlOp::Mov);
    EmitTempDestination(temp, sc::il::dst_modifier::kWriteAll);
    AppendLiteralToken(source.literal);
    // Saved because the reset below clears them. The move copies the plain literal, so negate and
    // absolute value stay on the operand and take effect once, when the temp is read.
    const dxbc::MinPrecision precision = source.minPrecision;
    const uint32_t modifier = source.modifier;
    source = {};
    source.type = OperandType::Temp;
    source.indices[0].immediate = temp;
    source.componentCount = dxbc::ComponentCount::Four;
    source.indexDimension = 1;
    source.minPrecision = precision;
    source.modifier = modifier;
    SetSwizzle(source, 0, 1, 2, 3);
}

// One or two doubles: the first in x and y, the second in z and w.
void DeviceDxbcTranslator::TranslateDoubleResult() {
    const Opcode opcode = instruction_.opcode;
    const uint32_t sources = instruction_.operandCount - 1;
    std::array<DxbcOperandRecord, 4> operands;
    // The count includes the destination, so three sources fill the array. The bound keeps a
    // larger count from writing past the array before it is refused below.
    for (uint32_t i = 0; i <= sources && i < operands.size(); ++i) {
        DecodeOperand(operands[i]);
    }
    if (sources + 1 > operands.size()) {
        Fail();
        return;
    }
    DxbcOperandRecord& destination = operands[0];
    bool aliased = false;
    for (uint32_t i = 1; i <= sources; ++i) {
        aliased = aliased || Aliases(operands[i], destination);
    }
    // A pair counts if both of its components are written: .xyz gives the first double alone. A
    // destination without four components gets mask 0, and no instruction is written for it.
    const uint32_t mask = destination.HasFourComponents() ? destination.mask : 0;
    const bool low = (mask & kMaskXY) == kMaskXY;
    const bool high = (mask & kMaskZW) == kMaskZW;
    // A single instruction reads its sources before it writes, so aliasing matters only when both
    // halves are written. In dadd r0.xyzw, r0.zwxy, r1 the first half writes r0.xy, which the
    // second half still has to read.
    const bool viaTemp = aliased && low && high;
    DxbcOperandRecord target = destination;
    if (viaTemp) {
        NewTempOperand(target, kMaskAll);
    }
    const IlOp op = table_.RowOf(ToUnderlying(opcode)).ilOp;
    // With a temp in between, saturation is left to the final move.
    const bool saturate = instruction_.saturate && !viaTemp;
    const auto emit = [&] {
        EmitPreciseToken(PreciseMaskFor(false));
        AppendInstruction(op);
        EmitDestination(target, saturate);
        for (uint32_t i = 1; i <= sources; ++i) {
            EmitSource(operands[i]);
        }
    };
    if (low) {
        target.mask = kMaskXY;
        emit();
    }
    if (high) {
        target.mask = kMaskZW;
        // Conversions from 32-bit types take one component for each double, as does the condition
        // of dmovc, its first source. These shift by one component, the others by a pair.
        const bool singleSources = opcode == Opcode::FtoD || opcode == Opcode::ItoD || opcode == Opcode::UtoD;
        // The sources change only after the low half has been written with the original selectors.
        // If the mask has no low pair, they are shifted all the same, so .zw reads the second
        // double.
        for (uint32_t i = 1; i <= sources; ++i) {
            MoveImmediateToTemp(operands[i]);
            ShiftToSecondDouble(operands[i], singleSources || (opcode == Opcode::DMovC && i == 1));
        }
        emit();
    }
    if (viaTemp) {
        EmitPreciseToken(PreciseMaskFor(false));
        AppendInstruction(IlOp::Mov);
        EmitDestination(destination, instruction_.saturate);
        SetSwizzle(target, 0, 1, 2, 3);
        EmitSource(target);
    }
}

// 32-bit results from doubles: one result for each of the first two components written.
void DeviceDxbcTranslator::TranslateDoubleToSingle() {
    const uint32_t sources = instruction_.operandCount - 1;
    std::array<DxbcOperandRecord, 3> operands;
    // Checked before decoding, since the loop below has no bound of its own. A destination and two
    // sources fit.
    if (sources + 1 > operands.size()) {
        Fail();
        return;
    }
    for (uint32_t i = 0; i <= sources; ++i) {
        DecodeOperand(operands[i]);
    }
    DxbcOperandRecord& destination = operands[0];
    bool aliased = false;
    for (uint32_t i = 1; i <= sources; ++i) {
        aliased = aliased || Aliases(operands[i], destination);
    }
    // A destination without a write mask counts as a single result in x.
    const uint32_t mask = destination.HasFourComponents() && destination.selectionMode == dxbc::SelectionMode::Mask
                              ? destination.mask
                              : 0b0001;
    // One result cannot disturb its own sources. With two, deq r0.xz, r0.zwxy, r1 would write r0.x
    // before the second comparison reads r0.xy.
    const bool viaTemp = aliased && std::popcount(mask) > 1;
    DxbcOperandRecord target = destination;
    if (viaTemp) {
        NewTempOperand(target, kMaskAll);
    }
    const IlOp op = table_.RowOf(ToUnderlying(instruction_.opcode)).ilOp;
    unsigned written = 0;
    for (uint32_t component = 0; component < 4 && written < 2; ++component) {
        if ((mask & 1u << component) == 0) {
            continue;
        }
        // Results are counted, not components: with a mask of .xz the second double goes with z.
        // The shift happens once, just before the second instruction.
        if (++written == 2) {
            for (uint32_t i = 1; i <= sources; ++i) {
                MoveImmediateToTemp(operands[i]);
                ShiftToSecondDouble(operands[i], false);
            }
        }
        target.mask = 1u << component;
        // EmitDestination gives a one-component operand a fixed x mask. Making it a masked
        // four-component operand lets target.mask decide.
        if (!target.HasFourComponents()) {
            target.componentCount = dxbc::ComponentCount::Four;
            target.selectionMode = dxbc::SelectionMode::Mask;
        }
        EmitPreciseToken(PreciseMaskFor(false));
        AppendInstruction(op);
        EmitDestination(target, instruction_.saturate && !viaTemp);
        for (uint32_t i = 1; i <= sources; ++i) {
            EmitSource(operands[i]);
        }
    }
    // The move uses the destination's own mask, so the components of the temp line up with those
    // that were asked for.
    if (viaTemp) {
        EmitPreciseToken(PreciseMaskFor(false));
        AppendInstruction(IlOp::Mov);
        EmitDestination(destination, instruction_.saturate);
        SetSwizzle(target, 0, 1, 2, 3);
        EmitSource(target);
    }
}

}  // namespace yub
