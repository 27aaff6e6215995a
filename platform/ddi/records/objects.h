#pragma once

#include <cstdint>

#include "platform/ddi/descriptor_heap_type.h"
#include "platform/ddi/handles.h"
#include "platform/ddi/layout.h"

// What the runtime passes to make descriptor heaps, query heaps and command signatures, and residency lists.
namespace yub::ddi {

struct DescriptorHeapDesc {
    // Bit 0 and bit 1 of the flags give the heap's visibility.
    static constexpr uint32_t kFlagVisibilityLow = 1 << 0;
    static constexpr uint32_t kFlagShaderVisible = 1 << 1;

    DescriptorHeapType type;
    uint32_t count;
    uint32_t flags;
    uint32_t nodeMask;
};
YUB_DDI_SIZE(DescriptorHeapDesc, 16);

struct QueryHeapDesc {
    uint32_t type;
    uint32_t count;
    uint32_t nodeMask;
};

enum class IndirectArgumentType : uint32_t {
    Draw = 0,
    DrawIndexed = 1,
    Dispatch = 2,
    VertexBufferView = 3,
    IndexBufferView = 4,
    Constants = 5,
    ConstantBufferView = 6,
    ShaderResourceView = 7,
    UnorderedAccessView = 8,
};

// A slot for a vertex buffer view; a root parameter, offset and count for constants; a root parameter for views.
struct IndirectArgumentDesc {
    IndirectArgumentType type;
    uint32_t words[3];
};
static_assert(sizeof(IndirectArgumentDesc) == 16);

struct CommandSignatureDesc {
    uint32_t byteStride;
    uint32_t argumentCount;
    const IndirectArgumentDesc* arguments;
    uint32_t nodeMask;
    RootSignatureHandle rootSignature;
};
YUB_DDI_SIZE(CommandSignatureDesc, 20);

// A residency list: objects with their kinds.
enum class ResidencyObjectType : uint32_t { Heap = 24, Resource = 25, QueryHeap = 27 };

struct ResidencyObject {
    void* object;
    ResidencyObjectType type;
};

struct ResidencyArgs {
    uint32_t count;
    const ResidencyObject* objects;
    // Set by the driver when the runtime must wait for the paging fence below.
    uint32_t* pending;
    uint64_t pagingFence;
    uint64_t budgetSize;
};

}  // namespace yub::ddi
