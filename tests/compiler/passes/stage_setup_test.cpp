#include <gtest/gtest.h>

#include <map>
#include <set>
#include <span>
#include <tuple>

#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/debug/print_ir.h"
#include "compiler/ir/debug/verify_ir.h"
#include "compiler/mc/target/mc_target.h"
#include "compiler/mc/target/stage/interpolation.h"
#include "compiler/mc/target/stage/pixel_inputs.h"
#include "compiler/mc/target/stage/setup_steps.h"
#include "driver/shaderxlate/il/il_builders.h"
#include "tests/compiler/il/reader/il_program.h"
#include "tests/compiler/il/translator/ir_machine.h"
#include "tests/compiler/il/translator/translation.h"
#include "tests/compiler/ir/value_fixture.h"
#include "tests/compiler/passes/marked_program.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/shaderxlate/translation.h"
#include "tools/dxbc/assembler.h"

namespace yub::sc {
namespace {

struct Case {
    ShaderStage stage;
    std::string text;
    HwStage hwStage = HwStage::Vertex;
    FlagSet<ShaderFlag> flags = {};
    bool descriptorLayout = true;
};

const std::string kVertex = R"(vs_5_0; dcl_constantbuffer cb1[8], dynamicIndexed; dcl_input v0.xyzw
    dcl_output_siv o0.xyzw, position; dcl_output o1.xyw; dcl_output_siv o2.x, rendertarget_array_index
    dcl_output_siv o2.y, viewport_array_index; dcl_temps 2; mov r0, v0; mov o0, r0; mov o1.xyw, r0; mov o2.xy, r0
    loop; breakc_z r0.x; iadd r0.x, r0.x, l(-1); call l1; endloop; retc_z r0.y; mov o1.y, r0.z; ret
    label l1; add r0.z, r0.z, cb1[r0.x].x; ret)";

const std::string kPixel = R"(ps_5_0; dcl_sampler s0, mode_default; dcl_resource_texture2d (float,float,float,float) t0
    dcl_input_ps linear v1.xy; dcl_input_ps linear centroid v2.xy; dcl_input_ps constant v3.x
    dcl_input_ps_sgv constant v3.y, is_front_face; dcl_input_ps_sgv constant v3.z, sampleIndex
    dcl_input_ps_sgv constant v3.w, primitive_id; dcl_input vCoverage
    dcl_output o2.xyzw; dcl_output oDepthLE; dcl_output oMask; dcl_output oStencilRef; dcl_temps 2
    sample r0, v1.xyxx, t0.xyzw, s0; discard_z v3.x; add r0, r0, v3; eval_snapped r1.xy, v1.xyxx, l(1, 2, 0, 0)
    add r0.xy, r0, r1; add o2, r0, v2.xyxy; mov oDepthLE, r0.x; mov oMask, vCoverage.x; mov oStencilRef, r0.y; ret)";

const std::string kIndexedPixel = R"(ps_5_0; dcl_input_ps linear v1.xy; dcl_input_ps linear v2.xy
    dcl_input_ps constant v3.x; dcl_indexrange v1.xy 2; dcl_output o0.xyzw; dcl_temps 1; mov r0.x, v3.x
    eval_centroid o0.xy, v[r0.x + 1].xyxx; mov o0.zw, v[r0.x + 1].xxxy; ret)";

const std::string kGeometry = R"(gs_5_0; dcl_input_siv v[3][0].xyzw, position; dcl_temps 1; dcl_inputprimitive triangle
    dcl_stream m0; dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position
    dcl_stream m1; dcl_outputtopology pointlist; dcl_output o0.xyzw; dcl_maxout 4; mov r0, v[1][0]
    loop; breakc_z r0.x; iadd r0.x, r0.x, l(-1); mov o0, r0
    if_z r0.y; emit_stream m0; else; emit_stream m1; endif; endloop; ret)";

const std::string kHull = R"(hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3
    dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_pow2
    dcl_tessellator_output_primitive output_triangle_cw
    hs_fork_phase; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor; mov o0.x, l(2.0); ret)";

const std::string kDomain = R"(ds_5_0; dcl_input_control_point_count 3; dcl_tessellator_domain domain_tri
    dcl_input vDomain.xyz; dcl_input vicp[3][0].xyzw; dcl_output_siv o0.xyzw, position
    mul o0, vicp[1][0], vDomain.x; retc_z vDomain.y; mov o0.x, vicp[2][0].y; ret)";

const std::string kCompute = R"(cs_5_0; dcl_uav_raw u0; dcl_input vThreadID.x; dcl_temps 1; dcl_thread_group 64, 1, 1
    ld_raw r0.xy, vThreadID.x, u0.xyxx; retc_z r0.x; store_raw u0.xy, vThreadID.x, r0.yxxx; ret)";

// Runs the passes over the IR, each under the verifier, and then `check`.
void CompileThroughIr(const Case& shader, uint32_t generation, const std::function<void(ScCfg&)>& check = {},
                      const std::string& stopAfter = "input-copies") {
    SCOPED_TRACE(shader.text);
    IlProgram il;
    ASSERT_EQ(TranslateDxbcToIl(dxbc::Assemble(shader.text), test::SampleOptions(TranslationFlag::RangeBinding), il),
              TranslateStatus::Ok);
    test::TestCompiler host(generation, shader.stage);
    host.hwInfo.stage = shader.hwStage;
    host.hwInfo.flags = shader.flags;
    host.hwInfo.userDataFlags.Set(UserDataFlag::DescriptorLayout, shader.descriptorLayout);
    host.hwInfo.streamOut.rasterisedMode = RasterisedStreamMode::Mask;
    host.hwInfo.streamOut.rasterised = 0b11;
    test::PassWatcher watcher(host.compiler);
    watcher.stopAfter = stopAfter;
    watcher.atStop = [&] { check ? check(host.compiler.GetCfg()) : void(); };
    EXPECT_EQ(host.Compile(il.words), ScStatus::StoppedByObserver) << testing::PrintToString(watcher.passes);
}

