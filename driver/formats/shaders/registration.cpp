// Registration of the built-in programs. The metadata is the same for every chip variant; the machine code, its
// output-patch rows and the first resource word are the variant's own (builtin_programs.cpp).

#include <array>

#include "driver/formats/internal_op_device.h"
#include "driver/formats/shaders/builtin_programs.h"
#include "driver/formats/shaders/shader_tables.h"

namespace yub::iop {
namespace {

using namespace shaders;

constexpr VsOutputDesc kVertexOutputs[] = {{6, 0, 0, 0}, {6, 1, 1, 0}};
constexpr PsInputDesc kPixelInputs[] = {{6, 0, 0, 0, 0}, {6, 1, 1, 0, 0}};

// The resource word of the variant's code and the program's own program word, in the stage's two registers.
template <typename Program>
std::array<ShaderRegPair, 2> ProgramWords(uint32_t reg, uint32_t resourceWord, const Program& program) {
    return {{{reg, resourceWord}, {reg + 1, program.resourceWord2}}};
}

// The register lists of every program of one chip variant, built once; the library keeps pointers into them.
struct RegisterLists {
    std::array<std::array<ShaderRegPair, 2>, 5> vertexA;
    std::array<std::array<ShaderRegPair, 2>, 5> vertexB;
    std::array<std::array<ShaderRegPair, 2>, 69> pixelA;
    std::array<std::array<ShaderRegPair, 7>, 69> pixelB;
    std::array<std::array<ShaderRegPair, 5>, 12> computeA;

    explicit RegisterLists(const ProgramSet& programs) {
        for (uint32_t i = 0; i < kVertexPrograms.size(); ++i) {
            const VertexProgram& p = kVertexPrograms[i];
            vertexA[i] = ProgramWords(packets::kVertexStage.programWords, programs.vertex[i].resourceWord, p);
            vertexB[i] = {
                {{packets::kVertexOutputConfig, p.outputConfig}, {packets::kVertexPositionFormat, p.exportConfig}}};
        }
        for (uint32_t i = 0; i < kPixelPrograms.size(); ++i) {
            const PixelProgram& p = kPixelPrograms[i];
            pixelA[i] = ProgramWords(packets::kPixelStage.programWords, programs.pixel[i].resourceWord, p);
            for (uint32_t r = 0; r < kPixelContextRegs.size(); ++r) {
                pixelB[i][r] = {kPixelContextRegs[r], p.contextValues[r]};
            }
        }
        for (uint32_t i = 0; i < kComputePrograms.size(); ++i) {
            const ComputeProgram& p = kComputePrograms[i];
            const auto words = ProgramWords(packets::kComputeProgramWords, programs.compute[i].resourceWord, p);
            computeA[i] = {{words[0],
                            words[1],
                            {packets::kComputeThreadGroupSize, p.groupX},
                            {packets::kComputeThreadGroupSize + 1, p.groupY},
                            {packets::kComputeThreadGroupSize + 2, p.groupZ}}};
        }
    }
};

const RegisterLists& Lists(BuiltInCodeSet which) {
    switch (which) {
    case BuiltInCodeSet::Widest: {
        static const RegisterLists widest(BuiltInPrograms(which));
        return widest;
    }
    case BuiltInCodeSet::WideField: {
        static const RegisterLists wideField(BuiltInPrograms(which));
        return wideField;
    }
    case BuiltInCodeSet::Default: break;
    }
    static const RegisterLists rest(BuiltInPrograms(which));
    return rest;
}

// What every list's record holds: the code, when the program is written, its two register lists and its user data.
template <typename Program, size_t A, size_t B>
InternalShaderRecord RecordOf(ShaderList list, const ProgramCode& code, const std::array<ShaderRegPair, A>& listA,
                              const std::array<ShaderRegPair, B>* listB, const Program& program) {
    InternalShaderRecord record{.list = list};
    if (code.Built()) {
        record.code = code.words.data();
        record.codeSize = code.wordCount * 4;
    }
    record.listA = listA.data();
    record.countA = A;
    if (listB) {
        record.listB = listB->data();
        record.countB = B;
    }
    record.listC = program.userData;
    record.countC = CountUserData(program.userData);
    return record;
}

// Registers every program of a variant. A program that is not written carries no code: the emitters refuse it,
// and the passes that need it answer that the operation is not supported.
void RegisterVariant(InternalShaderSet& set, BuiltInCodeSet which) {
    if (!set.library) {
        return;
    }
    InternalShaderLibrary& library = *set.library;
    const ProgramSet& programs = BuiltInPrograms(which);
    const RegisterLists& lists = Lists(which);
    for (uint32_t i = 0; i < kVertexPrograms.size(); ++i) {
        const VertexProgram& p = kVertexPrograms[i];
        InternalShaderRecord record =
            RecordOf(ShaderList::Vertex, programs.vertex[i], lists.vertexA[i], &lists.vertexB[i], p);
        record.listD = kVertexOutputs;
        record.countD = p.outputs;
        library.Register(i, record);
    }
    for (uint32_t i = 0; i < kPixelPrograms.size(); ++i) {
        const PixelProgram& p = kPixelPrograms[i];
        const ProgramCode& code = programs.pixel[i];
        InternalShaderRecord record = RecordOf(ShaderList::Pixel, code, lists.pixelA[i], &lists.pixelB[i], p);
        record.listD = kPixelInputs;
        record.countD = p.inputs;
        record.patchOffsets = code.patchOffsets.data();
        record.patchLength = programs.patchLength;
        record.patchTable = code.patchRows.data();
        record.targetCount = p.targets;
        record.prebuilt = p.prebuilt;
        library.Register(i, record);
    }
    for (uint32_t i = 0; i < kComputePrograms.size(); ++i) {
        constexpr const std::array<ShaderRegPair, 0>* kNoContextRegisters = nullptr;
        library.Register(i, RecordOf(ShaderList::Compute, programs.compute[i], lists.computeA[i], kNoContextRegisters,
                                     kComputePrograms[i]));
    }
}

}  // namespace

void RegisterInternalShaders(InternalShaderSet& set) {
    RegisterVariant(set, BuiltInCodeSet::Widest);
}

void RegisterWideFieldInternalShaders(InternalShaderSet& set) {
    RegisterVariant(set, BuiltInCodeSet::WideField);
}

void RegisterInternalShadersDefault(InternalShaderSet& set) {
    RegisterVariant(set, BuiltInCodeSet::Default);
}

}  // namespace yub::iop
