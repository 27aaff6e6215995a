// The device's operations on views and on the tiles of tiled resources, as the layers above hand them down.

#include <algorithm>

#include "driver/device/base/device_base.h"
#include "driver/device/resources/view.h"
#include "driver/device/tiles/tile_record.h"
#include "driver/device/usage_tracker.h"

namespace yub {

View* DeviceBase::CreateShaderResourceView(const ViewRequest* request, uint32_t word) {
    if (!request) {
        ReportError(kInvalidArg);
        return nullptr;
    }
    return ::yub::CreateShaderResourceView(*this, *request, word, true);
}

void DeviceBase::DestroyShaderResourceView(View* view) {
    if (view) {
        view->Destroy();
    }
}

View* DeviceBase::CreateRenderTargetView(const ViewRequest* request) {
    if (!request) {
        ReportError(kInvalidArg);
        return nullptr;
    }
    return ::yub::CreateRenderTargetView(*this, *request, true);
}

void DeviceBase::DestroyRenderTargetView(View* view) {
    if (view) {
        view->Destroy();
    }
}

View* DeviceBase::CreateDepthStencilView(const ViewRequest* request, uint32_t word) {
    if (!request) {
        ReportError(kInvalidArg);
        return nullptr;
    }
    return ::yub::CreateDepthStencilView(*this, *request, word, true);
}

void DeviceBase::DestroyDepthStencilView(View* view) {
    if (view) {
        view->Destroy();
    }
}

void DeviceBase::FlushPendingView(View* view, uint32_t) {
    if (view && !Tracker()) {
        view->FlushPendingSubresources(0);
    }
}

void DeviceBase::ClearDepthStencilView(View* view, uint32_t flags, float depth, uint32_t stencil) {
    if (auto* depthStencil = dynamic_cast<DepthStencilView*>(view)) {
        depthStencil->Clear(flags, depth, stencil);
    }
}

void DeviceBase::ClearView(View* view, const ViewClearValues* values, const ClearRect* rects, uint32_t count) {
    if (view && values) {
        view->Clear(*values, rects, rects ? count : 1);
    }
}

HResult DeviceBase::UpdateTileMappings(const TileMappingUpdate* request) {
    TileRecord* tiles = request && request->resource ? request->resource->Tiling() : nullptr;
    if (!tiles) {
        return kInvalidArg;
    }
    return tiles->UpdateMappings(request->regionCount, request->starts, request->sizes, request->pool,
                                 request->rangeCount, request->rangeFlags, request->poolStarts,
                                 request->rangeTileCounts, request->flags);
}

HResult DeviceBase::CopyTileMappings(const TileMappingCopy* request) {
    TileRecord* tiles = request && request->destination ? request->destination->Tiling() : nullptr;
    if (!tiles || !request->source) {
        return kInvalidArg;
    }
    return tiles->CopyMappings(request->destinationStart, *request->source, request->sourceStart, request->size,
                               request->flags);
}

HResult DeviceBase::GammaCapsHook(void* caps) {
    if (caps) {
        std::fill_n(static_cast<uint32_t*>(caps), kGammaCapsWords, 0u);
    }
    return kOk;
}

void DeviceBase::CopyTiles(const TileCopyRequest* request) {
    TileRecord* tiles = request && request->resource ? request->resource->Tiling() : nullptr;
    if (!tiles || !request->buffer) {
        return;
    }
    CopyTileFunctor copy(*this, *tiles, *request->buffer, request->offset,
                         !(request->flags & TileCopyRequest::kFromBuffer));
    tiles->ForEachTile(request->start, request->size, copy);
    AfterTileCopyHook();
}

HResult DeviceBase::UpdateTiles(const TileUpdateRequest* request) {
    TileRecord* tiles = request && request->resource ? request->resource->Tiling() : nullptr;
    if (!tiles) {
        return kInvalidArg;
    }
    return tiles->UpdateTiles(request->start, request->size, request->data, request->flags);
}

void DeviceBase::GetPackedMips(DeviceResource* resource, PackedMipInfo* out) {
    if (!out) {
        return;
    }
    const TileRecord* tiles = resource ? resource->Tiling() : nullptr;
    *out = {};
    if (tiles) {
        const uint32_t mips = std::max(resource->Description().mipLevels, 1u);
        out->packedMips = mips - std::min(tiles->FirstPackedMip(), mips);
        out->packedTiles = tiles->PackedTileCount();
    }
}

}  // namespace yub
