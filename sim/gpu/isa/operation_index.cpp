/*
 * Builds, for each of four hardware generations, a map from an encoding and opcode number back to
 * the operation they stand for. It runs the functions that give the hardware number of an
 * operation over the whole opcode table and stores the results in reverse. Families such as
 * compares, atomics and samples are expanded into their members first, and a final check requires
 * each number to be claimed once.
 */
#include "sim/gpu/isa/operation_index.h"

#include "support/assert.h"

namespace yub::sim {

using namespace sc;
using enum McOp;

// The first call builds all four indices, which then live until the program ends. Their order must
// match the enumerators, as the generation's distance from Gen13 selects the entry.
const OperationIndex& OperationIndex::Of(McGeneration generation) {
    using enum McGeneration;
    static const OperationIndex indices[] = {OperationIndex(Gen13), OperationIndex(Gen14), OperationIndex(Gen15),
                                             OperationIndex(Gen16)};
    return indices[ToUnderlying(generation) - ToUnderlying(Gen13)];
}

OperationIndex::OperationIndex(McGeneration generation) : generation_(generation) {
    for (const McOpInfo& info : McOpcodeTable) {
        // Opcodes that name another as their owner are skipped, leaving the owner to claim the
        // number.
        if (info.availableOn.Contains(generation) && HwOpcodeOwner(info.opcode) == info.opcode) {
            AddOpcode(info);
        }
    }
}

// Returns null for an unassigned number. The pointer refers into the map, so it lasts as long as
// the index.
const Operation* OperationIndex::Find(McEncoding encoding, HwOp number) const {
    auto found = operations_.find({encoding, number});
    return found == operations_.end() ? nullptr : &found->second;
}

// The first matching branch wins, so samples are expanded even if marked native. An opcode that
// matches no branch gets no entry.
void OperationIndex::AddOpcode(const McOpInfo& info) {
    McOp op = info.opcode;
    if (info.kind == McKind::ImageSample || info.kind == McKind::ImageGather) {
        AddSamples(op);
    } else if (info.nativeOn.Contains(generation_)) {
        for (uint32_t i = 0; i < kMcEncodingCount; ++i) {
            // Tries every encoding and relies on Add to drop those without a number.
            Add(McEncoding(i), HwOpcodeIn(generation_, op, McEncoding(i)), {op});
        }
    } else if (info.kind == McKind::Vopx || IsOneOf(op, SCmpI32, SCmpU32)) {
        AddCompares(info);
    } else if (info.kind == McKind::SmemLoad || info.kind == McKind::SmemStore) {
        AddScalarAccesses(op);
    } else if (info.loadBytes && info.storeBytes && !IsOneOf(op, ImageAtomicF64, ImageAtomicI64, ImageAtomicU64)) {
        AddAtomics(info);
    }
}

void OperationIndex::AddCompares(const McOpInfo& info) {
    bool testsClass =
        IsOneOf(info.opcode, VCmpClassF16, VCmpClassF32, VCmpClassF64, VCmpxClassF16, VCmpxClassF32, VCmpxClassF64);
    // A class test has no condition, so one pass with the zero value is enough.
    for (uint32_t i = 0; i < (testsClass ? 1 : kMcCondCount); ++i) {
        Operation compare{.op = info.opcode, .cond = McCond(i)};
        HwOp number = CompareHwOpcode(generation_, compare.op, compare.cond);
        if (info.kind == McKind::Vopx) {
            Add(McEncoding::Vopc, number, compare);
            Add(McEncoding::Vop3, number, compare);
        } else {
            Add(McEncoding::Sopc, number, compare);
            Add(McEncoding::Sopk, SopcToSopkOpcode(generation_, number), compare);
        }
    }
}

void OperationIndex::AddAtomics(const McOpInfo& info) {
    McEncoding encoding = HomeEncoding(LayoutOf(generation_), info.opcode);
    bool takesData = info.SrcWidth(1) != 0;
    for (uint32_t i = ToUnderlying(McAtomicOp::None) + 1; i < kMcAtomicOpCount; ++i) {
        Operation atomic{.op = info.opcode, .atomicOp = McAtomicOp(i)};
        bool dependsOnType = atomic.atomicOp == McAtomicOp::Min || atomic.atomicOp == McAtomicOp::Max;
        // Operations such as add or swap do not depend on the type, so only the unsigned opcode
        // enters them. A signed or float opcode adds just min and max.
        if (!dependsOnType && info.dstType != McDataType::Unsigned) {
            continue;
        }
        Add(encoding, AtomicHwOpcode(generation_, atomic.op, atomic.atomicOp), atomic);
        if (encoding == McEncoding::Ds && takesData) {
            // The first entry is already copied into the map, so changing `atomic` here affects
            // only the returning form.
            atomic.dsReturnsValue = true;
            Add(encoding, AtomicHwOpcode(generation_, atomic.op, atomic.atomicOp, true), atomic);
        }
    }
}

void OperationIndex::AddSamples(McOp op) {
    // The four low bits cover all 16 flag combinations; 5 sets the first and third flags.
    for (uint32_t bits = 0; bits < 16; ++bits) {
        McSampleVariant variant{TestBit(bits, 0), TestBit(bits, 1), TestBit(bits, 2), TestBit(bits, 3)};
        Add(McEncoding::Mimg, SampleHwOpcode(generation_, op, variant), {.op = op, .sample = variant});
    }
}

void OperationIndex::AddScalarAccesses(McOp op) {
    // Covers 4, 8, 16, 32 and 64 bytes.
    for (uint32_t bytes = 4; bytes <= 64; bytes *= 2) {
        Add(McEncoding::Smem, SmemHwOpcode(generation_, op, bytes), {.op = op, .smemBytes = bytes});
    }
}

void OperationIndex::Add(McEncoding encoding, HwOp number, const Operation& operation) {
    if (number != kNoHwOpcode) {
        // The insertion stays outside the assertion, so it does not depend on the check being
        // compiled in. On a duplicate, try_emplace keeps the earlier entry.
        bool isNew = operations_.try_emplace({encoding, number}, operation).second;
        YUB_ASSERT(isNew);
    }
}

}  // namespace yub::sim