// Runs the passes over an IL vertex program of `lines` and then `check`.
void CompileIlThroughIr(const test::IlLines& lines, const std::function<void(ScCfg&)>& check,
                        uint32_t generation = 15) {
    IlTokenVector out;
    out.Append(IlProgramHeader(5, ShaderStage::Vertex));
    for (const test::IlLine& line : lines) {
        line.EmitTokens(out);
    }
    IlInstruction(IlOp::End).EmitTokens(out);
    test::TestCompiler host(generation, ShaderStage::Vertex);
    host.hwInfo.stage = HwStage::Vertex;
    test::PassWatcher watcher(host.compiler);
    watcher.stopAfter = "input-copies";
    watcher.atStop = [&] { check(host.compiler.GetCfg()); };
    EXPECT_EQ(host.Compile({out.Words().begin(), out.Words().end()}), ScStatus::StoppedByObserver)
        << testing::PrintToString(watcher.passes);
}

std::vector<const ScInst*> Find(const ScCfg& cfg, IrOp opcode) {
    std::vector<const ScInst*> found;
    for (const ScBlock* block : cfg.Blocks()) {
        std::ranges::copy_if(block->Insts(), std::back_inserter(found), [&](auto* inst) { return inst->Is(opcode); });
    }
    return found;
}

TEST(StageSetup, EveryStageReachesTheLowering) {
    using enum ShaderFlag;
    const Case cases[] = {
        {ShaderStage::Vertex, kVertex, HwStage::Vertex, PrimitiveId},
        {ShaderStage::Vertex, kVertex, HwStage::Local},
        {ShaderStage::Vertex, kVertex, HwStage::Export},
        {ShaderStage::Pixel, kPixel, HwStage::Pixel, PrimitiveId},
        {ShaderStage::Pixel, kIndexedPixel, HwStage::Pixel},
        {ShaderStage::Geometry, kGeometry, HwStage::Geometry},
        {ShaderStage::Geometry, kGeometry, HwStage::Geometry, OnChipGeometry},
        {ShaderStage::Hull, kHull, HwStage::Hull},
        {ShaderStage::Domain, kDomain},
        {ShaderStage::Domain, kDomain, HwStage::Export, {DynamicOffChipTessellation, PrimitiveId}},
        {ShaderStage::Compute, kCompute, HwStage::Compute},
    };
    for (const Case& shader : cases) {
        for (uint32_t generation : {13, 14, 15}) {
            CompileThroughIr(shader, generation);
        }
    }
}

TEST(StageSetup, APixelShaderDeclaresOnlyItsAttributesAndExportsDepthOnce) {
    CompileThroughIr({ShaderStage::Pixel, kPixel, HwStage::Pixel, ShaderFlag::PrimitiveId}, 15, [](ScCfg& cfg) {
        std::multiset<std::pair<IlUsage, uint32_t>> attributes;
        for (const InterfaceDecl& decl : cfg.Target().PixelInputDecls()) {
            attributes.insert({static_cast<IlUsage>(decl.usage), decl.mask});
        }
        using enum IlUsage;
        EXPECT_EQ(attributes, (decltype(attributes){{Generic, 3}, {Generic, 3}, {Generic, 1}, {PrimitiveId, 1}}));
        EXPECT_EQ(Find(cfg, IrOp::Export).size(), 2u);
        EXPECT_EQ(cfg.exports.depthExportInst->writeMask, WriteMask("xyz"));
        EXPECT_EQ(cfg.exports.colorExportInst->DstNumber(), 0);
        EXPECT_TRUE(Find(cfg, IrOp::EvalAtOffset).empty());
    });
}

// The depth, stencil and sample-mask outputs become one export of x, y and z, but a lone one stays as it is.
TEST(StageSetup, DepthStencilAndMaskOutputsShareOneExport) {
    const struct {
        std::string outputs;
        WriteMask written;
        size_t exports;
    } cases[] = {
        {"dcl_output oDepth; mov oDepth, r0.x", "x", 1},
        {"dcl_output oDepth; dcl_output oMask; mov oDepth, r0.x; mov oMask, r0.y", "xz", 1},
        {"dcl_output oMask; dcl_output oStencilRef; mov oMask, r0.y; mov oStencilRef, r0.z", "yz", 1},
    };
    for (const auto& c : cases) {
        const std::string text =
            "ps_5_0; dcl_input_ps linear v1.xyz; dcl_temps 1; mov r0.xyz, v1.xyzx; " + std::string(c.outputs) + "; ret";
        CompileThroughIr({ShaderStage::Pixel, text, HwStage::Pixel}, 15, [&](ScCfg& cfg) {
            const SpecialExports& exports = cfg.exports;
            const ScInst* merged = exports.depthExportInst ? exports.depthExportInst : exports.stencilExportInst;
            ASSERT_NE(merged, nullptr);
            EXPECT_EQ(merged->writeMask, c.written);
            EXPECT_EQ(Find(cfg, IrOp::Export).size(), c.exports);
            for (const ScInst* output :
                 {exports.depthExportInst, exports.stencilExportInst, exports.sampleMaskExportInst}) {
                EXPECT_TRUE(!output || output == merged);
            }
            // A lone output keeps reading its own value; merged ones read the register that gathers them.
            const ScInst* def = merged->GetOperandDef(1);
            EXPECT_EQ(def && def->Is(IrOp::Mov) && def->writeMask != merged->writeMask,
                      c.written.Written().Count() > 1);
        });
    }
}

