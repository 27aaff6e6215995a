/*
 * Opens an adapter for the runtime and builds what the rest of the driver reads from it. Each step
 * of Init uses the results of earlier ones: adapter information, registry store, hardware-layer
 * factory, chip with its settings, list of interface levels, and last the DdiAdapter that serves
 * the runtime. CreateAdapter owns the object until all of this has succeeded. LoadKwoDevice comes
 * later and loads its library on first use.
 */
#include "driver/device/adapter/adapter.h"

#include <algorithm>

#include "driver/core/log/logger.h"
#include "driver/device/adapter/ddi_adapter.h"
#include "driver/device/adapter/kwo_create_args.h"
#include "driver/hwl/hwl_factory.h"

namespace yub {

HResult CreateAdapter(ddi::OpenAdapterArgs& args) {
    UniquePtr<Adapter> adapter = New<Adapter>(args);
    if (!adapter) {
        return kOutOfMemory;
    }
    YUB_RETURN_IF_FAILED(adapter->Init(args));
    // The runtime has it now.
    static_cast<void>(adapter.release());
    return kOk;
}

Adapter::Adapter(const ddi::OpenAdapterArgs& args) : runtimeHandle_(args.runtimeAdapter), callbacks_(*args.callbacks) {}

Adapter::~Adapter() {
    if (Logger* logger = Logger::Get()) {
        logger->RemoveOwner(this);
    }
}

HResult Adapter::Init(ddi::OpenAdapterArgs& args) {
    YUB_RETURN_IF_FAILED(info_.Query(runtimeHandle_, callbacks_));
    // Without the registry the defaults stand.
    store_.Open(info_.Gpu().RegistryPath(), kDriverSettingsSubkey);
    YUB_RETURN_IF_FAILED(CreateHwlFactory());
    YUB_RETURN_IF_FAILED(CreateChip());
    BuildLevelList();

    ddi_ = New<DdiAdapter>(*this);
    if (!ddi_) {
        return kOutOfMemory;
    }
    YUB_RETURN_IF_FAILED(ddi_->Init(args));
    // The handle holds the DdiAdapter, not this object, because DdiAdapter::From casts it straight
    // back to that type.
    args.adapter = {ddi_.get()};
    return kOk;
}

HResult Adapter::CreateHwlFactory() {
    // Any other family leaves the factory null, so it ends in kFail just as a failed creation
    // does.
    if (info_.Gpu().familyCode == ddi::kSupportedFamilyCode) {
        factory_ = HwlFactory::Create(offer_);
    }
    return factory_ ? kOk : kFail;
}

HResult Adapter::CreateChip() {
    chip_ = factory_->CreateChip(*this);
    if (!chip_ || Failed(chip_->LoadDriverSettings(store_))) {
        return kFail;
    }
    if (const uint32_t feature = Settings().secondFeatureOverride;
        feature == DriverSettings::kClearSecondFeature || feature == DriverSettings::kSetSecondFeature) {
        offer_.computeOnLowerTiers = feature == DriverSettings::kSetSecondFeature;
    }
    return kOk;
}

// Version10_0 goes in unconditionally, so the list is never empty. Only Version10_1 is looked up
// in the offer; the others depend on the limit alone. With 10_1 not offered and the limit at 11_0,
// the list is 10_0, 11_0.
void Adapter::BuildLevelList() {
    using enum InterfaceLevel;
    levels_[levelCount_++] = Version10_0;
    for (InterfaceLevel level : {Version10_1, Version11_0, Version11_1, Version11_2, Version12}) {
        const bool offered = level != Version10_1 || std::ranges::count(offer_.levels, level) != 0;
        if (offered && ToUnderlying(level) <= Settings().maxInterfaceLevel) {
            levels_[levelCount_++] = level;
        }
    }
}

void Adapter::ReplaceFactory(UniquePtr<ObjectFactory> factory) {
    factory_ = std::move(factory);
}

HResult Adapter::LoadKwoDevice(const KwoCreateArgs& args, KwoCreateOutput* output) {
    LockGuard guard(libraryLock_);
    if (!multimediaLibrary_.IsLoaded() && !multimediaLibrary_.Load(multimediaLibraryName_)) {
        return kFail;
    }
    // The lock covers the check and the load, so that two threads cannot both load the library. It
    // is left here so that creating one device does not hold up another.
    guard.Leave();

    const auto createDevice = multimediaLibrary_.Find<KwoCreateDeviceEntry>("KwoYubCreateDevice");
    if (!createDevice) {
        return kNoInterface;
    }
    KwoCreateArgs completed = args;
    completed.gpuInfo = &info_.Gpu();
    completed.gpuCaps = &info_.Caps();
    return createDevice(&completed, output);
}

}  // namespace yub
