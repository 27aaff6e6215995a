#pragma once

#include <array>
#include <cstdint>

#include "driver/core/heap_vector.h"
#include "driver/core/lock.h"
#include "driver/device/base/device_child.h"
#include "driver/device/base/query.h"

namespace yub {

class DeviceBase;

// A vertex element as the device is given it: six words, the input slot first and the offset second.
using VertexElement = std::array<uint32_t, 6>;
constexpr uint32_t kElementSlotWord = 0;
constexpr uint32_t kElementOffsetWord = 1;

struct ElementLayoutDesc {
    enum Flag : uint32_t { DriverMade = 1 << 0, Internal = 1 << 1 };

    uint32_t flags = 0;
    uint32_t count = 0;
    const VertexElement* elements = nullptr;
    uint32_t internalWord = 0;
    uint32_t further = 0;
};

// The vertex elements of an input layout, with their order by slot and offset.
class ElementLayout {
public:
    static constexpr uint32_t kMaxElements = 32;

    explicit ElementLayout(DeviceBase& device);
    virtual ~ElementLayout() = default;
    ElementLayout(const ElementLayout&) = delete;
    ElementLayout& operator=(const ElementLayout&) = delete;

    // Null on failure, which is reported when the runtime asked for the layout.
    static ElementLayout* Create(DeviceBase& device, const ElementLayoutDesc& desc, RuntimeObjectHandle runtimeHandle);
    HResult Init(const ElementLayoutDesc& desc, RuntimeObjectHandle runtimeHandle);

    uint32_t Count() const { return count_; }
    const VertexElement& Element(uint32_t index) const { return elements_[index]; }
    // The element indices by key, equal keys in their given order.
    const std::array<uint32_t, kMaxElements>& Order() const { return order_; }
    uint32_t Flags() const { return flags_; }
    RuntimeObjectHandle RuntimeHandle() const { return runtimeHandle_; }
    LockCs& Lock() { return lock_; }

protected:
    virtual HResult SetUpHardware() { return kOk; }

private:
    DeviceBase& device_;
    uint32_t count_ = 0;
    std::array<VertexElement, kMaxElements> elements_{};
    std::array<uint32_t, kMaxElements> order_{};
    uint32_t internalWord_ = 0;
    LockCs lock_;
    uint32_t further_ = 0;
    uint32_t flags_ = 0;
    RuntimeObjectHandle runtimeHandle_;
};

// The stream-output part of a shader's description.
struct StreamOutputDesc {
    struct Entry {
        uint32_t slot;
        uint32_t registerWord;
        uint8_t mask;
    };
    struct StreamEntry {
        uint32_t stream;
        uint32_t slot;
        uint32_t registerWord;
        uint8_t mask;
    };

    static constexpr uint32_t kMaxStreams = 4;
    // The rasterised stream of a shader whose output only goes to the stream-output buffers.
    static constexpr uint32_t kNoRasterizedStream = 0xFFFFFFFF;

    uint32_t entryCount = 0;
    std::array<uint32_t, kMaxStreams> strides{};
    uint32_t strideCount = 0;
    uint32_t rasterizedStream = 0;
    // One of the two: entries of stream 0, or entries with their stream.
    const Entry* entries = nullptr;
    const StreamEntry* streamEntries = nullptr;
};

// The output entries and stream strides of a shader with stream output.
class StreamOutputDecl {
public:
    using Entry = StreamOutputDesc::StreamEntry;

    explicit StreamOutputDecl(DeviceBase& device) : device_(device) {}
    virtual ~StreamOutputDecl() = default;
    StreamOutputDecl(const StreamOutputDecl&) = delete;
    StreamOutputDecl& operator=(const StreamOutputDecl&) = delete;

    HResult Init(const StreamOutputDesc* desc);

    DeviceBase& Device() const { return device_; }
    const HeapVector<Entry>& Entries() const { return entries_; }
    const std::array<uint32_t, StreamOutputDesc::kMaxStreams>& Strides() const { return strides_; }
    uint32_t RasterizedStream() const { return rasterizedStream_; }
    bool IsMultiStream() const { return multiStream_; }

private:
    DeviceBase& device_;
    HeapVector<Entry> entries_;
    std::array<uint32_t, StreamOutputDesc::kMaxStreams> strides_{};
    uint32_t rasterizedStream_ = 0;
    bool multiStream_ = false;
};

// A geometry shader that writes to stream-output buffers. The hardware layer derives its class, which builds the
// hardware shader.
class StreamOutputShader : public DeviceChild {
public:
    explicit StreamOutputShader(DeviceBase& owner) : DeviceChild(owner, Stage::Geometry) {}

    HResult Init(const ShaderCreateDesc& shader, const StreamOutputDesc* streamOutput, RuntimeObjectHandle handle);
    const StreamOutputDecl* Decl() const { return decl_.get(); }

private:
    UniquePtr<StreamOutputDecl> decl_;
};

StreamOutputShader* CreateStreamOutputShader(DeviceBase& device, const ShaderCreateDesc& shader,
                                             const StreamOutputDesc* streamOutput, RuntimeObjectHandle handle);

}  // namespace yub
