#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "driver/hwl/packets/command_packets.h"
#include "platform/ddi/callbacks/sync.h"
#include "platform/ddi/pipeline.h"
#include "platform/ddi/records/command_lists.h"
#include "platform/ddi/records/objects.h"
#include "platform/ddi/records/resources.h"
#include "platform/ddi/records/views.h"
#include "platform/heap_control.h"
#include "platform/registry_control.h"
#include "sim/runtime/command_list.h"
#include "sim/runtime/queue.h"
#include "sim/runtime/runtime.h"
#include "tests/support/driver/buffer_desc.h"
#include "tests/support/driver/object_storage.h"
#include "tools/dxbc/assembler.h"

// A device that the tests drive through the tables alone, with the objects that most of them need made in a line
// each. Every object goes when the device does, in the reverse order of its making.
namespace yub::test {

// The command-processor nodes of the universal engine, the first copy engine and the first compute engine.
inline constexpr uint32_t kUniversalNode = 0;
inline constexpr uint32_t kCopyNode = 4;
inline constexpr uint32_t kComputeNode = 5;

// The shape of a 2D texture; layout 0 is the chip's own, 1 rows of texels.
struct Texture2d {
    uint32_t width;
    uint32_t height;
    ddi::DxgiFormat format;
    uint32_t flags = 0;
    uint16_t slices = 1;
    uint16_t mips = 1;
    uint32_t samples = 1;
    uint32_t layout = 0;
};

inline ddi::ResourceDesc DescOf(const Texture2d& texture) {
    ddi::ResourceDesc desc{};
    desc.dimension = ddi::ResourceDimension::Texture2D;
    desc.width = texture.width;
    desc.height = texture.height;
    desc.depthOrArraySize = texture.slices;
    desc.mipLevels = texture.mips;
    desc.format = texture.format;
    desc.sampleCount = texture.samples;
    desc.layout = texture.layout;
    desc.flags = texture.flags;
    return desc;
}

// A copy location of rows in a buffer: one slice of `footprint`, which starts at its offset.
inline ddi::TextureCopyLocation RowsLocation(ddi::ResourceHandle buffer, const ddi::PlacedFootprint& footprint) {
    ddi::TextureCopyLocation location{.resource = buffer, .type = ddi::CopyLocationType::PlacedFootprint};
    location.footprint = footprint;
    return location;
}

// A copy location of one subresource of a texture.
inline ddi::TextureCopyLocation SubresourceLocation(ddi::ResourceHandle resource, uint32_t subresource = 0) {
    ddi::TextureCopyLocation location{.resource = resource, .type = ddi::CopyLocationType::SubresourceIndex};
    location.subresource = subresource;
    return location;
}

class TableDevice {
public:
    explicit TableDevice(sim::RuntimeAdapter& adapter) : adapter_(adapter), device_(adapter) {}
    ~TableDevice() {
        for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
            (*it)();
        }
    }

    HResult Create() { return device_.Create(); }
    sim::RuntimeDevice& Device() { return device_; }
    sim::KernelDriver& Kernel() { return adapter_.Kernel(); }
    const ddi::QueueTable& QueueTable() const { return adapter_.Tables().queue; }

    template <typename Entry, typename... Args>
    auto Call(Entry ddi::DeviceTable::*entry, Args... args) const {
        return device_.Call(entry, args...);
    }

    // A committed resource in local memory; null on failure.
    ddi::ResourceHandle CreateCommitted(const ddi::ResourceDesc& desc, uint32_t heapFlags = 0) {
        ddi::HeapDesc heap = {
            .pool = ddi::MemoryPool::Local, .flags = heapFlags, .creationNodeMask = 1, .visibleNodeMask = 1};
        heap.size = ~uint64_t{0};
        Storage& heapStorage = Keep();
        Storage& resource = Keep();
        if (device_.CreateHeapAndResource(&heap, heapStorage.As<ddi::HeapHandle>(), ddi::RuntimeResourceHandle{}, &desc,
                                          resource.As<ddi::ResourceHandle>()) != kOk) {
            return {};
        }
        undo_.push_back([this, &heapStorage, &resource] {
            device_.Call(&ddi::DeviceTable::destroyHeapAndResource, heapStorage.As<ddi::HeapHandle>(),
                         resource.As<ddi::ResourceHandle>());
        });
        return resource.As<ddi::ResourceHandle>();
    }