// The render-target and viewport indices go to z and w of one export, even when only one of them is written.
TEST(StageSetup, RenderTargetAndViewportIndicesShareOneExport) {
    const struct {
        std::string outputs;
        WriteMask written;
    } cases[] = {
        {"dcl_output_siv o1.x, rendertarget_array_index; mov o1.x, r0.x", "z"},
        {"dcl_output_siv o1.x, viewport_array_index; mov o1.x, r0.x", "w"},
        {"dcl_output_siv o1.x, rendertarget_array_index; dcl_output_siv o1.y, viewport_array_index; mov o1.xy, r0.xy",
         "zw"},
    };
    for (const auto& c : cases) {
        const std::string text = "vs_5_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; " +
                                 std::string(c.outputs) + "; dcl_temps 1; mov r0, v0; mov o0, r0; ret";
        CompileThroughIr({ShaderStage::Vertex, text, HwStage::Vertex}, 15, [&](ScCfg& cfg) {
            const SpecialExports& exports = cfg.exports;
            const ScInst* merged = exports.rtaOutInst ? exports.rtaOutInst : exports.vpaOutInst;
            ASSERT_NE(merged, nullptr);
            EXPECT_EQ(merged->writeMask, c.written);
            EXPECT_TRUE(!exports.rtaOutInst || !exports.vpaOutInst || exports.rtaOutInst == exports.vpaOutInst);
            const ScInst* gather = merged->GetOperandDef(1);
            ASSERT_NE(gather, nullptr);
            EXPECT_TRUE(gather->Is(IrOp::Mov));
        });
    }
}

// The edge flag goes to y of the export that carries the point size and the indices, which keeps what it carried;
// without one it makes one that writes only y. Either way the edge flag's own output is gone.
TEST(StageSetup, TheEdgeFlagRidesInYOfTheMiscellaneousExport) {
    const IlSrcOperand flag = IlSrcOperand::Temp(1);
    const IlDstOperand pointSize = IlDstOperand(IlRegType::Output, 1).Masked(0b0001);
    const IlDstOperand indices = IlDstOperand(IlRegType::Output, 2).Masked(0b0011);
    const struct {
        test::IlLines extra;
        WriteMask written;
    } cases[] = {
        {{}, "y"},
        {{IlDclOutput(pointSize, IlUsage::PointSize), IlInstruction(IlOp::Mov, pointSize, {IlSrcOperand::Temp(2)})},
         "xy"},
        {{IlDclOutput(indices.Masked(0b0001), IlUsage::RenderTargetArrayIndex),
          IlDclOutput(indices.Masked(0b0010), IlUsage::ViewportArrayIndex),
          IlInstruction(IlOp::Mov, indices, {IlSrcOperand::Temp(2)})},
         "yzw"},
    };
    // The VLIW targets gather them the same way.
    for (const uint32_t generation : {15u, 5u}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(generation);
            test::IlLines lines = c.extra;
            lines.push_back(IlInstruction(IlOp::Mov, IlDstOperand(IlRegType::EdgeFlag, 0).Masked(0b0001), {flag}));
            CompileIlThroughIr(
                lines,
                [&](ScCfg& cfg) {
                    const SpecialExports& exports = cfg.exports;
                    const ScInst* carrier = exports.rtaOutInst ? exports.rtaOutInst : exports.pointSizeExportInst;
                    ASSERT_NE(carrier, nullptr);
                    EXPECT_TRUE(carrier->IsLinked());
                    EXPECT_EQ(carrier->writeMask, c.written);
                    EXPECT_FALSE(cfg.exports.edgeFlagExportInst->IsLinked());
                    for (const ScBlock* block : cfg.Blocks()) {
                        for (const ScInst* inst : block->Insts()) {
                            EXPECT_NE(inst->DstKind(), OperandKind::EdgeFlagExport);
                        }
                    }
                },
                generation);
        }
    }
}

// A lone point size is gathered into x of a register of its own as the indices are into z and w.
TEST(StageSetup, ALonePointSizeIsGatheredIntoX) {
    const IlDstOperand pointSize = IlDstOperand(IlRegType::Output, 1).Masked(0b0010);
    CompileIlThroughIr(
        {IlDclOutput(pointSize, IlUsage::PointSize), IlInstruction(IlOp::Mov, pointSize, {IlSrcOperand::Temp(2)})},
        [&](ScCfg& cfg) {
            const ScInst* carrier = cfg.exports.pointSizeExportInst;
            ASSERT_NE(carrier, nullptr);
            EXPECT_EQ(carrier->writeMask, WriteMask("x"));
            const ScInst* gather = carrier->GetOperandDef(1);
            ASSERT_NE(gather, nullptr);
            EXPECT_TRUE(gather->Is(IrOp::Mov));
            EXPECT_EQ(gather->writeMask, WriteMask("x"));
        });
}

// The stencil operation goes to bits 8 and up of the stencil export, above the reference value in bits 0 to 7; a lone
// operation becomes the stencil export by itself, and a lone reference value stays as it is.
TEST(StageSetup, TheStencilOperationIsPackedAboveTheStencilValue) {
    constexpr uint32_t kValue = 0x5A, kOperation = 0x3;
    const struct {
        uint32_t mask;  // x the reference value, y the operation.
        uint32_t exported;
    } cases[] = {{0b0011, kOperation << 8 | kValue}, {0b0010, kOperation << 8}, {0b0001, kValue}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        const IlDstOperand stencil = IlDstOperand(IlRegType::Stencil, 0).Masked(c.mask);
        const test::Translation translation({IlInstruction(IlOp::Mov, stencil, {IlSrcOperand::Temp(0)})},
                                            ShaderStage::Pixel);
        ASSERT_EQ(translation.status, ScStatus::Ok);
        ScCfg& cfg = translation.Cfg();
        PackExportPair(cfg);
        EXPECT_EQ(VerifyIr(cfg), "");

        std::vector<const ScInst*> exports;
        for (const ScInst* inst : translation.Find(IrOp::Export)) {
            EXPECT_NE(inst->DstKind(), OperandKind::StencilOpExport);
            if (inst->DstKind() == OperandKind::StencilExport) {
                exports.push_back(inst);
            }
        }
        ASSERT_EQ(exports.size(), 1u);
        EXPECT_EQ(cfg.exports.stencilOpExportInst, c.mask == 0b0001 ? nullptr : exports[0]);

        test::IrMachine machine(cfg);
        machine.runsExitBlock = true;
        machine.SetTemp(0, {kValue, kOperation, 7, 9});
        machine.Run();
        EXPECT_EQ(machine.Source(*exports[0], 1, kChannelY), c.exported);
    }
}

