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

// The words of the requests and answers. Every input names its function in word 1.
constexpr uint32_t kFunctionWord = 1;
// The unit count's answer gives the count here.
constexpr uint32_t kUnitCountWord = 6;
// The register and unit lists answer their length here, the register list's entries from the word after it, the
// unit list's records from word 4.
constexpr uint32_t kListLengthWord = 1;
constexpr uint32_t kFirstRegisterEntryWord = 2;
constexpr uint32_t kFirstUnitRecordWord = 4;
// The register list's input names the list.
constexpr uint32_t kListSelectorWord = 4;
// The capability answer's word that holds the mode record's byte.
constexpr uint32_t kCapabilityWord = 2;
// The unit flags and set-unit inputs name the unit; the set-unit input gives its value a word past the preamble.
constexpr uint32_t kUnitWord = 2;
constexpr uint32_t kUnitValueWord = 7;
// The unit flags' answer: one flag, or both.
constexpr uint32_t kUnitFlagsWord = 1;
constexpr uint32_t kAnswerFlagOne = 1 << 0;
constexpr uint32_t kAnswerBothFlags = 1 << 1;
// The counter read's input asks for the counter; its answer gives the counter's state and then, from word 4, the
// counter's low and high halves.
constexpr uint32_t kWantCounterWord = 4;
constexpr uint32_t kCounterStateWord = 2;
constexpr uint32_t kCounterLowWord = 4;
constexpr uint32_t kCounterHighWord = 5;
constexpr uint64_t kInvalidCounter = ~uint64_t{0};

// The selector of each list; the last two lists are the same one, told apart afterwards.
constexpr uint32_t kListSelectors[DeviceBase::kRegisterListCount] = {1, 2, 3, 4, 5, 6, 6};

// Word 0 of the input repeats its size, word 1 names the function.
template <size_t kInputWords, size_t kOutputWords>
struct ModeRequest {
    std::array<uint32_t, kInputWords> input{};
    std::array<uint32_t, kOutputWords> output{};

    explicit ModeRequest(ModeFunction function) { input[kFunctionWord] = ToUnderlying(function); }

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
        request.input[kListSelectorWord] = kListSelectors[index];
        RegisterList& list = registerLists_[index];
        list = {};
        if (Failed(request.Send(Device()))) {
            continue;
        }
        list.count = std::min(request.output[kListLengthWord], RegisterList::kMaxEntries);
        for (uint32_t entry = 0; entry < list.count; ++entry) {
            const uint32_t* words = &request.output[kFirstRegisterEntryWord + entry * RegisterList::kEntryWords];
            list.entries[entry] = {.reg = words[0], .mask = words[1], .value = words[2]};
        }
    }
    registerLists_[RegisterList::kWaitsForClearBits].entries[0].value = 0;
    registerLists_[RegisterList::kWaitsForSetBits].entries[0].value = 1;
}

void DeviceBase::ProbeModeSupport() {
    if (mode_.support == ModeRecord::kNotProbed) {
        ModeRequest<4, 8> units(ModeFunction::UnitCount);
        if (Succeeded(units.Send(Device())) && units.output[kUnitCountWord] == 0) {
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
        mode_.capabilityByte = kCapabilityByte.Get(capability.output[kCapabilityWord]);
    } else {
        mode_.support = ModeRecord::QueryFailed;
        mode_.capabilityByte = 0;
        mode_.status &= ~(ModeRecord::kUnitAnswered | ModeRecord::kCapabilityKnown);
    }
}

void DeviceBase::QueryModeUnits() {
    mode_.modeFlags &= ~(ModeRecord::kUnitFlagOne | ModeRecord::kUnitFlagTwo);
    mode_.status &= ~ModeRecord::kUnitAnswered;
    // The reply has room for the records of six units.
    ModeRequest<13, kFirstUnitRecordWord + kMaxUnits * kUnitRecordWords> list(ModeFunction::UnitList);
    if (Failed(list.Send(Device()))) {
        return;
    }
    const uint32_t count = std::min(list.output[kListLengthWord], kMaxUnits);
    for (uint32_t unit = 0; unit < count; ++unit) {
        ModeRequest<4, 5> flags(ModeFunction::UnitFlags);
        flags.input[kUnitWord] = list.output[kFirstUnitRecordWord + unit * kUnitRecordWords];
        if (Failed(flags.Send(Device()))) {
            continue;
        }
        mode_.status |= ModeRecord::kUnitAnswered;
        if (flags.output[kUnitFlagsWord] & kAnswerBothFlags) {
            mode_.modeFlags |= ModeRecord::kUnitFlagOne | ModeRecord::kUnitFlagTwo;
            return;
        }
        if (flags.output[kUnitFlagsWord] & kAnswerFlagOne) {
            mode_.modeFlags |= ModeRecord::kUnitFlagOne;
        }
    }
}

HResult DeviceBase::SetAllUnits(uint32_t value) {
    ModeRequest<4, 8> units(ModeFunction::UnitCount);
    YUB_RETURN_IF_FAILED(units.Send(Device()));
    HResult result = kOk;
    for (uint32_t unit = 0; unit < units.output[kUnitCountWord]; ++unit) {
        ModeRequest<13, 0> set(ModeFunction::SetUnitValue);
        set.input[kUnitWord] = unit;
        std::ranges::copy(kSetUnitPreamble, set.input.begin() + kSetUnitPreambleWord);
        set.input[kUnitValueWord] = value;
        result = set.Send(Device());
    }
    return result;
}

HResult DeviceBase::ReadCounter(bool wantCounter, uint32_t& state, uint64_t& counter) {
    ModeRequest<5, 6> read(ModeFunction::ReadCounter);
    read.input[kWantCounterWord] = wantCounter ? 1 : 0;
    const HResult result = read.Send(Device());
    state = read.output[kCounterStateWord];
    counter = Join64(read.output[kCounterLowWord], read.output[kCounterHighWord]);
    return result;
}

HResult DeviceBase::SetRegisterListMode(uint32_t enable) {
    if (mode_.support == ModeRecord::Unsupported) {
        return kModeUnsupported;
    }
    const bool on = mode_.modeFlags & ModeRecord::kModeOn;
    if (enable == 0) {
        if (on) {
            RegisterListAction(register_list_action::kModeOff);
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
    RegisterListAction(register_list_action::kModeOn);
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
        RegisterListAction(register_list_action::kMarkedFrame);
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
