/*
 * Gives tests an InternalOpDevice whose map and unmap callbacks work on byte vectors owned by the
 * fixture. Surface makes such a buffer and describes it, the device reaches its bytes through the
 * callbacks, and Element points straight into them. Maps and unmaps are counted by handle, so
 * AllUnmapped can tell after an operation whether they balance.
 */
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "driver/formats/internal_op_device.h"
#include "tests/driver/formats/library_allocator.h"

namespace yub::iop::testing {

// A device whose GPU memory is host memory: allocation handles name byte buffers.
class DeviceFixture : private HeapLibraryAllocator {
public:
    DeviceFixture() {
        // The callbacks capture nothing and find the fixture through this pointer, so the fixture
        // must stay at its address while the device is in use.
        device.clientHandle = this;
        device.formatLibrary.reset(NewLibraryObject<FormatLibrary>(AbsentChannelMode::Zero));
        device.callbacks.map = [](ClientHandle client, const MapRequest* request) -> void* {
            auto& self = *static_cast<DeviceFixture*>(client);
            auto found = self.memory.find(request->allocation);
            if (found == self.memory.end() || self.failMaps) {
                return nullptr;
            }
            // Only a successful map is counted. The null return above leaves the count alone, so
            // an unmap after a failed map would unbalance it.
            ++self.mapped[request->allocation];
            return found->second.data() + request->offset;
        };
        device.callbacks.unmap = [](ClientHandle client, uint32_t allocation) {
            --static_cast<DeviceFixture*>(client)->mapped[allocation];
        };
    }

    // A linear surface of its own allocation.
    SurfaceDesc Surface(PixelFormat format, uint32_t width, uint32_t height, uint32_t slices = 1, uint32_t pad = 0) {
        SurfaceDesc surface;
        surface.format = format;
        surface.width = width;
        surface.height = height;
        surface.pitch = width + pad;
        surface.rowsPerSlice = height;
        surface.depth = slices;
        surface.samples = 1;
        // The 64 extra bytes leave 16 before the elements and 48 after: a 4 by 2 surface of 4-byte
        // elements without pad gets 32 + 64 = 96 bytes and uses bytes 16 to 47.
        surface.allocation = NewAllocation(surface.pitch * height * slices * Bytes(format) + 64);
        surface.offset = 16;
        return surface;
    }

    uint32_t NewAllocation(size_t bytes) {
        const uint32_t handle = nextHandle++;
        memory[handle].assign(bytes, 0);
        return handle;
    }

    uint32_t Bytes(PixelFormat format) const { return device.formatLibrary->GetBytesPerElement(format); }

    uint8_t* Element(const SurfaceDesc& surface, uint32_t x, uint32_t y, uint32_t z = 0) {
        const uint32_t bytes = Bytes(surface.format);
        return memory[surface.allocation].data() + surface.offset +
               (z * surface.rowsPerSlice * surface.pitch + y * surface.pitch + x) * bytes;
    }

    bool AllUnmapped() const {
        for (const auto& [handle, count] : mapped) {
            if (count != 0) {
                return false;
            }
        }
        return true;
    }

    InternalOpDevice device;
    std::map<uint32_t, std::vector<uint8_t>> memory;
    std::map<uint32_t, int> mapped;
    bool failMaps = false;

private:
    uint32_t nextHandle = 1;
};

}  // namespace yub::iop::testing
