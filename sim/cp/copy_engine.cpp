#include "sim/cp/copy_engine.h"

#include <vector>

#include "driver/hwl/packets/copy_engine_packets.h"
#include "sim/gpu/gpu_fault.h"

namespace yub::sim {
namespace {

using namespace copy_engine;

class CopyStream {
public:
    CopyStream(GpuMemory& memory, std::span<const uint32_t> words) : memory_(memory), words_(words) {}

    bool AtEnd() const { return at_ >= words_.size(); }
    uint32_t Peek() const { return words_[at_]; }
    std::span<const uint32_t> Take(size_t count, const char* what) {
        if (words_.size() - at_ < count) {
            RaiseFault("a copy-engine ", what, " packet of ", count, " dwords runs past the end of the stream");
        }
        const std::span<const uint32_t> packet = words_.subspan(at_, count);
        at_ += count;
        return packet;
    }
    void Skip(size_t count) {
        if (words_.size() - at_ < count) {
            RaiseFault("a copy-engine condition skips past the end of the stream");
        }
        at_ += count;
    }

    void Copy(uint64_t source, uint64_t destination, uint64_t bytes) {
        std::vector<std::byte> data(bytes);
        memory_.ReadBytes(source, data.data(), data.size());
        memory_.WriteBytes(destination, data.data(), data.size());
    }
    void Fill(uint64_t destination, uint64_t bytes, uint32_t value, bool dwords) {
        if (dwords && (bytes % 4 != 0 || destination % 4 != 0)) {
            RaiseFault("a dword fill of ", bytes, " bytes at ", destination);
        }
        std::vector<uint8_t> data(bytes);
        for (size_t i = 0; i < data.size(); ++i) {
            data[i] = dwords ? static_cast<uint8_t>(value >> (8 * (i % 4))) : static_cast<uint8_t>(value);
        }
        memory_.WriteBytes(destination, data.data(), data.size());
    }
    // Rows of a window, each element `bytes` long, between two linear surfaces.
    void CopyWindow(uint64_t source, uint32_t sourcePitch, uint64_t destination, uint32_t destinationPitch,
                    uint32_t width, uint32_t height, uint32_t elementBytes) {
        for (uint32_t row = 0; row < height; ++row) {
            Copy(source + uint64_t{row} * sourcePitch, destination + uint64_t{row} * destinationPitch,
                 uint64_t{width} * elementBytes);
        }
    }
    uint32_t ReadWord(uint64_t address) const { return memory_.Read<uint32_t>(address); }
    void WriteWord(uint64_t address, uint32_t value) { memory_.Write(address, value); }

private:
    GpuMemory& memory_;
    std::span<const uint32_t> words_;
    size_t at_ = 0;
};

uint64_t Join(uint32_t low, uint32_t high) {
    return uint64_t{high} << 32 | low;
}

uint64_t PointOffset(uint32_t point, uint32_t pitch, uint32_t elementBytes) {
    return (uint64_t{kPointY.Get(point)} * pitch + kPointX.Get(point)) * elementBytes;
}

void RunLater(CopyStream& stream, bool wide) {
    while (!stream.AtEnd()) {
        const uint32_t header = stream.Peek();
        switch (header & 0xFFFF) {
        case kNop: stream.Take(1, "no-op"); break;
        case kFence: {
            const auto p = stream.Take(4, "fence");
            stream.WriteWord(Join(p[1], p[2]), p[3]);
            break;
        }
        case kCondition: {
            const auto p = stream.Take(wide ? 5 : 4, "condition");
            if (stream.ReadWord(Join(p[1], p[2])) == 0) {
                stream.Skip(kConditionCount.Get(p[wide ? 4 : 3]));
            }
            break;
        }
        case kFill: {
            const auto p = stream.Take(5, "fill");
            const bool dwords = kFillMode.Get(p[0]) == kFillModeDwords;
            stream.Fill(Join(p[1], p[2]), kFillCount.Get(p[4]), p[3], dwords);
            break;
        }
        default:
            if ((header & 0xFFFF) == kLinearCopy) {
                const auto p = stream.Take(7, "linear copy");
                stream.Copy(Join(p[3], p[4]), Join(p[5], p[6]), kCopyCount.Get(p[1]));
            } else if ((header & 0xFFFF) == kLinearSubWindow) {
                const auto p = stream.Take(13, "linear sub-window");
                const uint32_t bytes = 1u << kSubWindowElementSize.Get(p[0]);
                const uint32_t sourcePitch = kPitchField.Get(p[4]) + 1;
                const uint32_t destinationPitch = kPitchField.Get(p[9]) + 1;
                const uint32_t width = kExtentWidth.Get(p[11]) + (wide ? 1 : 0);
                const uint32_t height = kExtentHeight.Get(p[11]) + (wide ? 1 : 0);
                stream.CopyWindow(Join(p[1], p[2]) + PointOffset(p[3], sourcePitch, bytes), sourcePitch * bytes,
                                  Join(p[6], p[7]) + PointOffset(p[8], destinationPitch, bytes),
                                  destinationPitch * bytes, width, height, bytes);
            } else {
                RaiseFault("the copy-engine packet ", Hex{header}, " is not simulated");
            }
        }
    }
}

void RunFamily110(CopyStream& stream) {
    while (!stream.AtEnd()) {
        const uint32_t header = stream.Peek();
        if (header == kOldNop) {
            stream.Take(1, "no-op");
            continue;
        }
        switch (header & 0xFFF00000) {
        case kOldFence: {
            const auto p = stream.Take(4, "fence");
            stream.WriteWord(Join(p[1] & ~3u, p[2] & 0xFF), p[3]);
            break;
        }
        case kOldCondition: {
            const auto p = stream.Take(3, "condition");
            if (stream.ReadWord(Join(p[1] & ~3u, p[2] & 0xFF)) == 0) {
                stream.Skip(kConditionCount.Get(p[0]));
            }
            break;
        }
        case kOldFill: {
            const auto p = stream.Take(4, "fill");
            stream.Fill(Join(p[1] & ~3u, kOldFillHigh.Get(p[3])), uint64_t{kOldCount.Get(p[0])} * 4, p[2], true);
            break;
        }
        case kOldLinearCopy:
        case kOldLinearCopy | kOldCopyDwords(true): {
            const auto p = stream.Take(5, "linear copy");
            stream.Copy(Join(p[2], p[4] & 0xFF), Join(p[1], p[3] & 0xFF), uint64_t{kOldCount.Get(p[0])} * 4);
            break;
        }
        case kOldLinearSubWindow: {
            const auto p = stream.Take(9, "linear sub-window");
            const uint32_t bytes = 1u << kOldElementSize.Get(p[8]);
            stream.CopyWindow(Join(p[1], p[2] & 0xFF), kOldPitch.Get(p[2]), Join(p[4], p[5] & 0xFF),
                              kOldPitch.Get(p[5]), kExtentWidth.Get(p[7]), kExtentHeight.Get(p[7]), bytes);
            break;
        }
        default: RaiseFault("the copy-engine packet ", Hex{header}, " is not simulated");
        }
    }
}

}  // namespace

void RunCopyEngine(GpuMemory& memory, CopyEngineForm form, std::span<const uint32_t> words) {
    CopyStream stream(memory, words);
    switch (form) {
    case CopyEngineForm::Family110: RunFamily110(stream); break;
    case CopyEngineForm::Later: RunLater(stream, false); break;
    case CopyEngineForm::LaterWide: RunLater(stream, true); break;
    case CopyEngineForm::None: RaiseFault("a copy-engine stream on a queue that has none");
    }
}

}  // namespace yub::sim
