// Registration of the built-in programs. The metadata is the same for every chip variant; the machine code, its
// output-patch rows and the first resource word are the variant's own.

#include <array>

#include "driver/formats/internal_op_device.h"
#include "driver/formats/shaders/shader_tables.h"
#include "support/not_built.h"

namespace yub::iop {
namespace {

using namespace shaders;

constexpr VsOutputDesc kVertexOutputs[] = {{6, 0, 0, 0}, {6, 1, 1, 0}};
constexpr PsInputDesc kPixelInputs[] = {{6, 0, 0, 0, 0}, {6, 1, 1, 0, 0}};

// The register lists of every program, built once; the library keeps pointers into them.
struct RegisterLists {
    std::array<std::array<ShaderRegPair, 2>, 5> vertexA;
    std::array<std::array<ShaderRegPair, 2>, 5> vertexB;
    std::array<std::array<ShaderRegPair, 2>, 69> pixelA;
    std::array<std::array<ShaderRegPair, 7>, 69> pixelB;
    std::array<std::array<ShaderRegPair, 5>, 12> computeA;

    RegisterLists() {
        for (uint32_t i = 0; i < kVertexPrograms.size(); ++i) {
            const VertexProgram& p = kVertexPrograms[i];
            vertexA[i] = {{{0x2C4A, 0}, {0x2C4B, p.resourceWord2}}};
            vertexB[i] = {{{0xA1B1, p.outputConfig}, {0xA1C3, p.exportConfig}}};
        }
        for (uint32_t i = 0; i < kPixelPrograms.size(); ++i) {
            const PixelProgram& p = kPixelPrograms[i];
            pixelA[i] = {{{0x2C0A, 0}, {0x2C0B, p.resourceWord2}}};
            for (uint32_t r = 0; r < kPixelContextRegs.size(); ++r) {
                pixelB[i][r] = {kPixelContextRegs[r], p.contextValues[r]};
            }
        }
        for (uint32_t i = 0; i < kComputePrograms.size(); ++i) {
            const ComputeProgram& p = kComputePrograms[i];
            computeA[i] = {
                {{0x2E12, 0}, {0x2E13, p.resourceWord2}, {0x2E07, p.groupX}, {0x2E08, p.groupY}, {0x2E09, p.groupZ}}};
        }
    }
};

const RegisterLists& Lists() {
    static const RegisterLists lists;
    return lists;
}

// Registers the metadata of every program. The machine code is not written yet: the entries carry no code, the
// emitters refuse them, and the passes answer that the operation is not supported.
void RegisterVariant(InternalShaderSet& set, uint32_t patchLength) {
    if (!set.library) {
        return;
    }
    InternalShaderLibrary& library = *set.library;
    const RegisterLists& lists = Lists();
    NOT_BUILT("the machine code of the built-in programs and their output-patch rows");
    for (uint32_t i = 0; i < kVertexPrograms.size(); ++i) {
        const VertexProgram& p = kVertexPrograms[i];
        InternalShaderRecord record{.list = ShaderList::Vertex};
        record.listA = lists.vertexA[i].data();
        record.countA = 2;
        record.listB = lists.vertexB[i].data();
        record.countB = 2;
        record.listC = p.userData;
        record.countC = CountUserData(p.userData);
        record.listD = kVertexOutputs;
        record.countD = p.outputs;
        library.Register(i, record);
    }
    for (uint32_t i = 0; i < kPixelPrograms.size(); ++i) {
        const PixelProgram& p = kPixelPrograms[i];
        InternalShaderRecord record{.list = ShaderList::Pixel};
        record.listA = lists.pixelA[i].data();
        record.countA = 2;
        record.listB = lists.pixelB[i].data();
        record.countB = 7;
        record.listC = p.userData;
        record.countC = CountUserData(p.userData);
        record.listD = kPixelInputs;
        record.countD = p.inputs;
        record.patchLength = patchLength;
        record.targetCount = p.targets;
        record.prebuilt = p.prebuilt;
        library.Register(i, record);
    }
    for (uint32_t i = 0; i < kComputePrograms.size(); ++i) {
        const ComputeProgram& p = kComputePrograms[i];
        InternalShaderRecord record{.list = ShaderList::Compute};
        record.listA = lists.computeA[i].data();
        record.countA = 5;
        record.listC = p.userData;
        record.countC = CountUserData(p.userData);
        library.Register(i, record);
    }
}

}  // namespace

void RegisterInternalShaders(InternalShaderSet& set) {
    RegisterVariant(set, 6);
}

void RegisterInternalShadersFlag20(InternalShaderSet& set) {
    RegisterVariant(set, 4);
}

void RegisterInternalShadersDefault(InternalShaderSet& set) {
    RegisterVariant(set, 4);
}

}  // namespace yub::iop
