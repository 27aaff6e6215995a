#pragma once

#include "compiler/il/ir_builder.h"

namespace yub::sc {

enum class HullPhase : uint8_t { None, ControlPoint, Fork, Join };

// The store of a tessellation factor by an indexed write, which only runs where the register that the index computes
// is one of the factors. It is emitted behind the instruction that computes the value.
struct GuardedFactorStore {
    IrChannel inRange;  // Not zero where the register is one of the factors.
    IrSrc reg;          // The register that the index computes.
    IrSrc outputOffset;
    IrChannel factor;
    bool isEdge = false;
    bool perInstance = false;
};

// What the translation of a hull or domain shader keeps. A register is empty until its set-up has run, and holds its
// value in x unless it is a whole vector of the tessellation parameters. Sizes and addresses are in bytes.
struct HullState {
    explicit HullState(Arena& arena)
        : cpPatchList(arena), tfPatchList(arena), isolineOrderList(arena), guardedFactorStores(arena) {}

    HullPhase phase = HullPhase::None;
    bool phaseOpen = false;
    int32_t maxCpOutIndex = -1;  // The highest output register written.
    // The output registers that the index ranges of the current phase cover, one bit each: an indexed write reaches
    // only these.
    uint64_t phaseRangeRegs = 0;

    // Vectors of the tessellation parameters.
    IrReg inCpStrideParam;
    IrReg cpBaseParam;
    IrReg patchBaseParam;

    IrReg patchId;  // Of the domain stage.
    IrReg patchesPerGroup;
    IrReg patchDataBytes;  // Per patch; in the domain stage, the offset of the current patch's.
    IrReg copyBytes;       // The input control points of one patch.
    IrReg outCpStride;
    IrReg outPatchSize;  // The output control points of one patch.

    IrReg cpBase;     // The output control points of all patches.
    IrReg ldsBase;    // The current patch's input control points,
    IrReg outCpBase;  // its output control points (empty while they pass through),
    IrReg pcLdsBase;  // its patch constants,
    IrReg tfOffset;   // and its tessellation factors.

    // What decides whether the outputs are copied to memory.
    IrReg zeroValue;
    IrReg gateLdsAddr;
    IrReg gateValue;
    IrReg guard;
    IrReg clearCond;
    IrReg patchStep;

    // Moves whose source is only known at the end of the shader.
    ScInst* baseInst = nullptr;       // Sets patchDataBytes.
    ScInst* patchSizeInst = nullptr;  // Sets outPatchSize.
    ScInst* strideInst = nullptr;     // Sets outCpStride.
    ArenaVector<ScInst*> cpPatchList;
    ArenaVector<ScInst*> tfPatchList;
    // Of an isoline: the subtractions that reverse the order of the two factors, kept where density is the second.
    ArenaVector<ScInst*> isolineOrderList;

    // Waiting for the current instruction to be emitted.
    ArenaVector<GuardedFactorStore> guardedFactorStores;
};

}  // namespace yub::sc
