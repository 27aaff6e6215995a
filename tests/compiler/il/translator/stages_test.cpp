// Assembled shaders of every stage, through both translators.

#include <memory>
#include <optional>

#include "compiler/mc/target/target.h"
#include "driver/shaderxlate/opcode_table.h"
#include "tests/compiler/il/translator/ir_machine.h"
#include "tests/compiler/il/translator/translation.h"
#include "tests/support/shaderxlate/translation.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

using namespace sc;

// Assembles short shaders, takes them from bytecode to IL and from IL to IR, and checks the
// outcome by its status, by the instructions and blocks of the graph, or by the values left after
// an IrMachine has run it. An assembly string goes through ToIl, whose words feed a Translation;
// Find and Cfg then look into the graph. A machine needs its LDS words, registers and hooks set
// before Run, because the run asks the hooks for constants, queries and unwritten registers.
// HullRun and GuardRead gather the steps that several of the hull and domain tests share.
yub::IlProgram ToIl(const std::string& assembly, FlagSet<TranslationFlag> flags = {}) {
    yub::IlProgram program;
    EXPECT_EQ(TranslateDxbcToIl(dxbc::Assemble(assembly), SampleOptions(flags), program), TranslateStatus::Ok);
    return program;
}

// Memory, constants and tessellation factors are compared as raw words, so an expected float has
// to be turned into its bit pattern first: 3 becomes 0x40400000, not the integer 3.
uint32_t Bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

TEST(Stages, NestedControlFlowBecomesSoundIr) {
    // The jumps cross each other on purpose: a break inside an if leaves the switch, a continue
    // inside the switch goes on to the enclosing loop, two case labels share one body, and l1 is
    // called both plainly and under a condition. The main program has to end in its own ret before
    // the label, since what follows a label belongs to the subroutine.
    const std::string body = R"(
        loop; breakc_z r0.x; continuec_nz r0.y
          switch r0.z
            case l(0); if_nz r0.w; break; endif; call l1; break
            case l(1); case l(2); retc_z r1.x; continue
            default; if_z r1.y; ret; else; callc_nz r1.z, l1; endif; break
          endswitch
        endloop; ret
        label l1; retc_nz r2.x; iadd r2, r2, l(1); ret)";
    // Each start holds the stage's own declarations and a few instructions, and the common body is
    // appended straight to it, so a start has to end in a semicolon. For the hull stage the body
    // thereby lands inside the fork phase.
    const std::pair<ShaderStage, std::string> stages[] = {
        {ShaderStage::Vertex, "vs_5_0; dcl_input v0.xyzw; mov r0, v0;"},
        {ShaderStage::Hull,
         "hs_5_0; hs_decls; dcl_output_control_point_count 1; hs_fork_phase; dcl_output o0.x;"
         "mov o0.x, l(1);"},
        {ShaderStage::Domain,
         "ds_5_0; dcl_input vDomain.xy; dcl_input vicp[3][0].xyzw; mul r0, vicp[2][0], vDomain.xxyy;"},
        {ShaderStage::Geometry, "gs_5_0; dcl_inputprimitive triangle; dcl_maxout 3; mov r0, v[1][0]; emit; cut;"},
        {ShaderStage::Pixel, "ps_5_0; discard_z r0.x;"},
        {ShaderStage::Compute,
         "cs_5_0; dcl_thread_group 16, 16, 1; dcl_input vThreadID.x; mov r0, vThreadID.x; sync_g_t;"},
    };
    for (const auto& [stage, start] : stages) {
        EXPECT_EQ(Translation(ToIl(start + body).words, stage, {}).status, ScStatus::Ok) << start;
    }
}

TEST(Stages, EveryPlainOperationBecomesSoundIr) {
    // The operations come from the opcode table, so a new entry that passes the filter below is
    // tested without a change here.
    for (const dxbc::OpcodeInfo& info : dxbc::AllOpcodes()) {
        DxbcInstructionFactory* const factory = DxbcOpcodeInfoOf(info.opcode).factory;
        // Left out are the opcodes without a factory, those built by CreateResourceInstruction,
        // whose operands a row of plain registers can't supply, those without a destination, and
        // those without a precise mask.
        if (!factory || factory == CreateResourceInstruction || info.destinations == 0 ||
            !DxbcOpcodeHasPreciseMask(info.opcode)) {
            continue;
        }
        // An atomic operation names its UAV as the last of its destinations; its other operands
        // are ordinary registers.
        const bool namesUav = info.mnemonic.find("atomic") != std::string_view::npos;
        std::string line(info.mnemonic);
        // Operands are numbered straight through destinations and sources. An atomic with two
        // destinations and one source gives "r0.xyzw, u0, r2.xyzw"; a plain operation with one
        // destination and two sources gives "r0.xyzw, r1.xyzw, r2.xyzw".
        for (unsigned i = 0; i < info.destinations + info.sources; ++i) {
            line += i > 0 ? ", " : " ";
            line += namesUav && i + 1 == info.destinations ? "u0" : "r" + std::to_string(i) + ".xyzw";
        }
        // The UAV is declared for each line, used or not, so that one prefix serves atomics and
        // plain operations alike.
        const auto program = ToIl("ps_5_0; dcl_uav_structured u0, 4;" + line);
        EXPECT_EQ(Translation(program.words, ShaderStage::Pixel, {}).status, ScStatus::Ok) << line;
    }
}

TEST(Stages, EveryResourceOperationBecomesSoundIr) {
    // Both ways of binding resources are tried, because the flag changes the IL that the second
    // translator receives.
    for (auto flags : {FlagSet<TranslationFlag>(), FlagSet<TranslationFlag>(TranslationFlag::RangeBinding)}) {
        yub::IlProgram program;
        // The test depends on the order of SampleShaders(): its last entry is translated as a
        // compute shader, so a sample of another stage must not be added at the end.
        ASSERT_EQ(TranslateDxbcToIl(SampleShaders().back(), SampleOptions(flags), program), TranslateStatus::Ok);
        EXPECT_EQ(Translation(program.words, ShaderStage::Compute, {}).status, ScStatus::Ok);
    }
}

