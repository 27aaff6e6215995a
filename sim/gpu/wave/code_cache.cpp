/*
 * Finds the decoded instruction at an address, first through the link from the instruction before
 * it, then in the map, and decodes it on a miss. Links and returned references stay valid as the
 * map grows, because an unordered_map doesn't move its elements.
 */
#include "sim/gpu/wave/code_cache.h"

#include <algorithm>
#include <cstring>

#include "sim/gpu/gpu_fault.h"
#include "sim/gpu/isa/decoder.h"

namespace yub::sim {

CodeCache::Entry& CodeCache::Fetch(uint64_t address, Entry* previous) {
    // A branch may go elsewhere this time, so the link counts only if its address matches.
    if (previous && previous->successor && previous->successor->address == address) {
        return *previous->successor;
    }
    auto found = entries_.find(address);
    if (found == entries_.end()) {
        found = entries_.emplace(address, Entry{address, DecodeAt(address)}).first;
    }
    if (previous) {
        previous->successor = &found->second;
    }
    return found->second;
}

DecodedInst CodeCache::DecodeAt(uint64_t address) const {
    uint32_t words[2] = {};
    std::span mapped = memory_.MappedFrom(address);
    // The last instruction before the end of mapped memory may have just one word to offer.
    size_t count = std::min(mapped.size() / sizeof(uint32_t), std::size(words));
    if (count == 0 || address % sizeof(uint32_t) != 0) {
        RaiseFault("there is no code at ", Hex{address});
    }
    std::memcpy(words, mapped.data(), count * sizeof(uint32_t));
    DecodeResult decoded = Decode(generation_, {words, count});
    if (!decoded.inst) {
        RaiseFault(Hex{words[0]}, " does not decode: ", decoded.error);
    }
    return *decoded.inst;
}

}  // namespace yub::sim
