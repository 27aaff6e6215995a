#pragma once

#include <unordered_map>

#include "sim/gpu/gpu_memory.h"
#include "sim/gpu/isa/decoded_inst.h"

namespace yub::sim {

// Decodes each instruction once. It lives no longer than a run, within which code does not change.
class CodeCache {
public:
    struct Entry {
        uint64_t address = 0;
        DecodedInst inst;
        Entry* successor = nullptr;  // The one that ran after it last time.
    };

    CodeCache(sc::McGeneration generation, const GpuMemory& memory) : generation_(generation), memory_(memory) {}

    // `previous` is the instruction that led here, if any.
    Entry& Fetch(uint64_t address, Entry* previous);

private:
    DecodedInst DecodeAt(uint64_t address) const;

    sc::McGeneration generation_;
    const GpuMemory& memory_;
    std::unordered_map<uint64_t, Entry> entries_;
};

}  // namespace yub::sim
