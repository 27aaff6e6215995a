#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "driver/device/layers/function_ids.h"
#include "driver/device/layers/hardware_operations.h"
#include "platform/ddi/geometry.h"
#include "platform/ddi/handles.h"
#include "platform/ddi/hresult.h"

namespace yub {

class DdiDevice;
class DeviceLayer;
class BlendState;
class DepthStencilState;
class DeviceChild;
class DeviceResource;
class ElementLayout;
class GpuMemoryObject;
class Query;
class RasterizerState;
class SamplerState;
class View;
enum class BindStage : uint32_t;
struct ScissorRect;
struct Viewport;
struct AdapterDescriptionRequest;
struct DisplayModeRequest;
struct ExtraAllocations;
struct ShaderDebugImage;
// The records of device slots 213 to 215: the caller's words, then the words the slot answers into.
struct DeviceQueryRecord {
    uint32_t request[2] = {};
    uint32_t answer[2] = {};
};
static_assert(sizeof(DeviceQueryRecord) == 16 && offsetof(DeviceQueryRecord, answer) == 2 * 4);

struct DefaultPairRecord {
    uint32_t request = 0;
    uint32_t pair[2] = {};
};
static_assert(sizeof(DefaultPairRecord) == 12 && offsetof(DefaultPairRecord, pair) == 1 * 4);

struct DefaultLevelsRecord {
    uint32_t request[2] = {};
    uint32_t levels[5] = {};
};
static_assert(sizeof(DefaultLevelsRecord) == 28 && offsetof(DefaultLevelsRecord, levels) == 2 * 4);

template <typename T>
class RingQueue;
struct AllocationOpenArgs;
struct PresentCopyRecord;
struct PresentRecord;
struct RenameRecord;
struct ResourceRequest;
class Query;
class ResourceObject;
class TilePool;
class View;
struct ClearRect;
struct GpuOpenDesc;
struct PackedMipInfo;
struct TileCopyRequest;
struct TileMappingCopy;
struct TileMappingUpdate;
struct TileUpdateRequest;
struct ViewClearValues;
struct ViewRequest;
struct QueryDesc;
struct TilePoolDesc;
using RuntimeObjectHandle = ddi::Handle<struct RuntimeObjectTag>;

// The records that the presentation operations take. Their resources are the device base's own.
struct GammaCapsRequest {
    void* caps;
};
struct ResourceWordsRecord {
    ResourceObject* const* resources;
    uint32_t* words;
    uint32_t count;
};
struct ResourceArrayRecord {
    ResourceObject* const* resources;
    uint32_t count;
};

// Where a mapped subresource lies.
struct MappedSubresource {
    void* data;
    uint32_t rowPitch;
    uint32_t depthPitch;
};

// The layers of a device, in the order of its chain.
enum class LayerKind : uint32_t { Marker = 1, Null = 6, Hardware = 10 };
constexpr uint32_t kLayerKindCount = 11;

// For each function id, the layer that takes the operation. Readers outside the chain take no lock, so each entry is
// replaced whole, and only by another layer of the same chain.
struct ForwardingTable {
    DeviceLayer* At(uint16_t id) const { return entries[id].load(std::memory_order_acquire); }
    void Set(uint16_t id, DeviceLayer* layer) { entries[id].store(layer, std::memory_order_release); }

    std::array<std::atomic<DeviceLayer*>, kFunctionIdCount> entries;
};

struct LayerCreateArgs {
    DdiDevice& device;
    // The parent device's layer of the same kind, for a secondary device.
    DeviceLayer* parent;
    uint32_t interfaceVersion;
    uint32_t interfaceBuild;
};

using LayerCreator = DeviceLayer* (*)(const LayerCreateArgs& args);

// The layer that takes an operation after the layer of `kind`, or null after the last. Rewrites the tables of the
// earlier layers that still lead to the layer of `kind`, so that the next call from the top skips it.
DeviceLayer* ThunkLookup(DdiDevice& device, LayerKind kind, uint16_t functionId);

// An object that answers the operations of a device. Each operation that a layer does not answer itself goes, with its
// arguments unchanged, to the next layer of the chain that answers it.
class DeviceLayer {
public:
    DeviceLayer(DdiDevice& device, DeviceLayer* parent, LayerKind kind)
        : device_(device), parent_(parent), kind_(kind) {}
    virtual ~DeviceLayer() = default;
    DeviceLayer(const DeviceLayer&) = delete;
    DeviceLayer& operator=(const DeviceLayer&) = delete;

    virtual HResult Reset() { return kFail; }
    // Releases the layer and its memory.
    virtual void Destroy() = 0;