    // The heap and the resource of another device's shared allocation, as the runtime opens them; the entry's result.
    // A null out handle asks for no storage of that object.
    HResult Open(const ddi::OpenHeapArgs& args, ddi::HeapHandle* heap, ddi::ResourceHandle* resource) {
        Storage& heapStorage = Keep();
        Storage& resourceStorage = Keep();
        const ddi::HeapHandle heapHandle = heap ? heapStorage.As<ddi::HeapHandle>() : ddi::HeapHandle{};
        const ddi::ResourceHandle resourceHandle =
            resource ? resourceStorage.As<ddi::ResourceHandle>() : ddi::ResourceHandle{};
        const HResult result = device_.Call(&ddi::DeviceTable::openHeapAndResource, &args, heapHandle,
                                            ddi::RuntimeResourceHandle{}, resourceHandle);
        if (result == kOk) {
            undo_.push_back([this, heapHandle, resourceHandle] {
                device_.Call(&ddi::DeviceTable::destroyHeapAndResource, heapHandle, resourceHandle);
            });
            if (heap) {
                *heap = heapHandle;
            }
            if (resource) {
                *resource = resourceHandle;
            }
        }
        return result;
    }

    // A heap without a resource; null on failure.
    ddi::HeapHandle CreateHeap(const ddi::HeapDesc& desc) {
        Storage& heap = Keep();
        if (device_.CreateHeapAndResource(&desc, heap.As<ddi::HeapHandle>(), ddi::RuntimeResourceHandle{}, nullptr,
                                          ddi::ResourceHandle{}) != kOk) {
            return {};
        }
        undo_.push_back([this, &heap] {
            device_.Call(&ddi::DeviceTable::destroyHeapAndResource, heap.As<ddi::HeapHandle>(), ddi::ResourceHandle{});
        });
        return heap.As<ddi::HeapHandle>();
    }

    // A resource placed in a heap when the description names one, else a reserved one; null on failure.
    ddi::ResourceHandle CreateInHeapOrReserved(const ddi::ResourceDesc& desc) {
        Storage& resource = Keep();
        if (device_.CreateHeapAndResource(nullptr, ddi::HeapHandle{}, ddi::RuntimeResourceHandle{}, &desc,
                                          resource.As<ddi::ResourceHandle>()) != kOk) {
            return {};
        }
        undo_.push_back([this, &resource] {
            device_.Call(&ddi::DeviceTable::destroyHeapAndResource, ddi::HeapHandle{},
                         resource.As<ddi::ResourceHandle>());
        });
        return resource.As<ddi::ResourceHandle>();
    }

    ddi::ResourceHandle CreateBuffer(uint64_t bytes, uint32_t flags = ddi::ResourceDesc::UnorderedAccess) {
        return CreateCommitted(BufferDesc(bytes, flags));
    }

    uint64_t AddressOf(ddi::ResourceHandle resource) const {
        return device_.Call(&ddi::DeviceTable::getResourceAddress, resource);
    }

    // A root signature of the parameters; null on failure.
    ddi::RootSignatureHandle CreateRootSignature(const std::vector<ddi::RootParameter>& parameters) {
        const ddi::RootSignatureDesc desc = {.parameterCount = static_cast<uint32_t>(parameters.size()),
                                             .parameters = parameters.data()};
        const ddi::CreateRootSignatureArgs args = {.desc = &desc};
        Storage& signature = Keep();
        if (device_.Call(&ddi::DeviceTable::createRootSignature, &args, signature.As<ddi::RootSignatureHandle>()) !=
            kOk) {
            return {};
        }
        undo_.push_back([this, &signature] {
            device_.Call(&ddi::DeviceTable::destroyRootSignature, signature.As<ddi::RootSignatureHandle>());
        });
        return signature.As<ddi::RootSignatureHandle>();
    }

