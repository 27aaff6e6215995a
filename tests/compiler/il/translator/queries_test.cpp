/*
 * Checks how the IL translator turns size, sample and buffer queries, and calls through
 * interfaces, into IR that gives the right values. A program starts either as shader assembly,
 * which is first turned into IL, or as IL instructions or tokens built by hand; a Translation
 * lowers it, and the tests look at the resulting instructions and blocks or run them in an
 * IrMachine. The machine's resource and constants callbacks play the hardware and the driver, so
 * an expected value follows from the answer that a test feeds in. The machine is run after those
 * callbacks and the input registers are set, and its registers or marks are read afterwards.
 * Several tests repeat one program for different chip generations, where the same result is
 * reached by other instructions.
 */
#include "compiler/include/hw/buffer_descriptor.h"
#include "compiler/ir/subroutine_blocks.h"
#include "tests/compiler/il/translator/ir_machine.h"
#include "tests/compiler/il/translator/translation.h"
#include "tests/support/shaderxlate/translation.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

using namespace sc;
using Vector = IrMachine::Vector;

// Differs from the 4 that CountSamples feeds in as the hardware's answer, so a rasterizer count
// taken from the wrong place shows.
constexpr uint32_t kRasterizerSamples = 8;

Vector Floats(float x, float y, float z, float w) {
    return std::bit_cast<Vector>(std::array{x, y, z, w});
}

// What the pixel shader leaves in r0 when `answer` stands in for the hardware. It must be the same whether the
// resources are named or picked from ranges.
void ExpectResult(const std::string& assembly, const std::function<Vector(const ScInst&)>& answer,
                  const Vector& expected, std::initializer_list<Option> options = {}) {
    // Both passes must give the same `expected`; what differs is how the query names its resource,
    // which the callback below checks.
    for (bool ranges : {false, true}) {
        SCOPED_TRACE(assembly + (ranges ? ", from a range" : ""));
        TranslationOptions translationOptions = SampleOptions();
        translationOptions.flags.Set(TranslationFlag::RangeBinding, ranges);
        yub::IlProgram program;
        // ASSERT_EQ leaves the enclosing function, which therefore has to return void. A failure
        // here ends this call of ExpectResult, but the test that called it goes on to its next
        // case.
        ASSERT_EQ(TranslateDxbcToIl(dxbc::Assemble("ps_5_0;" + assembly), translationOptions, program),
                  TranslateStatus::Ok);
        const Translation translation(program.words, ShaderStage::Pixel, options);
        ASSERT_EQ(translation.status, ScStatus::Ok);

        IrMachine machine(translation.Cfg());
        // The callback holds references to `ranges`, `assembly` and `answer`, which is enough
        // because the machine runs within the same iteration. Its checks are EXPECT, since ASSERT
        // cannot be used in a function that returns a value.
        machine.resource = [&](const ScInst& query) {
            // A resource picked from a range comes with an index source, whose position is above
            // 0; a resource named by its number has none.
            EXPECT_EQ(query.opInfo->ResourceSrcIndex(query) > 0, ranges);
            // The view is recognized from the start of the text, so an assembly that queries a
            // view must have its dcl_uav declaration first.
            EXPECT_EQ(query.HasResourceFlag(ResourceFlag::Uav), assembly.starts_with("dcl_uav"));
            return answer(query);
        };
        // Every constant reads as the sample count, whatever its buffer, element or channel. A
        // query of the rasterizer gets its answer this way and not from `answer`.
        machine.constants = [](int32_t, uint32_t, int) { return kRasterizerSamples; };
        machine.Run();
        for (int c : kAllChannels) {
            EXPECT_EQ(machine.Temp(0, c), expected[c]) << "channel " << c;
        }
    }
}

// The answer is captured by copy because callers pass temporaries that are gone by the time the
// machine calls the function.
auto Always(const Vector& answer) {
    return [=](const ScInst&) { return answer; };
}

// Ends in a semicolon so that the query can be appended directly. The register is t1, which the
// query text must name as well.
std::string Texture(const std::string& dimension) {
    return "dcl_resource_" + dimension + " (float,float,float,float) t1;";
}

