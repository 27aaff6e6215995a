#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "driver/formats/create_info.h"
#include "driver/formats/internal_op_state.h"
#include "driver/hwl/packets/command_packets.h"
#include "sim/gpu/gpu_memory.h"

namespace yub::iop::testing {

// A host of the internal operations: system memory that it counts, GPU memory in the simulated GPU's address
// space (descriptors carry GPU addresses as their offsets), and one command stream. Any of its callbacks can be
// made to fail at its n-th call.
class OpHost {
public:
    static constexpr uint32_t kStreamCapacity = 1 << 16;

    // Tile-mode words: linear aligned, thin 1D depth-ordered, thin 2D.
    static constexpr std::array<uint32_t, 3> kTileModes = {1 << 2, 2 << 2 | 2 | 2 << 22, 4 << 2};

    OpHost() {
        current = this;
        stream.resize(kStreamCapacity);
    }
    ~OpHost() { current = nullptr; }

    InternalOpCreateInfo Info(uint32_t family = 130, uint32_t revision = 25) {
        InternalOpCreateInfo info;
        info.clientHandle = this;
        info.familyCode = InternalOpCreateInfo::kSupportedFamily;
        info.chipInfo[0] = family;
        info.chipInfo[1] = revision;
        info.optionFlags = option_flag::kGpuMemory;
        info.tileModeCount = static_cast<uint32_t>(kTileModes.size());
        info.tileModeWords = kTileModes.data();
        InternalOpCallbacks& c = info.callbacks;
        c.allocate = [](const SystemAllocRequest* request) { return current->Allocate(request->size); };
        c.free = [](void* block) { current->Free(block); };
        c.allocGpuMemory = [](ClientHandle client, const GpuAllocRequest* request, GpuMemRecord* out) {
            return Self(client).AllocGpu(*request, *out);
        };
        c.freeGpuMemory = [](ClientHandle client, uint32_t handle) { return Self(client).FreeGpu(handle); };
        c.map = [](ClientHandle client, const MapRequest* request) -> void* {
            OpHost& self = Self(client);
            if (self.Fails(self.failMapAt, self.mapCalls)) {
                return nullptr;
            }
            ++self.mapped;
            return self.gpu.MappedFrom(request->offset).data();
        };
        c.unmap = [](ClientHandle client, uint32_t) { --Self(client).mapped; };
        c.checkRoom = [](StreamHandle stream, const RoomRequest* request) {
            OpHost& self = Self(stream);
            self.roomRequests.push_back({self.used, request->dwordCount});
            return self.used + request->dwordCount <= self.roomLimit ? 0u : 5u;
        };
        c.addFixup = [](StreamHandle stream, const AddressFixup* fixup) { Self(stream).fixups.push_back(*fixup); };
        c.addFixupPair = [](StreamHandle stream, const AddressFixupPair* pair) {
            Self(stream).fixupPairs.push_back(*pair);
        };
        c.reserve = [](StreamHandle stream, uint32_t dwords) { return Self(stream).Reserve(dwords); };
        c.spaceBase = [](StreamHandle stream) { return Self(stream).stream.data(); };
        c.dwordsAvailable = [](StreamHandle stream) { return kStreamCapacity - Self(stream).used; };
        return info;
    }

    static OpHost& Self(void* handle) { return *static_cast<OpHost*>(handle); }

    void* Allocate(uint32_t size) {
        if (size == 0 || Fails(failAllocAt, allocCalls)) {
            return nullptr;
        }
        void* block = std::calloc(1, size);
        blocks.insert(block);
        return block;
    }
    void Free(void* block) {
        if (block) {
            EXPECT_EQ(blocks.erase(block), 1u) << "a block freed twice or never allocated";
            std::free(block);
        }
    }

    uint32_t AllocGpu(const GpuAllocRequest& request, GpuMemRecord& out) {
        gpuRequests.push_back(request);
        if (Fails(failGpuAllocAt, gpuAllocCalls)) {
            return 2;
        }
        const uint64_t alignment = std::max(request.alignment, 256u);
        const uint64_t base = gpu.Allocate(std::max(request.size, 4u) + alignment);
        const uint64_t address = (base + alignment - 1) / alignment * alignment + (misalignGpu ? 4 : 0);
        out = {nextHandle, 0, address};
        gpuBlocks[nextHandle] = address;
        return nextHandle++ != 0 ? 0 : 1;
    }
    uint32_t FreeGpu(uint32_t handle) {
        freedGpu.push_back(handle);
        return gpuBlocks.erase(handle) == 1 ? 0 : 3;
    }

    uint32_t* Reserve(uint32_t dwords) {
        if (Fails(failReserveAt, reserveCalls) || used + dwords > kStreamCapacity) {
            return nullptr;
        }
        uint32_t* space = stream.data() + used;
        used += dwords;
        reservations.push_back(dwords);
        return space;
    }

    std::span<const uint32_t> Written() const { return {stream.data(), used}; }
    void ResetStream() {
        used = 0;
        reservations.clear();
        roomRequests.clear();
        fixups.clear();
        fixupPairs.clear();
    }
    bool NothingHeld() const { return blocks.empty() && gpuBlocks.empty() && mapped == 0; }

