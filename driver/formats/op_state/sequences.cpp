// The packet sequences that bracket an internal operation: draining the pipeline, flushing caches, the default
// context, and the state object's own lifetime.

#include <bit>

#include "driver/formats/internal_op_device.h"
#include "driver/formats/internal_op_state.h"
#include "driver/formats/surface_cache.h"
#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/packets/registers.h"

namespace yub::iop {
namespace {

constexpr uint32_t kCacheFlush = ToUnderlying(packets::EventType::CacheFlush);
constexpr uint32_t kStatsStop = ToUnderlying(packets::EventType::PipelineStatsStop);
// Written before an operation unless the options leave it out.
constexpr uint32_t kPrepareEvent = ToUnderlying(packets::EventType::PerfCounterStop);
constexpr uint32_t kSyncConfigRegister = packets::kFirstRegisterMap.syncRegister;
constexpr uint32_t kSyncConfigValue = 2;

// Cache actions of the synchronisation packets.
constexpr uint32_t kFullCacheSync = packets::kTargetsCoherency | packets::kSyncColorAction | packets::kSyncDepthAction;
// The sync constants come in pairs, and PacketFillerChip() picks the WithFiller member of the pair
// on chips that need it. A new sync that uses these caches has to make the same choice.
constexpr uint32_t kShaderCacheSync = packets::kDepthColorCoherency;
constexpr uint32_t kShaderCacheSyncWithFiller = packets::kDepthColorCoherencyLater;
constexpr uint32_t kDrainCacheSync = packets::kShaderCachesCoherency;
constexpr uint32_t kDrainCacheSyncWithFiller = packets::kShaderCachesCoherencyLater;
constexpr uint64_t kWholeMemory = 0xFFFFFFFF;

// The values of the default context.
// The corners of the default scissors: the top-left with bit 31 set, and the bottom-right at 16384 by 16384.
constexpr uint32_t kDefaultScissorTopLeft = packets::kScissorAlwaysSet.kMask;
constexpr uint32_t kDefaultScissorBottomRight = packets::kScissorUnbounded;
constexpr uint32_t kDefaultClipperControl = 0x90000;
// No word of the viewport transform applies: the internal draws give their positions in pixels. Bits 8 and 9 are
// known by value alone.
constexpr uint32_t kDefaultViewportTransformControl = 0x300;
constexpr uint32_t kDefaultCountControl = 1;

// The run flags are stated in the negative, so a record with none of them set counts as both the
// first and the last of its run and gets the full drain before it and the full sync after it.
bool NotFirst(const InternalOpRecord& record) {
    return (record.runState & op_run::kNotFirst) != 0;
}

bool NotLast(const InternalOpRecord& record) {
    return (record.runState & op_run::kNotLast) != 0;
}

bool ViewChanged(const InternalOpRecord& record) {
    return (record.runState & op_run::kViewChanged) != 0;
}

constexpr uint32_t FloatBits(float value) {
    return std::bit_cast<uint32_t>(value);
}

// One value shared by a list of registers. The list refers to a backing array that lives only as
// long as the row declared with it, so a row must not be copied out of the function that declares
// it.
struct ContextRegs {
    std::initializer_list<uint32_t> registers;
    uint32_t value;
    bool family110Only = false;
};

}  // namespace

InternalOpState::InternalOpState() = default;

// Only the cache taken over by AdoptSurfaceCache is destroyed here, and its contents are released
// before the object itself goes. The allocation in prepDesc is not freed here; that is the work of
// ReleaseGpuMemory, which has a status to return.
InternalOpState::~InternalOpState() {
    if (ownedCache_) {
        ownedCache_->ReleaseAll();
        DeleteLibraryObject(ownedCache_);
    }
}

// Ownership passes to this state, so the caller must not delete the cache afterwards. The
// operations use surfaceCache, while the destructor looks at ownedCache_ alone.
void InternalOpState::AdoptSurfaceCache(InternalSurfaceCache* cache) {
    surfaceCache = ownedCache_ = cache;
}

// A zero handle means there is nothing to free and counts as success. The handle is cleared even
// when the device reports a failure, so a second call returns Done and the first status is the
// only report of that failure.
OpStatus InternalOpState::ReleaseGpuMemory() {
    if (prepDesc.allocation == 0) {
        return OpStatus::Done;
    }
    const OpStatus status = device->FreeGpuMemory(prepDesc.allocation);
    prepDesc.allocation = 0;
    return status;
}

void DestroyState(InternalOpState* state) {
    DeleteLibraryObject(state);
}

// Closes an operation. Inside a run with an unchanged view nothing is written until the last
// operation, except for DecompressCompressionPlane, which gets its fence each time. Example: three
// plain operations on one view write a single cache sync, after the third.
void InternalOpState::SyncForKind(const InternalOpRecord& record) {
    const bool inPlaceKind = record.kind == OpKind::DecompressCompressionPlane;
    if (!ViewChanged(record) && NotLast(record) && !inPlaceKind) {
        return;
    }
    if (record.kind == OpKind::DecompressForCoverage || inPlaceKind) {
        WriteFence();
    } else {
        WriteCacheSync(0, kFullCacheSync, 0, kWholeMemory);
    }
    // A changed view adds a second sync, whatever the kind and whether or not more operations
    // follow.
    if (ViewChanged(record)) {
        WriteCacheSync(0, PacketFillerChip() ? kShaderCacheSyncWithFiller : kShaderCacheSync, 0, kWholeMemory);
    }
}

// Does its work without looking at a record or run flags. The flush event goes into the stream
// ahead of the sync.
void InternalOpState::FlushAndSync() {
    WriteEvent(kCacheFlush);
    WriteCacheSync(0, PacketFillerChip() ? kShaderCacheSyncWithFiller : kShaderCacheSync, 0, kWholeMemory);
}

// Opens an operation, with three outcomes. The first of a run, or one with a changed view, gets
// fence, flush and sync; a later DecompressCompressionPlane gets the fence alone; any other later
// operation gets nothing, since the run has already been drained.
void InternalOpState::DrainPipeline(const InternalOpRecord& record) {
    const bool inPlaceKind = record.kind == OpKind::DecompressCompressionPlane;
    if (!ViewChanged(record) && NotFirst(record) && !inPlaceKind) {
        return;
    }
    WriteFence();
    // Other kinds in this position have returned above, so this stops only the in-place kind once
    // its fence is written.
    if (!ViewChanged(record) && NotFirst(record) && inPlaceKind) {
        return;
    }
    WriteEvent(kCacheFlush);
    WriteCacheSync(0, PacketFillerChip() ? kDrainCacheSyncWithFiller : kDrainCacheSync, 0, kWholeMemory);
}

void InternalOpState::PrepareStream(const InternalOpRecord& record) {
    // A record may name another state, and then all packets of this function go through that one.
    // The options and chip checks still come from this state's device.
    InternalOpState& target = record.state ? *record.state : *this;
    // The context control word comes ahead of everything else written here. The device's own word
    // is used only on the compute path and only when it is not zero; otherwise the arguments are 1
    // and 0.
    if (!device->HasOption(option_flag::kReleaseAcquirePackets)) {
        if (record.path == op_path::kCompute && device->contextControlWord != 0) {
            target.WriteContextControl(0, device->contextControlWord);
        } else {
            target.WriteContextControl(1, 0);
        }
    }
    target.DrainPipeline(record);
    if (!device->HasOption(option_flag::kKeepPipelineStats)) {
        target.WriteEvent(kStatsStop);
    }
    // The option drops the event and the register write that follows it together.
    if (!device->HasOption(option_flag::kNoPrepareEvent)) {
        target.WriteEvent(kPrepareEvent);
        if (device->IsWideChip()) {
            target.WriteWideSyncReg();
        } else {
            target.WriteConfigReg(kSyncConfigRegister, kSyncConfigValue);
        }
    }
}

// The draw state begin and end enclose the substitute modes and the default context, so new setup
// writes belong between the two calls. PrepareStream runs before the bracket and may write through
// the record's state, whereas the rest is written through this one.
void InternalOpState::BeginOp(const InternalOpRecord& record) {
    PrepareStream(record);
    drawStateBegin.state = this;
    DrawStateBegin(drawStateBegin);
    // A pending substitute is used once: after the write it returns to kNoSubstitute, so the next
    // operation does not repeat it.
    if (substituteModeA != kNoSubstitute) {
        WriteConfigReg(packets::kSubstituteModes, substituteModeA);
        substituteModeA = kNoSubstitute;
    }
    if (substituteModeB != kNoSubstitute) {
        WriteConfigReg(packets::kSubstituteModes + 1, substituteModeB);
        substituteModeB = kNoSubstitute;
    }
    // With kHostChain set, neither the default context nor the callback runs. The callback comes
    // after the defaults, so what it adds to the stream follows them.
    if ((record.runState & op_run::kHostChain) == 0) {
        WriteDefaultContext();
        if (device->callbacks.opStart) {
            device->callbacks.opStart(stream, 0);
        }
    }
    DrawStateEnd(drawStateEnd);
}

void InternalOpState::WriteDefaultContext() {
    // The clear-state packet stands in for the table and the colour target loop only. The writes
    // after this branch are made in both cases.
    if (device->HasOption(option_flag::kClearStateContext)) {
        WriteClearState();
    } else {
        using namespace packets;
        // Register A317 is derived from this value by a fixed distance, so both follow the chip
        // choice together.
        const uint32_t a316 = PacketFillerChip() ? kContextRegA316High : kContextRegA316Low;
        const bool family110 = device->chipInfo[chip_word::kFamily] == chip_family::k110;
        const ContextRegs rows[] = {
            {{kContextRegA101, kContextRegA102, kPrimitiveRestartIndex}, 0},
            {{kContextRegA284, kGeometryMode, kPrimitiveIdEnable, kPrimitiveRestartEnable, kPixelViewportIndexWord,
              kPixelViewportIndexWord + 1, kStageEnables, kStreamOutConfig, kStreamOutBufferEnables},
             0},
            {{kContextRegA100}, kContextRegA100Default},
            {{kContextRegA316}, a316},
            {{kContextRegA317}, a316 + kContextRegA317Above},
            {{kDefaultScissorPair, kGenericScissor, kViewportScissors}, kDefaultScissorTopLeft},
            {{kDefaultScissorPair + 1, kGenericScissor + 1, kViewportScissors + 1}, kDefaultScissorBottomRight},
            {{kContextRegA08D}, 0},
            {{kViewportDepthRanges}, FloatBits(0.0f)},
            {{kViewportDepthRanges + 1}, FloatBits(1.0f)},
            {{kClipControl, kContextRegA208, kPolygonOffsetFormat, kDepthBias, kDepthBias + 1, kDepthBias + 2,
              kDepthBias + 3, kDepthBias + 4},
             0},
            {{kContextRegA08C}, kContextRegA08CDefault},
            {{kContextRegA2F9}, kContextRegA2F9Internal},
            {{kGuardBand, kGuardBand + 1, kGuardBand + 2, kGuardBand + 3}, FloatBits(1.0f)},
            {{kWaveLimitRegisters, kWaveLimitRegisters + 1}, 0, true},
            {{kBlendExtraWord, kDepthTarget.zInfo, kDepthTarget.stencilInfo}, 0},
        };
        for (const ContextRegs& row : rows) {
            if (row.family110Only && !family110) {
                continue;
            }
            for (uint32_t reg : row.registers) {
                WriteContextReg(reg, row.value);
            }
        }
        // No colour target.
        for (uint32_t target = 0; target < kColourTargetCount; ++target) {
            // The info registers lie one stride apart: target 2 is at the first info register plus
            // twice kColourTargetStride.
            WriteContextReg(kColourTarget0.info + target * kColourTargetStride, 0);
        }
    }
    WriteInstanceCount();
    WriteContextReg(packets::kAntiAliasMask, packets::kEverySample);
    WriteContextReg(packets::kAntiAliasMask + 1, packets::kEverySample);
    WriteContextReg(packets::kClipperControl, kDefaultClipperControl);
    WriteContextReg(packets::kPrimitiveMode, packets::kFrontIsClockwise(true));
    WriteContextReg(packets::kViewportTransformControl, kDefaultViewportTransformControl);
    WriteContextReg(packets::kCountControl, kDefaultCountControl);
}

// The wave limit is 40 for each enabled unit, less one, kept to 12 bits. With 32 units it is 40 *
// 32 - 1 = 1279. A count of zero wraps below zero and the mask leaves 4095, the largest value of
// the field.
void InternalOpState::WriteComputeDefaults() {
    constexpr uint32_t kUnitMaskBits = 0xFFFF;
    uint32_t units = 0;
    for (uint32_t i = 0; i < chip_word::kUnitMaskWords; ++i) {
        // Only the low 16 bits of each mask word count as units: 0xFFFF00FF adds 8, not 24.
        units += static_cast<uint32_t>(std::popcount(device->chipInfo[chip_word::kFirstUnitMask + i] & kUnitMaskBits));
    }
    const uint32_t waveLimit = (40 * units - 1) & 0xFFF;
    WriteComputeRegs(packets::kComputeFirstGroup, {0, 0, 0});
    WriteComputeRegs(packets::kComputeWaveLimit, {waveLimit});
    using packets::kComputeStartMaskAll;
    // The resource limits, the two start masks and the scratch ring word, and on the later chips the later masks.
    WriteComputeRegs(packets::kComputeResourceLimits, {0, kComputeStartMaskAll, kComputeStartMaskAll, 0});
}

// Leaves kComputeWaveLimit alone, unlike WriteComputeDefaults, and carries two more start masks at
// the end of the last group.
void InternalOpState::WriteWideChipComputeDefaults() {
    WriteComputeRegs(packets::kComputeFirstGroup, {0, 0, 0});
    using packets::kComputeStartMaskAll;
    WriteComputeRegs(packets::kComputeResourceLimits,
                     {0, kComputeStartMaskAll, kComputeStartMaskAll, 0, kComputeStartMaskAll, kComputeStartMaskAll});
}

// The values go to consecutive registers starting at firstReg, so their order in the list matters.
// The packet takes an offset from kShaderRegBase, and firstReg must not lie below that base or the
// unsigned subtraction wraps.
void InternalOpState::WriteComputeRegs(uint32_t firstReg, std::initializer_list<uint32_t> values) {
    WriteRegisters(packets::Opcode::SetShaderReg, firstReg - packets::kShaderRegBase,
                   std::span(values.begin(), values.size()), true);
}

}  // namespace yub::iop
