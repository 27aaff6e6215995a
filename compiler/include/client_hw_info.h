#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "compiler/include/shader_stage.h"
#include "compiler/include/user_data.h"
#include "compiler/include/vliw_shader_interface.h"
#include "support/flag_set.h"

namespace yub::sc {

constexpr uint32_t kColourTargetCount = 8;
constexpr uint32_t kStreamCount = 4;
constexpr uint32_t kStreamOutBufferCount = 4;

// How bindings reach the shader.
enum class UserDataFlag : uint32_t {
    // What the compiler may do when it chooses the layout itself.
    DescriptorsInRegisters = 1 << 0,
    TableAddressesInRegisters = 1 << 1,
    DescriptorsInMemory = 1 << 2,
    TableAddressesInMemory = 1 << 3,
    IndirectResourceTable = 1 << 4,
    IndirectExtraResourceTable = 1 << 5,
    IndirectUavTable = 1 << 6,
    // The client gives the entries.
    ClientLayout = 1 << 7,
    SevenDwordImageDescriptors = 1 << 8,
    // The client gives the entries, named by range id, and the driver's own constant buffers have fixed numbers.
    DescriptorLayout = 1 << 10,
};

enum class ShaderFlag : uint32_t {
    // The next stage reads the primitive id. The pixel stage takes its own request from the same bit.
    PrimitiveId = 1 << 0,
    // Whether patch data leaves the chip is decided while the shader runs.
    DynamicOffChipTessellation = 1 << 1,
    StreamOut = 1 << 3,
    // Given with geometry programs on chips whose geometry-option capability is set; no stage of the compile reads it.
    ChipGeometryOption = 1 << 4,
    // One- and two-dimensional images have descriptors of four dwords.
    ShortImageDescriptors = 1 << 6,
    DebugInfo = 1 << 7,
    // Keep code that only a debugger misses, and mark where source lines begin.
    DebuggableCode = 1 << 8,
    // The rings of the geometry stage are in the local data share.
    OnChipGeometry = 1 << 9,
    // Vertex parameters reach the pixel stage through memory.
    ParametersInMemory = 1 << 10,
    // 16-bit interpolation must fetch the first vertex's value itself.
    FetchBefore16BitInterpolation = 1 << 11,
    OffChipTessellation = 1 << 12,
};

// How many bindings a class has. Its table is split when the chunk size is neither 0 nor the count.
struct ScBindingTableShape {
    uint32_t count = 0;
    uint32_t chunkSize = 0;
};

// The numbers of the constant buffers that the driver fills for the compiler.
struct ScInternalBuffers {
    // The float constant registers.
    uint32_t constantFile = 0;
    uint32_t loopConstants = 0;
    uint32_t immediateConstants = 0;
    uint32_t tessellation = 0;
    uint32_t resourceInfo = 0;
    uint32_t samplePositions = 0;
    uint32_t dispatchInfo = 0;
    // The function-table selectors (4-byte rows) and instance data (16-byte rows) of interface calls, and where in
    // that buffer each begins, in bytes.
    uint32_t interfaces = 0;
    uint32_t functionTableOffset = 0;
    uint32_t instanceDataOffset = 0;
    // The VLIW targets' rows of sampler words: the level-of-detail bias, the least and the greatest level.
    uint32_t samplerInfo = 0;
    // The VLIW targets' constant buffer whose first word is the limit of the addresses of unordered accesses.
    uint32_t internalConstants = 0;
    // The VLIW targets' resource slot of the table that sines and cosines can be read from; -1 for none.
    int32_t sinCosTable = -1;
};

// The client's array: it is read when the client gives the layout, and written, up to its size, when it does not.
using ScUserDataEntries = std::span<UserDataEntry>;

// How a pixel shader packs what it exports to one colour target.
enum class ColourExportFormat : uint32_t {
    None = 0,
    Red32 = 1,
    RedGreen32 = 2,
    RedAlpha32 = 3,
    Float16 = 4,
    Unorm16 = 5,
    Snorm16 = 6,
    Uint16 = 7,
    Sint16 = 8,
    All32 = 9,
};

constexpr uint32_t kColourExportFormatCount = 10;

struct ScStreamOutEntry {
    // All ones for a gap.
    uint32_t outputRegister = 0;
    uint32_t dwordOffset = 0;
    uint32_t buffer = 0;
    uint32_t componentMask = 0;
    uint32_t stream = 0;
    bool halfPrecision = false;
};

// What ScStreamOut::rasterised holds.
enum class RasterisedStreamMode : uint32_t { None = 0, Index = 1, Mask = 2 };

struct ScStreamOut {
    static constexpr uint32_t kMaxEntries = 512;

    uint32_t entryCount = 0;
    std::array<ScStreamOutEntry, kMaxEntries> entries{};
    // In dwords.
    std::array<uint32_t, kStreamOutBufferCount> strides{};
    RasterisedStreamMode rasterisedMode = RasterisedStreamMode::None;
    uint32_t rasterised = 0;