    // The device operations. Their bodies here pass them on.
    // Draws by their argument words, and dispatches by their group counts or by an argument buffer.
    virtual void Draw(uint32_t vertexCount, uint32_t firstVertex) {
        Forward<DeviceOp::Draw>(&DeviceLayer::Draw, vertexCount, firstVertex);
    }
    virtual void DrawIndexed(uint32_t indexCount, uint32_t firstIndex, uint32_t baseVertex) {
        Forward<DeviceOp::DrawIndexed>(&DeviceLayer::DrawIndexed, indexCount, firstIndex, baseVertex);
    }
    virtual void DrawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t firstVertex,
                               uint32_t firstInstance) {
        Forward<DeviceOp::DrawInstanced>(&DeviceLayer::DrawInstanced, vertexCount, instanceCount, firstVertex,
                                         firstInstance);
    }
    virtual void DrawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t firstIndex,
                                      uint32_t baseVertex, uint32_t firstInstance) {
        Forward<DeviceOp::DrawIndexedInstanced>(&DeviceLayer::DrawIndexedInstanced, indexCount, instanceCount,
                                                firstIndex, baseVertex, firstInstance);
    }
    virtual void DrawAuto() { Forward<DeviceOp::DrawAuto>(&DeviceLayer::DrawAuto); }
    virtual void Dispatch(uint32_t x, uint32_t y, uint32_t z) {
        Forward<DeviceOp::Dispatch>(&DeviceLayer::Dispatch, x, y, z);
    }
    virtual void DispatchIndirect(DeviceResource* arguments, uint32_t offset) {
        Forward<DeviceOp::DispatchIndirect>(&DeviceLayer::DispatchIndirect, arguments, offset);
    }
    virtual void DispatchIndirectSecond(DeviceResource* arguments, uint32_t offset) {
        Forward<DeviceOp::DispatchIndirectSecond>(&DeviceLayer::DispatchIndirectSecond, arguments, offset);
    }
    virtual void DispatchIndirectThird(DeviceResource* arguments, uint32_t offset) {
        Forward<DeviceOp::DispatchIndirectThird>(&DeviceLayer::DispatchIndirectThird, arguments, offset);
    }
    // The memory of the first resource (or a view's) goes to the second; either may be absent.
    virtual void AliasingBarrier(DeviceResource* before, View* beforeView, DeviceResource* after, View* afterView) {
        Forward<DeviceOp::AliasingBarrier>(&DeviceLayer::AliasingBarrier, before, beforeView, after, afterView);
    }
    virtual void SetPrimitiveTopology(uint32_t topology) {
        Forward<DeviceOp::SetPrimitiveTopology>(&DeviceLayer::SetPrimitiveTopology, topology);
    }
    virtual uint32_t FlushAll(uint32_t flags) { return Forward<DeviceOp::FlushAll>(&DeviceLayer::FlushAll, flags); }
    virtual HResult CheckKwoSupport(uint32_t kind, const uint32_t* words) {
        return Forward<DeviceOp::CheckKwoSupport>(&DeviceLayer::CheckKwoSupport, kind, words);
    }
    // Carries the runtime's private marker call too.
    virtual HResult ReportMemoryResource(const void* resource, uint32_t word) {
        return Forward<DeviceOp::ReportMemoryResource>(&DeviceLayer::ReportMemoryResource, resource, word);
    }
    virtual uint32_t FlushMain(uint32_t ignored) {
        return Forward<DeviceOp::FlushMain>(&DeviceLayer::FlushMain, ignored);
    }
    virtual HResult QueryDeviceInfo(DeviceQueryRecord* record) {
        return Forward<DeviceOp::QueryDeviceInfo>(&DeviceLayer::QueryDeviceInfo, record);
    }
    virtual uint32_t DefaultPair(DefaultPairRecord& record) {
        return Forward<DeviceOp::DefaultPair>(&DeviceLayer::DefaultPair, record);
    }
    virtual uint32_t DefaultLevels(DefaultLevelsRecord& record) {
        return Forward<DeviceOp::DefaultLevels>(&DeviceLayer::DefaultLevels, record);
    }
    virtual uint32_t ForwardToRecordObject(uint32_t word, const void* record) {
        return Forward<DeviceOp::ForwardToRecordObject>(&DeviceLayer::ForwardToRecordObject, word, record);
    }
    virtual uint32_t RegisterListHook() { return Forward<DeviceOp::RegisterListHook>(&DeviceLayer::RegisterListHook); }
    virtual void ReadReportWord(uint32_t* out) { Forward<DeviceOp::ReadReportWord>(&DeviceLayer::ReadReportWord, out); }
    virtual HResult SetRegisterListMode(uint32_t enable) {
        return Forward<DeviceOp::SetRegisterListMode>(&DeviceLayer::SetRegisterListMode, enable);
    }
    virtual void ReadModeCounter(uint64_t* out) {
        Forward<DeviceOp::ReadModeCounter>(&DeviceLayer::ReadModeCounter, out);
    }
    virtual HResult ResetModeCounter() { return Forward<DeviceOp::ResetModeCounter>(&DeviceLayer::ResetModeCounter); }
    virtual void GetModeInfo(uint32_t* out) { Forward<DeviceOp::GetModeInfo>(&DeviceLayer::GetModeInfo, out); }
    virtual void MarkModeFrame() { Forward<DeviceOp::MarkModeFrame>(&DeviceLayer::MarkModeFrame); }

    // The pipeline-state setters.
    virtual void SetInputLayout(ElementLayout* layout) {
        Forward<DeviceOp::SetInputLayout>(&DeviceLayer::SetInputLayout, layout);
    }
    virtual void SetVertexBuffers(uint32_t first, uint32_t count, DeviceResource* const* buffers,
                                  const uint32_t* strides, const uint32_t* offsets) {
        Forward<DeviceOp::SetVertexBuffers>(&DeviceLayer::SetVertexBuffers, first, count, buffers, strides, offsets);
    }
    virtual void SetIndexBuffer(DeviceResource* buffer, uint32_t format, uint32_t offset) {
        Forward<DeviceOp::SetIndexBuffer>(&DeviceLayer::SetIndexBuffer, buffer, format, offset);
    }
    virtual void SetShader(BindStage stage, DeviceChild* shader) {
        ForwardStage(StageSetter::Shader, stage, &DeviceLayer::SetShader, stage, shader);
    }
    virtual void SetShaderWithInterfaces(BindStage stage, DeviceChild* shader, uint32_t count,
                                         const uint32_t* instances, const uint32_t* second) {
        ForwardStage(StageSetter::ShaderWithInterfaces, stage, &DeviceLayer::SetShaderWithInterfaces, stage, shader,
                     count, instances, second);
    }
    virtual void SetConstantBuffers(BindStage stage, uint32_t first, uint32_t count, DeviceResource* const* buffers,
                                    const uint32_t* firstConstants, const uint32_t* constantCounts) {
        ForwardStage(StageSetter::ConstantBuffers, stage, &DeviceLayer::SetConstantBuffers, stage, first, count,
                     buffers, firstConstants, constantCounts);
    }
    virtual void SetShaderResources(BindStage stage, uint32_t first, uint32_t count, View* const* views) {
        ForwardStage(StageSetter::ShaderResources, stage, &DeviceLayer::SetShaderResources, stage, first, count, views);
    }
    virtual void SetUnorderedAccessViews(View* const* views, const uint32_t* initialCounts, uint32_t first,
                                         uint32_t count) {
        Forward<DeviceOp::SetUnorderedAccessViews>(&DeviceLayer::SetUnorderedAccessViews, views, initialCounts, first,
                                                   count);
    }
    virtual void SetOutputViews(View* const* views, const uint32_t* initialCounts, uint32_t first, uint32_t count,
                                uint32_t previousFirst, uint32_t previousCount) {
        Forward<DeviceOp::SetOutputViews>(&DeviceLayer::SetOutputViews, views, initialCounts, first, count,
                                          previousFirst, previousCount);
    }
    virtual void SetRenderTargets(View* const* views, uint32_t count, uint32_t clearCount, View* depthStencil) {
        Forward<DeviceOp::SetRenderTargets>(&DeviceLayer::SetRenderTargets, views, count, clearCount, depthStencil);
    }
    virtual void SetSamplers(BindStage stage, uint32_t first, uint32_t count, SamplerState* const* samplers) {
        ForwardStage(StageSetter::Samplers, stage, &DeviceLayer::SetSamplers, stage, first, count, samplers);
    }
    virtual void SetStreamOutTargets(uint32_t count, uint32_t clearCount, DeviceResource* const* buffers,
                                     const uint32_t* offsets) {
        Forward<DeviceOp::SetStreamOutTargets>(&DeviceLayer::SetStreamOutTargets, count, clearCount, buffers, offsets);
    }
    virtual void SetRasterizerState(RasterizerState* state) {
        Forward<DeviceOp::SetRasterizerState>(&DeviceLayer::SetRasterizerState, state);
    }
    virtual void SetViewports(uint32_t count, uint32_t clearCount, const Viewport* viewports) {
        Forward<DeviceOp::SetViewports>(&DeviceLayer::SetViewports, count, clearCount, viewports);
    }
    virtual void SetScissorRects(uint32_t count, uint32_t ignored, const ScissorRect* rects) {
        Forward<DeviceOp::SetScissorRects>(&DeviceLayer::SetScissorRects, count, ignored, rects);
    }
    virtual void SetBlendState(BlendState* state, const float* blendFactor, uint32_t sampleMask) {
        Forward<DeviceOp::SetBlendState>(&DeviceLayer::SetBlendState, state, blendFactor, sampleMask);
    }
    virtual void SetDepthStencilState(DepthStencilState* state, uint32_t stencilReference) {
        Forward<DeviceOp::SetDepthStencilState>(&DeviceLayer::SetDepthStencilState, state, stencilReference);
    }
    virtual void SetCondition(Query* object, uint32_t value) {
        Forward<DeviceOp::SetCondition>(&DeviceLayer::SetCondition, object, value);
    }
    virtual void SetResourceMinLod(DeviceResource* resource, float minLod) {
        Forward<DeviceOp::SetResourceMinLod>(&DeviceLayer::SetResourceMinLod, resource, minLod);
    }

    // The multimedia interface: device slots 120 to 192 but 170, 172 and 174, each passing its arguments to one
    // function of the multimedia library. The slot is the operation's position in the device interface.
    virtual HResult MultimediaInterface(uint32_t slot, std::span<const uintptr_t> arguments) {
        if (!IsMultimediaSlot(slot)) {
            return kInvalidArg;
        }
        return CallOn(ThunkLookup(device_, kind_, FunctionIdOf(static_cast<DeviceOp>(slot))),
                      &DeviceLayer::MultimediaInterface, slot, arguments);
    }
    // Slots 170, 172 and 174: the release of a view that slot 169, 171 or 173 made.
    virtual void DestroyMultimediaView(uint32_t slot, View* view) {
        if (IsMultimediaViewDestroySlot(slot)) {
            CallOn(ThunkLookup(device_, kind_, FunctionIdOf(static_cast<DeviceOp>(slot))),
                   &DeviceLayer::DestroyMultimediaView, slot, view);
        }
    }

    // Small state that the hardware layer reads.
    virtual uint32_t QueryAuxiliaryState(uint32_t* record) {
        return Forward<DeviceOp::QueryAuxiliaryState>(&DeviceLayer::QueryAuxiliaryState, record);
    }
    virtual uint32_t SetAuxiliaryWord(uint32_t word) {
        return Forward<DeviceOp::SetAuxiliaryWord>(&DeviceLayer::SetAuxiliaryWord, word);
    }
    virtual uint32_t SetFirstAuxiliaryFloat(float value) {
        return Forward<DeviceOp::SetFirstAuxiliaryFloat>(&DeviceLayer::SetFirstAuxiliaryFloat, value);
    }
    virtual uint32_t SetSecondAuxiliaryFloat(float value) {
        return Forward<DeviceOp::SetSecondAuxiliaryFloat>(&DeviceLayer::SetSecondAuxiliaryFloat, value);
    }
    virtual uint32_t SetAuxiliaryBlock(const uint32_t* words) {
        return Forward<DeviceOp::SetAuxiliaryBlock>(&DeviceLayer::SetAuxiliaryBlock, words);
    }
    virtual uint32_t SetSecondAuxiliaryWord(uint32_t word) {
        return Forward<DeviceOp::SetSecondAuxiliaryWord>(&DeviceLayer::SetSecondAuxiliaryWord, word);
    }
    virtual uint32_t SetDisplayModeSwitch(uint32_t value) {
        return Forward<DeviceOp::SetDisplayModeSwitch>(&DeviceLayer::SetDisplayModeSwitch, value);
    }
    // The word that the memory of the device's primary surface keeps for it; 0 without one. Writes nothing to a null
    // `out`.
    virtual uint32_t ReadPrimaryMemoryWord(uint32_t* out) {
        return Forward<DeviceOp::ReadPrimaryMemoryWord>(&DeviceLayer::ReadPrimaryMemoryWord, out);
    }
    virtual void SetAuxiliaryTriple(uint32_t first, uint32_t second, uint32_t third) {
        Forward<DeviceOp::SetAuxiliaryTriple>(&DeviceLayer::SetAuxiliaryTriple, first, second, third);
    }
    virtual uint32_t SetStateWord(uint32_t value) {
        return Forward<DeviceOp::SetStateWord>(&DeviceLayer::SetStateWord, value);
    }

    // Operations that the hardware layer answers. CreateExtraQueue gives 1 when the extra engine's command buffer
    // exists afterwards; the special command mode's allocations are taken only while the mode is on.
    virtual uint32_t CreateExtraQueue() { return Forward<DeviceOp::CreateExtraQueue>(&DeviceLayer::CreateExtraQueue); }
    virtual HResult SendResourceIdentity(uint32_t word, DeviceResource* resource) {
        return Forward<DeviceOp::SendResourceIdentity>(&DeviceLayer::SendResourceIdentity, word, resource);
    }
    virtual HResult EnterCommandMode(uint32_t value, uint32_t mode) {
        return Forward<DeviceOp::EnterCommandMode>(&DeviceLayer::EnterCommandMode, value, mode);
    }
    virtual void LeaveCommandMode() { Forward<DeviceOp::LeaveCommandMode>(&DeviceLayer::LeaveCommandMode); }
    virtual HResult SetCommandModeAllocations(const ExtraAllocations* allocations) {
        return Forward<DeviceOp::SetCommandModeAllocations>(&DeviceLayer::SetCommandModeAllocations, allocations);
    }
    virtual HResult GetShaderDebugElf(const uint32_t* request, ShaderDebugImage* result) {
        return Forward<DeviceOp::GetShaderDebugElf>(&DeviceLayer::GetShaderDebugElf, request, result);
    }
    virtual void FreeDriverBlock(void* block) {
        Forward<DeviceOp::FreeDriverBlock>(&DeviceLayer::FreeDriverBlock, block);
    }
    // These reach the hardware layer only when the memory of the resource's first subresource takes them.
    virtual void ResourceMemoryOp245(DeviceResource* resource, void* record) {
        Forward<DeviceOp::ResourceMemoryOp245>(&DeviceLayer::ResourceMemoryOp245, resource, record);
    }
    virtual void ResourceMemoryOp246(DeviceResource* resource, void* first, void* second) {
        Forward<DeviceOp::ResourceMemoryOp246>(&DeviceLayer::ResourceMemoryOp246, resource, first, second);
    }
    // One of the operations of kHardwareOperations, with the caller's argument record, which goes on unchanged. The
    // answer is the operation's word: an HRESULT's bits for those that give one, 0 for those that give nothing.
    // Another operation gets E_INVALIDARG.
    virtual uint32_t HardwareOperation(DeviceOp op, void* arguments) {
        const HardwareOperationRow* row = FindHardwareOperation(op);
        if (!row) {
            return static_cast<uint32_t>(kInvalidArg);
        }
        DeviceLayer* next = ThunkLookup(device_, kind_, FunctionIdOf(op));
        return next ? next->HardwareOperation(op, arguments) : AnswerWord(row->answer);
    }

    // Display modes, the adapter's description and the compute library.
    virtual HResult GetDisplayModeList(DisplayModeRequest* request) {
        return Forward<DeviceOp::GetDisplayModeList>(&DeviceLayer::GetDisplayModeList, request);
    }
    virtual void GetAdapterDescription(const AdapterDescriptionRequest* request) {
        Forward<DeviceOp::GetAdapterDescription>(&DeviceLayer::GetAdapterDescription, request);
    }
    virtual uint32_t IsComputeInteropSupported() {
        return Forward<DeviceOp::IsComputeInteropSupported>(&DeviceLayer::IsComputeInteropSupported);
    }
    virtual HResult GetBufferGpuAddress(DeviceResource* resource, uint64_t* address) {
        return Forward<DeviceOp::GetBufferGpuAddress>(&DeviceLayer::GetBufferGpuAddress, resource, address);
    }
    virtual HResult SubmitToComputeLibrary(uint32_t count, RingQueue<GpuMemoryObject*>* allocations) {
        return Forward<DeviceOp::SubmitToComputeLibrary>(&DeviceLayer::SubmitToComputeLibrary, count, allocations);
    }
    virtual HResult FinishComputeLibrary() {
        return Forward<DeviceOp::FinishComputeLibrary>(&DeviceLayer::FinishComputeLibrary);
    }

    // Queries and tile pools.
    virtual void EndQuery(Query* query) { Forward<DeviceOp::EndQuery>(&DeviceLayer::EndQuery, query); }
    virtual void BeginQuery(Query* query) { Forward<DeviceOp::BeginQuery>(&DeviceLayer::BeginQuery, query); }
    virtual HResult GetQueryData(Query* query, void* output, uint32_t size, uint32_t flags) {
        return Forward<DeviceOp::GetQueryData>(&DeviceLayer::GetQueryData, query, output, size, flags);
    }
    virtual Query* CreateQuery(const QueryDesc* desc, RuntimeObjectHandle handle) {
        return Forward<DeviceOp::CreateQuery>(&DeviceLayer::CreateQuery, desc, handle);
    }
    virtual void DestroyQuery(Query* query) { Forward<DeviceOp::DestroyQuery>(&DeviceLayer::DestroyQuery, query); }
    virtual TilePool* CreateTilePool(const TilePoolDesc* desc) {
        return Forward<DeviceOp::CreateTilePool>(&DeviceLayer::CreateTilePool, desc);
    }
    virtual TilePool* CreateTilePoolOverMemory(const TilePoolDesc* desc, const GpuOpenDesc* source) {
        return Forward<DeviceOp::CreateTilePoolOverMemory>(&DeviceLayer::CreateTilePoolOverMemory, desc, source);
    }
    virtual void ReleaseTilePool(TilePool* pool) {
        Forward<DeviceOp::ReleaseTilePool>(&DeviceLayer::ReleaseTilePool, pool);
    }
    virtual HResult ResizeTilePool(TilePool* pool, uint32_t phase, uint64_t size) {
        return Forward<DeviceOp::ResizeTilePool>(&DeviceLayer::ResizeTilePool, pool, phase, size);
    }

    // A subresource's memory for the CPU.
    virtual void MapSubresource(ResourceObject* resource, uint32_t subresource, uint32_t type, uint32_t flags,
                                MappedSubresource* out) {
        Forward<DeviceOp::MapSubresource>(&DeviceLayer::MapSubresource, resource, subresource, type, flags, out);
    }
    virtual void MapSubresourceWithWord(ResourceObject* resource, uint32_t subresource, uint32_t type, uint32_t flags,
                                        MappedSubresource* out, uint32_t word) {
        Forward<DeviceOp::MapSubresourceWithWord>(&DeviceLayer::MapSubresourceWithWord, resource, subresource, type,
                                                  flags, out, word);
    }

    // The presentation operations.
    virtual HResult GetGammaCaps(const GammaCapsRequest* request) {
        return Forward<DeviceOp::GetGammaCaps>(&DeviceLayer::GetGammaCaps, request);
    }
    virtual HResult ReportMemoryList(const ResourceWordsRecord* record) {
        return Forward<DeviceOp::ReportMemoryList>(&DeviceLayer::ReportMemoryList, record);
    }
    virtual HResult RotateResourceIdentities(const ResourceArrayRecord* record) {
        return Forward<DeviceOp::RotateResourceIdentities>(&DeviceLayer::RotateResourceIdentities, record);
    }
    virtual HResult SubmitMemoryListA(ResourceObject* const* resources, uint32_t count, uint32_t flags) {
        return Forward<DeviceOp::SubmitMemoryListA>(&DeviceLayer::SubmitMemoryListA, resources, count, flags);
    }
    virtual HResult SubmitMemoryListB(ResourceObject* const* resources, uint32_t* words, uint32_t count) {
        return Forward<DeviceOp::SubmitMemoryListB>(&DeviceLayer::SubmitMemoryListB, resources, words, count);
    }

    // Resources: creation, CPU access, copies and presents.
    virtual DeviceResource* CreateResource(ResourceRequest* request) {
        return Forward<DeviceOp::CreateResource>(&DeviceLayer::CreateResource, request);
    }
    virtual DeviceResource* CreateResourceFromArgs(const AllocationOpenArgs* args, uint32_t runtimeWord,
                                                   void* runtimeResource) {
        return Forward<DeviceOp::CreateResourceFromArgs>(&DeviceLayer::CreateResourceFromArgs, args, runtimeWord,
                                                         runtimeResource);
    }
    virtual DeviceResource* OpenResource(DeviceResource* resource, uint32_t handle) {
        return Forward<DeviceOp::OpenResource>(&DeviceLayer::OpenResource, resource, handle);
    }
    virtual void DestroyResource(DeviceResource* resource) {
        Forward<DeviceOp::DestroyResource>(&DeviceLayer::DestroyResource, resource);
    }
    virtual void Unmap(DeviceResource* resource, uint32_t index) {
        Forward<DeviceOp::Unmap>(&DeviceLayer::Unmap, resource, index);
    }
    virtual void UnmapDirect(DeviceResource* resource, uint32_t index, uint32_t word) {
        Forward<DeviceOp::UnmapDirect>(&DeviceLayer::UnmapDirect, resource, index, word);
    }
    virtual void RenameIfDiscard(DeviceResource* resource, uint32_t index, const RenameRecord* record) {
        Forward<DeviceOp::RenameIfDiscard>(&DeviceLayer::RenameIfDiscard, resource, index, record);
    }
    virtual void UpdateSubresource(DeviceResource* resource, uint32_t index, const ddi::Box* box, const void* data,
                                   uint32_t rowPitch, uint32_t depthPitch, uint32_t flags) {
        Forward<DeviceOp::UpdateSubresource>(&DeviceLayer::UpdateSubresource, resource, index, box, data, rowPitch,
                                             depthPitch, flags);
    }
    virtual void UpdateSubresourceDirect(DeviceResource* resource, uint32_t index, const ddi::Box* box,
                                         const void* data, uint32_t rowPitch, uint32_t depthPitch, uint32_t flags) {
        Forward<DeviceOp::UpdateSubresourceDirect>(&DeviceLayer::UpdateSubresourceDirect, resource, index, box, data,
                                                   rowPitch, depthPitch, flags);
    }
    virtual void FlushPendingResource(DeviceResource* resource) {
        Forward<DeviceOp::FlushPendingResource>(&DeviceLayer::FlushPendingResource, resource);
    }
    virtual void CopyTextureRegion(DeviceResource* destination, uint32_t destinationIndex, uint32_t x, uint32_t y,
                                   uint32_t z, DeviceResource* source, uint32_t sourceIndex, const ddi::Box* box) {
        Forward<DeviceOp::CopyTextureRegion>(&DeviceLayer::CopyTextureRegion, destination, destinationIndex, x, y, z,
                                             source, sourceIndex, box);
    }
    virtual void CopyResource(DeviceResource* destination, DeviceResource* source) {
        Forward<DeviceOp::CopyResource>(&DeviceLayer::CopyResource, destination, source);
    }
    virtual void ResolveSubresource(DeviceResource* destination, uint32_t destinationIndex, DeviceResource* source,
                                    uint32_t sourceIndex, uint32_t format) {
        Forward<DeviceOp::ResolveSubresource>(&DeviceLayer::ResolveSubresource, destination, destinationIndex, source,
                                              sourceIndex, format);
    }
    virtual HResult Present(const PresentRecord* record) {
        return Forward<DeviceOp::Present>(&DeviceLayer::Present, record);
    }
    virtual uint32_t PresentCopy(const PresentCopyRecord* record) {
        return Forward<DeviceOp::PresentCopy>(&DeviceLayer::PresentCopy, record);
    }
    // 1 while the GPU still uses any memory unit of the resource.
    virtual uint32_t IsResourceBusy(DeviceResource* resource) {
        return Forward<DeviceOp::IsResourceBusy>(&DeviceLayer::IsResourceBusy, resource);
    }
    // Whether two resources may stand for each other when shown: the settings' answer when their formats, refresh
    // rates, primary sources and extents agree, 0 otherwise; the answer is also stored in `out`.
    virtual uint32_t MatchPresentResources(DeviceResource* first, DeviceResource* second, uint32_t unused,
                                           uint32_t* out) {
        return Forward<DeviceOp::MatchPresentResources>(&DeviceLayer::MatchPresentResources, first, second, unused,
                                                        out);
    }
    // The performance counters: their capabilities as three words, and the check of one counter, whose answers go
    // to the words that the second and third arguments point to.
    virtual void GetCounterInfo(uint32_t* info) {
        Forward<DeviceOp::GetCounterInfo>(&DeviceLayer::GetCounterInfo, info);
    }
    virtual HResult CheckCounter(const void* counter, uint32_t* type, uint32_t* activeCounters) {
        return Forward<DeviceOp::CheckCounter>(&DeviceLayer::CheckCounter, counter, type, activeCounters);
    }
    virtual HResult ReportMemoryOne(DeviceResource* resource, uint32_t index) {
        return Forward<DeviceOp::ReportMemoryOne>(&DeviceLayer::ReportMemoryOne, resource, index);
    }
    virtual void SetCpuWriteMark(DeviceResource* resource, uint32_t on) {
        Forward<DeviceOp::SetCpuWriteMark>(&DeviceLayer::SetCpuWriteMark, resource, on);
    }

    // Views, and the tiles of tiled resources.
    virtual View* CreateShaderResourceView(const ViewRequest* request, uint32_t word) {
        return Forward<DeviceOp::CreateShaderResourceView>(&DeviceLayer::CreateShaderResourceView, request, word);
    }
    virtual void DestroyShaderResourceView(View* view) {
        Forward<DeviceOp::DestroyShaderResourceView>(&DeviceLayer::DestroyShaderResourceView, view);
    }
    virtual View* CreateRenderTargetView(const ViewRequest* request) {
        return Forward<DeviceOp::CreateRenderTargetView>(&DeviceLayer::CreateRenderTargetView, request);
    }
    virtual void DestroyRenderTargetView(View* view) {
        Forward<DeviceOp::DestroyRenderTargetView>(&DeviceLayer::DestroyRenderTargetView, view);
    }
    virtual View* CreateDepthStencilView(const ViewRequest* request, uint32_t word) {
        return Forward<DeviceOp::CreateDepthStencilView>(&DeviceLayer::CreateDepthStencilView, request, word);
    }
    virtual void DestroyDepthStencilView(View* view) {
        Forward<DeviceOp::DestroyDepthStencilView>(&DeviceLayer::DestroyDepthStencilView, view);
    }
    virtual void FlushPendingView(View* view, uint32_t word) {
        Forward<DeviceOp::FlushPendingView>(&DeviceLayer::FlushPendingView, view, word);
    }
    virtual void ClearDepthStencilView(View* view, uint32_t flags, float depth, uint32_t stencil) {
        Forward<DeviceOp::ClearDepthStencilView>(&DeviceLayer::ClearDepthStencilView, view, flags, depth, stencil);
    }
    virtual void ClearView(View* view, const ViewClearValues* values, const ClearRect* rects, uint32_t count) {
        Forward<DeviceOp::ClearView>(&DeviceLayer::ClearView, view, values, rects, count);
    }
    virtual HResult UpdateTileMappings(const TileMappingUpdate* request) {
        return Forward<DeviceOp::UpdateTileMappings>(&DeviceLayer::UpdateTileMappings, request);
    }
    virtual HResult CopyTileMappings(const TileMappingCopy* request) {
        return Forward<DeviceOp::CopyTileMappings>(&DeviceLayer::CopyTileMappings, request);
    }
    virtual void CopyTiles(const TileCopyRequest* request) {
        Forward<DeviceOp::CopyTiles>(&DeviceLayer::CopyTiles, request);
    }
    virtual HResult UpdateTiles(const TileUpdateRequest* request) {
        return Forward<DeviceOp::UpdateTiles>(&DeviceLayer::UpdateTiles, request);
    }
    virtual void GetPackedMips(DeviceResource* resource, PackedMipInfo* out) {
        Forward<DeviceOp::GetPackedMips>(&DeviceLayer::GetPackedMips, resource, out);
    }

    DdiDevice& Device() const { return device_; }
    DeviceLayer* Parent() const { return parent_; }
    LayerKind Kind() const { return kind_; }
    const ForwardingTable* NextTable() const { return next_; }
    void SetNextTable(ForwardingTable* table) { next_ = table; }