// The cases cover the three return types. The swizzle is applied to the hardware's answer, so {8,
// 4, 0, 3} read as yxzw gives 4, 8, 0, 3. A cube array's 18 faces become 18 / 6 = 3 cubes.
TEST(Queries, GiveTheSizeOfAnImage) {
    ExpectResult(Texture("texture2d") + "resinfo r0, l(1), t1.yxzw", Always({8, 4, 0, 3}), Floats(4, 8, 0, 3));
    ExpectResult(Texture("texturecubearray") + "resinfo_uint r0, l(0), t1.xyzw", Always({8, 8, 18, 2}), {8, 8, 3, 2});
    // The reciprocal form inverts the width and height, 1/8 and 1/4, but leaves the 5 slices and
    // the 1 level as plain floats.
    ExpectResult("dcl_uav_typed_texture2darray (uint,uint,uint,uint) u1; resinfo_rcpfloat r0, l(0), u1.xyzw",
                 Always({8, 4, 5, 1}), Floats(0.125, 0.25, 5, 1));
    // The hardware reports 0 slices and 2 levels. With the fixup, level 1 exists and its slice
    // count is raised to 1, while level 2 lies past the last level and keeps 0.
    for (uint32_t level : {1, 2}) {
        ExpectResult(Texture("texture1darray") + "resinfo_uint r0, l(" + std::to_string(level) + "), t1.xyzw",
                     Always({8, 0, 0, 2}), {8, level < 2, 0, 2}, {Option::ArraySampleFixup});
    }
    // A view reports its slices as they are.
    ExpectResult("dcl_uav_typed_texture2darray (uint,uint,uint,uint) u1; resinfo_uint r0, l(0), u1.xyzw",
                 Always({8, 4, 0, 1}), {8, 4, 0, 1}, {Option::ArraySampleFixup});
}

TEST(Queries, CountSamples) {
    // The count is in x; the nines in the other channels would show up in the result if one of
    // them were taken for a zero.
    const auto hardware = Always({4, 9, 9, 9});
    ExpectResult(Texture("texture2dms(4)") + "sampleinfo r0, t1.xyzx", hardware, Floats(4, 0, 0, 4));
    // A texture that is not multisampled has a count of 0, even though the hardware would answer
    // 4.
    ExpectResult(Texture("texture2d") + "sampleinfo_uint r0, t1.xxxx", hardware, {});
    ExpectResult("sampleinfo_uint r0, rasterizer.xyyx", hardware, {kRasterizerSamples, 0, 0, kRasterizerSamples});
}

// The expected count is the 240 of the descriptor divided by the stride: 240 for the raw buffer,
// 240 / 20 = 12, 240 / 12 = 20 and 240 / 8 = 30. The result goes through an indexable temporary,
// so the query is also tested with a destination that is not a plain register.
TEST(Queries, CountTheElementsOfABuffer) {
    const std::pair<std::string, uint32_t> buffers[] = {
        {"dcl_resource_raw t1", 0},
        {"dcl_uav_structured u1, 20", 20},
        {"dcl_resource_buffer (float,float,float,float) t1", 12},
        {"dcl_uav_typed_buffer (float,float,float,float) u1", 8},
    };
    for (const auto& [declaration, stride] : buffers) {
        const auto descriptor = BufferDescriptor::Make(~0ull, stride, 240, kRawBufferFormatWord);
        // Answers as a read of the descriptor itself: the instruction's payload names a dword and
        // a bit range, and that field of the real descriptor comes back in x. The other channels
        // are 0.
        const auto read = [&](const ScInst& query) {
            const DescriptorBits bits = query.Payload().resource.descriptorField;
            return Vector{ExtractBits(descriptor.words[bits.dword], bits.firstBit, bits.bitCount)};
        };
        const std::string reg = declaration.starts_with("dcl_uav") ? "u1" : "t1";
        // A raw buffer has stride 0 and counts bytes, so it is divided by 1.
        const uint32_t count = 240 / std::max(stride, 1u);
        ExpectResult(declaration + "; dcl_indexableTemp x0[1], 4; bufinfo x0[0], " + reg + ".xyzw; mov r0, x0[0]", read,
                     {count, count, count, count});
    }
}