    std::span<const ScStreamOutEntry> Entries() const {
        return {entries.data(), entryCount < kMaxEntries ? entryCount : kMaxEntries};
    }
};

// Accesses to a ring stream past the cache unless it is Cached.
enum class RingCachePolicy : uint32_t { Default = 0, Streamed = 1, Cached = 2 };

// Where point-sprite coordinates are interpolated. The numbers are the client's.
enum class PrimCoordMode : uint32_t { Centre = 0, Centroid = 1, LinearCentre = 2, LinearCentroid = 3 };

// Two 16-bit outputs that share one export.
struct ScOutputPair {
    bool valid = false;
    uint8_t first = 0;
    uint8_t second = 0;
};

enum class SchedulerMode : uint32_t { Default = 0, Heuristics = 1, Region = 2, Priority = 3 };

// With DrainAll, a program that waits for anything waits for everything.
enum class WaitMode : uint32_t { Default = 0, DrainAll = 2 };

// Requests that steer the back end; zero leaves each to the compiler.
struct ScTuning {
    uint32_t vectorLimitOverride = 0;
    uint32_t scalarLimitOverride = 0;
    SchedulerMode schedulerMode = SchedulerMode::Default;
    // 0 to 3.
    uint32_t registerAllocationMode = 0;
    // A compute shader works out its flat thread index from all three thread ids.
    bool flatThreadIndex = false;
    // The longest array that is indexed by a chain of selects.
    uint32_t selectChainLimit = 0;
    // How much of the LDS that a shader leaves free its spill code may take, in dwords; 0 for none.
    uint32_t ldsSpillBudgetDwords = 4096;
    // How many accesses of each sort the scheduler issues together, and how many it keeps in flight.
    uint32_t vectorMemoryBatch = 0;
    uint32_t scalarMemoryBatch = 0;
    uint32_t ldsBatch = 0;
    uint32_t vectorMemoryOutstanding = 0;
    uint32_t scalarMemoryOutstanding = 0;
    uint32_t ldsOutstanding = 0;
    WaitMode waitMode = WaitMode::Default;
};

// The hardware that one shader is compiled for, and the shader's place in its pipeline.
struct ScClientHwInfo {
    // 16, 32 or 64.
    uint32_t waveSize = 0;
    uint32_t engineCount = 0;
    // Registers that the chip offers a wave, and how many of them the client keeps back.
    uint32_t vectorRegisterLimit = 0;
    uint32_t reservedVectorRegisters = 0;
    uint32_t scalarRegisterLimit = 0;
    uint32_t reservedScalarRegisters = 0;
    uint32_t userDataRegisterCount = 0;
    uint32_t firstUserDataRegister = 0;

    ScBindingTableShape resources;
    ScBindingTableShape samplers;
    ScBindingTableShape constantBuffers;
    ScBindingTableShape uavs;

    FlagSet<UserDataFlag> userDataFlags;
    HwStage stage = HwStage::Local;
    FlagSet<ShaderFlag> flags;
    ScInternalBuffers internalBuffers;
    // The upper halves of addresses that are passed as 32 bits: of tables, and of function bodies.
    uint32_t tableAddressHigh = 0;
    // Of the tables that the sample-map loads read.
    uint32_t tableAddressHigh2 = 0;
    uint32_t codeAddressHigh = 0;

    ScUserDataEntries userData;
    // Of the copy shader that goes with a geometry shader.
    ScUserDataEntries copyShaderUserData;
    // The entries that lie in tables, and the size of the table that the compiler may fill with its own.
    ScUserDataEntries tableEntries;
    uint32_t memoryTableBytes = 0;
    std::span<const std::array<uint32_t, 4>> constantSamplers;
    // Handed back in the output as it is.
    uint32_t clientTag = 0;
    // A word of the client's for the machine back end, which hands it on as it is; -1 when the client gives none.
    std::optional<int32_t> hwSpecialWord = 0;

    std::array<ColourExportFormat, kColourTargetCount> colourExportFormats{};
    ScStreamOut streamOut;
    // The ring into the geometry stage, and the one out of it.
    RingCachePolicy inputRingCache = RingCachePolicy::Default;
    RingCachePolicy outputRingCache = RingCachePolicy::Default;
    // Which loads and stores bypass the cache where the shader does not ask for it: two bits for each class of
    // memory, in the order scratch, UAVs and resources, other buffers, other images. Stores have only the first two;
    // the last two bypass on any value but 0, the others on 1.
    uint32_t loadCachePolicy = 0;
    uint32_t storeCachePolicy = 0;
    PrimCoordMode primCoordMode = PrimCoordMode::Centroid;
    // Empty: the compiler pairs the outputs itself.
    std::span<const ScOutputPair> outputPairs;
    ScTuning tuning;
    ScVliwShaderInterface vliw;
};

}  // namespace yub::sc