// Every shader names the sampler table and then the resource table at the top of its entry block, each by its number
// above the code of a constant buffer. A sample reads its resource descriptor and then its sampler descriptor, each
// loaded from its table, as two further sources; the offset into the table is the slot itself where the client gives
// the layout, which then applies the index, and otherwise the slot plus the index.
TEST(StageSetup, ASampleLoadsItsResourceAndThenItsSamplerDescriptor) {
    const std::string sample = R"(ps_5_0; dcl_sampler s1, mode_default
        dcl_resource_texture2d (float,float,float,float) t3; dcl_input_ps linear v1.xy; dcl_output o0.xyzw
        sample o0, v1.xyxx, t3.xyzw, s1; ret)";
    const std::string plain = "ps_5_0; dcl_output o0.xyzw; mov o0, l(1.0, 1.0, 1.0, 1.0); ret";
    // The IR is still in its value form: a source is known by its value, and the value by its first definition.
    const auto defOf = [](const ScInst& inst, int index) {
        const ScOperand* value = inst.SrcValue(index);
        return value ? value->FirstDef() : nullptr;
    };
    const auto tableOf = [&](const ScInst& declaration) {
        EXPECT_EQ(declaration.DstKind(), OperandKind::ConstBuffer);
        const ScInst* literal = defOf(declaration, 1);
        EXPECT_TRUE(literal && literal->IsLiteralDef());
        if (!literal) {
            return -1;
        }
        const LiteralComponent name =
            literal->Payload().literal.components[declaration.GetSrcSwizzleComp(1, kChannelX)];
        EXPECT_EQ(name.type, LiteralType::Untyped);
        EXPECT_EQ(static_cast<int32_t>(name.bits >> 16), declaration.DstNumber());
        EXPECT_EQ(name.bits & 0xFFFF, 20u);
        EXPECT_EQ(declaration.SrcValue(declaration.srcCount), declaration.GetDst());
        return declaration.DstNumber();
    };
    for (bool layout : {false, true}) {
        for (const std::string* text : {&plain, &sample}) {
            SCOPED_TRACE(testing::Message() << "layout " << layout << ", sample " << (text == &sample));
            const Case shader{ShaderStage::Pixel, *text, HwStage::Pixel, {}, layout};
            CompileThroughIr(
                shader, 15,
                [&](ScCfg& cfg) {
                    std::vector<int32_t> tables;
                    for (const ScInst* inst : cfg.entryBlock->Insts()) {
                        if (inst->Is(IrOp::DeclareResource) && inst->DstKind() == OperandKind::ConstBuffer) {
                            tables.push_back(tableOf(*inst));
                        }
                    }
                    ASSERT_GE(tables.size(), 2u);
                    EXPECT_EQ(tables[0], kSamplerTableBuffer);
                    EXPECT_EQ(tables[1], kResourceTableBuffer);

                    std::vector<const ScInst*> samples;
                    for (const ScBlock* block : cfg.Blocks()) {
                        std::ranges::copy_if(block->Insts(), std::back_inserter(samples),
                                             [](const ScInst* inst) { return inst->HasOpFlag(OpFlag::TextureUnit); });
                    }
                    ASSERT_EQ(samples.size(), text == &sample ? 1u : 0u);
                    EXPECT_EQ(Find(cfg, IrOp::LoadConstant).size(), 2 * samples.size());
                    for (const ScInst* read : samples) {
                        const int32_t tablesRead[] = {kResourceTableBuffer, kSamplerTableBuffer};
                        for (int i = 0; i < 2; ++i) {
                            const ScInst* load = defOf(*read, read->srcCount - 1 + i);
                            ASSERT_TRUE(load && load->Is(IrOp::LoadConstant));
                            EXPECT_EQ(load->SrcValue(1)->kind, OperandKind::ConstBuffer);
                            EXPECT_EQ(load->SrcValue(1)->number, tablesRead[i]);
                            const ScInst* offset = defOf(*load, 2);
                            ASSERT_NE(offset, nullptr);
                            EXPECT_EQ(offset->IsLiteralDef(), layout);
                            EXPECT_EQ(offset->Is(IrOp::AddI32), !layout);
                        }
                    }
                },
                "translate");
        }
    }
}

TEST(StageSetup, ColourExportsAreNumberedFromZeroInTheOrderOfTheirTargets) {
    const std::string text = R"(ps_5_0; dcl_output o2.xy; dcl_output o5.xyzw; dcl_temps 1; mov r0, l(1.0, 0, 0, 1.0)
        mov o5, r0; mov o2.xy, r0.yxxx; ret)";
    CompileThroughIr({ShaderStage::Pixel, text, HwStage::Pixel}, 15, [](ScCfg& cfg) {
        std::map<int32_t, WriteMask> exports;
        for (const ScInst* color : Find(cfg, IrOp::Export)) {
            ASSERT_EQ(color->DstKind(), OperandKind::ColorExport);
            EXPECT_EQ(color->Payload().io.declaredNumber, color->DstNumber());
            for (int c : color->writeMask.Written()) {
                EXPECT_EQ(color->Payload().io.tags[c].number, color->DstNumber());
            }
            exports.emplace(color->DstNumber(), color->writeMask);
        }
        EXPECT_EQ(exports, (std::map<int32_t, WriteMask>{{0, WriteMask("xy")}, {1, kWriteAll}}));
        EXPECT_EQ(cfg.exports.colorExportInst->DstNumber(), 0);
    });
}

TEST(StageSetup, AStoreGoesToEveryStreamThatCanEmitIt) {
    CompileThroughIr({ShaderStage::Geometry, kGeometry, HwStage::Geometry}, 15, [](ScCfg& cfg) {
        std::set<int32_t> streams;
        for (const ScInst* store : Find(cfg, IrOp::StoreGeometryOutput)) {
            streams.insert(store->Payload().io.stream);
        }
        EXPECT_EQ(streams, (std::set{0, 1}));
    });
}