// The VLIW chips report the size of a buffer in dwords: a raw buffer's count is of bytes, a structured one's of
// elements, and a typed one's is what the chip reports.
TEST(Queries, VliwBuffersCountInDwords) {
    // With 120 dwords, the raw buffer has 120 * 4 = 480 bytes, and the structured one, at 48 bytes
    // or 12 dwords an element, has 120 / 12 = 10 elements.
    constexpr uint32_t kResource = 1, kDwords = 120;
    const std::pair<IlInstruction, uint32_t> buffers[] = {
        {IlDclRawBuffer(kResource), 4 * kDwords},
        {IlDclStructuredBuffer(kResource, 48), kDwords / 12},
        {IlDclResource(kResource, IlDimension::Buffer,
                       {IlFormat::Float, IlFormat::Float, IlFormat::Float, IlFormat::Float}),
         kDwords},
    };
    for (uint32_t generation : {1u, 5u}) {
        for (const auto& [declaration, count] : buffers) {
            SCOPED_TRACE(testing::Message() << "generation " << generation << ", count " << count);
            const Translation translation(
                {declaration,
                 IlInstruction(IlOp::BufferInfo, IlDstOperand::Temp(0)).Set(il::query::kResource, kResource)},
                ShaderStage::Pixel, {}, generation);
            ASSERT_EQ(translation.status, ScStatus::Ok);
            IrMachine machine(translation.Cfg());
            // The same size in all four channels keeps the test independent of which one the
            // translation reads.
            machine.resource = Always({kDwords, kDwords, kDwords, kDwords});
            machine.Run();
            for (int c : kAllChannels) {
                EXPECT_EQ(machine.Temp(0, c), count) << "channel " << c;
            }
        }
    }
}

// A cube array's size query gives its faces, six to a cube; the VLIW chips divide by an expansion of their own.
// Dimensions without a y or z have no component there, and only the channels that hold a size or the number of levels
// become floats, unless the integers are asked for.
TEST(Queries, SelectAndConvertTheChannelsOfTheDimension) {
    constexpr uint32_t kResource = 1;
    using enum IlDimension;
    // `select` is the component selection expected on the query, where 0 stands for a component
    // that the dimension lacks; `converted` lists the channels expected to become floats, in the
    // order of their conversions. A 1D array has its slices in y, so y is selected and converted
    // there, unlike for a plain 1D texture.
    const struct {
        IlDimension dimension;
        Swizzle select;
        std::vector<uint8_t> converted;
    } cases[] = {
        {Texture1D, "x0zw", {0, 3}},         {Texture2D, "xy0w", {0, 1, 3}},    {Texture2DMs, "xy0w", {0, 1, 3}},
        {Texture1DArray, "xyzw", {0, 1, 3}}, {Texture3D, "xyzw", {0, 1, 2, 3}}, {Texture2DPlusW, "xyzw", {0, 1, 2, 3}},
    };
    for (const auto& test : cases) {
        for (const bool integers : {false, true}) {
            SCOPED_TRACE(testing::Message() << ToUnderlying(test.dimension) << (integers ? ", integers" : ""));
            const Translation translation(
                {IlDclResource(kResource, test.dimension,
                               {IlFormat::Float, IlFormat::Float, IlFormat::Float, IlFormat::Float}),
                 IlInstruction(IlOp::ResourceInfo, IlDstOperand::Temp(0), {IlSrcOperand::Temp(1)})
                     .Set(il::query::kResource, kResource)
                     .Set(il::query::kReturnType, integers ? il::query::kReturnsInteger : 0)},
                ShaderStage::Pixel);
            ASSERT_EQ(translation.status, ScStatus::Ok);
            const std::vector<const ScInst*> queries = translation.Find(IrOp::ResInfo);
            ASSERT_EQ(queries.size(), 1u);
            EXPECT_EQ(queries[0]->Payload().resource.componentSelect, test.select);
            std::vector<uint8_t> converted;
            // One conversion is expected for each channel. A conversion that wrote several would
            // be recorded by its first channel alone, and the list would come out too short.
            for (const ScInst* cvt : translation.Find(IrOp::CvtI32ToF32)) {
                // The conversions must read the query's own result, not a copy of it.
                EXPECT_EQ(cvt->Src(1).value, queries[0]->Operand(0).value);
                converted.push_back(static_cast<uint8_t>(cvt->writeMask.Written().First()));
            }
            // When integers are asked for, no conversion may remain in any channel.
            EXPECT_EQ(converted, integers ? std::vector<uint8_t>{} : test.converted);
        }
    }
}

