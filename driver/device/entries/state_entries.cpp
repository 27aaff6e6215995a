// Fixed-function states and element layouts live in the runtime's storage for them, as the blocks pipelines read.

#include <new>

#include "driver/device/entries/entries.h"
#include "driver/pipeline/states/state_blocks.h"

namespace yub {
namespace {

template <typename Block, typename Desc, typename Handle, void (*kFill)(const Desc&, Block&)>
void YUB_DDI_CALL CreateState(ddi::DeviceHandle, const Desc* desc, Handle handle) {
    kFill(*desc, *::new (handle.pointer) Block);
}

size_t YUB_DDI_CALL CalcElementLayoutSize(ddi::DeviceHandle, const ddi::ElementLayoutDesc* desc) {
    return ElementLayoutSize(desc->count);
}

void YUB_DDI_CALL CreateElementLayout(ddi::DeviceHandle, const ddi::ElementLayoutDesc* desc,
                                      ddi::ElementLayoutHandle handle) {
    FillElementLayout(*desc, handle.pointer);
}

template <typename Block, typename... Args>
size_t YUB_DDI_CALL SizeOf(Args...) {
    return sizeof(Block);
}

}  // namespace

void FillStateEntries(ddi::DeviceTable& table) {
    table.calcElementLayoutSize = CalcElementLayoutSize;
    table.createElementLayout = CreateElementLayout;
    table.calcBlendStateSize = SizeOf<BlendStateBlock>;
    table.createBlendState = CreateState<BlendStateBlock, ddi::BlendDesc, ddi::BlendStateHandle, FillBlendBlock>;
    table.calcDepthStencilStateSize = SizeOf<DepthStencilStateBlock>;
    table.createDepthStencilState =
        CreateState<DepthStencilStateBlock, ddi::DepthStencilDesc, ddi::DepthStencilStateHandle, FillDepthStencilBlock>;
    table.calcRasterizerStateSize = SizeOf<RasterizerStateBlock>;
    table.createRasterizerState =
        CreateState<RasterizerStateBlock, ddi::RasterizerDesc, ddi::RasterizerStateHandle, FillRasterizerBlock>;
    table.destroyElementLayout = ddi::NoOp;
    table.destroyBlendState = ddi::NoOp;
    table.destroyDepthStencilState = ddi::NoOp;
    table.destroyRasterizerState = ddi::NoOp;
}

}  // namespace yub
