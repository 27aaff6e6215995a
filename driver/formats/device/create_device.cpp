// Creating a device from the host's create record: the copy of the record, the format table, the tile-mode words,
// the sample positions, and the per-queue operation states.

#include <algorithm>
#include <cstring>

#include "driver/formats/create_info.h"
#include "driver/formats/internal_op_state.h"
#include "driver/formats/surface_cache.h"

namespace yub::iop {
namespace {

// BT.601 limited-range YCbCr to RGB: luma scaled by 255/219 after its offset of 16/255, the chroma centred on
// 128/255, and the chroma weights of the standard.
constexpr float kLumaScale = 1.1643835f;
constexpr float kLumaOffset = -0.0627451f;
constexpr float kChromaOffset = -0.50196075f;
constexpr float kCrToRed = 1.5960271f;
constexpr float kCbToGreen = -0.3917616f;
constexpr float kCrToGreen = -0.8129681f;
constexpr float kCbToBlue = 2.017231f;
constexpr ColorMatrix kDefaultColorMatrix = {
    .offset = {kLumaOffset, kChromaOffset, kChromaOffset, 0.0f},
    .rows = {{{kLumaScale, 0.0f, kCrToRed, 0.0f},
              {kLumaScale, kCbToGreen, kCrToGreen, 0.0f},
              {kLumaScale, kCbToBlue, 0.0f, 0.0f}}},
};

constexpr uint32_t kNarrowEntryWords = 2;
constexpr uint32_t kWideEntryWords = 8;

bool HasRequiredCallbacks(const InternalOpCallbacks& callbacks) {
    return callbacks.allocate && callbacks.free && callbacks.allocGpuMemory && callbacks.freeGpuMemory &&
           callbacks.map && callbacks.unmap && callbacks.checkRoom && callbacks.addFixup && callbacks.reserve &&
           callbacks.dwordsAvailable;
}

bool HasLockCallbacks(const InternalOpCallbacks& callbacks) {
    return callbacks.createLock && callbacks.destroyLock && callbacks.enterLock && callbacks.leaveLock;
}

}  // namespace

OpStatus CreateInternalOpDevice(const InternalOpCreateInfo* info, InternalOpDeviceInfo* out) {
    if (!info || !out) {
        return OpStatus::Incomplete;
    }
    *out = {};
    if (!HasRequiredCallbacks(info->callbacks)) {
        return OpStatus::Incomplete;
    }
    SetLibraryAllocator(info->callbacks.allocate, info->callbacks.free);
    InternalOpDevice* device = nullptr;
    if (info->familyCode == InternalOpCreateInfo::kSupportedFamily) {
        device = NewLibraryObject<InternalOpDevice>();
        if (device) {
            device->libraryAllocatorHold_ = HoldLibraryAllocator();
        }
        if (device && device->Init(*info) != OpStatus::Done) {
            device->Destroy();
            device = nullptr;
        }
    }
    out->device = device;
    if (!device) {
        return OpStatus::Incomplete;
    }
    out->words = device->clientOutput;
    return OpStatus::Done;
}

OpStatus InternalOpDevice::Init(const InternalOpCreateInfo& info) {
    clientHandle = info.clientHandle;
    familyCode = info.familyCode;
    callbacks = info.callbacks;
    extraWords = info.extraWords;
    absentChannelMode = info.absentChannelMode;
    optionWord2 = info.optionWord2;
    optionWord3 = info.optionWord3;
    chipInfo = info.chipInfo;
    deviceWords = info.deviceWords;
    contextControlWord = deviceWords[0];
    instanceCount = std::max(info.contextCount, 1u);

    gpuMemEnabled = true;
    optionFlags = info.optionFlags;
    if (!HasOption(option_flag::kGpuMemory) || !HasLockCallbacks(callbacks)) {
        optionFlags &= ~option_flag::kLockedPlacement;
    }
    spaceSize = info.spaceSize != 0 ? info.spaceSize : kDefaultSpaceSize;
    colorMatrix = kDefaultColorMatrix;

    formatLibrary.reset(CreateFormatLibrary());
    OpStatus status = formatLibrary ? OpStatus::Done : OpStatus::OutOfMemory;
    clientOutput = {};
    clientOutput[kOutputWordFive] = 5;
    surfaceAddressLibrary = info.addressLibrary;
    sizeClassDivisor = info.sizeClassDivisor;

    if (formatLibrary) {
        if (info.tileModeCount > 0 && info.tileModeWords) {
            ownedTileModes_ = static_cast<uint32_t*>(InternalOpAlloc(info.tileModeCount * sizeof(uint32_t)));
            if (ownedTileModes_) {
                std::copy_n(info.tileModeWords, info.tileModeCount, ownedTileModes_);
                tileModes = ownedTileModes_;
                tileModeCount = static_cast<int32_t>(info.tileModeCount);
            }
        }
        InitSamplePatterns(info.sampleTableMask, info.sampleTables);
        status = Setup();
    }
    gpuMemEnabled = HasOption(option_flag::kGpuMemory);
    return status;
}

// The built-in tables hold x, y pairs; a wide entry keeps the pair in its first two words.
void InternalOpDevice::InitSamplePatterns(uint32_t clientMask,
                                          const std::array<const int32_t*, kMaxSampleCount>& clientTables) {
    const uint32_t entryWords = HasOption(option_flag::kWideSampleTables) ? kWideEntryWords : kNarrowEntryWords;
    uint32_t mask = clientMask;
    for (uint32_t samples = 1; samples <= kMaxSampleCount; ++samples) {
        const uint32_t bit = 1u << (samples % 32);
        const int32_t* table = nullptr;
        uint32_t sourceWords = entryWords;
        if (mask & bit) {
            table = clientTables[samples - 1];
        } else if ((table = GetSamplePattern(samples))) {
            mask |= bit;
            sourceWords = kNarrowEntryWords;
        }
        if (!table) {
            mask &= ~bit;
            continue;
        }
        const uint32_t bytes = samples * entryWords * sizeof(int32_t);
        auto* copy = static_cast<int32_t*>(InternalOpAlloc(bytes));
        if (!copy) {
            mask &= ~bit;
            continue;
        }
        std::memset(copy, 0, bytes);
        for (uint32_t i = 0; i < samples; ++i) {
            std::copy_n(table + i * sourceWords, std::min(sourceWords, entryWords), copy + i * entryWords);
        }
        sampleTables[samples - 1] = copy;
    }
    sampleTableMask = mask;
}

InternalOpState* InternalOpDevice::CreateState(StreamHandle stream, StreamHandle dmaStream) {
    InternalOpState* state = CreateOpState();
    if (!state) {
        return nullptr;
    }
    state->device = this;
    state->stream = stream;
    state->dmaStream = dmaStream;
    state->AdoptSurfaceCache(CreateSurfaceCache());
    state->Setup();
    return state;
}

}  // namespace yub::iop