// Each output register takes 16 bytes of a vertex's LDS record; its channels are stored two at a time.
TEST(StageSetup, AVertexShaderBeforeAHullShaderStoresItsOutputsInPairsOfChannels) {
    test::TestCompiler host(15, ShaderStage::Vertex);
    IlProgram il;
    ASSERT_EQ(TranslateDxbcToIl(dxbc::Assemble(kVertex), test::SampleOptions(TranslationFlag::RangeBinding), il),
              TranslateStatus::Ok);
    host.hwInfo.stage = HwStage::Local;
    host.hwInfo.userDataFlags.Set(UserDataFlag::DescriptorLayout);
    test::PassWatcher watcher(host.compiler);
    watcher.stopAfter = "input-copies";
    std::multiset<std::pair<uint32_t, int32_t>> stores;  // Byte offset in the record, and the second word's distance.
    watcher.atStop = [&] {
        ScCfg& cfg = host.compiler.GetCfg();
        for (IrOp opcode : {IrOp::LdsWrite, IrOp::LdsWrite2}) {
            for (const ScInst* store : Find(cfg, opcode)) {
                LiteralComponent offset;
                ASSERT_TRUE(store->GetOperandDef(1)->GetSrcScalarConstant(2, "x", offset));
                stores.insert({offset.bits, opcode == IrOp::LdsWrite2 ? store->Payload().memory.secondOffset : -1});
            }
        }
        EXPECT_TRUE(cfg.exitBlock->LastInst()->Is(IrOp::Fence));
    };
    EXPECT_EQ(host.Compile(il.words), ScStatus::StoppedByObserver) << testing::PrintToString(watcher.passes);
    // o0.xyzw, o1.xyw and o2.xy.
    EXPECT_EQ(stores, (decltype(stores){{0, 1}, {8, 1}, {16, 1}, {28, -1}, {32, 1}}));
}

// Emits inside a loop may pass the maximum: after each, every stream's counter, not only the emitting one's, is sent
// outside the rings once the vertices have reached it.
TEST(StageSetup, EachEmitInALoopStopsTheStoresOfEveryStreamAtTheMaximum) {
    const auto check = [](ScCfg& cfg) {
        const std::vector<const ScInst*> emits = Find(cfg, IrOp::EmitVertex);
        ASSERT_EQ(emits.size(), 2u) << PrintIr(cfg);
        for (const ScInst* emit : emits) {
            int saturations = 0;
            for (const ScInst* inst : emit->block->Insts()) {
                saturations += inst->Is(IrOp::SelectEqI32);
            }
            EXPECT_EQ(saturations, kStreamCount) << PrintIr(cfg);
        }
    };
    CompileThroughIr({ShaderStage::Geometry, kGeometry, HwStage::Geometry}, 15, check, "translate");
}

// Where the patch data may lie off the chip, a copy of the body reads the control points from LDS instead, a dword a
// channel, and runs when the selector bit of the wave's configuration is clear.
TEST(StageSetup, ADomainShaderReadsItsControlPointsFromLdsWhenTheyStayOnTheChip) {
    for (const auto& [hwStage, bit, otherBit] :
         {std::tuple{HwStage::Vertex, 0x800000u, 1u}, {HwStage::Export, 1u, 0x800000u}}) {
        SCOPED_TRACE(static_cast<int>(hwStage));
        const Case shader{ShaderStage::Domain, kDomain, hwStage, ShaderFlag::DynamicOffChipTessellation};
        CompileThroughIr(shader, 15, [&](ScCfg& cfg) {
            int reads = 0;
            for (const ScInst* read : Find(cfg, IrOp::LdsRead)) {
                std::vector<int> written;
                for (int c : read->writeMask.Written()) {
                    written.push_back(c);
                }
                ASSERT_EQ(written.size(), 1u);
                LiteralComponent offset{};
                const ScInst* address = read->GetOperandDef(1);
                if (address && address->Is(IrOp::AddI32)) {
                    ASSERT_TRUE(address->GetSrcScalarConstant(2, "x", offset));
                }
                EXPECT_EQ(offset.bits, 4u * written[0]) << PrintIr(cfg);
                ++reads;
            }
            // vicp[1][0].xyzw and vicp[2][0].y.
            EXPECT_EQ(reads, 5) << PrintIr(cfg);
            std::set<uint32_t> masks;
            for (const ScInst* test : Find(cfg, IrOp::And)) {
                LiteralComponent mask{};
                if (test->GetSrcScalarConstant(2, "x", mask)) {
                    masks.insert(mask.bits);
                }
            }
            EXPECT_TRUE(masks.contains(bit));
            EXPECT_FALSE(masks.contains(otherBit));
        });
    }
}

// The client's codes for where point-sprite coordinates are interpolated.
TEST(StageSetup, PrimitiveCoordinatesReadTheBarycentricsThatTheClientAsksFor) {
    IlTokenVector out;
    out.Append(IlProgramHeader(5, ShaderStage::Pixel));
    IlInstruction(IlOp::DclPixelRegister, IlDstOperand(IlRegType::PrimitiveCoord))
        .Set(il::dcl_register::kChannelModes, 0xFF)
        .EmitTokens(out);
    IlDclOutput(IlDstOperand(IlRegType::Output)).EmitTokens(out);
    IlInstruction(IlOp::Mov, IlDstOperand(IlRegType::Output), {IlSrcOperand(IlRegType::PrimitiveCoord)})
        .EmitTokens(out);
    IlInstruction(IlOp::End).EmitTokens(out);
    const std::vector<uint32_t> words(out.Words().begin(), out.Words().end());

    using enum BarycentricSet;
    const std::pair<uint32_t, BarycentricSet> cases[] = {
        {0, PerspectiveCentre}, {1, PerspectiveCentroid}, {2, LinearCentre}, {3, LinearCentroid}};
    for (const auto& [code, expected] : cases) {
        SCOPED_TRACE(code);
        test::TestCompiler host(15, ShaderStage::Pixel);
        host.hwInfo.stage = HwStage::Pixel;
        host.hwInfo.primCoordMode = static_cast<PrimCoordMode>(code);
        test::PassWatcher watcher(host.compiler);
        watcher.stopAfter = "translate";
        std::set<int32_t> read;
        watcher.atStop = [&] {
            for (const ScInst* inst : Find(host.compiler.GetCfg(), IrOp::InterpolateZw)) {
                EXPECT_EQ(inst->Src(2).kind, OperandKind::BarycentricCoord);
                read.insert(inst->Src(2).number);
            }
        };
        EXPECT_EQ(host.Compile(words), ScStatus::StoppedByObserver) << testing::PrintToString(watcher.passes);
        EXPECT_EQ(read, std::set{static_cast<int32_t>(expected)});
    }
}