TEST(Stages, UndeclaredRegistersGiveAStatus) {
    // ToIl expects Ok of the first translator, so the undeclared x1 passes through it, and it's
    // the second one that has to refuse the program with a status. The hull shader below does the
    // same with an output, o0, that its phase doesn't declare.
    EXPECT_EQ(Translation(ToIl("cs_5_0; mov r0, x1[0]").words, ShaderStage::Compute, {}).status,
              ScStatus::InvalidProgram);
    EXPECT_EQ(Translation(ToIl("hs_5_0; hs_control_point_phase; mov o0, r0; ret").words, ShaderStage::Hull, {}).status,
              ScStatus::InvalidProgram);
}

TEST(Fences, OrderEveryViewAndOnlyStopGroupsOfSeveralWaves) {
    for (bool ranges : {false, true}) {
        // The two counts lie on either side of the limit: a group of 64 threads leaves the fence
        // in an ordinary block, while one of 65 needs a barrier block.
        for (int threads : {64, 65}) {
            const std::string assembly = "cs_5_0; dcl_uav_raw u14; dcl_thread_group " + std::to_string(threads) +
                                         ", 1, 1; sync_uglobal_t; store_raw u14.x, l(0), l(1); ret";
            const auto flags =
                ranges ? FlagSet<TranslationFlag>(TranslationFlag::RangeBinding) : FlagSet<TranslationFlag>();
            const Translation translation(ToIl(assembly, flags).words, ShaderStage::Compute, {});
            ASSERT_EQ(translation.status, ScStatus::Ok);
            // at(0) throws where no fence was made, so a missing fence fails the test instead of
            // being read through.
            const ScInst* fence = translation.Find(IrOp::Fence).at(0);
            EXPECT_EQ(fence->block->IsBarrier(), threads > 64);

            int stores = 0;
            for (const ScBlock* block : translation.Cfg().Blocks()) {
                for (const ScInst* inst : block->Insts()) {
                    if (inst->HasOpFlag(OpFlag::UavWrite)) {
                        ++stores;
                        // The fence has to name the value that the store defines among its
                        // sources, and just once. Without it nothing in the graph would tie the
                        // view to the fence; a second mention would be a duplicate dependency.
                        EXPECT_EQ(std::ranges::count(fence->Srcs(), inst->GetDst(), &OperandRecord::value), 1);
                    }
                }
            }
            // Counting the stores keeps the check inside the loop from passing merely because no
            // store was found.
            EXPECT_EQ(stores, 1);
        }
    }
}

TEST(Streams, ThoseThatGoNowhereAreDropped) {
    // Two vertices are emitted, one to m1 ahead of the loop and one to m0 inside it. One
    // EmitVertex must be left, and the flag for emits inside a loop shows that it is the one to
    // m0.
    const Translation translation(
        ToIl("gs_5_0; dcl_maxout 3; emit_stream m1; loop; emit_stream m0; endloop; ret").words, ShaderStage::Geometry,
        {});
    ASSERT_EQ(translation.status, ScStatus::Ok);
    EXPECT_EQ(translation.Find(IrOp::EmitVertex).size(), 1u);
    EXPECT_TRUE(translation.Cfg().HasFlag(CfgFlag::EmitsInsideLoop));
}

TEST(SamplePositions, ComeFromThePatternOrTheRowOfZeroes) {
    // Rows 32 to 35 hold the four positions of the pattern. The distance from row 0 matters, as it
    // lets a result show whether the first row was added at all.
    constexpr uint32_t kSamples = 4;
    constexpr uint32_t kFirstRow = 32;
    // A descriptor names the pattern whose rows start there.
    constexpr uint32_t kPattern = kFirstRow / 16;
    for (const std::string resource : {"rasterizer", "t1"}) {
        // Sample 3 is the last one that exists, sample 4 the first that doesn't.
        for (uint32_t sample : {3, 4}) {
            const Translation translation(ToIl("ps_5_0; dcl_resource_texture2dms(4) (float,float,float,float) t1;"
                                               "samplepos r0, " +
                                               resource + ".xyzw, r1.y")
                                              .words,
                                          ShaderStage::Pixel, {});
            ASSERT_EQ(translation.status, ScStatus::Ok);
            IrMachine machine(translation.Cfg());
            // The shaders take the sample index from r1.y, hence the second channel.
            machine.SetTemp(1, {0, sample, 0, 0});
            // A query marked sampleQuery asks for the pattern and is given its number, 2; any
            // other query asks for the sample count and is given 4.
            machine.resource = [](const ScInst& query) {
                return IrMachine::Vector{query.Payload().resource.sampleQuery ? kPattern : kSamples};
            };
            // In the position buffer each word tells where it was read: row 35, channel y gives
            // 351. Reads of other buffers get the sample count in x and the pattern's first row in
            // the remaining channels.
            machine.constants = [&](int32_t buffer, uint32_t row, int channel) {
                const bool isPosition = buffer == translation.Cfg().Target().SamplePositionBuffer();
                return isPosition ? 10 * row + channel : channel == kChannelX ? kSamples : kFirstRow;
            };
            machine.Run();
            // Sample 3 is read from row 32 + 3 = 35, so y is 10 * 35 + 1 = 351. Sample 4 falls
            // back to row 0, where y is 10 * 0 + 1 = 1; the 1 proves that the row was really read
            // and the result not just set to zero.
            EXPECT_EQ(machine.Temp(0, kChannelY), sample < kSamples ? 10 * (kFirstRow + sample) + 1 : 1) << resource;
            EXPECT_EQ(machine.Temp(0, kChannelW), 0u);
        }
    }
}

