#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <type_traits>
#include <vector>

namespace yub::sim {

// The GPU's address space: ranges of host memory at GPU addresses. An access to any other address throws GpuFault.
// It takes no lock; threads may share it while none of them changes the ranges.
class GpuMemory {
public:
    // What fresh memory holds, so that nothing can rely on zeros.
    static constexpr std::byte kFreshByte{0xCD};

    // The host memory stays the caller's, and must outlive the mapping.
    void Map(uint64_t address, std::span<std::byte> host);
    // Maps fresh memory at a page boundary above 4 GiB, with unmapped pages on both sides.
    uint64_t Allocate(uint64_t bytes);
    // Takes the address at which a range begins.
    void Unmap(uint64_t address);
    // Addresses that no later Allocate hands out, with unmapped pages on both sides. Nothing is mapped there.
    uint64_t Reserve(uint64_t bytes);

    // The bytes from `address` to the end of its range; none if it is not mapped.
    std::span<std::byte> MappedFrom(uint64_t address) const;

    // An access may run on into a range that follows without a gap.
    void ReadBytes(uint64_t address, void* out, size_t bytes) const;
    void WriteBytes(uint64_t address, const void* data, size_t bytes);

    template <typename T>
    T Read(uint64_t address) const {
        T value;
        ReadBytes(address, &value, sizeof(T));
        return value;
    }

    template <typename T>
    void Write(uint64_t address, const T& value) {
        WriteBytes(address, &value, sizeof(T));
    }

    // Writes a word that the CPU may poll while the GPU runs, such as a fence. Where it lies whole in one range at its
    // own alignment it is written at once with release order, so that a CPU that reads it with acquire order also
    // sees what the GPU wrote before it.
    template <typename T>
    requires(std::is_integral_v<T> && (sizeof(T) == 4 || sizeof(T) == 8)) void WriteSignal(uint64_t address, T value) {
        if (T* word = WordAt<T>(address)) {
            std::atomic_ref<T>(*word).store(value, std::memory_order_release);
        } else {
            WriteBytes(address, &value, sizeof(T));
        }
    }

    template <typename T>
    std::vector<T> ReadArray(uint64_t address, size_t count) const {
        std::vector<T> values(count);
        ReadBytes(address, values.data(), count * sizeof(T));
        return values;
    }

    // Allocates a copy of a contiguous container.
    template <typename Container>
    uint64_t Upload(const Container& values) {
        std::span bytes = std::as_bytes(std::span(values));
        uint64_t address = Allocate(bytes.size());
        WriteBytes(address, bytes.data(), bytes.size());
        return address;
    }

private:
    struct Range {
        std::byte* host = nullptr;
        size_t bytes = 0;
        std::vector<std::byte> storage;  // Of an allocated range.
    };

    bool Overlaps(uint64_t address, uint64_t bytes) const;
    // The word at `address` where it lies whole in one range at its own alignment; null elsewhere.
    template <typename T>
    T* WordAt(uint64_t address) const {
        std::span<std::byte> piece = FirstPiece(address, sizeof(T));
        if (piece.size() != sizeof(T) ||
            reinterpret_cast<uintptr_t>(piece.data()) % std::atomic_ref<T>::required_alignment != 0) {
            return nullptr;
        }
        return reinterpret_cast<T*>(piece.data());
    }
    // The leading part of an access that lies in one range.
    std::span<std::byte> FirstPiece(uint64_t address, size_t bytes) const;

    std::map<uint64_t, Range, std::greater<>> ranges_;  // By address, so that lower_bound finds the one at or below.
    uint64_t nextFree_ = 0x7'2000'0000;
};

}  // namespace yub::sim
