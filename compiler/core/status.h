#pragma once

#include <cstdint>

#include "compiler/include/result.h"

namespace yub::sc {

// Why a compile ended. Clients see it through ScStatusToClientResult.
enum class ScStatus : uint32_t {
    Ok = 0,
    InvalidProgram = 1,
    OutOfMemory = 2,
    OutOfRegisters = 3,
    ProgramTooLarge = 4,
    TooManyResources = 5,
    LoopsTooDeep = 6,
    TooManyBoolConstants = 7,
    TooManyFloatConstants = 8,
    TooManyIntConstants = 9,
    OutOfConstantRegisters = 10,
    FetchesTooDeep = 11,
    UnknownChip = 12,
    Unsupported = 13,
    ControlFlowStackOverflow = 14,
    BadRelativeAddress = 15,
    LoopIndexOutsideLoop = 16,
    MissingProgramOrPosition = 17,
    NoThreadIdRegister = 18,
    UnsupportedDeclaration = 19,
    OutOfSharedMemory = 20,
    TooManyInputs = 21,
    OutputOutsideStream = 22,
    // The retry planner wants another attempt although this one succeeded.
    Retry = 23,
    UndeclaredLiteral = 25,
    UndefinedLabel = 26,
    DuplicateLabel = 27,
    UnsupportedInstruction = 28,
    OutOfGlobalSharedMemory = 29,
    UserDataDoesNotFit = 30,
    InterferenceOverflow = 31,
    OutOfSpillSlots = 32,
    OpcodeUnavailable = 33,
    RegisterPressure = 34,
    // No stage of this compiler raises it; the client still gets a code of its own for it.
    Reserved35 = 35,
    ConflictingLiteral = 36,
    UndeclaredRegion = 37,
    WaveSizeMismatch = 38,
    // The direct translation to machine code met something that needs IR instructions.
    DirectTranslationFailed = 39,
    NotBuilt,
    OperandNotEncodable,
    // A pass left code that its verifier rejects.
    VerificationFailed,
    StoppedByObserver,
};

constexpr ScStatus NotBuiltStatus(ScStatus) {
    return ScStatus::NotBuilt;
}

ScResult ScStatusToClientResult(ScStatus status);

}  // namespace yub::sc