// An input evaluated at a sample is evaluated at that sample's position in the rasteriser's pattern; one evaluated at
// an offset, at the offset itself; one at the centroid takes no second source.
TEST(SamplePositions, AnEvaluationAtASampleIsMadeAtItsPosition) {
    constexpr uint32_t kSamples = 4;
    constexpr uint32_t kFirstRow = 32;
    constexpr uint32_t kCentroid = 77;
    const struct {
        const char* evaluation;
        IrMachine::Vector expected;
    } cases[] = {
        {"eval_sample_index r0.xy, v1.xyxx, r1.y", {10 * (kFirstRow + 3), 10 * (kFirstRow + 3) + 1}},
        // The bytecode's offsets count sixteenths of a pixel.
        {"eval_snapped r0.xy, v1.xyxx, r1.zwzz",
         {std::bit_cast<uint32_t>(5 / 16.0f), std::bit_cast<uint32_t>(6 / 16.0f)}},
        {"eval_centroid r0.xy, v1.xyxx", {kCentroid, kCentroid}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.evaluation);
        const Translation translation(ToIl(std::string("ps_5_0; dcl_input_ps linear v1.xy; ") + test.evaluation).words,
                                      ShaderStage::Pixel, {});
        ASSERT_EQ(translation.status, ScStatus::Ok);
        const std::vector<const ScInst*> centroids = translation.Find(IrOp::EvalCentroid);
        for (const ScInst* centroid : centroids) {
            EXPECT_EQ(centroid->NumSrcs(), 1u);
        }
        // Each case makes a single evaluation, of one kind or the other. A sample index must
        // therefore have turned into an offset, with no evaluation left over.
        EXPECT_EQ(centroids.size() + translation.Find(IrOp::EvalAtOffset).size(), 1u);

        IrMachine machine(translation.Cfg());
        // r1.y = 3 is the sample index of the first case; r1.zw = 5 and 6 are the offsets of the
        // second, expected as 0.3125 and 0.375.
        machine.SetTemp(1, {0, 3, 5, 6});
        machine.constants = [&](int32_t buffer, uint32_t row, int channel) {
            const bool isPosition = buffer == translation.Cfg().Target().SamplePositionBuffer();
            return isPosition ? 10 * row + channel : channel == kChannelX ? kSamples : kFirstRow;
        };
        // The machine has no rasteriser to interpolate with, so an evaluation at an offset returns
        // the offset itself, which is its second source, and one at the centroid a value of its
        // own. Returning nullopt leaves the operation to the machine.
        machine.arithmetic = [&](IrOp op, const std::function<uint32_t(int)>& src) -> std::optional<uint32_t> {
            switch (op) {
            case IrOp::EvalAtOffset: return src(2);
            case IrOp::EvalCentroid: return kCentroid;
            case IrOp::Input: return 0;
            default: return std::nullopt;
            }
        };
        machine.Run();
        EXPECT_EQ(machine.Temp(0, kChannelX), test.expected[0]);
        EXPECT_EQ(machine.Temp(0, kChannelY), test.expected[1]);
    }
}

// Only a multisampled resource is asked for its pattern: another kind reads as zero. One picked from a range leaves its
// kind in the record of the resource chosen at run time. With a descriptor layout the pattern's first row is asked of
// the resource too, and only the positions are read from a table.
TEST(SamplePositions, AreAskedOfMultisampledResourcesOnly) {
    // sampleQueries lists the sampleQuery mark of each query in the order found: {1, 0} is a query
    // for the pattern and then one for the count. Without a layout two table reads are expected,
    // one for the pattern's first row and one for the position; with a layout only the position's
    // is left.
    struct Case {
        const char* dimension;
        bool ranges;
        bool layout;
        std::vector<uint8_t> sampleQueries;
        size_t tableReads;
    };
    const Case cases[] = {
        {"texture2d", false, false, {}, 0},      {"texture2dms(4)", false, false, {0}, 2},
        {"texture2dms(4)", true, false, {0}, 2}, {"texture2dms(4)", false, true, {1, 0}, 1},
        {"texture2darray", true, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dimension) + (c.ranges ? " from a range" : "") + (c.layout ? " with a layout" : ""));
        FlagSet<TranslationFlag> flags;
        flags.Set(TranslationFlag::RangeBinding, c.ranges);
        const Translation translation(ToIl("ps_5_0; dcl_resource_" + std::string(c.dimension) +
                                               " (float,float,float,float) t1;" + "samplepos r0, t1.xyzw, r1.y",
                                           flags)
                                          .words,
                                      ShaderStage::Pixel, {}, {}, [&](ScCompileInput& input) {
                                          input.hwInfo->userDataFlags.Set(UserDataFlag::DescriptorLayout, c.layout);
                                      });
        ASSERT_EQ(translation.status, ScStatus::Ok);
        std::vector<uint8_t> queries;
        // A query of a fixed resource and one of a resource picked from a range are different
        // operations. Both are searched for, so that a query of the wrong form is caught rather
        // than overlooked.
        for (IrOp op : {IrOp::SampleInfo, IrOp::SampleInfoIndexed}) {
            for (const ScInst* query : translation.Find(op)) {
                EXPECT_EQ(op == IrOp::SampleInfoIndexed, c.ranges);
                queries.push_back(query->Payload().resource.sampleQuery);
            }
        }
        EXPECT_EQ(queries, c.sampleQueries);
        EXPECT_EQ(translation.Find(IrOp::LoadConstant).size(), c.tableReads);
        if (c.ranges && !c.sampleQueries.empty()) {
            const ScCfg& cfg = translation.Cfg();
            // The record of the resource chosen at run time sits at index resourceCount, just past
            // those of the numbered resources.
            EXPECT_EQ(cfg.resourceTable[cfg.Target().Limits().resourceCount].dimension, IlDimension::Texture2DMs);
        }
    }
}

