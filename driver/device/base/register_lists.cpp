#include <algorithm>
#include <cstring>

#include "driver/device/adapter/adapter.h"
#include "driver/device/base/device_base.h"
#include "driver/device/ddi_device.h"
#include "support/bits.h"

// The register-list mode: lists of register values that the kernel-mode driver supplies switch the GPU into a special
// mode of operation, and a counter that it keeps counts the frames of the mode. Every exchange is a request of the
// device-query family with a function code of its own.
namespace yub {
namespace {

enum class ModeFunction : uint32_t {
    UnitCount = 0x110001,
    CapabilityQuery = 0x110052,
    SetUnitValue = 0x110055,
    ReadCounter = 0x110058,
    UnitList = 0x110059,
    RegisterList = 0x11004C,
    UnitFlags = 0x130035,
};

// What SetAllUnits writes to every unit.
constexpr uint32_t kUnitsOn = 1;
constexpr uint32_t kUnitsReset = 4;
constexpr uint32_t kUnitsCounting = 8;

// Every set-unit request carries these two words before the value, known by value alone.
constexpr std::array<uint32_t, 2> kSetUnitPreamble = {0x24, 0x40};
constexpr uint32_t kSetUnitPreambleWord = 4;
// Of word 2 of the capability answer: the byte that the mode record keeps.
constexpr BitField<8, 8> kCapabilityByte;

constexpr uint32_t kMaxUnits = 6;
constexpr uint32_t kUnitRecordWords = 5;
constexpr uint32_t kCounterActive = 1;
constexpr uint64_t kInvalidCounter = ~uint64_t{0};

// The selector of each list; the last two lists are the same one, told apart afterwards.
constexpr uint32_t kListSelectors[DeviceBase::kRegisterListCount] = {1, 2, 3, 4, 5, 6, 6};

// Word 0 of the input repeats its size, word 1 names the function.
template <size_t kInputWords, size_t kOutputWords>
struct ModeRequest {
    std::array<uint32_t, kInputWords> input{};
    std::array<uint32_t, kOutputWords> output{};

    explicit ModeRequest(ModeFunction function) { input[1] = ToUnderlying(function); }