// An input read in all four channels is interpolated a channel at a time, in channel order, by the x-y form for the
// first two and the z-w form for the last two, each one tied to the one before; the read keeps its own swizzle.
TEST(StageSetup, AnInputIsInterpolatedChannelByChannelInOrder) {
    const std::string pixel = R"(ps_5_0; dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; mov o0, v1.wzyx; ret)";
    CompileThroughIr({ShaderStage::Pixel, pixel, HwStage::Pixel}, 15, [](ScCfg& cfg) {
        std::vector<const ScInst*> interpolations;
        for (const ScBlock* block : cfg.Blocks()) {
            for (const ScInst* inst : block->Insts()) {
                if (inst->Is(IrOp::InterpolateXy) || inst->Is(IrOp::InterpolateZw)) {
                    interpolations.push_back(inst);
                }
            }
        }
        ASSERT_EQ(interpolations.size(), 4u) << PrintIr(cfg);
        for (int c = 0; c < 4; ++c) {
            SCOPED_TRACE(c);
            const ScInst& inst = *interpolations[c];
            EXPECT_EQ(inst.Opcode(), c < 2 ? IrOp::InterpolateXy : IrOp::InterpolateZw);
            EXPECT_EQ(inst.writeMask, WriteMask::Only(c));
            EXPECT_EQ(inst.GetSrcSwizzle(1), Swizzle::Broadcast(c));
            EXPECT_EQ(inst.GetOperandDef(2), interpolations[0]->GetOperandDef(2));
            EXPECT_EQ(inst.GetSrcSwizzle(2), Swizzle("xyyy"));
            // The ones after the first keep what the earlier ones wrote.
            EXPECT_EQ(inst.srcCount == 3 ? inst.GetOperandDef(3) : nullptr, c > 0 ? interpolations[c - 1] : nullptr);
        }
        std::vector<const ScInst*> reads;
        for (const ScInst* move : Find(cfg, IrOp::Mov)) {
            if (move->GetOperandDef(1) == interpolations[3]) {
                reads.push_back(move);
            }
        }
        ASSERT_EQ(reads.size(), 1u) << PrintIr(cfg);
        EXPECT_EQ(reads[0]->GetSrcSwizzle(1), Swizzle("wzyx"));
    });
}

// A lane's primitive, from the bits of the quads that begin one: with quads 0 and 2 beginning primitives, lane 9 (quad
// 2, place 1) is in the second primitive at place 1, lane 5 (quad 1) in the first, lane 0 at its start.
TEST(StageSetup, TheQuadMaskIndexCountsThePrimitivesBeforeTheLane) {
    const struct {
        uint32_t mask;
        uint32_t lane;
        uint32_t index;
    } cases[] = {{5, 9, 5}, {5, 5, 4}, {5, 0, 0}, {5, 10, 6}, {0b111, 11, 11}, {0b1, 7, 4}};
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << test.mask << " " << test.lane);
        test::marked_program::Program p({test::marked_program::kMark});
        ScInst* mark = p.marks[0];
        p.Set(mark, 0, std::bit_cast<float>(test.mask), 0, 0, 0);
        InstCursor at = InstCursor::Before(*mark);
        const IrChannel index = BuildQuadMaskIndex(at, IrReg(p.Reg(0)).X());
        ScInst* trap = ScInst::Create(IrOp::Trap, &p.compiler);
        trap->srcCount = 1;
        trap->SetOperand(1, index.reg.value);
        trap->SetSrcSwizzle(1, Swizzle::Broadcast(index.channel));
        mark->block->InsertInstBefore(mark, trap);

        test::IrMachine machine(p.cfg);
        machine.unwrittenTemp = [](int32_t) { return 0u; };
        // The lane count counts the bits of the operand that belong to the lanes below this one.
        machine.arithmetic = [&](IrOp op, const std::function<uint32_t(int)>& src) -> std::optional<uint32_t> {
            constexpr uint32_t kLow24 = 0xFFFFFF;
            switch (op) {
            case IrOp::CountLowerLanes: return std::popcount(src(1) & ((1u << test.lane) - 1));
            case IrOp::CountBits: return std::popcount(src(1));
            case IrOp::MadU24: return (src(1) & kLow24) * (src(2) & kLow24) + src(3);
            default: return std::nullopt;
            }
        };
        machine.Run();
        ASSERT_EQ(machine.traps.size(), 1u) << PrintIr(p.cfg);
        EXPECT_EQ(machine.traps[0][0], test.index) << PrintIr(p.cfg);
    }
}

