#include "driver/device/ddi_device.h"

#include <cstring>
#include <iterator>
#include <memory>

#include "driver/device/adapter/adapter.h"
#include "driver/device/base/device_base.h"
#include "driver/device/formats/format_table.h"
#include "driver/device/object_factory.h"
#include "support/bits.h"

namespace yub {
namespace {

// The interface revision of the adapter says in its high half which marking the runtime knows.
// The marking needs the interface revision's high half to reach this.
constexpr uint32_t kMarkingRevision = 2;

constexpr uint32_t kExtendedInterfaceVersion = 0xB000E;

// The level at which the driver may run work on threads of its own, by the threaded-level setting; a setting past
// the table, like 0, leaves no level.
constexpr InterfaceLevel kThreadedLevels[] = {InterfaceLevel{0}, InterfaceLevel::Version10_1,
                                              InterfaceLevel::Version11_1, InterfaceLevel::Version11_2};

InterfaceLevel ThreadedLevel(uint32_t setting) {
    return setting < std::size(kThreadedLevels) ? kThreadedLevels[setting] : InterfaceLevel{0};
}

// The auxiliary-support setting: never ask, ask only with the platform's services, or always ask.
enum AuxiliarySupportQuery : uint32_t { kNeverQueryAuxiliary = 0, kQueryAuxiliaryWithPlatformServices = 1 };

}  // namespace

DdiDevice::DdiDevice(Adapter& adapter, DdiDevice* parent) : adapter_(adapter), parent_(parent) {}

DdiDevice::~DdiDevice() {
    if (DeviceBase* hardware = Hardware()) {
        hardware->DestroyDeviceContext();
    }
    DestroyLayers();
    ownFormatTable_.reset();
    formatTable_ = nullptr;
    ReleaseAllSyncObjects();
}

HResult DdiDevice::Init(const ddi::CreateDeviceArgs& args, bool secondary) {
    const HResult versionResult = MapDdiVersion(args.interfaceVersion, level_);
    tier_ = MapDeviceTier(args.flags, level_);

    runtimeDevice_ = args.runtimeDevice;
    deviceCallbacks_ = args.deviceCallbacks;
    interfaceVersion_ = args.interfaceVersion;
    interfaceBuild_ = args.interfaceBuild;
    runtimeCreateFlags_ = args.flags;
    flags_.Set(DeviceFlag::Created);
    SetFlags(args, secondary);

    const DriverSettings& settings = adapter_.Settings();
    if (!secondary && settings.detectApplications && settings.profileBlobMode != DriverSettings::kNoProfileBlob) {
        ApplyProfileBlob(adapter_.Chip(), *this, adapter_.Store());
    }
    // The profile may have changed the settings that this flag reads.
    const bool noDriverThreads = ddi::CreateDeviceArgs::kNoDriverThreads.Get(args.flags);
    const InterfaceLevel threaded = ThreadedLevel(adapter_.Settings().threadedLevel);
    flags_.Set(DeviceFlag::ThreadedLevel, ToUnderlying(threaded) >= ToUnderlying(level_) &&
                                              !flags_.Has(DeviceFlag::ResidentAllocations) && !noDriverThreads &&
                                              !adapter_.Settings().suppressThreadedLevel);
    coreCallbacks_ = args.coreCallbacks;
    coreLayer_ = args.coreLayer;
    stateRefresh_ = args.stateRefresh;
    YUB_RETURN_IF_FAILED(versionResult);

    if (secondary) {
        formatTable_ = parent_ ? parent_->formatTable_ : nullptr;
        auxiliarySupport_ = parent_ && parent_->auxiliarySupport_;
    } else {
        YUB_RETURN_IF_FAILED(CreateFormatTable());
        switch (adapter_.Settings().auxiliarySupportQuery) {
        case kNeverQueryAuxiliary: auxiliarySupport_ = false; break;
        case kQueryAuxiliaryWithPlatformServices:
            auxiliarySupport_ = adapter_.Info().Has(ddi::GpuFeature::PlatformServices) && QueryAuxiliarySupport();
            break;
        default: auxiliarySupport_ = QueryAuxiliarySupport(); break;
        }
    }
    if (!formatTable_) {
        return kFail;
    }

    YUB_RETURN_IF_FAILED(BuildLayers());
    if (level_ >= InterfaceLevel::Version12 && Hardware()) {
        return Hardware()->CreateDeviceContext();
    }
    return kOk;
}

void DdiDevice::SetFlags(const ddi::CreateDeviceArgs& args, bool secondary) {
    const DriverSettings& settings = adapter_.Settings();
    const bool upperLevel = level_ >= InterfaceLevel::Version11_0;
    flags_.Set(DeviceFlag::ResidentAllocations, settings.residencyMode == DriverSettings::kResidentAllocations);
    if (upperLevel && settings.deviceLocking) {
        flags_.Set(DeviceFlag::Locking, !ddi::CreateDeviceArgs::kSingleThreaded.Get(args.flags));
    }
    if (upperLevel) {
        flags_.Set(DeviceFlag::Secondary, secondary);
        const bool marking = settings.deviceLocking && settings.shaderVisibleMarking &&
                             Adapter::kHighHalf.Get(Adapter::kInterfaceRevision) >= kMarkingRevision;
        flags_.Set(DeviceFlag::ShaderVisibleMarking, marking);
        flags_.Set(settings.markAllShaderVisible ? DeviceFlag::MarkAllShaderVisible : DeviceFlag::MarkSomeShaderVisible,
                   marking);
    }
    const bool extended = args.interfaceVersion >= kExtendedInterfaceVersion && settings.extendedInterface &&
                          !flags_.Has(DeviceFlag::Secondary);
    flags_.Set(DeviceFlag::ExtendedInterface, extended);
    flags_.Set(DeviceFlag::ExtendedInterfaceEverywhere,
               extended && !ddi::CreateDeviceArgs::kNoDriverThreads.Get(args.flags) &&
                   (settings.extendedInterfaceOnAllDevices || flags_.Has(DeviceFlag::ResidentAllocations)));
}

HResult DdiDevice::CreateFormatTable() {
    ownFormatTable_ = adapter_.Factory().CreateFormatTable(adapter_, level_, tier_);
    if (!ownFormatTable_) {
        return kFail;
    }
    ownFormatTable_->Build();
    formatTable_ = ownFormatTable_.get();
    return kOk;
}

DeviceBase* DdiDevice::Hardware() const {
    return static_cast<DeviceBase*>(layers_[ToUnderlying(LayerKind::Hardware)]);
}

HResult CreateDdiDevice(Adapter& adapter, const ddi::CreateDeviceArgs& args) {
    if (!args.device) {
        return kFail;
    }
    std::memset(args.device.pointer, 0, sizeof(DdiDevice));
    DdiDevice* device = ::new (args.device.pointer) DdiDevice(adapter, nullptr);
    if (Failed(device->Init(args, false))) {
        std::destroy_at(device);
        return kFail;
    }
    return kOk;
}

}  // namespace yub
