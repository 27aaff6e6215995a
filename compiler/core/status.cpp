/*
 * Translates the reason a compile ended into the result code that clients see. Statuses without a
 * case of their own, among them ProgramTooLarge, RegisterPressure and StoppedByObserver, all reach
 * the client as InternalError.
 */
#include "compiler/core/status.h"

namespace yub::sc {

ScResult ScStatusToClientResult(ScStatus status) {
    // The two enums are matched by name and not by value, so a cast cannot replace the switch.
    switch (status) {
    case ScStatus::Ok: return ScResult::Ok;
    case ScStatus::InvalidProgram: return ScResult::InvalidProgram;
    case ScStatus::OutOfMemory: return ScResult::OutOfMemory;
    case ScStatus::OutOfRegisters: return ScResult::OutOfRegisters;
    case ScStatus::TooManyResources: return ScResult::TooManyResources;
    case ScStatus::LoopsTooDeep: return ScResult::LoopsTooDeep;
    case ScStatus::TooManyBoolConstants: return ScResult::TooManyBoolConstants;
    case ScStatus::TooManyFloatConstants: return ScResult::TooManyFloatConstants;
    case ScStatus::TooManyIntConstants: return ScResult::TooManyIntConstants;
    case ScStatus::FetchesTooDeep: return ScResult::FetchesTooDeep;
    case ScStatus::UnknownChip: return ScResult::UnknownChip;
    case ScStatus::Unsupported: return ScResult::Unsupported;
    case ScStatus::ControlFlowStackOverflow: return ScResult::ControlFlowStackOverflow;
    case ScStatus::BadRelativeAddress: return ScResult::BadRelativeAddress;
    case ScStatus::MissingProgramOrPosition: return ScResult::MissingProgramOrPosition;
    case ScStatus::NoThreadIdRegister: return ScResult::NoThreadIdRegister;
    case ScStatus::UnsupportedDeclaration: return ScResult::UnsupportedDeclaration;
    case ScStatus::OutOfSharedMemory: return ScResult::OutOfSharedMemory;
    case ScStatus::TooManyInputs: return ScResult::TooManyInputs;
    case ScStatus::OutputOutsideStream: return ScResult::OutputOutsideStream;
    case ScStatus::UndeclaredLiteral: return ScResult::UndeclaredLiteral;
    case ScStatus::UndefinedLabel: return ScResult::UndefinedLabel;
    case ScStatus::DuplicateLabel: return ScResult::DuplicateLabel;
    case ScStatus::UnsupportedInstruction: return ScResult::UnsupportedInstruction;
    case ScStatus::InterferenceOverflow: return ScResult::InterferenceOverflow;
    case ScStatus::OutOfSpillSlots: return ScResult::OutOfSpillSlots;
    case ScStatus::OpcodeUnavailable: return ScResult::OpcodeUnavailable;
    // The numbers in the two names differ: status 35 belongs to the client's Reserved29.
    case ScStatus::Reserved35: return ScResult::Reserved29;
    case ScStatus::ConflictingLiteral: return ScResult::ConflictingLiteral;
    case ScStatus::UndeclaredRegion: return ScResult::UndeclaredRegion;
    case ScStatus::WaveSizeMismatch: return ScResult::WaveSizeMismatch;
    // Because of this default, compilers usually do not warn about a status that has no case. A
    // new ScStatus that clients should be able to tell apart needs its own line above, or it turns
    // into InternalError. Retry and DirectTranslationFailed also end here if they get this far,
    // since they matter to the retry planner and have no client code.
    default: return ScResult::InternalError;
    }
}

}  // namespace yub::sc