// A query of a resource number that no declaration gave asks nothing and gives 0.0 in every channel.
TEST(Queries, AnUndeclaredResourceGivesZero) {
    // Resource 1 is declared, but the query names resource 3.
    const Translation translation(
        {IlDclResource(1, IlDimension::Texture2D, {IlFormat::Float, IlFormat::Float, IlFormat::Float, IlFormat::Float}),
         IlInstruction(IlOp::ResourceInfo, IlDstOperand::Temp(0), {IlSrcOperand::Temp(1)})
             .Set(il::query::kResource, 3)},
        ShaderStage::Pixel);
    ASSERT_EQ(translation.status, ScStatus::Ok);
    EXPECT_TRUE(translation.Find(IrOp::ResInfo).empty());
    EXPECT_TRUE(translation.Find(IrOp::CvtI32ToF32).empty());
    IrMachine machine(translation.Cfg());
    // The sevens show that the zeros are really written: a query that was dropped without writing
    // its destination would leave them in place.
    machine.SetTemp(0, {7, 7, 7, 7});
    machine.SetTemp(1, {1, 1, 1, 1});
    machine.Run();
    for (int c : kAllChannels) {
        EXPECT_EQ(machine.Temp(0, c), 0u) << "channel " << c;
    }
}

// Nor is its level read: an indexed input, which a declared resource's query loads first, is not loaded at all.
TEST(Queries, AnUndeclaredResourceReadsNoSource) {
    // The level comes from an input whose number depends on r1.x, so reading it takes an
    // instruction to load the index, which the test can count.
    const IlIndex index = IlIndex::Relative(IlSrcOperand::Temp(1).Replicated(static_cast<IlSelect>(0)), 0);
    // Resource 1 is the control case: its one Project shows that the index load is there to be
    // found when the query is real.
    for (const uint32_t resource : {1u, 3u}) {
        SCOPED_TRACE(testing::Message() << "resource " << resource);
        const Translation translation(
            {IlDclResource(1, IlDimension::Texture2D,
                           {IlFormat::Float, IlFormat::Float, IlFormat::Float, IlFormat::Float}),
             IlInstruction(IlOp::ResourceInfo, IlDstOperand::Temp(0), {IlSrcOperand(IlRegType::Input, 0, index)})
                 .Set(il::query::kResource, resource)},
            ShaderStage::Pixel);
        ASSERT_EQ(translation.status, ScStatus::Ok);
        EXPECT_EQ(translation.Find(IrOp::Project).size(), resource == 1 ? 1u : 0u);
        if (resource == 3) {
            // The value 0.0 has its defining instruction, which any use of the literal makes.
            size_t count = 0;
            // Apart from literals, the whole program must shrink to a single instruction, the move
            // that writes the zero.
            for (const ScBlock* block : translation.Cfg().Blocks()) {
                count +=
                    std::ranges::count_if(block->Insts(), [](const ScInst* inst) { return !inst->Is(IrOp::Literal); });
            }
            EXPECT_EQ(count, 1u);
            EXPECT_EQ(translation.Find(IrOp::Mov).size(), 1u);
        }
    }
}