protected:
    // For an operation that the layer does not answer. A layer without a next one answers E_FAIL, or nothing.
    template <DeviceOp kOp, typename Result, typename... Params, typename... Args>
    Result Forward(Result (DeviceLayer::*operation)(Params...), Args&&... args) {
        return CallOn(ThunkLookup(device_, kind_, FunctionIdOf(kOp)), operation, std::forward<Args>(args)...);
    }

    // The same for the setters of a stage, which have one operation for each stage.
    template <typename Result, typename... Params, typename... Args>
    Result ForwardStage(StageSetter setter, BindStage stage, Result (DeviceLayer::*operation)(Params...),
                        Args&&... args) {
        const uint16_t id = FunctionIdOf(StageSetterOp(setter, static_cast<uint32_t>(stage)));
        return CallOn(ThunkLookup(device_, kind_, id), operation, std::forward<Args>(args)...);
    }

    // For an operation that the layer answers, and sometimes leaves to the next layer. The tables stay as they are,
    // so that the next call comes to this layer again.
    template <DeviceOp kOp, typename Result, typename... Params, typename... Args>
    Result PassOn(Result (DeviceLayer::*operation)(Params...), Args&&... args) {
        DeviceLayer* next = next_ ? next_->At(FunctionIdOf(kOp)) : nullptr;
        return CallOn(next, operation, std::forward<Args>(args)...);
    }

private:
    template <typename Result, typename... Params, typename... Args>
    static Result CallOn(DeviceLayer* next, Result (DeviceLayer::*operation)(Params...), Args&&... args) {
        if (!next) {
            if constexpr (std::is_same_v<Result, HResult>) {
                return kFail;
            } else {
                return Result();
            }
        }
        return (next->*operation)(std::forward<Args>(args)...);
    }

    DdiDevice& device_;
    DeviceLayer* parent_;
    LayerKind kind_;
    ForwardingTable* next_ = nullptr;
};

}  // namespace yub
