#pragma once

#include <cstdint>

#include "platform/ddi/handles.h"

namespace yub {

class DeviceResource;

// What the runtime's resource handle memory points to first. The Direct3D 12 entries make `DdiResource`s, the device
// base `DeviceResource`s; the device base's operations take only the latter, so callers tell them apart by the kind.
// Each class has this as its first and only base, so the address that the handle memory keeps is the base's too.
class ResourceObject {
public:
    enum class Kind : uint32_t { Direct3D12 = 0x12, Device = 0x10 };

    Kind ObjectKind() const { return kind_; }
    bool IsDeviceResource() const { return kind_ == Kind::Device; }

    // The object that the runtime's handle memory holds; null for a null handle.
    static ResourceObject* FromHandle(ddi::ResourceHandle handle) {
        return handle ? *static_cast<ResourceObject**>(handle.pointer) : nullptr;
    }

protected:
    explicit ResourceObject(Kind kind) : kind_(kind) {}
    ~ResourceObject() = default;
    ResourceObject(const ResourceObject&) = default;
    ResourceObject& operator=(const ResourceObject&) = default;

private:
    Kind kind_;
};

}  // namespace yub