// A group of one patch with two input control points of two registers. Its one thread writes two patch constants.
struct HullRun {
    // Two control points of two registers, at 16 bytes a register, make 64 bytes. Whatever the
    // shader itself writes begins behind them.
    static constexpr uint32_t kInputBytes = 64;

    // Channel c holds 5 + c, so a channel that is lost or swapped shows in the value. The string
    // has to end in a semicolon, because Assembly puts "ret;" right behind it.
    static constexpr const char* kWholeOutput = "mov o0, l(5, 6, 7, 8);";

    // Translates and runs the shader at once, so a finished HullRun holds the machine's final
    // state. With control points passing through, the patch constants follow the inputs at 64;
    // otherwise one output register of 16 bytes lies between them and the constants start at 80. A
    // threshold matters only in the dynamic mode.
    HullRun(bool passesThrough, ShaderFlag mode, std::initializer_list<Option> options, float threshold = 0,
            const char* controlPoint = kWholeOutput)
        : constantsAt(kInputBytes + (passesThrough ? 0 : 16)),
          translation(ToIl(Assembly(passesThrough, controlPoint)).words, ShaderStage::Hull, options, mode),
          machine(translation.Cfg()) {
        EXPECT_EQ(translation.status, ScStatus::Ok);
        // Each LDS word holds 1000 plus its own address, so a word copied to memory tells where it
        // came from. The 32 bytes past constantsAt make room for the two patch constants.
        for (uint32_t address = 0; address < constantsAt + 32; address += 4) {
            machine.lds[address] = 1000 + address;
        }
        machine.unwrittenTemp = [](int32_t) { return 0u; };
        // The table has just two rows, and reading a further one would run past it. The last word
        // of row 0 is where the outputs begin; row 1 gives the 32 bytes of a patch's constants,
        // the address where they start, and the threshold. constantsAt is read through this, which
        // holds because Run is over before the constructor returns.
        machine.constants = [=, this](int32_t, uint32_t row, int channel) {
            const uint32_t params[][4] = {{32, 16, 1, kInputBytes}, {32, constantsAt, 16, Bits(threshold)}};
            return params[row][channel];
        };
        machine.Run();
    }

    // Without a control point phase the input control points themselves are the outputs. A literal
    // with a decimal point becomes a float and one without stays an integer: l(3.0) reaches memory
    // as Bits(3), but l(8) as the plain word 8.
    static std::string Assembly(bool passesThrough, const char* controlPoint = kWholeOutput) {
        return std::string(
                   "hs_5_0; hs_decls; dcl_input_control_point_count 2; dcl_output_control_point_count 1;"
                   "dcl_tessellator_domain domain_tri;") +
               (passesThrough ? ""
                              : std::string("hs_control_point_phase; dcl_output o0.xyzw; ") + controlPoint + "ret;") +
               "hs_fork_phase; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor;"
               "dcl_output_siv o1.x, finalTriInsideTessFactor; mov o0.x, l(3.0); mov o1.x, l(4.0); ret";
    }

    // The order of the members counts: constantsAt is set first, and the machine is built on the
    // graph of the translation, which has to exist before it and outlive it.
    uint32_t constantsAt;
    Translation translation;
    IrMachine machine;
};

// Checks the memory after a run in which the outputs were sent off the chip, whichever way they
// were copied.
void ExpectOutputsInMemory(const HullRun& run, bool passesThrough) {
    if (passesThrough) {
        for (uint32_t address = 0; address < HullRun::kInputBytes; address += 4) {
            // Global takes the address of a register and a channel: byte 36 is register 32,
            // channel y, and has to hold 1036.
            EXPECT_EQ(run.machine.Global(address & ~15u, address / 4 % 4), 1000 + address);
        }
    } else {
        EXPECT_EQ(run.machine.Global(HullRun::kInputBytes, kChannelW), 8u);
    }
    EXPECT_EQ(run.machine.Global(run.constantsAt, kChannelX), Bits(3));
    EXPECT_EQ(run.machine.Global(run.constantsAt + 16, kChannelX), Bits(4));
    // Nothing may be stored past the second patch constant, so the word behind it must still be
    // unwritten.
    EXPECT_EQ(run.machine.Global(run.constantsAt + 32, kChannelX), std::nullopt);
    // Keys are byte offsets. The word at 0 is 0x80000000 when the outputs went to memory and 0
    // when they stayed on the chip. The first edge factor follows at 4, and the inside factor at
    // 16, behind room for the three edges of a triangle. Comparing whole maps also catches a
    // factor written where none belongs.
    const std::map<uint32_t, uint32_t> factors = {{0, 0x80000000}, {4, Bits(3)}, {16, Bits(4)}};
    EXPECT_EQ(run.machine.tessFactors, factors);
}

TEST(HullEpilogue, EveryStrategyLeavesTheOutputsInMemory) {
    using enum Option;
    for (bool passesThrough : {true, false}) {
        // With no option set the default way of copying is run; the loop below goes through the
        // others.
        ExpectOutputsInMemory(HullRun(passesThrough, ShaderFlag::OffChipTessellation, {}), passesThrough);
        for (Option option : {HullCopyInterleaved, HullCopyByElement, HullCopyByMultipleElements, HullCopyAllAtEnd,
                              NullWaveWorkaround}) {
            SCOPED_TRACE(ToUnderlying(option));
            const auto il = ToIl(HullRun::Assembly(passesThrough));
            // Together with HullCopyFullWave only the status is checked, as a lane then copies no
            // more than its share and the whole output wouldn't be found after one run.
            // FullWaveLanesCopyTheirOwnUnits runs that case lane by lane.
            EXPECT_EQ(
                Translation(il.words, ShaderStage::Hull, {option, HullCopyFullWave}, ShaderFlag::OffChipTessellation)
                    .status,
                ScStatus::Ok);
            // The workaround is run by a test of its own further down, in the dynamic mode.
            if (option != NullWaveWorkaround) {
                ExpectOutputsInMemory(HullRun(passesThrough, ShaderFlag::OffChipTessellation, {option}), passesThrough);
            }
        }
    }
}