    ddi::PipelineHandle CreateComputePipeline(const std::vector<uint32_t>& code, ddi::RootSignatureHandle signature) {
        Storage& shader = Keep();
        Storage& pipeline = Keep();
        if (device_.Call(&ddi::DeviceTable::createComputeShader, code.data(), signature,
                         shader.As<ddi::ShaderHandle>()) != kOk) {
            return {};
        }
        undo_.push_back(
            [this, &shader] { device_.Call(&ddi::DeviceTable::destroyShader, shader.As<ddi::ShaderHandle>()); });
        const ddi::CreatePipelineArgs args = {.pipeline = pipeline.As<ddi::PipelineHandle>(),
                                              .computeShader = shader.As<ddi::ShaderHandle>(),
                                              .rootSignature = signature,
                                              .nodeMask = 1};
        if (device_.Call(&ddi::DeviceTable::createPipeline, &args) != kOk) {
            return {};
        }
        undo_.push_back([this, &pipeline] {
            device_.Call(&ddi::DeviceTable::destroyPipeline, pipeline.As<ddi::PipelineHandle>());
        });
        return pipeline.As<ddi::PipelineHandle>();
    }

    // A descriptor heap; null on failure.
    ddi::DescriptorHeapHandle CreateDescriptorHeap(const ddi::DescriptorHeapDesc& desc) {
        Storage& heap = Keep();
        if (device_.Call(&ddi::DeviceTable::createDescriptorHeap, &desc, heap.As<ddi::DescriptorHeapHandle>()) != kOk) {
            return {};
        }
        undo_.push_back([this, &heap] {
            device_.Call(&ddi::DeviceTable::destroyDescriptorHeap, heap.As<ddi::DescriptorHeapHandle>());
        });
        return heap.As<ddi::DescriptorHeapHandle>();
    }

    ddi::CommandAllocatorHandle CreateAllocator(uint32_t queueFlags) {
        Storage& allocator = Keep();
        const ddi::CreateCommandAllocatorArgs args = {allocator.As<ddi::CommandAllocatorHandle>(), queueFlags, 0};
        if (device_.Call(&ddi::DeviceTable::createCommandAllocator, &args) != kOk) {
            return {};
        }
        undo_.push_back([this, &allocator] {
            device_.Call(&ddi::DeviceTable::destroyCommandAllocator, allocator.As<ddi::CommandAllocatorHandle>());
        });
        return allocator.As<ddi::CommandAllocatorHandle>();
    }

    ddi::QueueHandle CreateQueue(uint32_t queueFlags) {
        Storage& queue = Keep();
        sim::RuntimeQueue& runtimeQueue = *runtimeQueues_.emplace_back(std::make_unique<sim::RuntimeQueue>(device_));
        const ddi::CreateQueueArgs args = {
            .queue = queue.As<ddi::QueueHandle>(), .runtimeQueue = runtimeQueue.Handle(), .queueFlags = queueFlags};
        if (device_.Call(&ddi::DeviceTable::createQueue, &args) != kOk) {
            return {};
        }
        undo_.push_back(
            [this, &queue] { device_.Call(&ddi::DeviceTable::destroyQueue, queue.As<ddi::QueueHandle>()); });
        return queue.As<ddi::QueueHandle>();
    }

    // A list that records for the allocator; it goes before the objects made after it.
    sim::RuntimeCommandList& CreateList(ddi::CommandAllocatorHandle allocator, ddi::CommandListType type,
                                        uint32_t queueFlags) {
        auto& list = *lists_.emplace_back(std::make_unique<sim::RuntimeCommandList>(device_));
        EXPECT_EQ(list.Create(allocator, type, queueFlags), kOk);
        undo_.push_back([&list] { list.Destroy(); });
        return list;
    }

    // Runs the lists on the queue and waits on the CPU until the GPU is done with them, as the runtime's fence would.
    HResult ExecuteAndWait(ddi::QueueHandle queue, uint32_t node, std::vector<ddi::CommandListHandle> lists) {
        const HResult executed =
            QueueTable().executeCommandLists(queue, static_cast<uint32_t>(lists.size()), lists.data());
        if (executed != kOk) {
            return executed;
        }
        const std::optional<ddi::ContextHandle> context = Kernel().NewestContext(node);
        if (!context) {
            return kFail;
        }
        ddi::CreateMonitoredFenceArgs fence{};
        fence.gpuMask = 1;
        YUB_RETURN_IF_FAILED(Kernel().CreateMonitoredFence(fence));
        const uint64_t value = 1;
        const ddi::SignalFromGpuArgs signal = {
            .count = 1, .fences = &fence.fence, .contextCount = 1, .contexts = &*context, .values = &value};
        HResult result = Kernel().SignalFromGpu(signal);
        const ddi::WaitFromCpuArgs wait = {.count = 1, .fences = &fence.fence, .values = &value};
        if (result == kOk) {
            result = Kernel().WaitFromCpu(wait);
        }
        const ddi::DestroySyncObjectArgs destroy{fence.fence};
        Kernel().DestroySyncObject(destroy);
        return result;
    }