// Eighteen faces must come back as 18 / 6 = 3 cubes in z, with the width, height and level count
// unchanged.
TEST(Queries, VliwCubeArraysCountTheirCubes) {
    constexpr uint32_t kResource = 1;
    for (uint32_t generation : {1u, 5u}) {
        SCOPED_TRACE(testing::Message() << "generation " << generation);
        const Translation translation(
            {IlDclResource(kResource, IlDimension::CubeArray,
                           {IlFormat::Float, IlFormat::Float, IlFormat::Float, IlFormat::Float}),
             IlInstruction(IlOp::ResourceInfo, IlDstOperand::Temp(0), {IlSrcOperand::Temp(1)})
                 .Set(il::query::kResource, kResource)
                 .Set(il::query::kReturnType, il::query::kReturnsInteger)},
            ShaderStage::Pixel, {}, generation);
        ASSERT_EQ(translation.status, ScStatus::Ok);
        IrMachine machine(translation.Cfg());
        machine.SetTemp(1, {});
        machine.resource = Always({8, 8, 18, 2});
        machine.Run();
        EXPECT_EQ((Vector{machine.Temp(0, 0), machine.Temp(0, 1), machine.Temp(0, 2), machine.Temp(0, 3)}),
                  (Vector{8, 8, 3, 2}));
    }
}

// Only the statuses are compared, not the values computed. The one program is translated with its
// resources named and then picked from ranges, and both the step to IL and the step to IR must
// succeed.
TEST(ResourceOperations, AllBecomeValidIr) {
    for (bool ranges : {false, true}) {
        TranslationOptions options = SampleOptions(TranslationFlag::MinPrecision);
        options.flags.Set(TranslationFlag::RangeBinding, ranges);
        yub::IlProgram program;
        ASSERT_EQ(TranslateDxbcToIl(EveryResourceOperation(), options, program), TranslateStatus::Ok);
        EXPECT_EQ(Translation(program.words, ShaderStage::Compute, {}).status, ScStatus::Ok) << "ranges: " << ranges;
    }
}

// Interface 2 may be either of two function tables. Subroutine n leaves mark n, where the target has the lane-id
// instruction; the VLIW targets have none, and there the mark is a move into rn.
std::vector<uint32_t> InterfaceProgram(uint32_t interfaceId, uint32_t callSite, bool vliw = false) {
    IlTokenVector out;
    // Writes an instruction and then its list entries as bare words, so the lengths in the
    // trailing words must agree with the entries given: the tables announce 2 and are followed by
    // two labels.
    const auto declare = [&](const IlInstruction& declaration, std::initializer_list<uint32_t> entries) {
        declaration.EmitTokens(out);
        out.Append(entries);
    };
    out.Append(IlProgramHeader(5, ShaderStage::Compute));
    declare(IlInstruction(IlOp::DclFunctionBody).AddTrailingWords({10}), {});
    // Table 7 holds functions 10 and 11, and table 4 below holds 10 and 12. Call site 0 therefore
    // reaches function 10 through either table, while call site 1 tells the tables apart.
    declare(IlInstruction(IlOp::DclFunctionTable).Control(7).AddTrailingWords({2}), {10, 11});
    declare(IlInstruction(IlOp::DclFunctionTable).Control(4).AddTrailingWords({2}), {10, 12});
    declare(IlInstruction(IlOp::DclInterface).Control(2).AddTrailingWords({2, 2, 2}), {7, 4});
    const IlSrcOperand index = IlSrcOperand::Temp(1).Replicated(IlSelect::Y);
    const auto mark = [&](uint32_t n) {
        return vliw ? IlInstruction(IlOp::Mov, IlDstOperand::Temp(n), {index})
                    : IlInstruction(IlOp::LaneId, IlDstOperand::Temp(n));
    };
    // Mark 20 follows the call, so a run that records it has come back from the subroutine into
    // the main program.
    IlLines lines = {IlInstruction(IlOp::CallInterface, {index}).Control(interfaceId).AddTrailingWords({callSite}),
                     mark(20), IlOp::EndMain};
    for (uint32_t label : {10, 11, 12}) {
        lines.insert(lines.end(), {IlLabel(label), mark(label), IlOp::Return});
    }
    lines.push_back(IlOp::End);
    for (const IlLine& line : lines) {
        line.EmitTokens(out);
    }
    return {out.Words().begin(), out.Words().end()};
}

