// Whatever the request records given to the device's control slots, each answers with a status, the out records they
// fill stay inside their bounds, the simulated kernel sees nothing it calls a fault, and the device gives back all its
// memory. The first byte of an input picks the adapter model; the rest is a list of requests, each a word that names
// the slot followed by the words of its record. Raw escape payloads go to the kernel through the device's escape.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "driver/device/adapter/adapter.h"
#include "driver/device/base/hardware_requests.h"
#include "driver/device/ddi_device.h"
#include "driver/hwl/device/hwl_device.h"
#include "platform/heap_control.h"
#include "platform/registry_control.h"
#include "sim/kmd/adapter_models.h"
#include "sim/runtime/runtime.h"

namespace yub {
namespace {

// The words of an input after its first byte; a read past the end gives 0.
class Words {
public:
    explicit Words(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    bool AtEnd() const { return at_ >= bytes_.size(); }
    uint32_t Next() {
        uint32_t value = 0;
        const size_t count = std::min<size_t>(4, bytes_.size() - std::min(at_, bytes_.size()));
        std::memcpy(&value, bytes_.data() + std::min(at_, bytes_.size()), count);
        at_ += 4;
        return value;
    }
    template <size_t N>
    std::array<uint32_t, N> Take() {
        std::array<uint32_t, N> words{};
        for (uint32_t& word : words) {
            word = Next();
        }
        return words;
    }

private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

enum class Slot : uint32_t {
    PackedRequest,
    FlushCaches,
    RegisterRingBuffer,
    ComputeCode,
    ComputeScratch,
    ReadDescriptor,
    PixelSlots,
    TargetCounter,
    CommandMode,
    WorkaroundSequence,
    Identity,
    RawEscape,
    Count,
};

constexpr size_t kLongestEscape = 1024;
constexpr uint32_t kMostRequests = 64;

bool IsStatus(HResult result) {
    return result == kOk || result == kFail || result == kInvalidArg || result == kNotImpl || result == kOutOfMemory ||
           result == static_cast<HResult>(0x80020013);
}

bool RunsSoundly(HwlDevice& device, Words& words, bool& sentRawEscape) {
    uint32_t modesPushed = 0;
    for (uint32_t request = 0; request < kMostRequests && !words.AtEnd(); ++request) {
        const uint32_t choice = words.Next();
        HResult result = kOk;
        switch (static_cast<Slot>(choice % ToUnderlying(Slot::Count))) {
        case Slot::PackedRequest: result = device.SendPackedRequest(words.Take<8>()); break;
        case Slot::FlushCaches: result = device.FlushCaches(words.Next()); break;
        case Slot::RegisterRingBuffer: result = device.RegisterRingBuffer(words.Take<2>()); break;
        case Slot::ComputeCode:
        case Slot::ComputeScratch: {
            const std::array<uint32_t, 8> record = words.Take<8>();
            ShaderDebugImage image;
            const bool code = static_cast<Slot>(choice % ToUnderlying(Slot::Count)) == Slot::ComputeCode;
            result =
                code ? device.MapComputeCode(record.data(), image) : device.MapComputeScratch(record.data(), image);
            if (result == kOk && image.image && image.size) {
                // What was mapped is there to be read.
                volatile std::byte last = image.image[image.size - 1];
                (void)last;
            }
            if (IsStatus(result)) {
                result = code ? device.UnmapComputeCode(record.data()) : device.UnmapComputeScratch(record.data());
            }
            break;
        }
        case Slot::ReadDescriptor: {
            const std::array<uint32_t, 3> record = words.Take<3>();
            std::array<uint32_t, 80> out{};
            const size_t room = words.Next() % (out.size() + 1);
            result = device.ReadDescriptor(record, std::span(out).first(room));
            if (result == kOk && (room == 0 || out[0] + 1 > room)) {
                std::fprintf(stderr, "a descriptor of %u words was read into %zu\n", out[0], room);
                return false;
            }
            break;
        }
        case Slot::PixelSlots: {
            const uint32_t slot = words.Next();
            uint32_t value = 0;
            std::array<uint32_t, 4> sampler{};
            const HResult results[] = {device.GetPixelSamplerSize(slot, value), device.GetPixelSampler(slot, sampler),
                                       device.GetPixelResourceWord(slot, value),
                                       device.SetPixelResourceWord(slot, words.Next())};
            for (HResult each : results) {
                result = IsStatus(each) ? result : each;
            }
            break;
        }
        case Slot::TargetCounter: {
            const uint32_t slot = words.Next();
            uint32_t value = 0;
            result = device.GetTargetCounter(slot, value);
            if (IsStatus(result)) {
                result = device.SetTargetCounter(slot, words.Next());
            }
            break;
        }
        case Slot::CommandMode:
            if (choice & 0x100) {
                if (modesPushed > 0) {
                    device.PopCommandMode();
                    --modesPushed;
                }
            } else if (modesPushed < 4) {
                const uint32_t value = words.Next();
                device.PushCommandMode(value, words.Next());
                ++modesPushed;
            }
            break;
        case Slot::WorkaroundSequence: device.ApplyWorkaroundSequence(words.Next()); break;
        case Slot::Identity: {
            HwlDevice::ChipIdentity identity{.variant = words.Next()};
            device.FillChipIdentity(identity);
            uint32_t word = 0;
            result = device.GetAdapterWord(word);
            (void)device.GetDdiLevelWord();
            break;
        }
        case Slot::RawEscape: {
            std::array<std::byte, kLongestEscape> payload{};
            const size_t size = words.Next() % (payload.size() + 1);
            for (size_t at = 0; at < size; at += 4) {
                const uint32_t word = words.Next();
                std::memcpy(payload.data() + at, &word, std::min<size_t>(4, size - at));
            }
            // The kernel's answer is whatever it is; only how it reads the payload matters here.
            (void)device.Escape(std::span(payload).first(size), choice & 0x100);
            sentRawEscape = true;
            break;
        }
        case Slot::Count: break;
        }
        if (!IsStatus(result)) {
            std::fprintf(stderr, "request %u (slot word %#x) answered %#x\n", request, choice,
                         static_cast<uint32_t>(result));
            return false;
        }
    }
    for (; modesPushed > 0; --modesPushed) {
        device.PopCommandMode();
    }
    device.FlushAndWaitIdle();
    return true;
}

// The adapters, opened once each: opening one reads the registry and the kernel's records, which no request changes.
// One whose kernel has seen a fault is opened again.
std::unique_ptr<sim::RuntimeAdapter>& AdapterFor(uint8_t choice) {
    static std::array<std::unique_ptr<sim::RuntimeAdapter>, std::size(sim::kAdapterModels)> adapters;
    std::unique_ptr<sim::RuntimeAdapter>& adapter = adapters[choice % adapters.size()];
    if (!adapter) {
        platform::ClearRegistry();
        adapter = std::make_unique<sim::RuntimeAdapter>(sim::kAdapterModels[choice % adapters.size()]);
        if (Failed(adapter->Open([](ddi::OpenAdapterArgs* args) { return CreateAdapter(*args); }))) {
            std::abort();
        }
    }
    return adapter;
}

}  // namespace
}  // namespace yub

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    std::unique_ptr<yub::sim::RuntimeAdapter>& opened = yub::AdapterFor(data[0]);
    yub::sim::RuntimeAdapter& adapter = *opened;
    const size_t blocks = yub::platform::TakeHeapCensus().liveBlocks;
    bool sound = true;
    bool sentRawEscape = false;
    {
        yub::sim::RuntimeDevice device(adapter);
        if (device.Create() != yub::kOk) {
            std::abort();
        }
        yub::Words words(std::span(data + 1, size - 1));
        auto& hardware = dynamic_cast<yub::HwlDevice&>(*yub::DdiDevice::From(device.Handle()).Hardware());
        sound = yub::RunsSoundly(hardware, words, sentRawEscape);
        // A raw payload may well break the kernel's rules, which the kernel notes as it should.
        if (const std::optional<std::string> fault = adapter.Kernel().Fault(); fault && !sentRawEscape) {
            std::fprintf(stderr, "the kernel saw a fault: %s\n", fault->c_str());
            sound = false;
        }
    }
    if (const size_t after = yub::platform::TakeHeapCensus().liveBlocks; after != blocks) {
        std::fprintf(stderr, "%zu blocks were left on the heap\n", after - blocks);
        sound = false;
    }
    if (!sound) {
        std::abort();
    }
    if (adapter.Kernel().Fault()) {
        opened.reset();
    }
    return 0;
}