// The outputs go to memory through registers of the target's staging kind; a target that has none cannot compile a hull
// shader that stages them.
TEST(HullEpilogue, OutputsAreStagedInTheTargetsStagingRegisters) {
    for (bool passesThrough : {true, false}) {
        SCOPED_TRACE(passesThrough);
        const auto il = ToIl(HullRun::Assembly(passesThrough));
        const auto translate = [&](std::optional<OperandKind> kind) {
            return std::make_unique<Translation>(
                il.words, ShaderStage::Hull, std::initializer_list<Option>{}, ShaderFlag::OffChipTessellation, nullptr,
                15, [&](ScCompiler& compiler) { compiler.Target().SetStagingRegKind(kind); });
        };
        EXPECT_EQ(translate(std::nullopt)->status, ScStatus::Unsupported);

        const auto staged = translate(OperandKind::ClauseTemp);
        ASSERT_EQ(staged->status, ScStatus::Ok);
        int stores = 0;
        for (const ScInst* store : staged->Find(IrOp::StoreIndexed)) {
            // Indexed stores also write to other places, so only those into global memory are
            // looked at. Their first source is the data, which must come from the staging
            // registers.
            if (store->DstKind() == OperandKind::GlobalMemory) {
                ++stores;
                EXPECT_EQ(store->SrcKind(1), OperandKind::ClauseTemp);
            }
        }
        // At least one store has to be found, or the loop would have checked nothing.
        EXPECT_GT(stores, 0);
    }
}

// Each lane of the wave copies its own units of the control points that pass through, and a wave's width of units
// further on in each pass, up to the patch constants.
TEST(HullEpilogue, FullWaveLanesCopyTheirOwnUnits) {
    using enum Option;
    const auto il = ToIl(HullRun::Assembly(true));
    for (bool multi : {false, true}) {
        SCOPED_TRACE(multi ? "by multiple elements" : "by unit");
        const Translation translation(il.words, ShaderStage::Hull,
                                      multi
                                          ? std::initializer_list<Option>{HullCopyFullWave, HullCopyByMultipleElements}
                                          : std::initializer_list<Option>{HullCopyFullWave},
                                      ShaderFlag::OffChipTessellation);
        ASSERT_EQ(translation.status, ScStatus::Ok);
        const auto wave = static_cast<uint32_t>(translation.Cfg().Target().WaveSize());
        // With two input control points, a lane copies one unit, or both control points' units of one register.
        const uint32_t laneBytes = multi ? 32 : 16;
        // Two units more than a wave has lanes, so that the second pass has work for lanes 0 and 1
        // and none for the others. With a wave of 64 and units of 16 bytes the end is 1056: lane 0
        // copies bytes 0 to 15 and 1024 to 1039, while lane 2 copies only 32 to 47.
        const uint32_t end = laneBytes * (wave + 2);
        // These are the two lanes with a second pass, the first lane without one, and the last
        // lane of the wave.
        for (uint32_t lane : {0u, 1u, 2u, wave - 1}) {
            SCOPED_TRACE(lane);
            IrMachine machine(translation.Cfg());
            for (uint32_t address = 0; address < end + 64; address += 4) {
                machine.lds[address] = 1000 + address;
            }
            machine.unwrittenTemp = [](int32_t) { return 0u; };
            // The start of the patch constants in row 1 is what bounds the copy. Setting it to end
            // makes the passes run that far, although the shader declares just two control points.
            machine.constants = [=](int32_t, uint32_t row, int channel) {
                const uint32_t params[][4] = {{32, 16, 1, HullRun::kInputBytes}, {32, end, 16, 0}};
                return params[row][channel];
            };
            // A lane of a wave that the epilogue runs in whole.
            machine.arithmetic = [lane](IrOp op, const std::function<uint32_t(int)>&) -> std::optional<uint32_t> {
                // The number of lanes below this one is its index, from which it works out which
                // units are its own.
                if (op == IrOp::CountLowerLanes) {
                    return lane;
                }
                return op == IrOp::ReadEntryPointer ? std::optional<uint32_t>(0x80000000u) : std::nullopt;
            };
            machine.Run();
            for (uint32_t address = 0; address < end; address += 4) {
                const bool own = address / laneBytes % wave == lane;
                // A unit of another lane must stay unwritten here, not merely hold the right
                // value, or lanes would do each other's work unnoticed.
                EXPECT_EQ(machine.Global(address & ~15u, address / 4 % 4),
                          own ? std::optional<uint32_t>(1000 + address) : std::nullopt)
                    << address;
            }
        }
    }
}

// Where the outputs wait in LDS, the written channels are stored two at a time, whether or not they are neighbours.
TEST(HullEpilogue, OutputsWrittenInPartsReachMemoryWhole) {
    // Each pair of moves covers the four channels once, split in different places. The zeroes
    // stand in channels that the move's mask leaves out; if one got through, a 0 would turn up
    // where 5 to 8 are expected.
    const char* const writes[] = {
        "mov o0.xzw, l(5, 0, 7, 8); mov o0.y, l(6);",
        "mov o0.xyw, l(5, 6, 0, 8); mov o0.z, l(7);",
        "mov o0.x, l(5); mov o0.yzw, l(0, 6, 7, 8);",
        "mov o0.yw, l(0, 6, 0, 8); mov o0.xz, l(5, 0, 7, 0);",
    };
    for (const char* write : writes) {
        SCOPED_TRACE(write);
        // In both runs the outputs wait in LDS: in the first because all copying is put off to the
        // end, in the second because it isn't known until the factors are there whether they leave
        // the chip. The threshold of 6 makes sure that they do.
        const HullRun runs[] = {
            {false, ShaderFlag::OffChipTessellation, {Option::HullCopyAllAtEnd}, 0, write},
            {false, ShaderFlag::DynamicOffChipTessellation, {}, 6, write},
        };
        for (const HullRun& run : runs) {
            for (int c : kAllChannels) {
                EXPECT_EQ(run.machine.Global(HullRun::kInputBytes, c), 5u + c) << c;
            }
        }
    }
}

