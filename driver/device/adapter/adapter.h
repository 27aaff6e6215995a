#pragma once

#include <array>
#include <span>

#include "driver/core/lock.h"
#include "driver/core/settings/settings_store.h"
#include "driver/device/adapter/adapter_info.h"
#include "driver/device/adapter/chip_base.h"
#include "driver/device/adapter/interface_level.h"
#include "platform/dynamic_library.h"
#include "support/bits.h"

namespace yub {

class DdiAdapter;
class ObjectFactory;
namespace ddi {
struct KwoCreateArgs;
struct KwoCreateOutput;
}  // namespace ddi

// What the driver knows about one adapter. Once it is open any thread may read it; only the creation of a device can
// change its settings, by applying a profile.
class Adapter {
public:
    // The newest interface that the device layer is written to.
    static constexpr uint32_t kInterfaceVersion = 0xB0020;
    static constexpr uint32_t kInterfaceRevision = 8;
    // The high half of the version and of the revision: the version's major number, 11.
    static constexpr BitField<16, 16> kHighHalf{};

    explicit Adapter(const ddi::OpenAdapterArgs& args);
    ~Adapter();

    // Fills the runtime's table, and on success gives it the handle.
    HResult Init(ddi::OpenAdapterArgs& args);

    ddi::RuntimeAdapterHandle RuntimeHandle() const { return runtimeHandle_; }
    const AdapterInfo& Info() const { return info_; }
    const SettingsStore& Store() const { return store_; }
    const ObjectFactory& Factory() const { return *factory_; }
    // Puts another factory in front of the hardware layer's, as tests do; the chip stays the one that it made.
    void ReplaceFactory(UniquePtr<ObjectFactory> factory);
    ChipBase& Chip() { return *chip_; }
    const ChipBase& Chip() const { return *chip_; }
    const DriverSettings& Settings() const { return Chip().Settings(); }
    const DdiAdapter& Ddi() const { return *ddi_; }

    // In increasing order. It is for the older runtimes: a Direct3D 12 device is made whatever it holds.
    std::span<const InterfaceLevel> Levels() const { return {levels_.data(), levelCount_}; }
    bool HasComputeOnLowerTiers() const { return offer_.computeOnLowerTiers; }

    // Has the multimedia library make its device. The library stays loaded as long as the adapter is open: kFail
    // when it cannot be loaded, kNoInterface when it lacks its export.
    HResult LoadKwoDevice(const ddi::KwoCreateArgs& args, ddi::KwoCreateOutput* output);
    // Another file stands for the multimedia library, as tests do; before the first load only.
    void SetMultimediaLibraryName(const char* name) { multimediaLibraryName_ = name; }

private:
    HResult CreateHwlFactory();
    HResult CreateChip();
    void BuildLevelList();

    ddi::RuntimeAdapterHandle runtimeHandle_;
    const ddi::AdapterCallbacks& callbacks_;
    AdapterInfo info_;
    SettingsStore store_;
    InterfaceOffer offer_;
    UniquePtr<ObjectFactory> factory_;
    UniquePtr<ChipBase> chip_;
    std::array<InterfaceLevel, 6> levels_{};
    size_t levelCount_ = 0;
    LockCs libraryLock_;
    const char* multimediaLibraryName_ = "vostrima.dll";
    platform::DynamicLibrary multimediaLibrary_;
    UniquePtr<DdiAdapter> ddi_;
};

// The adapter lives until the runtime closes its handle. After a failure nothing is left.
HResult CreateAdapter(ddi::OpenAdapterArgs& args);

}  // namespace yub