    inline static OpHost* current = nullptr;

    sim::GpuMemory gpu;
    std::set<void*> blocks;
    std::map<uint32_t, uint64_t> gpuBlocks;
    std::vector<uint32_t> freedGpu;
    std::vector<GpuAllocRequest> gpuRequests;
    int mapped = 0;
    bool misalignGpu = false;
    // The call, counted from 0, at which a callback fails; -1 never.
    int failAllocAt = -1;
    int failGpuAllocAt = -1;
    int failMapAt = -1;
    int failReserveAt = -1;
    int allocCalls = 0;
    int gpuAllocCalls = 0;
    int mapCalls = 0;
    int reserveCalls = 0;
    uint32_t roomLimit = kStreamCapacity;

    std::vector<uint32_t> stream;
    uint32_t used = 0;
    std::vector<uint32_t> reservations;
    // The room asked for: where the stream stood then, and how many dwords.
    struct RoomAsked {
        uint32_t at = 0;
        uint32_t dwords = 0;
    };
    std::vector<RoomAsked> roomRequests;
    std::vector<AddressFixup> fixups;
    std::vector<AddressFixupPair> fixupPairs;

private:
    static bool Fails(int at, int& calls) { return calls++ == at; }

    uint32_t nextHandle = 1;
};

// Walks a stream of type-3 packets and one-dword fillers; false when a packet is malformed or overruns `words`.
inline bool ParsesExactly(std::span<const uint32_t> words) {
    size_t at = 0;
    while (at < words.size()) {
        const uint32_t header = words[at];
        if (header == packets::kType2Filler || header == packets::kShortNop) {
            ++at;
            continue;
        }
        // Bits 2 to 7 of a type-3 header are reserved.
        constexpr uint32_t kReservedHeaderBits = 0xFC;
        if (packets::kPacketType.Get(header) != packets::kType3 || (header & kReservedHeaderBits) != 0) {
            return false;
        }
        at += packets::PacketDwords(header);
    }
    return at == words.size();
}

// Each reservation holds whole packets: none runs into the next one, none is left short.
inline bool ReservationsHoldWholePackets(const OpHost& host) {
    size_t at = 0;
    for (uint32_t dwords : host.reservations) {
        if (!ParsesExactly(std::span(host.stream).subspan(at, dwords))) {
            return false;
        }
        at += dwords;
    }
    return at == host.used;
}

// Every packet lies within one reservation, except fillers: embedded data and its padding are reserved apart
// from the filler that skips them.
inline bool PacketsKeepToTheirReservations(const OpHost& host) {
    std::set<size_t> ends;
    size_t end = 0;
    for (uint32_t dwords : host.reservations) {
        end += dwords;
        ends.insert(end);
    }
    if (end != host.used) {
        return false;
    }
    size_t at = 0;
    while (at < host.used) {
        const uint32_t header = host.stream[at];
        size_t length = 1;
        if (header != packets::kType2Filler && header != packets::kShortNop) {
            // Bits 2 to 7 of a type-3 header are reserved.
            constexpr uint32_t kReservedHeaderBits = 0xFC;
            if (packets::kPacketType.Get(header) != packets::kType3 || (header & kReservedHeaderBits) != 0) {
                return false;
            }
            length = packets::PacketDwords(header);
        }
        const size_t reservationEnd = *ends.upper_bound(at);
        const bool filler = packets::kOpcode.Get(header) == packets::Opcode::Nop;
        if (at + length > reservationEnd && !filler) {
            return false;
        }
        at += length;
    }
    return at == host.used;
}

// What was written after each room request stays within the dwords it asked for.
inline bool WritesFitTheirRoom(const OpHost& host) {
    for (size_t i = 0; i < host.roomRequests.size(); ++i) {
        const uint32_t until = i + 1 < host.roomRequests.size() ? host.roomRequests[i + 1].at : host.used;
        if (until - host.roomRequests[i].at > host.roomRequests[i].dwords) {
            return false;
        }
    }
    return true;
}

// A device of the internal operations on the host, with the one state that the tests record through; all of it goes,
// and the host must hold nothing, when the test ends.
class OpDeviceTest : public ::testing::Test {
protected:
    ~OpDeviceTest() override {
        CloseDevice();
        EXPECT_TRUE(host_.NothingHeld());
    }

    // The device of the information and its state, in place of any before; the stream starts empty.
    void OpenDevice(const InternalOpCreateInfo& info) {
        CloseDevice();
        InternalOpDeviceInfo out;
        ASSERT_EQ(CreateInternalOpDevice(&info, &out), OpStatus::Done);
        device_ = out.device;
        state_ = device_->CreateState(&host_, &host_);
        ASSERT_NE(state_, nullptr);
        host_.ResetStream();
    }
    void CloseDevice() {
        DestroyState(std::exchange(state_, nullptr));
        if (device_) {
            std::exchange(device_, nullptr)->Destroy();
        }
    }

    OpHost host_;
    InternalOpDevice* device_ = nullptr;
    InternalOpState* state_ = nullptr;
};

}  // namespace yub::iop::testing