// The marks of a run of the program that calls through the table that r1.y selects; constants 2 and 3 hold 4 and 7.
std::vector<int32_t> MarksOfCall(const Translation& translation, uint32_t index) {
    IrMachine machine(translation.Cfg());
    // The selecting index is in y; a nine read from another channel by mistake would lead to a
    // slot that the map below does not hold.
    machine.SetTemp(1, {9, index, 9, 9});
    machine.constants = [](int32_t, uint32_t slot, int) {
        // at() throws for any slot but 2 and 3, so a load from a wrong slot fails the test instead
        // of yielding a plausible table.
        return std::map<uint32_t, uint32_t>{{2, 4}, {3, 7}}.at(slot);
    };
    machine.Run();
    return machine.marks;
}

TEST(IndirectCalls, GoThroughTheTableThatTheDriverSelects) {
    const std::vector<uint32_t> program = InterfaceProgram(2, 1);
    const Translation translation(program, ShaderStage::Compute, {});
    ASSERT_EQ(translation.status, ScStatus::Ok);
    for (uint32_t index : {0, 1}) {
        // Index 0 reads slot 2 + 0, which holds table 4, whose entry 1 is function 12; index 1
        // reads slot 3, which holds table 7 and so leads to function 11.
        EXPECT_EQ(MarksOfCall(translation, index), (std::vector<int32_t>{index == 0 ? 12 : 11, 20}));
    }
}

// At call site 0 both tables name function 10. There must be one subroutine entry with two
// callers, one for each case of the jump table, and either index must run function 10 and return.
TEST(IndirectCalls, TablesThatNameOneFunctionShareItsEntry) {
    const Translation translation(InterfaceProgram(2, 0), ShaderStage::Compute, {});
    ASSERT_EQ(translation.status, ScStatus::Ok);
    const ScSubrEntryBlock* entry = nullptr;
    for (ScBlock* block : translation.Cfg().subroutines) {
        if (block->As<ScSubrEntryBlock>()->label == 10) {
            entry = block->As<ScSubrEntryBlock>();
        }
    }
    ASSERT_NE(entry, nullptr);
    // The calls of the jump table, in the order of its cases.
    const ScBlock* table = translation.Find(IrOp::TableJump).at(0)->block;
    ASSERT_EQ(entry->callers.Size(), 2u);
    EXPECT_EQ(entry->callers[0], table->GetSucc(0));
    EXPECT_EQ(entry->callers[1], table->GetSucc(1));
    for (uint32_t index : {0, 1}) {
        EXPECT_EQ(MarksOfCall(translation, index), (std::vector<int32_t>{10, 20}));
    }
}

