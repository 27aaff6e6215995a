#include "tests/support/checker/compiled_shader.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "compiler/core/compiler.h"
#include "compiler/core/option_set.h"
#include "compiler/il/decode/il_printer.h"
#include "compiler/include/hw/program_words.h"
#include "compiler/ir/debug/print_ir.h"
#include "compiler/ir/opcodes/op_row.h"
#include "compiler/mc/debug/print_mc.h"
#include "compiler/mc/target/target.h"
#include "driver/shaderxlate/device/device_translator.h"
#include "driver/shaderxlate/translate.h"
#include "sim/gpu/isa/decoder.h"
#include "sim/gpu/isa/disassembler.h"
#include "sim/vliw/disassembler.h"
#include "support/not_built.h"
#include "tests/support/checker/vliw_trial.h"

namespace yub::test {
namespace {

using dxbc::Opcode;

sc::ShaderStage StageOf(dxbc::ProgramType type) {
    using enum sc::ShaderStage;
    return std::array{Pixel, Vertex, Geometry, Hull, Domain, Compute}.at(ToUnderlying(type));
}

// The names of the statuses that a compile reports, for the refusals of the VLIW generations.
std::string StatusName(sc::ScStatus status) {
    using enum sc::ScStatus;
    switch (status) {
    case OutOfRegisters: return "out of registers";
    case ProgramTooLarge: return "program too large";
    case TooManyResources: return "too many resources";
    case Unsupported: return "unsupported";
    case ControlFlowStackOverflow: return "control-flow stack overflow";
    case OutOfSharedMemory: return "out of shared memory";
    case TooManyInputs: return "too many inputs";
    case UnsupportedInstruction: return "unsupported instruction";
    case OutOfGlobalSharedMemory: return "out of global shared memory";
    case OperandNotEncodable: return "operand not encodable";
    case VerificationFailed: return "verification failed";
    default: return "status";
    }
}

// What the compiler names beside a failure: past translation, the opcode of the instruction that no word does; any
// other detail as its number.
std::string ErrorDetailText(const sc::ScCompiler& compiler, sc::ScStatus status, bool translated) {
    const int32_t detail = compiler.ErrorDetail();
    if (detail < 0) {
        return "";
    }
    if (status == sc::ScStatus::UnsupportedInstruction && translated) {
        const sc::OpRow* row = sc::FindOpRow(static_cast<sc::IrOp>(detail));
        if (row && row->name) {
            return ", at " + std::string(row->name);
        }
    }
    return ", detail " + std::to_string(detail);
}

double MicrosecondsOf(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// What the translator does not take by design: the forms it has no translation for (a constant buffer picked by a
// run-time index, say), and a shader model that needs range binding where the caller binds by slots.
bool IsRefusedByDesign(const dxbc::Program& program, TranslateStatus status) {
    if (status == TranslateStatus::Unsupported || status == TranslateStatus::NeedsRangeBinding) {
        return true;
    }
    return std::ranges::any_of(std::array{Opcode::DclFunctionBody, Opcode::DclFunctionTable, Opcode::DclInterface,
                                          Opcode::InterfaceCall, Opcode::Abort, Opcode::DebugBreak},
                               [&](Opcode opcode) { return program.Find(opcode); });
}

// Whether an instruction picks a resource, a sampler or a constant buffer by a value worked out when it runs: the
// compiler then reads its descriptor from a table of the class, by register.
bool IndexesDescriptorsDynamically(const dxbc::Program& program) {
    const size_t registerIndex = program.HasRanges() ? 1 : 0;
    return std::ranges::any_of(program.instructions, [&](const dxbc::Instruction& instruction) {
        return !dxbc::IsDeclaration(instruction.Op()) &&
               std::ranges::any_of(instruction.operands, [&](const dxbc::Operand& operand) {
                   return (operand.type == dxbc::OperandType::Resource || operand.type == dxbc::OperandType::Sampler ||
                           operand.type == dxbc::OperandType::ConstantBuffer) &&
                          operand.indices.size() > registerIndex && operand.indices[registerIndex].relative;
               });
    });
}

// Whether an instruction picks a UAV by a value worked out when it runs, which the device-side translator's
// instructions have no form for: they name a UAV by its register alone.
bool IndexesUavsDynamically(const dxbc::Program& program) {
    const size_t registerIndex = program.HasRanges() ? 1 : 0;
    return std::ranges::any_of(program.instructions, [&](const dxbc::Instruction& instruction) {
        return !dxbc::IsDeclaration(instruction.Op()) &&
               std::ranges::any_of(instruction.operands, [&](const dxbc::Operand& operand) {
                   return operand.type == dxbc::OperandType::Uav && operand.indices.size() > registerIndex &&
                          operand.indices[registerIndex].relative;
               });
    });
}

// The device-side translator binds registers by their numbers, which are those of space 0.
bool DeclaresOtherSpaces(const dxbc::Program& program) {
    return std::ranges::any_of(DeclaredResources(program),
                               [](const dxbc::ResourceDeclaration& declaration) { return declaration.space != 0; });
}

using CallGraph = std::map<uint32_t, std::set<uint32_t>>;  // The labels that each body calls.

// A depth-first walk: a label met again while it is still on the path closes a cycle. `onPath` holds every label
// visited, and whether it is on the path.
bool ReachesCycle(const CallGraph& callees, std::map<uint32_t, bool>& onPath, uint32_t label) {
    const auto [at, first] = onPath.emplace(label, true);
    if (!first) {
        return at->second;
    }
    if (const auto found = callees.find(label); found != callees.end()) {
        for (uint32_t callee : found->second) {
            if (ReachesCycle(callees, onPath, callee)) {
                return true;
            }
        }
    }
    onPath[label] = false;
    return false;
}

// Whether a subroutine may call itself, directly or through others. The bytecode's rules forbid it, and the compiler
// refuses it.
bool CallsRecursively(const dxbc::Program& program) {
    constexpr uint32_t kMain = UINT32_MAX;  // The main program's body has no label.
    CallGraph callees;
    uint32_t body = kMain;
    for (const dxbc::Instruction& inst : program.instructions) {
        for (const dxbc::Operand& operand : inst.operands) {
            if (operand.type != dxbc::OperandType::Label || operand.indices.empty()) {
                continue;
            }
            if (inst.Op() == Opcode::Label) {
                body = operand.indices[0].offset;
            } else if (inst.Op() == Opcode::Call || inst.Op() == Opcode::CallC) {
                callees[body].insert(operand.indices[0].offset);
            }
        }
    }
    std::map<uint32_t, bool> onPath;
    return ReachesCycle(callees, onPath, kMain);
}

void AddToDigest(uint64_t& digest, const sc::ScProgram& program) {
    for (const std::byte byte : std::span(static_cast<const std::byte*>(program.code), program.codeSize)) {
        digest = (digest ^ static_cast<uint8_t>(byte)) * 0x100000001B3ull;
    }
}

// What the settings change in the options that the client's level gives: the passes of levels 1 and 2 that are not
// built stay off, unless asked for by name. A pass asked for by name runs on every generation.
sc::OptionOverrides OverridesOf(const CheckSettings& settings) {
    sc::OptionOverrides overrides;
    const sc::OptionSet levelTwo = sc::LevelOptions(2, settings.generation);
    for (const sc::PassRow& row : sc::PassRows()) {
        overrides.off.Set(row.option, settings.level > 0 && !row.built);
        overrides.on.Set(row.option, settings.backEndAtLevel2 && row.part == sc::PassPart::BackEnd && row.built &&
                                         levelTwo.Test(row.option));
    }
    for (sc::Option option : settings.passes) {
        overrides.on.Set(option, true);
        overrides.supported.Set(option, true);
    }
    for (sc::Option option : settings.passesOff) {
        overrides.on.Set(option, false);
        overrides.off.Set(option, true);
    }
    return overrides;
}

// A pass asked for by name that is not built, when the compile has not met it.
const sc::PassRow* UnbuiltPassOf(const CheckSettings& settings) {
    for (sc::Option option : settings.passes) {
        if (const sc::PassRow* row = sc::FindPassRow(option); row && !row->built) {
            return row;
        }
    }
    return nullptr;
}

// An option asked for, other than a pass (which runs on any generation when asked for), that no chip of the
// generation's road takes: the code that it switches on is for the other road only.
std::optional<sc::Option> OptionOffTheRoad(const CheckSettings& settings) {
    constexpr uint32_t kLastVliwGeneration = 12;
    constexpr uint32_t kLastGeneration = 16;
    const bool isVliw = IsVliwGeneration(settings.generation);
    for (sc::Option option : settings.passes) {
        bool taken = sc::FindPassRow(option) != nullptr;
        for (uint32_t generation = isVliw ? 1 : kLastVliwGeneration + 1;
             generation <= (isVliw ? kLastVliwGeneration : kLastGeneration); ++generation) {
            taken = taken || sc::ChipOptions(generation).Test(option);
        }
        if (!taken) {
            return option;
        }
    }
    return std::nullopt;
}

// Adds the program's instructions to the figures, and on the VLIW generations its ALU groups and control-flow words.
// The code holds nothing but instructions.
void CountInstructions(uint32_t generation, const sc::ScProgram& program, CompileFigures& figures) {
    std::span words(static_cast<const uint32_t*>(program.code), program.codeSize / 4);
    if (IsVliwGeneration(generation)) {
        const VliwImageCheck check = CheckVliwImage(words, VliwGenerationOf(generation));
        if (!check.fault.empty()) {
            throw CheckResult{Verdict::Failed, "the microcode: " + check.fault};
        }
        figures.staticInstructions += check.instructions;
        figures.aluGroups += check.aluGroups;
        figures.controlFlowWords += check.controlFlowWords;
        return;
    }
    uint32_t& count = figures.staticInstructions;
    for (size_t at = 0; at < words.size(); ++count) {
        const sim::DecodeResult decoded = sim::Decode(static_cast<sc::McGeneration>(generation), words.subspan(at));
        if (!decoded.inst) {
            throw CheckResult{Verdict::Failed,
                              "the code does not decode at word " + std::to_string(at) + ": " + decoded.error};
        }
        at += decoded.inst->wordCount;
    }
}

void DumpCode(std::ostream& out, uint32_t generation, const sc::ScProgram& program) {
    std::span words(static_cast<const uint32_t*>(program.code), program.codeSize / 4);
    if (IsVliwGeneration(generation)) {
        // The VLIW generations' code is a program image of microcode.
        out << "== microcode\n" << sim::vliw::DisassembleVliwProgram(words, VliwGenerationOf(generation));
        return;
    }
    out << "== machine code\n" << sim::DisassembleProgram(static_cast<sc::McGeneration>(generation), words);
}

}  // namespace

std::vector<uint32_t> CompiledShader::Words() const {
    const sc::ScCompileOutput& output = Output();
    const auto* code = static_cast<const uint32_t*>(output.code);
    std::vector<uint32_t> words(code, code + output.codeSize / 4);
    if (const sc::ScCopyShader& copy = output.geometry.copyShader; copy.codeSize > 0) {
        const auto* copyCode = static_cast<const uint32_t*>(copy.code);
        words.insert(words.end(), copyCode, copyCode + copy.codeSize / 4);
    }
    return words;
}

CompiledShader::CompiledShader(std::span<const uint32_t> tokens, const CheckSettings& settings)
    : program(dxbc::Decode(tokens)),
      layout(program),
      ownCompiler_(std::make_unique<TestCompiler>(settings.generation, StageOf(program.type))),
      compiler_(*ownCompiler_) {
    Build(tokens, settings);
}

CompiledShader::CompiledShader(std::span<const uint32_t> tokens, const CheckSettings& settings, TestCompiler& compiler)
    : program(dxbc::Decode(tokens)), layout(program), compiler_(compiler) {
    // Nothing of an earlier shader's settings may carry over.
    compiler_.hwInfo = DefaultHwInfo(StageOf(program.type));
    compiler_.input.options = {};
    Build(tokens, settings);
}

double CompiledShader::TimeTranslation(std::span<const uint32_t> tokens, const CheckSettings& settings) {
    const double kept = figures.translationMicroseconds;
    Translate(tokens, settings);
    return std::exchange(figures.translationMicroseconds, kept);
}

double CompiledShader::TimeCompile(const CheckSettings& settings) {
    optionOverrides_ = OverridesOf(settings);
    compiler_.compiler.SetOptionOverrides(&optionOverrides_);
    compiler_.ReadyForCompile();
    sc::ScStatus status{};
    const double microseconds = MicrosecondsOf([&] { status = compiler_.CompileReady(il_); });
    compiler_.compiler.SetOptionOverrides(nullptr);
    return status == sc::ScStatus::Ok ? microseconds : -1;
}

void CompiledShader::Build(std::span<const uint32_t> tokens, const CheckSettings& settings) {
    il_ = Translate(tokens, settings);
    Configure(settings);
    Compile(il_, settings);
    figures.codeBytes = Output().codeSize;
    CountInstructions(settings.generation, Output(), figures);
    figures.vectorRegisters = Output().totalVectorRegisters;
    figures.scalarRegisters = Output().totalScalarRegisters;
    figures.scratchBytes = Output().scratchWords * 4;
    figures.ldsBytes = Output().ldsBytes;
    figures.codeDigest = 0xCBF29CE484222325ull;
    AddToDigest(figures.codeDigest, Output());
    if (program.type == dxbc::ProgramType::Geometry) {
        CountInstructions(settings.generation, Output().geometry.copyShader, figures);
        AddToDigest(figures.codeDigest, Output().geometry.copyShader);
    }
}

std::vector<uint32_t> CompiledShader::Translate(std::span<const uint32_t> tokens, const CheckSettings& settings) {
    if (!settings.il.empty()) {
        return {settings.il.begin(), settings.il.end()};
    }
    if (settings.deviceTranslator) {
        // With the driver's half-precision setting on, which must change no result.
        UniquePtr<IlProgramRecord> record;
        figures.translationMicroseconds =
            MicrosecondsOf([&] { record = TranslateDeviceShader(tokens, {.halfPrecision = true}); });
        if (!record && DeclaresOtherSpaces(program)) {
            throw CheckResult{Verdict::Refused, "the device-side translator binds no register space but 0"};
        }
        if (!record && IndexesUavsDynamically(program)) {
            throw CheckResult{Verdict::Refused, "the device-side translator takes no UAV picked by a computed index"};
        }
        if (!record) {
            throw CheckResult{Verdict::Failed, "the device-side translator failed"};
        }
        return {record->Il().begin(), record->Il().end()};
    }
    TranslationOptions options{.flags = TranslationFlag::RangeBinding,
                               .inputLayout = layout.inputElements,
                               .bindingTable = &layout.bindingTable};
    if (IsVliwGeneration(settings.generation)) {
        // The VLIW chips bind constant buffers, resources and vertex inputs by their slots: no table, no fetch
        // shader.
        options = {.vertexFetch = VertexFetchForm::None};
    }
    options.flags.Set(TranslationFlag::Comments, settings.ilComments);
    IlProgram il;
    TranslateStatus status{};
    figures.translationMicroseconds = MicrosecondsOf([&] { status = TranslateDxbcToIl(tokens, options, il); });
    if (status != TranslateStatus::Ok) {
        throw CheckResult{IsRefusedByDesign(program, status) ? Verdict::Refused : Verdict::Failed,
                          "translator status " + std::to_string(ToUnderlying(status))};
    }
    return {il.words.begin(), il.words.end()};
}

void CompiledShader::Configure(const CheckSettings& settings) {
    sc::ScOptionBits& options = compiler_.input.options;
    options.SetOptimisationLevel(settings.level);
    options.Set(sc::SCOption_VORN_SAMPLEG_CUBEMAP_GRAD);
    options.Set(sc::SCOption_PERIN_USE_MUBUF_FOR_RAW_BUFFERS);
    options.Set(sc::SCOption_PERIN_DISABLE_INDEXED_RESOURCE_TYPE_CHECK, settings.generation > 13);
    options.Set(sc::SCOption_PERIN_DS_OFFSET_FOLDING, settings.generation > 13);

    sc::ScClientHwInfo& hw = compiler_.hwInfo;
    hw.vectorRegisterLimit = settings.vectorRegisterLimit ? settings.vectorRegisterLimit : hw.vectorRegisterLimit;
    hw.scalarRegisterLimit = settings.scalarRegisterLimit ? settings.scalarRegisterLimit : hw.scalarRegisterLimit;
    // The VLIW generations have one register file, whose budget the vector limit gives.
    hw.vliw.registerBudget = settings.generation <= 6 ? settings.vectorRegisterLimit : 0;
    hw.internalBuffers = kInternalBuffers;
    if (settings.streamOut.size() > hw.streamOut.entries.size()) {
        throw std::invalid_argument("more stream-out entries than the client configures");
    }
    std::ranges::copy(settings.streamOut, hw.streamOut.entries.begin());
    hw.streamOut.entryCount = static_cast<uint32_t>(settings.streamOut.size());
    hw.flags.Set(sc::ShaderFlag::PrimitiveId, settings.passesPrimitiveId);
    // The VLIW targets hear it of a pixel shader through its stage mode.
    constexpr uint32_t kVliwPixelReadsPassedPrimitiveId = 1;
    if (IsVliwGeneration(settings.generation) && program.type == dxbc::ProgramType::Pixel &&
        settings.passesPrimitiveId) {
        hw.vliw.stageMode = kVliwPixelReadsPassedPrimitiveId;
    }
    // The device-side translator keeps the shader's own register numbers, which the entries name as their slots.
    hw.userDataFlags.Set(sc::UserDataFlag::DescriptorLayout, !settings.deviceTranslator);
    hw.userDataFlags.Set(sc::UserDataFlag::ClientLayout, settings.deviceTranslator);
    if (settings.deviceTranslator) {
        layout.BindBySlots();
        // Constant-buffer numbers that no shader declares, each with a descriptor in the table.
        constexpr uint32_t kTessellation = 13;
        constexpr uint32_t kImmediateConstants = 14;
        constexpr uint32_t kInterfaces = 15;
        constexpr uint32_t kSamplePositions = 16;
        constexpr uint32_t kResourceInfo = 17;
        constexpr uint32_t kDescriptorWords = 4;
        const auto addBuffer = [&](uint32_t number) {
            layout.tableEntries.push_back({.kind = sc::UserDataKind::ConstantBuffer,
                                           .key = sc::UserDataEntry::kSlot(number) |
                                                  sc::UserDataEntry::kElementDwordsMinusOne(kDescriptorWords - 1),
                                           .offset = layout.tableWords,
                                           .extent = sc::UserDataEntry::kSize(kDescriptorWords) |
                                                     sc::UserDataEntry::kParent(ShaderLayout::kDescriptorTableId)});
            layout.tableWords += kDescriptorWords;
            return layout.tableWords - kDescriptorWords;
        };
        hw.internalBuffers.immediateConstants = kImmediateConstants;
        immediateConstantsWord = addBuffer(kImmediateConstants);
        if (program.type == dxbc::ProgramType::Hull || program.type == dxbc::ProgramType::Domain) {
            hw.internalBuffers.tessellation = kTessellation;
            tessellationWord = addBuffer(kTessellation);
        }
        if (program.Find(Opcode::DclInterface)) {
            hw.internalBuffers.interfaces = kInterfaces;
            interfacesWord = addBuffer(kInterfaces);
            // The buffer holds the class instances of the slots, and their function tables after them.
            for (const dxbc::Instruction& instruction : program.instructions) {
                if (instruction.Op() == Opcode::DclInterface) {
                    interfaceSlots =
                        std::max(interfaceSlots, instruction.words.at(0) + (instruction.words.at(2) >> 16));
                }
            }
            hw.internalBuffers.instanceDataOffset = 0;
            hw.internalBuffers.functionTableOffset = kInterfaceInstanceBytes * interfaceSlots;
        }
        // Interfaces and indexes worked out when the program runs pick resources, samplers and constant buffers from
        // tables of them by register.
        if (program.Find(Opcode::DclInterface) || IndexesDescriptorsDynamically(program)) {
            const auto addTable = [&](sc::UserDataKind kind) {
                constexpr uint32_t kAddressWords = 2;
                layout.tableEntries.push_back({.kind = kind,
                                               .offset = layout.tableWords,
                                               .extent = sc::UserDataEntry::kSize(kAddressWords) |
                                                         sc::UserDataEntry::kParent(ShaderLayout::kDescriptorTableId)});
                layout.tableWords += kAddressWords;
                return layout.tableWords - kAddressWords;
            };
            resourceTableWord = addTable(sc::UserDataKind::ResourceTable);
            samplerTableWord = addTable(sc::UserDataKind::SamplerTable);
            constantBufferTableWord = addTable(sc::UserDataKind::ConstantBufferTable);
        }
        // A sample position, of a resource or to evaluate an input at, needs the sample positions and the resource
        // information, and the rasterizer's sample count needs the resource information, which the pipeline's layout
        // keeps in the internal table.
        const bool samplePositions = program.Find(Opcode::SamplePos) || program.Find(Opcode::EvalSampleIndex);
        if (samplePositions) {
            hw.internalBuffers.samplePositions = kSamplePositions;
            samplePositionsWord = addBuffer(kSamplePositions);
        }
        if (samplePositions || program.Find(Opcode::SampleInfo)) {
            hw.internalBuffers.resourceInfo = kResourceInfo;
            resourceInfoWord = addBuffer(kResourceInfo);
        }
    }
    // The VLIW chips bind these buffers by their numbers, which the VLIW trial binds, whichever translator ran.
    if (IsVliwGeneration(settings.generation)) {
        hw.internalBuffers.resourceInfo = kVliwResourceInfoBuffer;
        hw.internalBuffers.samplePositions = kVliwSamplePositionBuffer;
        hw.internalBuffers.tessellation = kVliwTessellationBuffer;
        hw.internalBuffers.internalConstants = kVliwInternalConstantsBuffer;
    }
    // Global memory on the VLIW chips has no bounds of its own but its size: the view that lies there from its dword 0
    // is followed by the others, which a load past its end would read and a store past it overwrite. Direct3D reads 0
    // there and drops the store, which the shader's own check against the view's size does.
    options.Set(sc::SCOption_KESH_ENABLE_UAV_BOUNDS_CHECK_IN_SHADER, IsVliwGeneration(settings.generation));
    // The workaround of option 192 reads a base word of each buffer view from a resource of the target's own number,
    // whose entry the layout gives both ways: by range and by register. Our driver never asks for it; one that did,
    // with each view at its own base, would give 0 for each view.
    const bool baseWords =
        !IsVliwGeneration(settings.generation) &&
        std::ranges::find(settings.passes, sc::Option::BufferUavBaseOffsetWorkaround) != settings.passes.end();
    if (baseWords) {
        // As much as a resource of the program takes in the table, though a buffer's descriptor needs only half.
        constexpr uint32_t kDescriptorWords = 8;
        constexpr auto kNumber = static_cast<uint32_t>(sc::kResourceBaseTableResource);
        // No resource of a program takes the number: the device-side translator names them by their registers, which
        // stop at 127, and the other by their ranges, numbered from 3, one for each of at most 128 declarations.
        layout.tableEntries.push_back(
            {.kind = sc::UserDataKind::Resource,
             .key = sc::UserDataEntry::kSlot(kNumber) | sc::UserDataEntry::kElementDwordsMinusOne(kDescriptorWords - 1),
             .offset = layout.tableWords,
             .extent = sc::UserDataEntry::kSize(kDescriptorWords) |
                       sc::UserDataEntry::kParent(ShaderLayout::kDescriptorTableId),
             .rangeId = kNumber});
        resourceBaseTableWord = layout.tableWords;
        layout.tableWords += kDescriptorWords;
    }
    // The device-side translator leaves vertex fetch to a fetch shader, which the vertex trial builds as the driver
    // does.
    callsFetchShader = settings.deviceTranslator && program.type == dxbc::ProgramType::Vertex;
    if (callsFetchShader) {
        layout.CallFetchShader();
    }
    // It also leaves UAV counters to the driver, which keeps them in the global data share.
    countsInTheGlobalShare =
        settings.deviceTranslator && (program.Find(Opcode::ImmAtomicAlloc) || program.Find(Opcode::ImmAtomicConsume));
    if (countsInTheGlobalShare) {
        layout.KeepCountersInTheGlobalShare();
    }
    isDispatchDrawVertex = program.type == dxbc::ProgramType::Vertex &&
                           std::ranges::find(settings.passes, sc::Option::DispatchDraw) != settings.passes.end();
    hw.userData = layout.userData;
    hw.tableEntries = layout.tableEntries;
    copyShaderUserData_ = {layout.userData[0]};
    hw.copyShaderUserData = copyShaderUserData_;
    hw.colourExportFormats.fill(sc::ColourExportFormat::All32);
}

void CompiledShader::Compile(std::span<const uint32_t> il, const CheckSettings& settings) {
    if (const std::optional<sc::Option> option = OptionOffTheRoad(settings)) {
        throw CheckResult{Verdict::Refused,
                          "option " + std::to_string(ToUnderlying(*option)) + " is for chips of the other road only"};
    }
    std::string lastPass = "the start";
    std::string lastText;
    PassWatcher watcher(compiler_.compiler);
    watcher.stopAfter = settings.stopAfter ? settings.stopAfter : "";
    if (settings.atStop) {
        watcher.atStop = [&] { settings.atStop(compiler_.compiler); };
    }
    watcher.afterEach = [&](std::string_view pass, sc::CodeForm form) {
        if (settings.afterEachPass) {
            settings.afterEachPass(pass);
        }
        if (settings.rewriteAfter && pass == settings.rewriteAfter) {
            settings.rewrite(compiler_.compiler);
        }
        lastPass = pass;
        if (settings.dump) {
            std::string text = form == sc::CodeForm::Ir ? PrintIr(compiler_.compiler.GetCfg())
                                                        : PrintMc(compiler_.compiler.GetMcFunc());
            *settings.dump << "== after " << pass << '\n' << (text == lastText ? "" : text) << std::flush;
            lastText = std::move(text);
        }
    };
    if (settings.dump) {
        *settings.dump << "== IL\n" << sc::IlProgramToText(il) << std::flush;
    }
    optionOverrides_ = OverridesOf(settings);
    compiler_.compiler.SetOptionOverrides(&optionOverrides_);
    sc::ScStatus status{};
    compiler_.ReadyForCompile();
    figures.compileMicroseconds = MicrosecondsOf([&] { status = compiler_.CompileReady(il); });
    compiler_.compiler.SetOptionOverrides(nullptr);
    if (status == sc::ScStatus::StoppedByObserver) {
        throw CheckResult{Verdict::Compiled, "stopped after " + lastPass};
    }
    // What the VLIW back end does not do yet, or a generation of it cannot do, it refuses.
    const Verdict failed = IsVliwGeneration(settings.generation) ? Verdict::Refused : Verdict::Failed;
    if (status == sc::ScStatus::NotBuilt) {
        const char* what = LastNotBuilt();
        throw CheckResult{.verdict = failed,
                          .detail = "not built" + (what ? ": " + std::string(what) : std::string()) +
                                    ", in the pass after " + lastPass,
                          .meetsNotBuilt = true};
    }
    if (status != sc::ScStatus::Ok) {
        const bool refused = status == sc::ScStatus::Unsupported && CallsRecursively(program);
        throw CheckResult{refused ? Verdict::Refused : failed,
                          "compiler status " + std::to_string(ToUnderlying(status)) + " (" + StatusName(status) +
                              ") after " + lastPass +
                              ErrorDetailText(compiler_.compiler, status, lastPass != "the start")};
    }
    if (const sc::PassRow* row = UnbuiltPassOf(settings)) {
        throw CheckResult{.verdict = Verdict::Failed,
                          .detail = "not built: " + std::string(row->name) + " (the compile did not reach its pass)",
                          .meetsNotBuilt = true};
    }
    if (settings.dump) {
        DumpCode(*settings.dump, settings.generation, Output());
        if (program.type == dxbc::ProgramType::Geometry) {
            DumpCode(*settings.dump, settings.generation, Output().geometry.copyShader);
        }
    }
}

uint32_t ResourceWordOf(const sc::ScProgram& program) {
    using namespace sc::resource_word;
    return kVgprGranulesLessOne((std::max(program.totalVectorRegisters, 1u) - 1) / kVgprGranule) |
           kSgprGranulesLessOne((program.totalScalarRegisters + 1) / kSgprGranule) | kFloatMode(program.floatMode) |
           kClampNanToZero(true) | kIeeeMode(program.ieeeMode);
}

}  // namespace yub::test
