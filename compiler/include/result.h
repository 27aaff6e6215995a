/*
 * Numbers the compiler's outcomes: zero is success, and the other values tell apart bad input,
 * exhausted limits and unsupported features.
 */
#pragma once

#include <cstdint>

namespace yub::sc {

// What the entry points of the compiler answer.
enum class ScResult : uint32_t {
    // Each value is written out, so adding or removing an entry leaves the numbers of the others
    // unchanged.
    Ok = 0,
    InvalidProgram = 1,
    OutOfMemory = 2,
    InvalidHandle = 3,
    Unsupported = 4,
    InternalError = 5,
    TooManyResources = 6,
    LoopsTooDeep = 7,
    TooManyBoolConstants = 8,
    TooManyFloatConstants = 9,
    TooManyIntConstants = 10,
    FetchesTooDeep = 11,
    UnknownChip = 12,
    ControlFlowStackOverflow = 13,
    BadRelativeAddress = 14,
    MissingProgramOrPosition = 15,
    NoThreadIdRegister = 16,
    UnsupportedDeclaration = 17,
    OutOfSharedMemory = 18,
    TooManyInputs = 19,
    OutOfRegisters = 20,
    OutputOutsideStream = 21,
    UndeclaredLiteral = 22,
    UndefinedLabel = 23,
    DuplicateLabel = 24,
    UnsupportedInstruction = 25,
    InterferenceOverflow = 26,
    OutOfSpillSlots = 27,
    OpcodeUnavailable = 28,
    // The compiler's status 35, which none of its stages raises.
    Reserved29 = 29,
    // With Reserved29 holding its place, the values run from 0 to 32 without a hole.
    ConflictingLiteral = 30,
    UndeclaredRegion = 31,
    WaveSizeMismatch = 32,
};

}  // namespace yub::sc