    HResult Send(DdiDevice& device) { return device.SendCommand(ddi::EscapeCode::DeviceQuery, input, output, false); }
};

}  // namespace

void DeviceBase::InitRegisterLists() {
    if (!GetAdapter().Info().Has(ddi::GpuFeature::PlatformServices)) {
        mode_.support = ModeRecord::Unsupported;
        return;
    }
    mode_.support = ModeRecord::kNotProbed;
    counterCache_ = kInvalidCounter;
    frameCounter_ = kInvalidCounter;
    ProbeModeSupport();
    if (mode_.support == ModeRecord::Unsupported) {
        return;
    }
    QueryModeUnits();
    for (uint32_t index = 0; index < kRegisterListCount; ++index) {
        ModeRequest<6, 35> request(ModeFunction::RegisterList);
        request.input[4] = kListSelectors[index];
        RegisterList& list = registerLists_[index];
        list = {};
        if (Failed(request.Send(Device()))) {
            continue;
        }
        list.count = std::min(request.output[1], RegisterList::kMaxEntries);
        for (uint32_t entry = 0; entry < list.count; ++entry) {
            const uint32_t* words = &request.output[2 + entry * RegisterList::kEntryWords];
            list.entries[entry] = {.reg = words[0], .mask = words[1], .value = words[2]};
        }
    }
    registerLists_[RegisterList::kWaitsForClearBits].entries[0].value = 0;
    registerLists_[RegisterList::kWaitsForSetBits].entries[0].value = 1;
}

void DeviceBase::ProbeModeSupport() {
    if (mode_.support == ModeRecord::kNotProbed) {
        ModeRequest<4, 8> units(ModeFunction::UnitCount);
        if (Succeeded(units.Send(Device())) && units.output[6] == 0) {
            mode_.support = ModeRecord::Unsupported;
            mode_.capabilityByte = 0;
            mode_.status &= ~(ModeRecord::kUnitAnswered | ModeRecord::kCapabilityKnown);
            return;
        }
    }
    if (mode_.support == ModeRecord::Unsupported) {
        mode_.capabilityByte = 0;
        return;
    }
    static constexpr uint32_t kFamilyWithoutQuery = 110;
    if (mode_.support != ModeRecord::kNotProbed && GetAdapter().Info().Caps().family == kFamilyWithoutQuery) {
        mode_.capabilityByte = 0;
        return;
    }
    ModeRequest<4, 6> capability(ModeFunction::CapabilityQuery);
    if (Succeeded(capability.Send(Device()))) {
        mode_.status |= ModeRecord::kCapabilityKnown;
        mode_.support = ModeRecord::Supported;
        mode_.capabilityByte = kCapabilityByte.Get(capability.output[2]);
    } else {
        mode_.support = ModeRecord::QueryFailed;
        mode_.capabilityByte = 0;
        mode_.status &= ~(ModeRecord::kUnitAnswered | ModeRecord::kCapabilityKnown);
    }
}

void DeviceBase::QueryModeUnits() {
    mode_.modeFlags &= ~(ModeRecord::kUnitFlagOne | ModeRecord::kUnitFlagTwo);
    mode_.status &= ~ModeRecord::kUnitAnswered;
    // The reply has room for the records of six units, after four words.
    ModeRequest<13, 4 + kMaxUnits * kUnitRecordWords> list(ModeFunction::UnitList);
    if (Failed(list.Send(Device()))) {
        return;
    }
    const uint32_t count = std::min(list.output[1], kMaxUnits);
    for (uint32_t unit = 0; unit < count; ++unit) {
        ModeRequest<4, 5> flags(ModeFunction::UnitFlags);
        flags.input[2] = list.output[4 + unit * kUnitRecordWords];
        if (Failed(flags.Send(Device()))) {
            continue;
        }
        mode_.status |= ModeRecord::kUnitAnswered;
        if (flags.output[1] & 2) {
            mode_.modeFlags |= ModeRecord::kUnitFlagOne | ModeRecord::kUnitFlagTwo;
            return;
        }
        if (flags.output[1] & 1) {
            mode_.modeFlags |= ModeRecord::kUnitFlagOne;
        }
    }
}

HResult DeviceBase::SetAllUnits(uint32_t value) {
    ModeRequest<4, 8> units(ModeFunction::UnitCount);
    YUB_RETURN_IF_FAILED(units.Send(Device()));
    HResult result = kOk;
    for (uint32_t unit = 0; unit < units.output[6]; ++unit) {
        ModeRequest<13, 0> set(ModeFunction::SetUnitValue);
        set.input[2] = unit;
        std::ranges::copy(kSetUnitPreamble, set.input.begin() + kSetUnitPreambleWord);
        set.input[7] = value;
        result = set.Send(Device());
    }
    return result;
}

HResult DeviceBase::ReadCounter(bool wantCounter, uint32_t& state, uint64_t& counter) {
    ModeRequest<5, 6> read(ModeFunction::ReadCounter);
    read.input[4] = wantCounter ? 1 : 0;
    const HResult result = read.Send(Device());
    state = read.output[2];
    counter = Join64(read.output[4], read.output[5]);
    return result;
}

HResult DeviceBase::SetRegisterListMode(uint32_t enable) {
    if (mode_.support == ModeRecord::Unsupported) {
        return kModeUnsupported;
    }
    const bool on = mode_.modeFlags & ModeRecord::kModeOn;
    if (enable == 0) {
        if (on) {
            RegisterListAction(2);
            mode_.modeFlags &= ~ModeRecord::kModeOn;
            powerFlags_.Clear(PowerFlag::RegisterListMode);
            SendPowerState();
        }
        return kOk;
    }
    if (on) {
        return kOk;
    }
    YUB_RETURN_IF_FAILED(SetAllUnits(kUnitsOn));
    RegisterListAction(1);
    mode_.modeFlags |= ModeRecord::kModeOn;
    powerFlags_.Set(PowerFlag::RegisterListMode);
    SendPowerState();
    uint32_t state = 0;
    uint64_t counter = 0;
    if (Succeeded(ReadCounter(true, state, counter))) {
        if (state == kCounterActive) {
            SetAllUnits(kUnitsCounting);
        }
        counterCache_ = frameCounter_ = counter;
    } else {
        counterCache_ = frameCounter_ = kInvalidCounter;
    }
    return kOk;
}

void DeviceBase::ReadModeCounter(uint64_t* out) {
    uint32_t firstState = 0;
    uint64_t ignored = 0;
    const HResult first = ReadCounter(false, firstState, ignored);
    const bool cacheCurrent = counterCache_ != kInvalidCounter && counterCache_ + 1 <= frameCounter_;
    if (cacheCurrent || (Succeeded(first) && firstState == kCounterActive)) {
        uint32_t state = 0;
        uint64_t counter = 0;
        if (Succeeded(ReadCounter(true, state, counter))) {
            frameCounter_ = counterCache_ = counter;
        }
        if (firstState == 0 && state == 0) {
            counterCache_ = kInvalidCounter;
        } else {
            SetAllUnits(kUnitsCounting);
        }
    }
    if (out) {
        *out = frameCounter_;
    }
}

HResult DeviceBase::ResetModeCounter() {
    if (mode_.support == ModeRecord::Unsupported) {
        return kModeUnsupported;
    }
    if (!(mode_.modeFlags & ModeRecord::kUnitFlagTwo)) {
        return kAccessDenied;
    }
    const HResult result = SetAllUnits(kUnitsReset);
    if (Succeeded(result)) {
        frameCounter_ = 0;
    }
    return result;
}

void DeviceBase::GetModeInfo(uint32_t* out) {
    ProbeModeSupport();
    if (mode_.support != ModeRecord::Unsupported) {
        QueryModeUnits();
    }
    if (out) {
        std::memcpy(out, &mode_, sizeof mode_);
    }
}

void DeviceBase::MarkModeFrame() {
    if (mode_.modeFlags & ModeRecord::kModeOn) {
        RegisterListAction(3);
        skipNextPace_ = true;
    }
}

void DeviceBase::PaceFrame() {
    if (std::exchange(skipNextPace_, false)) {
        return;
    }
    WaitSet ids{};
    ids[ToUnderlying(CmdBufSlot::Main)] = presentRing_[ringIndex_ % presentRing_.size()];
    WaitSubmissionsTimed(ids, Settings().presentWaitTimeoutMs != 0);
}

}  // namespace yub
