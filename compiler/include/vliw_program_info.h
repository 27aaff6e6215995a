#pragma once

#include <array>
#include <cstdint>

#include "compiler/include/stage_outputs.h"

namespace yub::sc {

// An output declaration of a VLIW program: which slot or register carries which declared output.
struct ScVliwOutputDecl {
    uint8_t reg = 0;
    uint8_t kind = 0;  // As in ScInterfaceUsage.
    uint8_t index = 0;
    uint8_t componentMask = 0;
};

// A loop constant that the program defines itself: the driver loads it into the loop-constant file before the program
// runs. `number` is the index the loop words name; `start` and `step` are 0 where the program leaves them undefined.
struct ScVliwLoopConstant {
    uint32_t number = 0;
    uint32_t count = 0;
    int32_t start = 0;
    int32_t step = 0;
};

// An entry of the client's stream-out list as the output record hands it back: the output register, where in the
// buffer its components go, in dwords, the buffer, and the components.
struct ScVliwStreamOutDecl {
    uint32_t outputRegister = 0;
    uint32_t dwordOffset = 0;
    uint32_t buffer = 0;
    uint32_t componentMask = 0;
};

// The pixel inputs that the hardware loads values of its own into: the register of each, -1 where the shader reads
// none, and how it is read; and the registers up to the highest that holds another input.
struct ScVliwSpecialInputs {
    uint32_t ordinaryRegisters = 0;
    // The window position, interpolated at the centre, at the centroid or at each sample; whether z is read.
    int32_t positionRegister = -1;
    bool positionAtCentroid = false;
    bool positionAtSample = false;
    bool positionReadsZ = false;
    int32_t fogRegister = -1;
    int32_t faceRegister = -1;
    uint32_t faceChannel = 0;  // The channel that carries the face.
    int32_t sampleIndexRegister = -1;
    // The point-sprite or the primitive-type register, and the client's mode for it, as a bit (1 << the record's
    // `valueE`, in bits 0-3); 0 when the shader reads neither.
    int32_t primitiveCoordRegister = -1;
    uint32_t primitiveCoordMode = 0;
    int32_t pixelAddressRegister = -1;
    // With the sample index, or the position at each sample, the shader runs for each sample.
    bool runsPerSample = false;
};

// A fetch buffer that the indexed reads of a view fetch from, as the client's mapping of views gives it.
struct ScVliwFetchedView {
    uint32_t buffer = 0;
    uint32_t view = 0;
};

// What the driver needs to program a VLIW hardware stage, besides the code.
struct ScVliwProgramInfo {
    // General registers in use.
    uint32_t registers = 0;
    // Control-flow stack entries, in the hardware's units.
    uint32_t stackEntries = 0;
    // The scratch memory that each lane of a wave needs, in elements of four dwords: the extent of the scratch
    // arrays and spill slots that the program writes. The driver gives every lane at least that much.
    uint32_t scratchElements = 0;
    // Packing of the ALU groups: the slots a group fills on average, the groups, and how much a compile that packs
    // them better would gain, 0 to 1.
    float averageSlotsPerGroup = 0;
    uint32_t aluGroups = 0;
    float packingScore = 0;
    // Counts that the control-flow stream, the ALU stream and the fetch stream occupy, in 64-bit words.
    uint32_t cfWords = 0;
    uint32_t aluWords = 0;
    uint32_t fetchWords = 0;

    // Vertex-like stages: the parameters exported, and the clip-distance word (bits 0-7 clip, 8-15 cull distances,
    // 16 and 17 the point size and edge flag written, 22 and 23 a distance in the first or the second vector).
    uint32_t parameterExports = 0;
    uint32_t clipControlWord = 0;
    // Vertex and domain shaders: the client's stage mode word as the hardware takes it (mode 0 -> 0, 2 -> 1, any
    // other -> 3). A vertex shader of mode 0 hands the client's output-control word back, and takes 1 or 2 here when
    // its bit 1 or bit 2 is set (bit 2 wins), and its bit 3 as `outputControlFlag`.
    uint32_t stageModeWord = 0;
    uint32_t outputControlWord = 0;
    bool outputControlFlag = false;
    // Geometry shaders: the dwords of a vertex in a lane's ring, and the vertices the ring holds. A lane writes the
    // k-th vertex it emits k items from the start of its ring; the last item takes the stores after the most that
    // the shader declares it emits, and no emit sends it on.
    uint32_t ringItemDwords = 0;
    uint32_t ringVertices = 0;
    // Geometry shaders: a word of the code generator's, with an eleven-bit mask of it in bits 16-26; 0 on these
    // targets, which set neither part.
    uint32_t geometryMaskWord = 0;
    // Pixel shaders: the colour targets written (bit i), their components (nibble i), and bit 0 depth, bit 1
    // stencil, bit 8 the sample mask exported.
    uint32_t colorEnableMask = 0;
    uint32_t colorComponentMask = 0;
    uint32_t depthExportWord = 0;
    ScVliwSpecialInputs specialInputs;
    // Compute shaders: the threads of a group, and the shared register in which the program's barriers count its
    // waves in (-1 when it has no barrier). The driver loads that register of the group's shared registers, and
    // of those of every group, before the group starts: x with 0, y with the group's wave count as a float.
    uint32_t groupThreads = 0;
    int32_t barrierCounterRegister = -1;
    // The raw or structured view whose loads and stores address global memory from dword 0 (-1 when none): the
    // driver places that view there. The program reaches every other view through its descriptor: buffer words name
    // it, and its loads fetch the view's raw buffer.
    int32_t globalMemoryView = -1;
    // The views that indexed reads fetch, each with its buffer, no two with one. Where the client's mapping of views
    // gives two declared views one buffer, the driver binds there the view that this names; a program that reads
    // both through it fails to compile.
    static constexpr uint32_t kMaxFetchedViews = 32;
    ScTable<ScVliwFetchedView, kMaxFetchedViews> fetchedViews;

    // Vertex and geometry shaders: whether the client asks for stream-out, the entries of its list, by which the
    // program streams its outputs out, and the dword stride of each buffer.
    bool streamOutEnabled = false;
    ScTable<ScVliwStreamOutDecl, ScStreamOut::kMaxEntries> streamOutDecls;
    std::array<uint32_t, kStreamOutBufferCount> streamOutStrides{};

    static constexpr uint32_t kMaxOutputDecls = 48;
    ScTable<ScVliwOutputDecl, kMaxOutputDecls> outputDecls;
    // The inputs that the hardware loads into registers before the program starts: `reg` is the register, `index`
    // the input's number.
    ScTable<ScVliwOutputDecl, kMaxOutputDecls> inputDecls;
    // The loop-constant file has 32 entries.
    static constexpr uint32_t kLoopConstantCount = 32;
    ScTable<ScVliwLoopConstant, kLoopConstantCount> loopConstants;
};

}  // namespace yub::sc