// After the block that computes the selector: the jump table, a call and a simple block for each function table of the
// interface, the footer where those join, and the block where the translation goes on. The VLIW targets read the
// selector out of an element of four, and jump through the control-flow index.
TEST(IndirectCalls, BecomeAJumpTableWithACallForEachFunctionTable) {
    for (uint32_t generation : {15u, 5u}) {
        SCOPED_TRACE(generation);
        // The mark instruction has to suit the target, so the program for generation 5 is built
        // with moves.
        const Translation translation(InterfaceProgram(2, 1, generation < 13), ShaderStage::Compute, {}, {}, {},
                                      generation);
        ASSERT_EQ(translation.status, ScStatus::Ok);
        const ScJumpTable* table = nullptr;
        for (const ScBlock* block : translation.Cfg().Blocks()) {
            // Keeps the first jump table in block order.
            table = table ? table : block->As<ScJumpTable>();
        }
        ASSERT_NE(table, nullptr);
        std::vector<const ScBlock*> blocks = {table};
        std::vector<std::string> kinds = {table->KindName()};
        // Follows the layout order, not the control flow. It stops at the end of the list, so a
        // layout that is too short fails the comparison below instead of following a null pointer.
        while (blocks.size() < 7 && blocks.back()->next) {
            blocks.push_back(blocks.back()->next);
            kinds.emplace_back(blocks.back()->KindName());
        }
        EXPECT_EQ(kinds, (std::vector<std::string>{"JUMP_TABLE", "CALL_BLOCK", "SIMPLE", "CALL_BLOCK", "SIMPLE",
                                                   "JUMP_TABLE_FOOTER", "SIMPLE"}));
        ASSERT_EQ(blocks.size(), 7u);
        const auto succs = [](const ScBlock* block) {
            std::vector<const ScBlock*> found;
            for (int i = 0; i < block->NumSuccs(); ++i) {
                found.push_back(block->GetSucc(i));
            }
            return found;
        };
        // The table is entered from the block just before it and from nowhere else.
        EXPECT_EQ(table->NumPreds(), 1);
        EXPECT_EQ(table->GetPred(0), table->prev);
        EXPECT_EQ(succs(table), (std::vector{blocks[1], blocks[3]}));
        // The cases are the function table numbers in the order in which the interface lists them,
        // 7 and then 4. The callees checked below rely on that order: block 1 calls 11 from table
        // 7, and block 3 calls 12 from table 4.
        EXPECT_EQ(std::vector(table->cases.begin(), table->cases.end()), (std::vector<uint32_t>{7, 4}));
        EXPECT_EQ(table->footer, blocks[5]);
        for (int call : {1, 3}) {
            EXPECT_EQ(succs(blocks[call]), std::vector{blocks[call + 1]});
            EXPECT_EQ(succs(blocks[call + 1]), std::vector{blocks[5]});
        }
        EXPECT_EQ(blocks[1]->As<ScCallBlock>()->callee, 11u);
        EXPECT_EQ(blocks[3]->As<ScCallBlock>()->callee, 12u);
        EXPECT_EQ(succs(blocks[5]), std::vector{blocks[6]});

        const ScInst& jump = *table->FirstInst();
        ASSERT_TRUE(jump.Is(IrOp::TableJump));
        const std::vector<const ScInst*> loads = translation.Find(IrOp::LoadConstant);
        ASSERT_EQ(loads.size(), 1u);
        if (generation == 5) {
            EXPECT_EQ(jump.SrcKind(1), OperandKind::ControlFlowIndex);
            EXPECT_EQ(loads[0]->writeMask, kWriteAll);
            // The slot is shifted right to give the element: slots 2 and 3 both lie in element 0,
            // and the low two bits then choose the channel.
            EXPECT_EQ(loads[0]->Src(2).value->FirstDef()->Opcode(), IrOp::ShrU32);
            // Slot 2 + r1.y lies in channel z or w of element 0, which hold the tables 4 and 7.
            const ScInst& index = *translation.Find(IrOp::SetBufferIndex).at(0);
            for (const auto& [arrayIndex, selector] : {std::pair(0u, 4u), std::pair(1u, 7u)}) {
                IrMachine machine(translation.Cfg());
                machine.SetTemp(1, {9, arrayIndex, 9, 9});
                machine.constants = [](int32_t, uint32_t element, int channel) {
                    // The values 99, 98 and 97 belong to no table, so a wrong channel or element
                    // cannot pass for a right one.
                    return element == 0 ? std::array{99u, 98u, 4u, 7u}.at(static_cast<size_t>(channel)) : 97u;
                };
                machine.Run();
                EXPECT_EQ(machine.Source(index, 1, 0), selector);
            }
        } else {
            // Here the constant load fetches the selector alone, and the jump reads that value
            // directly, with no index register between them.
            EXPECT_EQ(loads[0]->writeMask, WriteMask("x"));
            EXPECT_EQ(jump.Src(1).value, loads[0]->Operand(0).value);
        }
    }
}

TEST(IndirectCalls, NeedTheirInterfaceAndCallSite) {
    // The program declares interface 2, so a call through interface 3 has nothing to refer to.
    EXPECT_EQ(Translation(InterfaceProgram(3, 0), ShaderStage::Compute, {}).status, ScStatus::InvalidProgram);
    // The tables have two entries each, so call sites 0 and 1 exist and 2 is just past the end.
    EXPECT_EQ(Translation(InterfaceProgram(2, 2), ShaderStage::Compute, {}).status, ScStatus::InvalidProgram);
}

}  // namespace
}  // namespace yub::test