// Each counter that its view names keeps its own state, and a fence on the global share still orders them all.
TEST(StageSetup, ACounterStepsTheStateOfItsViewAndFencesWaitForIt) {
    const IlDstOperand result = IlDstOperand::Temp(0).Masked(0b0001);
    const test::Translation translation(
        {IlUavCounter(IlOp::AppendAlloc, 2, result), IlInstruction(IlOp::Sync).Set(il::sync::kGds, true),
         IlUavCounter(IlOp::AppendConsume, 5, result), IlUavCounter(IlOp::AppendAlloc, 2, result)});
    ASSERT_EQ(translation.status, ScStatus::Ok);
    ScCfg& cfg = translation.Cfg();
    AddDescriptorOperands(cfg);
    EXPECT_EQ(VerifyIr(cfg), "");

    std::vector<const ScInst*> steps = Find(cfg, IrOp::GdsAppend);
    std::ranges::copy(Find(cfg, IrOp::GdsConsume), std::back_inserter(steps));
    ASSERT_EQ(steps.size(), 3u);
    std::set<const ScOperand*> counters;
    for (const ScInst* step : steps) {
        EXPECT_EQ(step->DstKind(), OperandKind::Gds);
        EXPECT_EQ(step->DstNumber(), step->Payload().resource.number);
        EXPECT_TRUE(step->HasFlag(InstFlag::Immovable) && step->HasFlag(InstFlag::Root));
        const ScInst* reader = step->next;
        ASSERT_TRUE(reader->Is(IrOp::Project));
        EXPECT_EQ(reader->SrcValue(1), step->GetDst());
        counters.insert(step->GetDst());
    }
    EXPECT_EQ(counters.size(), 2u);

    const std::vector<const ScInst*> fences = Find(cfg, IrOp::Fence);
    ASSERT_EQ(fences.size(), 1u);
    std::set<const ScOperand*> ordered;
    for (int i : fences[0]->SrcIndices()) {
        ordered.insert(fences[0]->SrcValue(i));
    }
    for (const ScOperand* counter : counters) {
        EXPECT_TRUE(ordered.contains(counter)) << counter->number;
    }
}

// An input of a semantic is the first declaration of the entry block that gives it to a channel that the declaration
// writes: a channel that it does not write, or whose mode leaves it undeclared, does not count.
TEST(StageSetup, TheInputOfASemanticIsTheFirstThatDeclaresItInAWrittenChannel) {
    ValueProgram p(ShaderStage::Pixel);
    const auto declare = [&](WriteMask mask, ChannelMode mode) {
        ScInst* input = IrBuilder(p.cfg, p.cfg.entryBlock).Make(IrOp::Input, IrReg(p.cfg.NewTemp()).Write(mask));
        for (int c : kAllChannels) {
            input->SetChannelTag(c, Semantic::SampleIndex, 0, mode);
        }
        p.cfg.entryBlock->InsertDeclaration(input);
        input->BindOperands();
        return input;
    };
    EXPECT_FALSE(FindEntryInputDecl(p.cfg, Semantic::SampleIndex));
    declare(kWriteAll, ChannelMode::Unused);
    const ScInst* partly = declare("yz", ChannelMode::NoDefault);
    declare(kWriteAll, ChannelMode::NoDefault);
    const TaggedInput found = FindEntryInputDecl(p.cfg, Semantic::SampleIndex);
    EXPECT_EQ(found.declaration, partly);
    EXPECT_EQ(found.channels, WriteMask("yz").Written());
    EXPECT_FALSE(FindEntryInputDecl(p.cfg, Semantic::PrimitiveId));
}

// The sample index taken out of an input that shares its register: a reader of that channel alone reads the new
// input's w, a reader of the other declared channel keeps the old input, and a reader of both reads a temporary that
// the entry block fills from the two; an instruction that reads them by two sources reads each from its own input.
TEST(StageSetup, TheSampleIndexLeavesASharedInputAndEachReaderFollowsItsChannels) {
    ValueProgram p(ShaderStage::Pixel);
    ScInst* shared = IrBuilder(p.cfg, p.cfg.entryBlock).Make(IrOp::Input, IrReg(p.cfg.NewTemp()).Write("xy"));
    shared->SetChannelTag(kChannelX, Semantic::Generic, 0, ChannelMode::NoDefault);
    shared->SetChannelTag(kChannelY, Semantic::SampleIndex, 0, ChannelMode::NoDefault);
    p.cfg.entryBlock->InsertDeclaration(shared);
    shared->BindOperands();
    ScOperand* const old = shared->GetDst();
    const IrBuilder b(p.cfg, p.body);
    const auto read = [&](Swizzle swizzle) { return b.Mov(IrReg(p.cfg.NewTemp()), IrSrc(old, swizzle)); };
    ScInst* index = read("yyyy");
    ScInst* other = read("xxxx");
    ScInst* mixed = read("xyxy");
    ScInst* both = b.Emit(IrOp::AddF32, IrReg(p.cfg.NewTemp()), {IrSrc(old, "xxxx"), IrSrc(old, "yyyy")});

    SeparateSampleIndexInput(p.cfg);
    EXPECT_EQ(VerifyIr(p.cfg), "");
    EXPECT_EQ(shared->Payload().io.tags[kChannelY].mode, ChannelMode::Unused);
    EXPECT_EQ(shared->Payload().io.tags[kChannelX].mode, ChannelMode::NoDefault);
    ScOperand* const moved = index->SrcValue(1);
    ASSERT_NE(moved, old);
    const ScInst* declaration = moved->FirstDef();
    ASSERT_TRUE(declaration && declaration->HasOpFlag(OpFlag::Input) && declaration->block == p.cfg.entryBlock)
        << PrintIr(p.cfg);
    EXPECT_EQ(declaration->Payload().io.tags[kChannelW].semantic, Semantic::SampleIndex);
    EXPECT_EQ(index->GetSrcSwizzle(1), Swizzle("wwww"));
    EXPECT_EQ(other->SrcValue(1), old);
    EXPECT_EQ(other->GetSrcSwizzle(1), Swizzle("xxxx"));
    EXPECT_EQ(both->SrcValue(1), old);
    EXPECT_EQ(both->SrcValue(2), moved);
    EXPECT_EQ(both->GetSrcSwizzle(2), Swizzle("wwww"));

    // The temporary: x from the old input, y from the new one, both written in the entry block.
    ScOperand* const temp = mixed->SrcValue(1);
    ASSERT_NE(temp, old);
    ASSERT_NE(temp, moved);
    EXPECT_EQ(mixed->GetSrcSwizzle(1), Swizzle("xyxy"));
    std::map<int, std::pair<const ScOperand*, int>> filled;
    for (const ScInst* inst : p.cfg.entryBlock->Insts()) {
        if (inst->Is(IrOp::Mov) && inst->GetDst() == temp) {
            for (int c : inst->writeMask.Written()) {
                filled[c] = {inst->SrcValue(1), inst->GetSrcSwizzleComp(1, c)};
            }
        }
    }
    EXPECT_EQ(filled.size(), 2u) << PrintIr(p.cfg);
    EXPECT_EQ(filled[kChannelX], std::pair(static_cast<const ScOperand*>(old), int{kChannelX}));
    EXPECT_EQ(filled[kChannelY], std::pair(static_cast<const ScOperand*>(moved), int{kChannelW}));
}