// On the machine targets the fence of a barrier block reads nothing but the LDS, which it defines anew.
TEST(HullEpilogue, BarrierBlocksFenceOnlyTheLds) {
    const HullRun run(false, ShaderFlag::DynamicOffChipTessellation, {}, 6);
    int barriers = 0;
    for (const ScBlock* block : run.translation.Cfg().Blocks()) {
        if (const auto* barrier = block->As<BarrierBlock>()) {
            ++barriers;
            const ScInst& fence = *barrier->barrierInst;
            // A single source rules out any view or memory that the fence might also wait for.
            ASSERT_EQ(fence.srcCount, 1);
            EXPECT_EQ(fence.SrcKind(1), OperandKind::Lds);
            ASSERT_NE(fence.next, nullptr);
            // The Project right behind the fence gives LDS its new definition, so that later reads
            // depend on the fence and can't be taken for reads of the old contents.
            EXPECT_TRUE(fence.next->Is(IrOp::Project));
            EXPECT_EQ(fence.next->DstKind(), OperandKind::Lds);
        }
    }
    EXPECT_GT(barriers, 0);
}

// Against bank conflicts the control points lie a word further apart in LDS; the copy of the second one reads it
// where its thread wrote it.
TEST(HullEpilogue, ControlPointsAreCopiedOutAtTheirPaddedStride) {
    // Two output control points are needed here, since the first lies at offset 0 whatever the
    // stride is.
    const std::string assembly =
        "hs_5_0; hs_decls; dcl_input_control_point_count 2; dcl_output_control_point_count 2;"
        "dcl_tessellator_domain domain_tri; hs_control_point_phase; dcl_output o0.xyzw; mov o0, l(5, 6, 7, 8); ret;"
        "hs_fork_phase; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor;"
        "dcl_output_siv o1.x, finalTriInsideTessFactor; mov o0.x, l(3.0); mov o1.x, l(4.0); ret";
    constexpr uint32_t kOutputsAt = HullRun::kInputBytes;
    const Translation translation(ToIl(assembly).words, ShaderStage::Hull, {Option::AvoidTessellationBankConflicts},
                                  ShaderFlag::DynamicOffChipTessellation);
    ASSERT_EQ(translation.status, ScStatus::Ok);
    const uint32_t stride = translation.Cfg().tessellation.cpStride;
    // 16 bytes for the one output register and 4 for the word of padding.
    EXPECT_EQ(stride, 20u);

    IrMachine machine(translation.Cfg());
    for (uint32_t address = 0; address < 256; address += 4) {
        machine.lds[address] = 1000 + address;
    }
    machine.unwrittenTemp = [](int32_t) { return 0u; };
    // The thread of the second control point.
    const RegChannel id = translation.Cfg().Target().LocateSystemValue(SystemValue::OutputControlPointId);
    // The shader finds its control point's index in a physical register that the target chooses,
    // so register and channel are asked for rather than written down. The other channels stay 0.
    IrMachine::Vector ids{};
    ids[id.channel] = 1;
    machine.Set(OperandKind::PhysicalReg, id.reg, ids);
    machine.constants = [](int32_t, uint32_t row, int channel) {
        const uint32_t params[][4] = {{32, 16, 1, kOutputsAt}, {32, kOutputsAt + 64, 16, Bits(6)}};
        return params[row][channel];
    };
    machine.Run();
    for (int c : kAllChannels) {
        // The second control point lies at 64 + 20 = 84. A copy that read LDS at the unpadded 80
        // would pick up a word the thread hadn't written and shift the rest by one channel.
        EXPECT_EQ(machine.Global(kOutputsAt + stride, c), 5u + c) << c;
    }
}

TEST(HullEpilogue, GoesBetweenTheMainProgramAndItsSubroutines) {
    // A function body keeps calls from being inlined.
    const std::vector<uint32_t> program =
        IlProgram({IlInstruction(IlOp::DclFunctionBody).AddTrailingWords({1}), IlOp::ForkPhase, IlCall(1),
                   IlOp::EndPhase, IlOp::EndMain, IlLabel(1), IlOp::Return});
    const Translation translation(program, ShaderStage::Hull, {}, ShaderFlag::OffChipTessellation);
    ASSERT_EQ(translation.status, ScStatus::Ok);
    // Confirms that the call was kept; with the subroutine inlined there would be nothing for the
    // epilogue to go between.
    EXPECT_EQ(translation.Cfg().subroutines.Size(), 1u);
    IrMachine machine(translation.Cfg());
    machine.unwrittenTemp = [](int32_t) { return 0u; };
    machine.constants = [](int32_t, uint32_t, int) { return 0u; };
    machine.Run();
    // This word is written only if the run reached the epilogue after returning from the call;
    // at() throws if it is absent.
    EXPECT_EQ(machine.tessFactors.at(0), 0x80000000);
}

TEST(HullEpilogue, OnlyFactorsAboveTheThresholdSendTheOutputsToMemory) {
    for (bool passesThrough : {true, false}) {
        // The factors 3 and 4 add up to 7, which is above a threshold of 6 but not above one of 7.
        // Equality therefore keeps the outputs on the chip.
        ExpectOutputsInMemory(HullRun(passesThrough, ShaderFlag::DynamicOffChipTessellation, {}, 6), passesThrough);
        const HullRun onChip(passesThrough, ShaderFlag::DynamicOffChipTessellation, {}, 7);
        // No patch constant in memory and a first word of 0: the outputs stayed, and the factors
        // say so.
        EXPECT_EQ(onChip.machine.Global(onChip.constantsAt, kChannelX), std::nullopt);
        EXPECT_EQ(onChip.machine.tessFactors.at(0), 0u);
    }
}

}  // namespace
}  // namespace yub::test

