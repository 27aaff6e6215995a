#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace yub {

class HwlGpuDevice;

// Which built-in pipeline, for which GPU: the chip, the GPU's index, every configuration word and shader setting
// that compiling or building a pipeline reads, and the pipeline's own numbers (compute row, or graphics operation
// with its target format and number type).
struct BuiltinPipelineKey {
    enum Kind : uint32_t { Compute = 0, Graphics = 1 };

    // Without memory, a key of no words, which the cache neither finds nor keeps.
    static BuiltinPipelineKey For(const HwlGpuDevice& device, Kind kind, uint32_t index, uint32_t formatIndex = 0,
                                  uint32_t numberType = 0);

    bool operator==(const BuiltinPipelineKey&) const = default;
    auto operator<=>(const BuiltinPipelineKey&) const = default;
    // A digest of the words, for naming what a store keeps.
    uint64_t Digest() const;

    std::vector<uint32_t> words;
};

// Keeps pipeline images beyond the process: a host program may give the cache one. Either call may come from any
// thread. A store shared between processes may hold Load back while another process makes the same pipeline.
class BuiltinPipelineStore {
public:
    virtual ~BuiltinPipelineStore() = default;
    // False when it has no image of the key.
    virtual bool Load(const BuiltinPipelineKey& key, std::vector<std::byte>& image) = 0;
    virtual void Save(const BuiltinPipelineKey& key, std::span<const std::byte> image) = 0;
    // After a Load that found nothing and no Save, because the pipeline could not be made.
    virtual void Abandon(const BuiltinPipelineKey& key) { (void)key; }
};

// A program that loads the driver as a library may give it a store by exporting, under this name, a function of
// this type that gives the store (null for none), which must outlive the driver's use of it.
constexpr const char* kBuiltinPipelineStoreExport = "YubBuiltinPipelineStore";
using BuiltinPipelineStoreExport = BuiltinPipelineStore* (*)();

// The images (pipeline blobs) of the built-in pipelines that the internal operations use, kept for the life of the
// process. The compiler gives the same code for the same program, chip and settings every time, so a device made
// after the first takes these pipelines from their images instead of compiling them again.
namespace BuiltinPipelineCache {

bool Find(const BuiltinPipelineKey& key, std::vector<std::byte>& image);
void Keep(const BuiltinPipelineKey& key, std::span<const std::byte> image);
// The pipeline of a Find that found nothing could not be made.
void Abandon(const BuiltinPipelineKey& key);
// Null for none. The store must outlive its use. Until a store is set, the cache uses the one that the program
// exports, if it exports one.
void SetStore(BuiltinPipelineStore* store);
// Forgets every image that the process keeps; the store's are left.
void Clear();
size_t Size();

}  // namespace BuiltinPipelineCache
}  // namespace yub