// A new shader finds every record of the declaration tables cleared, not only their counts.
TEST(StageSetup, ANewShaderClearsTheDeclarationTables) {
    for (const ShaderStage stage : {ShaderStage::Pixel, ShaderStage::Geometry}) {
        test::RunningCompile host(15, stage);
        TargetRoot& target = host.compiler.Target();
        const auto table = [&] {
            const bool pixel = stage == ShaderStage::Pixel;
            return std::span((pixel ? target.PixelInputDecls() : target.OutputDecls()).data(),
                             pixel ? TargetRoot::kMaxPixelInputDecls : TargetRoot::kMaxOutputDecls);
        };
        const InterfaceDecl declared{.usage = 5, .usageIndex = 1, .slot = 2, .reg = 3, .mask = 0xF};
        ASSERT_EQ(host.compiler.RunGuarded([&] { target.DeclareInterfaceVar(declared); }), ScStatus::Ok);
        ASSERT_EQ(table()[0].mask, 0xFu);
        ASSERT_EQ(host.compiler.RunGuarded([&] { target.BeginShader(); }), ScStatus::Ok);
        for (const InterfaceDecl& decl : table()) {
            EXPECT_EQ(std::tuple(decl.usage, decl.usageIndex, decl.slot, decl.reg, decl.mask),
                      std::tuple(0u, 0u, 0u, 0u, 0u))
                << ToUnderlying(stage);
        }
    }
}

TEST(StageSetup, TooManyInterfaceVariablesFailTheCompile) {
    test::RunningCompile host(15, ShaderStage::Geometry);
    const auto declare = [&] { host.compiler.Target().DeclareInterfaceVar({}); };
    for (uint32_t i = 0; i < TargetRoot::kMaxOutputDecls; ++i) {
        ASSERT_EQ(host.compiler.RunGuarded(declare), ScStatus::Ok);
    }
    EXPECT_EQ(host.compiler.RunGuarded(declare), ScStatus::TooManyInputs);
}

}  // namespace
}  // namespace yub::sc

namespace yub::sc {
namespace {

struct AssignedInput {
    OperandKind declaredKind;
    int32_t declaredNumber;
    OperandKind kind;
    int32_t number;
    int32_t channelNumber;
};

std::vector<AssignedInput> AssignedInputs(const ScCfg& cfg) {
    std::vector<AssignedInput> inputs;
    for (const ScInst* input : cfg.entryBlock->Insts()) {
        if (input->HasOpFlag(OpFlag::Input) && input->Payload().io.declaredKind != OperandKind::BarycentricCoord) {
            const int first = std::max(DeclaredChannels(*input).First(), kChannelX);
            inputs.push_back({input->Payload().io.declaredKind, input->Payload().io.declaredNumber, input->DstKind(),
                              input->DstNumber(), input->Payload().io.tags[first].number});
        }
    }
    return inputs;
}

// Attributes take slots in the order of their declarations, unless an evaluation indexes them: then each keeps
// the number that the shader knows it by. An attribute is then known by its slot. The other inputs take registers,
// after the barycentric coordinates.
TEST(StageSetup, InputsTakeSlotsOrRegistersAndTheMaskRecordsTheRegisters) {
    const struct {
        const std::string* text;
        bool bySlotOrder;
    } cases[] = {{&kPixel, true}, {&kIndexedPixel, false}};
    for (const auto& c : cases) {
        CompileThroughIr({ShaderStage::Pixel, *c.text, HwStage::Pixel, ShaderFlag::PrimitiveId}, 15, [&](ScCfg& cfg) {
            int32_t nextSlot = 0;
            std::set<int32_t> registers;
            for (const AssignedInput& input : AssignedInputs(cfg)) {
                if (input.kind == OperandKind::LdsParameter) {
                    EXPECT_EQ(input.number, c.bySlotOrder ? nextSlot++ : input.channelNumber);
                    if (input.declaredKind == OperandKind::Varying) {
                        EXPECT_EQ(input.declaredNumber, input.number) << "an attribute is known by its slot";
                    }
                } else {
                    EXPECT_EQ(input.kind, OperandKind::Temp);
                    EXPECT_TRUE(registers.insert(input.number).second) << "register " << input.number << " twice";
                }
            }
            uint32_t mask = 0;
            int32_t highest = -1;
            for (const AssignedInput& input : AssignedInputs(cfg)) {
                mask |= 1u << (input.number % 32);
                highest = std::max(highest, input.number);
            }
            EXPECT_EQ(cfg.io.pixelInputRegMask & mask, mask);
            // An indexed range also holds registers of its own.
            EXPECT_EQ(cfg.io.pixelInputRegMax == highest, c.bySlotOrder);
            EXPECT_GE(cfg.io.pixelInputRegMax, highest);
            EXPECT_EQ(registers.empty(), !c.bySlotOrder);
            EXPECT_EQ(nextSlot, c.bySlotOrder ? 4 : 0);
        });
    }
}

}  // namespace
}  // namespace yub::sc