namespace yub::test {
namespace {

using namespace sc;

// A hull shader that never reaches its patch data gets no epilogue: no block of its own and no fence at the exit.
TEST(HullEpilogue, IsLeftOutWhereThePatchDataIsNeverReached) {
    const std::vector<uint32_t> program = IlProgram({});
    const Translation translation(program, ShaderStage::Hull, {}, ShaderFlag::OffChipTessellation);
    ASSERT_EQ(translation.status, ScStatus::Ok);
    EXPECT_EQ(translation.Cfg().hsEpilogueBlock, nullptr);
    EXPECT_TRUE(translation.Find(IrOp::Fence).empty());

    // The counterpart: a shader that does write patch data gets the epilogue's block, and its exit
    // begins with the fence. This shows that the checks above look in the right place.
    const HullRun run(true, ShaderFlag::OffChipTessellation, {});
    EXPECT_NE(run.translation.Cfg().hsEpilogueBlock, nullptr);
    const ScBlock* exit = run.translation.Cfg().exitBlock;
    ASSERT_FALSE(exit->IsEmpty());
    EXPECT_TRUE(exit->FirstInst()->Is(IrOp::Fence));
}

}  // namespace
}  // namespace yub::test

namespace yub::test {
namespace {

using namespace sc;

// Under the null-wave workaround a culling edge factor is stored as 1 and noted; the end of the shader then clears the
// patch's first edge factor, so that the domain stage still finds the patch culled.
TEST(HullEpilogue, ACulledPatchKeepsAZeroFirstFactorUnderTheNullWaveWorkaround) {
    // 0 and -1 both cull the patch, 3 doesn't.
    for (const float edge : {0.0f, -1.0f, 3.0f}) {
        SCOPED_TRACE(edge);
        const std::string assembly =
            "hs_5_0; hs_decls; dcl_input_control_point_count 2; dcl_output_control_point_count 1;"
            "dcl_tessellator_domain domain_tri; hs_fork_phase; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor;"
            "dcl_output_siv o1.x, finalTriInsideTessFactor; mov o0.x, l(" +
            std::to_string(edge) + "); mov o1.x, l(4.0); ret";
        const Translation translation(ToIl(assembly).words, ShaderStage::Hull, {Option::NullWaveWorkaround},
                                      ShaderFlag::DynamicOffChipTessellation);
        ASSERT_EQ(translation.status, ScStatus::Ok);
        IrMachine machine(translation.Cfg());
        machine.unwrittenTemp = [](int32_t) { return 0u; };
        constexpr uint32_t kConstantsAt = HullRun::kInputBytes;
        for (uint32_t address = 0; address < kConstantsAt + 32; address += 4) {
            machine.lds[address] = 1000 + address;
        }
        machine.constants = [](int32_t, uint32_t row, int channel) {
            const uint32_t params[][4] = {{32, 16, 1, HullRun::kInputBytes}, {32, kConstantsAt, 16, 0}};
            return params[row][channel];
        };
        machine.Run();
        // A culling factor comes back as 0, not as it was written: -1 gives 0 rather than
        // Bits(-1), and the 1 stored in its place must not remain. The inside factor is untouched
        // in each case.
        EXPECT_EQ(machine.Global(kConstantsAt, kChannelX), edge > 0 ? Bits(edge) : 0u);
        EXPECT_EQ(machine.Global(kConstantsAt + 16, kChannelX), Bits(4));
    }
}

}  // namespace
}  // namespace yub::test

