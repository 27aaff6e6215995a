#pragma once

#include <cstdint>

namespace yub {

class HwlListRecorder;
class HwlInternalOps;

// Writes the packets of one kind of query: its begin and end, and the resolve of its results into a buffer.
class HwlQueryWriter {
public:
    virtual ~HwlQueryWriter() = default;

    virtual uint32_t ElementSize() const = 0;
    virtual void Begin(HwlListRecorder& list, uint64_t address) = 0;
    virtual void End(HwlListRecorder& list, uint64_t address) = 0;
    // True when resolving this many queries takes a shader.
    virtual bool ResolveNeedsShader(uint32_t count) const = 0;
    virtual void Resolve(HwlListRecorder& list, uint64_t source, uint32_t count, uint64_t destination,
                         HwlInternalOps& ops) = 0;
};

}  // namespace yub