    template <typename T>
    std::vector<T> Read(uint64_t address, size_t count) {
        return Kernel().Memory().ReadArray<T>(address, count);
    }

private:
    Storage& Keep() { return *storage_.emplace_back(std::make_unique<Storage>()); }

    sim::RuntimeAdapter& adapter_;
    sim::RuntimeDevice device_;
    std::vector<std::unique_ptr<Storage>> storage_;
    std::vector<std::unique_ptr<sim::RuntimeCommandList>> lists_;
    std::vector<std::unique_ptr<sim::RuntimeQueue>> runtimeQueues_;
    std::vector<std::function<void()>> undo_;
};

// Closes the list, which must have recorded without an error, and runs it to its end on the queue, whose engine is the
// command-processor node, which must leave no fault; with a trace, the packets that the node decoded on the way.
inline void Submit(TableDevice& device, ddi::QueueHandle queue, sim::RuntimeCommandList& list,
                   std::vector<sim::DecodedPacket>* trace = nullptr, uint32_t node = kUniversalNode) {
    list.Call(&ddi::CommandListTable::close);
    EXPECT_TRUE(list.TakeErrors().empty());
    sim::KernelDriver& kernel = device.Kernel();
    if (trace != nullptr) {
        kernel.KeepTrace(true);
    }
    ASSERT_EQ(device.ExecuteAndWait(queue, node, {list.Handle()}), kOk);
    EXPECT_EQ(kernel.Fault().value_or(""), "");
    if (trace != nullptr) {
        *trace = kernel.TakeTrace();
        kernel.KeepTrace(false);
    }
}

// An adapter opened on a clean registry, whose heap holds as many blocks after the test as before it.
class TableTest : public testing::Test {
protected:
    TableTest() { platform::ClearRegistry(); }
    ~TableTest() override { EXPECT_EQ(platform::TakeHeapCensus().liveBlocks, blocksBefore_); }

    sim::Runtime runtime_;
    size_t blocksBefore_ = platform::TakeHeapCensus().liveBlocks;
};

// A device on the adapter that the test is given, with a direct queue, its allocator and one list.
class DirectListTest : public TableTest, public testing::WithParamInterface<sim::AdapterModel> {
protected:
    static constexpr uint32_t kDirect = ToUnderlying(ddi::QueueFlag::Direct);

    void Open() {
        ASSERT_NO_FATAL_FAILURE(OpenQueue());
        list_ = &NewList();
    }
    // The device, the queue and its allocator, without the list.
    void OpenQueue() {
        ASSERT_EQ(adapter_.Open(runtime_.OpenAdapterEntry()), kOk);
        device_ = std::make_unique<TableDevice>(adapter_);
        ASSERT_EQ(device_->Create(), kOk);
        allocator_ = device_->CreateAllocator(kDirect);
        queue_ = device_->CreateQueue(kDirect);
        ASSERT_TRUE(allocator_ && queue_);
    }
    void TearDown() override {
        device_.reset();
        adapter_.Close();
    }

    // A further list for the queue.
    sim::RuntimeCommandList& NewList() {
        return device_->CreateList(allocator_, ddi::CommandListType::Direct, kDirect);
    }

    // Closes the list, runs it and waits; the command processor's packets are kept.
    void Run() { Submit(*device_, queue_, *list_, &trace_); }

    size_t Dispatches() const {
        return std::ranges::count(trace_, packets::Opcode::Dispatch, &sim::DecodedPacket::opcode);
    }

    sim::RuntimeAdapter adapter_{GetParam()};
    std::unique_ptr<TableDevice> device_;
    ddi::CommandAllocatorHandle allocator_{};
    ddi::QueueHandle queue_{};
    sim::RuntimeCommandList* list_ = nullptr;
    std::vector<sim::DecodedPacket> trace_;
};

}  // namespace yub::test