namespace yub::test {
namespace {

using namespace sc;

// The smallest domain shader that still writes a position, so that the guard has an output to
// replace when the patch is culled.
auto GuardedDomainIl() {
    return ToIl("ds_5_0; dcl_input vDomain.xy; dcl_output_siv o0.xyzw, position; mov o0, vDomain.xyxy; ret");
}

// The guard's one read of LDS, once the target has set the stage up; null, with a failure, where the translation
// failed or the guard reads otherwise.
const ScInst* GuardRead(const Translation& translation) {
    // A function that returns a value can't use ASSERT, so the failure is recorded here and the
    // null return stops the caller. To be called once per translation, as the target's step below
    // works on the graph itself.
    EXPECT_EQ(translation.status, ScStatus::Ok);
    if (translation.status != ScStatus::Ok) {
        return nullptr;
    }
    ScCfg& cfg = translation.Cfg();
    cfg.Target().AfterIlTranslation(cfg);
    const std::vector<const ScInst*> reads = translation.Find(IrOp::LdsRead);
    EXPECT_EQ(reads.size(), 1u);
    return reads.size() == 1 ? reads[0] : nullptr;
}

// The guard's values have one definition each, in its block.
const ScInst* DefInGuard(const ScBlock* guard, const ScInst* inst, int index) {
    // A source may point to its defining instruction, or to a value that knows its first
    // definition. Where it has neither, the guard's block is searched for an instruction writing
    // the same register. Null means nothing defines it there, as for a system input.
    const OperandRecord& src = inst->Src(index);
    if (const ScInst* def = src.def ? src.def : src.value ? src.value->FirstDef() : nullptr) {
        return def;
    }
    for (const ScInst* candidate : guard->Insts()) {
        if (candidate->DstKind() == src.kind && candidate->DstNumber() == src.number) {
            return candidate;
        }
    }
    return nullptr;
}

// Under the null-wave workaround the body of a domain shader runs only where LDS holds a word other than 0 at the
// cull-factor register x 16 past the patch's constants, PatchAreaBase + patch x PatchBytes, where the hull stage put
// them. The control points' address is made first, from the table's words in order: 2, then 1, 0, 1 and 1.
TEST(DomainGuard, ReadsTheFlagPastThePatchConstants) {
    const auto il = GuardedDomainIl();
    const Translation translation(il.words, ShaderStage::Domain, {Option::NullWaveWorkaround});
    const ScInst* read = GuardRead(translation);
    ASSERT_NE(read, nullptr);
    ScCfg& cfg = translation.Cfg();
    const ScBlock* guard = read->block;
    const auto defOf = [&](const ScInst* inst, int index) { return DefInGuard(guard, inst, index); };
    // The element of the table that a constant load reads, taken from the literal its second
    // source selects; -1 for a null load or an index that isn't a literal, so that the comparison
    // fails instead of the test crashing.
    const auto elementOf = [&](const ScInst* load) {
        const ScInst* def = load ? defOf(load, 2) : nullptr;
        return def && def->IsLiteralDef() ? static_cast<int64_t>(def->LiteralBits(load->GetSrcSwizzle(2)[0])) : -1;
    };
    std::vector<int64_t> elements;
    for (const ScInst* inst : guard->Insts()) {
        if (inst->Is(IrOp::LoadConstant)) {
            EXPECT_EQ(inst->Payload().resource.number, cfg.Target().TessParamBuffer());
            elements.push_back(elementOf(inst));
        }
    }
    EXPECT_EQ(elements, (std::vector<int64_t>{2, 1, 0, 1, 1}));

    // The address is taken apart from the outside in: element 2's x times 16, plus a sum of
    // element 1's y and the product of patch index and element 1's x. With a cull-factor register
    // of 2, a base of 80, 32 bytes a patch and patch 3 that is 2 * 16 + 80 + 3 * 32 = 208.
    const ScInst* address = defOf(read, 1);
    ASSERT_TRUE(address && address->Is(IrOp::MadI24));
    EXPECT_EQ(elementOf(defOf(address, 1)), 2);
    EXPECT_EQ(address->GetSrcSwizzle(1)[0], kChannelX);
    ASSERT_TRUE(defOf(address, 2)->IsLiteralDef());
    EXPECT_EQ(defOf(address, 2)->LiteralBits(address->GetSrcSwizzle(2)[0]), 16u);
    const ScInst* constants = defOf(address, 3);
    ASSERT_TRUE(constants && constants->Is(IrOp::AddI32));
    EXPECT_EQ(elementOf(defOf(constants, 1)), 1);
    EXPECT_EQ(constants->GetSrcSwizzle(1)[0], kChannelY);  // PatchAreaBase
    const ScInst* offset = defOf(constants, 2);
    ASSERT_TRUE(offset && offset->Is(IrOp::MulI24));
    EXPECT_EQ(elementOf(defOf(offset, 2)), 1);
    EXPECT_EQ(offset->GetSrcSwizzle(2)[0], kChannelX);  // PatchBytes
    const RegChannel patch = cfg.Target().LocateSystemValue(SystemValue::PatchIndex);
    // Translated without an off-chip flag, the patch index goes into the product straight from the
    // system input.
    EXPECT_EQ(offset->Src(1).kind, OperandKind::SystemInput);
    EXPECT_EQ(offset->GetSrcSwizzle(1)[0], patch.channel);

    // The flag decides between the body and the block that sends the position out of view.
    const ScBlock* header = guard->GetSucc(0);
    ASSERT_TRUE(header && header->IsIfHeader());
    const ScInst* cond = header->LastInst();
    ASSERT_TRUE(cond && cond->Is(IrOp::IfValue));
    // The comparison gives 0 where the flag is 0, and the if holds on Zero, so its true side is
    // that of the culled patch.
    EXPECT_EQ(cond->Payload().condition, CompareCondition::Zero);
    const ScInst* test = defOf(cond, 1);
    ASSERT_TRUE(test && test->Is(IrOp::CmpNeI32));
    EXPECT_EQ(defOf(test, 1), read);
}

// Where the patch data may go off the chip (the driver decides per group, or always sends it), the patch index has its
// top bit masked off before both addresses are made from it; on the chip it is taken as it is.
TEST(DomainGuard, MasksThePatchIndexWhereThePatchDataMayLeaveTheChip) {
    struct Case {
        const char* name;
        FlagSet<ShaderFlag> flags;
        bool masked;
    };
    const Case cases[] = {
        {"on chip", {}, false},
        {"decided per group", ShaderFlag::DynamicOffChipTessellation, true},
        {"off chip", ShaderFlag::OffChipTessellation, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto il = GuardedDomainIl();
        const Translation translation(il.words, ShaderStage::Domain, {Option::NullWaveWorkaround}, c.flags);
        const ScInst* read = GuardRead(translation);
        ASSERT_NE(read, nullptr);
        const ScBlock* guard = read->block;
        // Two products are expected, one for the control points' address and one for that of the
        // patch constants. Both have to use the same form of the patch index, or the two addresses
        // would belong to different patches.
        int products = 0;
        for (const ScInst* product : guard->Insts()) {
            if (!product->Is(IrOp::MulI24)) {
                continue;
            }
            ++products;
            const ScInst* patch = DefInGuard(guard, product, 1);
            if (!c.masked) {
                EXPECT_EQ(product->Src(1).kind, OperandKind::SystemInput);
                // A system input may have no definition in the block at all, so null is fine here;
                // only a mask isn't.
                EXPECT_FALSE(patch && patch->Is(IrOp::And));
                continue;
            }
            ASSERT_TRUE(patch && patch->Is(IrOp::And));
            EXPECT_EQ(patch->Src(1).kind, OperandKind::SystemInput);
            const ScInst* mask = DefInGuard(guard, patch, 2);
            ASSERT_TRUE(mask && mask->IsLiteralDef());
            // Clears the top bit alone: 0x80000003 becomes patch 3.
            EXPECT_EQ(mask->LiteralBits(patch->GetSrcSwizzle(2)[0]), 0x7FFFFFFFu);
        }
        EXPECT_EQ(products, 2);
    }
}

}  // namespace
}  // namespace yub::test
