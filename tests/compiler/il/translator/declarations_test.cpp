/*
 * Translates small IL programs made of declarations and checks what they leave behind: the status,
 * the resource, UAV, stream and interface records of the ScCfg, and the instructions and blocks it
 * holds. In most tests the helpers build instruction lines, a Translation runs them for a shader
 * stage and target, and the assertions then read its status and Cfg(). One test drives the
 * compiler by hand, because it changes hardware data and options before translation begins. The
 * ClientConstants tests also execute the translated program in an IrMachine, so they compare
 * computed register values and not only records.
 */
#include "compiler/ir/il_register_kinds.h"
#include "compiler/ir/values/interface_values.h"
#include "compiler/mc/target/mc_target.h"
#include "tests/compiler/il/translator/ir_machine.h"
#include "tests/compiler/il/translator/translation.h"

namespace yub::test {
namespace {

using namespace sc;
using enum ShaderStage;

// Puts the number into the instruction's control field unshifted, so a caller that needs more than
// one field packs the bits itself, as the semaphore row with 5 | 1 << 10 does.
IlInstruction WithControl(IlOp op, uint32_t control) {
    return IlInstruction(op).Control(control);
}

// Bit 0 of the mask is x and bit 3 is w, so 0b0011 names xy and 0b0100 names z. Without a mask the
// operand covers the four channels.
IlDstOperand Output(uint32_t number, uint32_t mask = 0b1111) {
    return IlDstOperand(IlRegType::Output, number).Masked(mask);
}

IlDstOperand Input(uint32_t number, uint32_t mask = 0b1111) {
    return IlDstOperand(IlRegType::Input, number).Masked(mask);
}

// Each row translates one program and states the status it must end with. Many rows come in pairs,
// the last value that is accepted and the first that is refused, so a limit that moves by one in
// either direction fails a row.
TEST(Declarations, LimitsAndConflicts) {
    // Semaphore 5 can stand beside semaphore 6. Declared again as 5 | 1 << 10 it has the same low
    // bits but another control value, and that contradiction makes the program invalid.
    const IlLine semaphore = WithControl(IlOp::DclSemaphore, 5);
    // A pooled literal may be repeated with equal words. The row that changes only the last word
    // from 0 to 5 must report ConflictingLiteral.
    const IlLine literal = IlLiteralDeclaration(9, {1, 2, 3, 0});
    // Only y varies, so two calls give declarations of the same integer constant that either agree
    // (2 and 2) or differ (2 and 5). A disagreement here is Unsupported, not the
    // ConflictingLiteral of the pooled literals.
    const auto constant = [](uint32_t y) {
        return IlInstruction(IlOp::DefineConstant, IlDstOperand(IlRegType::ConstInt, 3)).AddTrailingWords({1, y, 0, 0});
    };
    // Shared memory: one region of 65536 bytes fits, even when it is declared twice, because the
    // same id is not counted again. Regions of 65532 and 4 are refused although they add up to
    // exactly 65536. The structured region multiplies 65536 by 65536, which is 2^32 and becomes 0
    // in 32 bits, so a size computed that narrowly would seem to fit. Streams run from 0 to 3 and
    // exist for geometry but not for vertex shaders. An output that precedes the first stream
    // declaration is an error, while one between two streams is accepted.
    const struct {
        ShaderStage stage;
        IlLines lines;
        ScStatus status;
    } cases[] = {
        {Compute, {IlDclRawBuffer(177)}, ScStatus::Ok},
        {Compute, {IlDclRawBuffer(178)}, ScStatus::TooManyResources},
        {Compute, {literal, literal}, ScStatus::Ok},
        {Compute, {literal, IlLiteralDeclaration(9, {1, 2, 3, 5})}, ScStatus::ConflictingLiteral},
        {Compute, {constant(2), constant(2)}, ScStatus::Ok},
        {Compute, {constant(2), constant(5)}, ScStatus::Unsupported},
        {Compute, {IlDclLds(0, 65536), IlDclLds(0, 65536)}, ScStatus::Ok},
        {Compute, {IlDclLds(0, 65532), IlDclLds(1, 4)}, ScStatus::OutOfSharedMemory},
        {Compute, {IlDclStructuredLds(0, 1u << 16, 1u << 16)}, ScStatus::OutOfSharedMemory},
        {Compute, {semaphore, WithControl(IlOp::DclSemaphore, 6)}, ScStatus::Ok},
        {Compute, {semaphore, WithControl(IlOp::DclSemaphore, 5 | 1 << 10)}, ScStatus::InvalidProgram},
        {Compute, {WithControl(IlOp::DclWaveSize, 32)}, ScStatus::WaveSizeMismatch},
        {Vertex, {IlDclOutput(Output(0), static_cast<IlUsage>(26))}, ScStatus::Unsupported},
        {Vertex, {WithControl(IlOp::DclStream, 0)}, ScStatus::Unsupported},
        {Geometry, {WithControl(IlOp::DclStream, 3)}, ScStatus::Ok},
        {Geometry, {WithControl(IlOp::DclStream, 4)}, ScStatus::Unsupported},
        {Geometry, {IlDclOutput(Output(0)), WithControl(IlOp::DclStream, 0)}, ScStatus::OutputOutsideStream},
        {Geometry,
         {WithControl(IlOp::DclStream, 0), IlDclOutput(Output(0)), WithControl(IlOp::DclStream, 1)},
         ScStatus::Ok},
        {Compute, {WithControl(IlOp::DclUavObject, 1022)}, ScStatus::Ok},
        {Compute, {WithControl(IlOp::DclUavObject, 1023)}, ScStatus::Unsupported},
        {Compute, {WithControl(IlOp::DclWaveSize, 64)}, ScStatus::Ok},
        {Compute, {IlDclIndexedTemp(0, 1u << 16)}, ScStatus::Ok},
        {Compute, {IlDclIndexedTemp(0, (1u << 16) + 1)}, ScStatus::Unsupported},
    };
    // The loop has to bind by reference: the message subtracts the start of the array from the
    // row's address to print its index, and a copy would have an unrelated address.
    for (const auto& test : cases) {
        EXPECT_EQ(Translation(test.lines, test.stage).status, test.status) << "case " << &test - cases;
    }
}

// A boolean constant holds its one value in every channel; a constant declared again with the same values is listed
// once more; a pooled literal that contradicts itself names its register.
TEST(Declarations, LiteralRegistersHoldTheirValues) {
    // The word is 7 and not 1, so the test also shows that the value is kept as it was written and
    // is not reduced to 0 or 1.
    const Translation boolean(
        {IlInstruction(IlOp::DefineBool, IlDstOperand(IlRegType::ConstBool, 4)).AddTrailingWords({7})});
    ASSERT_EQ(boolean.status, ScStatus::Ok);
    ScCfg& cfg = boolean.Cfg();
    // The value table is keyed by the target's operand kinds, so the IL register type has to be
    // mapped through the same cfg before the lookup.
    const ScOperand* value = cfg.valueTable->Find(TargetRegTypeForIlType(cfg, IlRegType::ConstBool), 4);
    // An ASSERT ends the test here, as the loop below dereferences the pointer.
    ASSERT_NE(value, nullptr);
    for (int c : kAllChannels) {
        EXPECT_TRUE(value->FirstDef()->IsLiteralChannel(c)) << c;
        EXPECT_EQ(value->FirstDef()->LiteralBits(c), 7u) << c;
    }

    const IlLine constant =
        IlInstruction(IlOp::DefineConstant, IlDstOperand(IlRegType::ConstInt, 3)).AddTrailingWords({1, 2, 0, 0});
    // Unlike the pooled literals below, these are defined constants: the second definition with
    // equal words is accepted and appended, so the list holds two equal entries.
    const Translation twice({constant, constant});
    ASSERT_EQ(twice.status, ScStatus::Ok);
    const auto& listed = twice.Cfg().valueTable->declaredLiterals;
    ASSERT_EQ(listed.Size(), 2u);
    EXPECT_EQ(listed[0], listed[1]);

    // The two declarations differ only in the third word, 3 against 4.
    const Translation pooled({IlLiteralDeclaration(9, {1, 2, 3, 0}), IlLiteralDeclaration(9, {1, 2, 4, 0})});
    EXPECT_EQ(pooled.status, ScStatus::ConflictingLiteral);
    // The cfg and its compiler can still be queried after a translation that failed, and the error
    // detail is the literal's register number, 9.
    EXPECT_EQ(pooled.Cfg().compiler.ErrorDetail(), 9);
}

// The sizes arrive as 2, 7, 3 with the largest in the middle, so keeping either the first or the
// last size would fail. The array must also have a single definition: declaring it again updates
// the record and adds no second definition.
TEST(Declarations, AnArrayThatIsDeclaredAgainGetsTheLargestSize) {
    const Translation translation({IlDclIndexedTemp(1, 2), IlDclIndexedTemp(1, 7), IlDclIndexedTemp(1, 3)});
    ScCfg& cfg = translation.Cfg();
    EXPECT_EQ(cfg.scratchBuffers.Get(1).size, 7);
    EXPECT_EQ(cfg.valueTable->Find(OperandKind::Scratch, 1)->DefCount(), 1u);
}

// The storage needs two numbers that come from different declarations, the thread count and the
// words per thread. Whichever arrives second has to complete the sum, so the same lines are
// translated in several orders and must give the same size.
TEST(Declarations, StoragePerThreadIsSizedInEitherOrder) {
    // 8 * 4 * 1 makes 32 threads.
    const IlLine group = IlDclThreadGroup(8, 4, 1);
    const IlLine perThread = WithControl(IlOp::DclLdsPerThread, 3);
    const IlLine region = IlDclLds(5, 64);
    // Each of the 32 threads takes its three words rounded up to a vector.
    for (const IlLines& lines : {IlLines{group, perThread}, IlLines{perThread, group}}) {
        // Three words per thread become four, which is 16 bytes, so 32 threads take 512 bytes.
        EXPECT_EQ(Translation(lines).Cfg().threadGroup.tgsmRegionBytes, 32 * 4 * 4);
    }
    // A region declared between the two must not take the place of the threads' storage.
    for (const IlLines& lines :
         {IlLines{group, perThread, region}, IlLines{perThread, region, group}, IlLines{perThread, group, region}}) {
        // The 64 bytes of the region come on top of the 512, which makes 576 in each of the three
        // orders. In two of them the region is declared before the threads' storage can be sized.
        EXPECT_EQ(Translation(lines).Cfg().threadGroup.tgsmRegionBytes, 32 * 4 * 4 + 64) << &lines;
    }
    // A thread total rounded up to whole waves sizes it too: 70 threads are two waves of 64.
    const IlLine total = IlInstruction(IlOp::DclMaxThreadGroupSize).AddTrailingWords({70});
    for (const IlLines& lines : {IlLines{total, perThread, region}, IlLines{perThread, total, region}}) {
        const Translation translation(lines);
        // The group size is recorded after rounding: 70 becomes 128, and the storage is computed
        // from 128 threads and not from 70. That gives 128 * 16 + 64 = 2112 bytes.
        EXPECT_EQ(translation.Cfg().threadGroup.groupSize, 128);
        EXPECT_EQ(translation.Cfg().threadGroup.tgsmRegionBytes, 128 * 4 * 4 + 64) << &lines;
    }
}

// A later declaration of a slot leaves the dimension that it does not name; a UAV's largest size only grows; the
// views of the arena are declared once, and leave a view that the shader declares as it is.
TEST(Declarations, ResourceRecordsTakeWhatEachFormSays) {
    using namespace il;
    // This line comes first and gives slot 3 its dimension. The resource line that follows names
    // the same slot without a dimension, so a translator that overwrote the whole record would
    // lose Texture2D.
    const IlLine texture = IlInstruction(IlOp::DclTexture)
                               .Set(dcl_texture::kResource, 3)
                               .Set(dcl_texture::kDimension, IlDimension::Texture2D);
    // Only the format of x is given, in a trailing word, and the slot's format class is taken from
    // it.
    const IlLine resource = IlInstruction(IlOp::DclResource)
                                .Set(dcl_resource::kResource, 3)
                                .Set(dcl_resource::kUnnormalized, true)
                                .AddTrailingWords({dcl_resource::kFormatX(IlFormat::Sint)});
    // The stride and the size follow the instruction as two extra words. The stride is in bytes
    // and also decides the layout: 4 gives a raw view and 8 a structured one.
    const auto untyped = [](uint32_t uav, uint32_t stride, uint32_t size) {
        return IlLine(
            WithControlWords(IlInstruction(IlOp::DclUntypedUav).Set(dcl_typed_uav::kUav, uav), {stride, size}));
    };
    // The object is declared twice in the program below, and after the raw UAV 9, so the arena's
    // views are set up when one UAV of the shader already exists and are then asked for once more.
    const IlLine object = WithControl(IlOp::DclUavObject, 1);
    const Translation translation(
        {texture, resource, untyped(1, 4, 100), untyped(2, 8, 100), untyped(2, 8, 50), IlDclRawUav(9), object, object});
    ASSERT_EQ(translation.status, ScStatus::Ok);
    ScCfg& cfg = translation.Cfg();

    // The record merges both lines: the dimension is from the texture line, the coordinate mode
    // and the format class are from the resource line.
    const ScResourceDesc& slot = cfg.resourceTable[3];
    EXPECT_EQ(slot.coordinateMode, IlCoordinateMode::Unnormalized);
    EXPECT_EQ(slot.dimension, IlDimension::Texture2D);
    EXPECT_EQ(slot.formatClass, IlFormat::Sint);
    EXPECT_EQ(slot.layout, ResourceLayout::Typed);

    const UavDeclTable& uavs = cfg.uavDecls;
    EXPECT_EQ(uavs[1].layout, ResourceLayout::Raw);
    EXPECT_EQ(uavs[2].layout, ResourceLayout::Structured);
    // A stride of 8 bytes is stored as 2 dwords.
    EXPECT_EQ(uavs[2].strideDwords, 2u);
    // UAV 2 was declared with size 100 and then 50, and the smaller size must not replace the
    // larger.
    EXPECT_EQ(uavs[2].largestSize, 100u);
    for (uint32_t view : {kArenaDwordUav, kArenaShortUav, kArenaByteUav}) {
        const ResourceDecl& decl = uavs[view];
        SCOPED_TRACE(view);
        // The short view is the one expected without isDefault, so its record comes from the
        // shader's own declaration and not from the arena object. It is still raw, like the dword
        // view, while the byte view is typed.
        EXPECT_EQ(decl.isDefault, view != kArenaShortUav);
        EXPECT_EQ(decl.layout, view == kArenaByteUav ? ResourceLayout::Typed : ResourceLayout::Raw);
        // The dimension and the format are compared only for the views that the arena object
        // filled in itself.
        if (decl.isDefault) {
            EXPECT_EQ(decl.dimension, IlDimension::Buffer);
            EXPECT_EQ(decl.format, IlFormat::Float);
        }
    }
    EXPECT_TRUE(cfg.arenaUavs.At(1).declared);
}

// Each slot form writes its own words of the slot's record and leaves the others as they were.
TEST(Declarations, EachSlotFormWritesItsOwnWords) {
    using namespace il;
    const IlLine texture = IlInstruction(IlOp::DclTexture)
                               .Set(dcl_texture::kResource, 1)
                               .Set(dcl_texture::kDimension, IlDimension::Texture3D)
                               .Set(dcl_texture::kCoordinateMode, IlCoordinateMode::Unnormalized)
                               .Set(dcl_texture::kResultConversion, 1);
    const IlLine resource = IlInstruction(IlOp::DclResource)
                                .Set(dcl_resource::kResource, 2)
                                .Set(dcl_resource::kDimension, IlDimension::Texture2D)
                                .AddTrailingWords({dcl_resource::kFormatX(IlFormat::Uint)});
    // The four forms use slots 1 to 4, one slot each, so no record is the merged result of two
    // declarations and each row below shows a single form alone.
    const Translation translation({texture, resource, IlDclRawBuffer(3), IlDclStructuredBuffer(4, 48)});
    ASSERT_EQ(translation.status, ScStatus::Ok);
    // A 0 or Unknown in a row marks a field that the form does not supply. The texture form gives
    // no format, the buffer forms give no conversion, and only the structured buffer has a stride,
    // where 48 bytes become 12 dwords. Normalized in rows 2 to 4 is the result of a declaration
    // that names no mode; slots without any declaration are expected as Default in the sine and
    // cosine test.
    const struct {
        uint32_t slot;
        IlCoordinateMode mode;
        IlDimension dimension;
        uint32_t conversion;
        uint32_t strideDwords;
        bool isBuffer;
        ResourceLayout layout;
        IlFormat format;
    } cases[] = {
        {1, IlCoordinateMode::Unnormalized, IlDimension::Texture3D, 1, 0, false, ResourceLayout::Typed,
         IlFormat::Unknown},
        {2, IlCoordinateMode::Normalized, IlDimension::Texture2D, 0, 0, false, ResourceLayout::Typed, IlFormat::Uint},
        {3, IlCoordinateMode::Normalized, IlDimension::Buffer, 0, 0, true, ResourceLayout::Raw, IlFormat::Unknown},
        {4, IlCoordinateMode::Normalized, IlDimension::Buffer, 0, 12, true, ResourceLayout::Structured,
         IlFormat::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        const ScResourceDesc& slot = translation.Cfg().resourceTable[c.slot];
        EXPECT_EQ(slot.coordinateMode, c.mode);
        EXPECT_EQ(slot.dimension, c.dimension);
        EXPECT_EQ(slot.resultConversion, c.conversion);
        EXPECT_EQ(slot.strideDwords, c.strideDwords);
        EXPECT_EQ(slot.isBuffer, c.isBuffer);
        EXPECT_EQ(slot.layout, c.layout);
        EXPECT_EQ(slot.formatClass, c.format);
    }
}

// The inline data table is declared in the entry block and keeps the words of the stream.
TEST(Declarations, AnInlineDataTableIsDeclaredInTheEntryBlock) {
    const uint32_t data[] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The table points into the stream, which the compile's input keeps alive.
    const std::vector<uint32_t> program = IlProgram({IlImmediateConstantBufferInstruction(data)});
    // This form of the constructor takes the encoded words directly, so the vector above stays
    // owned by the test and outlives the translation.
    const Translation translation(program, Compute, {});
    ASSERT_EQ(translation.status, ScStatus::Ok);
    ScCfg& cfg = translation.Cfg();
    // This compares contents, while the payload check at the end compares addresses: the
    // instruction must point at the same words as the cfg's table, not at a second copy with equal
    // contents.
    EXPECT_TRUE(std::ranges::equal(cfg.immediateConstBuffer, data));
    const ScInst* table = cfg.immediateConstBufferInst;
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->Is(IrOp::ImmediateConstants));
    // The table is used by address from anywhere in the shader, and its declaration must sit in
    // the entry block.
    EXPECT_EQ(table->block, cfg.entryBlock);
    EXPECT_EQ(table->DstKind(), OperandKind::ImmediateConstBuffer);
    EXPECT_EQ(table->Payload().inlineData, cfg.immediateConstBuffer.data());
}

// The driver's table of sines and cosines is described as a one-dimensional texture before any declaration, where a
// VLIW target names its slot and the compile reads sines from it. No target here supports that option, so it is
// forced on.
TEST(Declarations, TheSinCosTableIsATextureOfOneDimension) {
    // One combination of target generation, option and slot number, with the expected outcome in
    // the last field.
    struct Case {
        uint32_t generation;
        bool fromTexture;
        int32_t slot;
        bool described;
    };
    // The first row has everything that is needed. Each later row changes one condition: the
    // option is off, the slot is -1, the slot is 160, or the generation is 15. Any one of these is
    // enough to leave the resource table undescribed.
    const Case cases[] = {
        {5, true, 5, true}, {5, false, 5, false}, {5, true, -1, false}, {5, true, 160, false}, {15, true, 5, false},
    };
    // The program is a single Nop and declares nothing, so a record found in the table can only
    // come from the setup of the translation.
    const std::vector<uint32_t> program = IlProgram(IlLines{IlInstruction(IlOp::Nop)});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.generation << " " << c.fromTexture << " " << c.slot);
        // Order matters here: the slot goes into the hardware data before Begin() hands out the
        // compiler, and the option is set before the translator runs, since the table is described
        // before any declaration is read.
        TestCompiler host(c.generation, Compute);
        host.hwInfo.internalBuffers.sinCosTable = c.slot;
        ScCompiler& compiler = host.Begin();
        if (c.fromTexture) {
            // The option is marked as supported first and enabled second, as the targets used here
            // do not support it by themselves.
            compiler.SetSupportedFlag(Option::SinCosFromTexture);
            compiler.SetEnabledFlag(Option::SinCosFromTexture);
        }
        // The cfg is initialized first, then the reader and the translator are built on the same
        // compiler. RunGuarded returns the status that the run ended with.
        ASSERT_EQ(compiler.RunGuarded([&] {
            compiler.GetCfg().Initialize();
            IlReader reader(compiler, program);
            IlTranslator(compiler, reader).Translate();
        }),
                  ScStatus::Ok);
        const std::span<ScResourceDesc> table = compiler.GetCfg().resourceTable;
        // The whole table is scanned and not only slot 5, so a description written to a wrong slot
        // fails as well. Undescribed slots must still be Unknown and Default.
        for (size_t slot = 0; slot < table.size(); ++slot) {
            const bool isTable = c.described && slot == 5;
            EXPECT_EQ(table[slot].dimension, isTable ? IlDimension::Texture1D : IlDimension::Unknown) << slot;
            EXPECT_EQ(table[slot].coordinateMode, isTable ? IlCoordinateMode::Normalized : IlCoordinateMode::Default);
        }
    }
}

// The interpolation of each copy, as the opcode names it; only the copies without perspective are not linear.
TEST(Declarations, InterpolatedCopiesTakeTheModeOfTheirOpcode) {
    using enum InterpFlag;
    // The modes are sets of flags. Centroid has no flag of its own in these rows: it is the
    // absence of Center, so the linear centroid copy is the empty set. The sample copies carry
    // Center and Sample together.
    const struct {
        IlOp op;
        FlagSet<InterpFlag> interpolation;
    } copies[] = {
        {IlOp::InterpolateNoPerspectiveCentroid, NoPerspective},
        {IlOp::InterpolateNoPerspective, {Center, NoPerspective}},
        {IlOp::InterpolateNoPerspectiveSample, {Center, Sample, NoPerspective}},
        {IlOp::InterpolateLinearCentroid, {}},
        {IlOp::InterpolateLinear, Center},
        {IlOp::InterpolateLinearSample, {Center, Sample}},
        {IlOp::InterpolatePull, PullModel},
    };
    IlLines lines;
    for (const auto& copy : copies) {
        // Each copy writes the temp with its own index, and the mask 0b0101 selects x and z. This
        // lets the checks below tell the copies apart and see which channels were taken.
        lines.push_back(IlInstruction(copy.op, IlDstOperand::Temp(lines.size()).Masked(0b0101)));
    }
    const Translation translation(lines, Pixel);
    ASSERT_EQ(translation.status, ScStatus::Ok);
    // The copies' inputs are expected as varyings numbered from 0x10001 in program order. The
    // counter starts one lower because the lookup increments it before use.
    int32_t number = 0x10000;
    for (const auto& copy : copies) {
        SCOPED_TRACE(IlOpName(copy.op));
        // The cast comes before the null check, which is sound because a static_cast of a null
        // pointer stays null.
        const auto* input =
            static_cast<ScInputValue*>(translation.Cfg().valueTable->Find(OperandKind::Varying, ++number));
        ASSERT_NE(input, nullptr);
        const InterfacePayload& io = input->declInst->Payload().io;
        EXPECT_EQ(io.interpolation, copy.interpolation);
        EXPECT_EQ(io.inputFlags.Has(InputFlag::LinearCopy), !copy.interpolation.Has(NoPerspective));
        // The tag counts the copies from 0: the third one is varying 0x10003 and has tag number 2.
        EXPECT_EQ(io.tags[kChannelZ].number, number - 0x10001);
        // The mask leaves y out, so that channel must be declared as unused.
        EXPECT_EQ(io.tags[kChannelY].mode, ChannelMode::Unused);
    }
    // There is one read for each of the seven copies. The third is examined closely: it must write
    // temp 2 and only the channels x and z of the mask.
    const std::vector<const ScInst*> reads = translation.Find(IrOp::ReadPackedInput);
    ASSERT_EQ(reads.size(), std::size(copies));
    EXPECT_EQ(reads[2]->DstNumber(), 2);
    EXPECT_EQ(reads[2]->writeMask, WriteMask("xz"));
}

// An input by semantic without its flags word declares every channel, without a default, at the pixel centre; with
// it, the word's channel modes and interpolation apply.
TEST(Declarations, AnInputBySemanticTakesItsFlagsWordOrDeclaresEveryChannel) {
    using namespace il;
    // Both inputs use the same semantic, Generic 7, and differ only in their register number and
    // in the flags word.
    const auto input = [](uint32_t number) {
        return IlInstruction(IlOp::DclPixelInput, Input(number))
            .Set(dcl_io::kUsage, IlUsage::Generic)
            .Set(dcl_semantic::kUsageIndex, 7);
    };
    // The modes take two bits per channel with x lowest: 01 is DefaultZero for x, 00 is Unused for
    // y, 10 is DefaultOne for z and 11 is NoDefault for w. Centroid and constant are both set, and
    // the second row below expects Constant alone, so constant wins.
    const uint32_t flags =
        dcl_semantic::kChannelModes(0b11'10'00'01) | dcl_semantic::kCentroid(true) | dcl_semantic::kConstant(true);
    // The flags word has two halves that must agree: the kHasFlagsWord bit announces it and the
    // extra word carries it. Input 1 has neither.
    const Translation translation({input(1), WithControlWords(input(2).Set(inst::kHasFlagsWord, true), {flags})},
                                  Pixel);
    ASSERT_EQ(translation.status, ScStatus::Ok);
    using enum ChannelMode;
    const struct {
        int32_t number;
        std::array<ChannelMode, 4> modes;
        FlagSet<InterpFlag> interpolation;
    } cases[] = {
        {1, {NoDefault, NoDefault, NoDefault, NoDefault}, InterpFlag::Center},
        {2, {DefaultZero, Unused, DefaultOne, NoDefault}, InterpFlag::Constant},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        const auto* value = static_cast<const ScInputValue*>(
            translation.Cfg().valueTable->Find(TargetRegTypeForIlType(translation.Cfg(), IlRegType::Input), c.number));
        ASSERT_NE(value, nullptr);
        const InterfacePayload& io = value->declInst->Payload().io;
        EXPECT_EQ(io.interpolation, c.interpolation);
        for (int ch : kAllChannels) {
            EXPECT_EQ(io.tags[ch].mode, c.modes[ch]) << ch;
            // An unused channel has only its mode checked, as the program gives it no semantic.
            if (c.modes[ch] != Unused) {
                EXPECT_EQ(io.tags[ch].semantic, Semantic::Generic);
                EXPECT_EQ(io.tags[ch].number, 7);
            }
        }
    }
    EXPECT_EQ(translation.Cfg().io.inputAttrMode, InputAttrMode::BySemantic);
    EXPECT_EQ(translation.Cfg().io.varyingKind, OperandKind::Varying);
}

// A range of vertex inputs has a value for each of its registers, the last included; a pixel shader's range makes none.
// A range of texture coordinates or varyings is the varyings' range in every stage, and names their kind.
TEST(Declarations, AnIndexRangeOfInputsIsLatched) {
    // ofVaryings tells which of the two ranges must be latched, and makesValues tells whether the
    // registers get values. The two are independent, as the vertex shader's texture coordinates
    // show with both set.
    const struct {
        ShaderStage stage;
        IlRegType type;
        bool ofVaryings;
        bool makesValues;
    } cases[] = {
        {Vertex, IlRegType::Input, false, true},
        {Pixel, IlRegType::Input, true, false},
        {Vertex, IlRegType::TexCoord, true, true},
        {Pixel, IlRegType::TexCoord, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << ToUnderlying(c.stage) << " " << ToUnderlying(c.type));
        const Translation translation({IlDclIndexRange(c.type, 2, 5)}, c.stage);
        ASSERT_EQ(translation.status, ScStatus::Ok);
        ScCfg& cfg = translation.Cfg();
        const OperandKind kind = TargetRegTypeForIlType(cfg, c.type);
        const ShaderInterface& io = cfg.io;
        // Exactly one of the two flags may be set, so a range filed under the wrong interface
        // fails twice.
        EXPECT_EQ(io.ioFlags.Has(IoFlag::VertexInputRangeLatched), !c.ofVaryings);
        EXPECT_EQ(io.ioFlags.Has(IoFlag::VaryingRangeLatched), c.ofVaryings);
        const IndexRange& range = c.ofVaryings ? io.varyings.indexed : io.vertexInputs.indexed;
        EXPECT_EQ(range.first, 2);
        EXPECT_EQ(range.last, 5);
        if (c.ofVaryings) {
            EXPECT_EQ(io.varyingKind, kind);
        }
        // Registers 1 and 6 lie just outside the range from 2 to 5. They must have no value in any
        // row, which catches a range that is one too long at either end.
        for (int32_t number = 1; number <= 6; ++number) {
            EXPECT_EQ(cfg.valueTable->Find(kind, number) != nullptr, c.makesValues && number >= 2 && number <= 5)
                << number;
        }
    }
}

// A geometry shader's stream is only a number that the later outputs are declared for: it builds no block.
TEST(Declarations, AStreamOfAGeometryShaderIsOnlyRecorded) {
    const Translation translation({WithControl(IlOp::DclStream, 3)}, Geometry);
    ASSERT_EQ(translation.status, ScStatus::Ok);
    ScCfg& cfg = translation.Cfg();
    EXPECT_EQ(cfg.geometry.openStream, 3);
    EXPECT_TRUE(cfg.flags.Has(CfgFlag::MultipleStreams));
    EXPECT_TRUE(std::ranges::none_of(cfg.Blocks(), [](const ScBlock* block) { return block->IsIfHeader(); }));
}

// In a pixel shader on the machine targets a stream is an IF on the primitive's stream: its then-arm holds the
// declarations of the stream, and the translation goes on behind its footer. The VLIW targets have no such IF.
TEST(Declarations, AStreamOfAPixelShaderIsAnIfOnTheStreamOfThePrimitive) {
    // Neither stream declares an input, so the arms of both IFs stay empty and the test can look
    // at the bare shape of the blocks.
    const IlLines lines = {WithControl(IlOp::DclStream, 0), WithControl(IlOp::DclStream, 1)};
    const Translation translation(lines, Pixel);
    ASSERT_EQ(translation.status, ScStatus::Ok);
    ScCfg& cfg = translation.Cfg();
    std::vector<const ScBlock*> headers;
    for (const ScBlock* block : cfg.Blocks()) {
        if (block->IsIfHeader()) {
            headers.push_back(block);
        }
    }
    // The loop below indexes the headers by stream number. That works because they were collected
    // in block order and the streams are declared in the order 0, 1.
    ASSERT_EQ(headers.size(), 2u);
    for (uint32_t stream : {0u, 1u}) {
        const ScBlock* header = headers[stream];
        // The blocks of one IF are linked in the order header, then-arm, else-arm, footer, so
        // following next from the header reaches each of them.
        const ScBlock* then = header->next;
        const ScBlock* otherwise = then->next;
        const ScBlock* footer = otherwise->next;
        ASSERT_NE(footer, nullptr);
        // The then-arm is the block recorded for the stream; later inputs of the stream are placed
        // there.
        EXPECT_EQ(cfg.geometry.streamBlocks[stream], then);
        EXPECT_STREQ(footer->KindName(), "IF_FOOTER");
        EXPECT_EQ(header->NumSuccs(), 2);
        EXPECT_EQ(then->NumSuccs(), 1);
        EXPECT_EQ(then->GetSucc(0), footer);
        EXPECT_EQ(otherwise->GetSucc(0), footer);
        ASSERT_EQ(footer->NumSuccs(), 1);
        // The footer has one successor, the block right behind it, where the translation
        // continues.
        EXPECT_EQ(footer->GetSucc(0), footer->next);
        EXPECT_TRUE(then->IsEmpty());
        EXPECT_TRUE(otherwise->IsEmpty());
    }
    // Four steps from the first header lead past its footer to the block where translation went
    // on. It is also the one before the second header, so exactly one block lies between the two
    // IFs and they are not nested.
    EXPECT_EQ(headers[0]->next->next->next->next, headers[1]->prev);
    // The primitive's stream number reaches the shader as varying 0. It is declared with constant
    // interpolation, since a number that identifies a stream must not be blended across the
    // primitive.
    const auto& stream = static_cast<ScInputValue&>(*cfg.valueTable->Find(OperandKind::Varying, 0));
    EXPECT_EQ(stream.declInst->Payload().io.interpolation, FlagSet(InterpFlag::Constant));
    for (int c : kAllChannels) {
        EXPECT_EQ(stream.declInst->Payload().io.tags[c].semantic, Semantic::StreamId);
        EXPECT_EQ(stream.declInst->Payload().io.tags[c].mode, ChannelMode::DefaultZero);
    }
    // The same lines for generation 5, a VLIW target, are refused.
    EXPECT_EQ(Translation(lines, Pixel, {}, 5).status, ScStatus::Unsupported);
}

// Before any stream is open, LineStrip is stored for the four streams. After stream 2 is opened,
// PointList replaces only entry 2, so the result is LineStrip, LineStrip, PointList, LineStrip.
TEST(Declarations, AnOutputTopologyAppliesToTheOpenStreamOrToAll) {
    using enum IlOutputTopology;
    const Translation translation(
        {IlDclOutputTopology(LineStrip), WithControl(IlOp::DclStream, 2), IlDclOutputTopology(PointList)}, Geometry);
    ASSERT_EQ(translation.status, ScStatus::Ok);
    EXPECT_EQ(translation.Cfg().geometry.outputTopology,
              (std::array<IlOutputTopology, 4>{LineStrip, LineStrip, PointList, LineStrip}));
}

// Early depth and stencil, when asked for, is all that the global flags say: the permission to refactor is then not
// looked at.
TEST(Declarations, GlobalFlagsAskForEarlyDepthOrAllowRefactoring) {
    namespace flags = il::dcl_global_flags;
    // The four rows cover each combination of the two bits. Only {false, true} may set
    // RefactoringAllowed; with {true, true} the early depth request hides it.
    const struct {
        bool earlyDepth, refactoring;
    } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const auto& c : cases) {
        const Translation translation({IlInstruction(IlOp::DclGlobalFlags)
                                           .Set(flags::kForceEarlyDepthStencil, c.earlyDepth)
                                           .Set(flags::kRefactoringAllowed, c.refactoring)},
                                      Pixel);
        ASSERT_EQ(translation.status, ScStatus::Ok);
        // The cast is unchecked and relies on the translation's default target being a machine
        // target, where the early depth request is stored with the shader's state.
        EXPECT_EQ(static_cast<const McTarget&>(translation.Cfg().Target()).shader.forceEarlyDepth, c.earlyDepth);
        EXPECT_EQ(translation.Cfg().flags.Has(CfgFlag::RefactoringAllowed), c.refactoring && !c.earlyDepth);
    }
}

// Clip and cull distances share one operand kind and are numbered from 0 in the order of their
// registers, not by the IL register number. Output 2 supplies clip in xy and cull in z and becomes
// distance vector 0 with mask xyz; output 3 becomes vector 1 with mask x. The viewport index goes
// to a separate export and keeps its own channel, y.
TEST(Declarations, SystemOutputsGetExportsOfTheirOwn) {
    const Translation translation(
        {IlDclOutput(Output(1), IlUsage::Position), IlDclOutput(Output(2, 0b0011), IlUsage::ClipDistance),
         IlDclOutput(Output(2, 0b0100), IlUsage::CullDistance), IlDclOutput(Output(3, 0b0001), IlUsage::CullDistance),
         IlDclOutput(Output(4, 0b0010), IlUsage::ViewportArrayIndex)},
        Vertex);
    ScCfg& cfg = translation.Cfg();
    // The position export remembers the IL register it was declared with, output 1.
    EXPECT_EQ(cfg.exports.positionExportInst->Payload().io.declaredNumber, 1);
    EXPECT_EQ(cfg.exports.vpaOutInst->writeMask, WriteMask("y"));
    const ScInst* first = cfg.valueTable->Find(OperandKind::ClipDistance, 0)->FirstDef();
    EXPECT_EQ(first->writeMask, WriteMask("xyz"));
    EXPECT_EQ(first->Payload().io.tags[kChannelY].semantic, Semantic::ClipDistance);
    EXPECT_EQ(first->Payload().io.tags[kChannelZ].semantic, Semantic::CullDistance);
    EXPECT_EQ(cfg.valueTable->Find(OperandKind::ClipDistance, 1)->FirstDef()->writeMask, WriteMask("x"));
}

// Two declarations name input 1, xy as a generic value and z as the front face flag. They end up
// in one value with one declaring instruction, so interpolation and semantic have to be kept per
// channel or the second declaration would change the first. The channel w is in neither mask and
// stays unused.
TEST(Declarations, ChannelsOfAPixelInputKeepTheirOwnInterpolation) {
    const Translation translation(
        {IlDclInput(Input(1, 0b0011), IlUsage::Generic, IlInterpolation::NoPerspectiveCentroid),
         IlDclInput(Input(1, 0b0100), IlUsage::IsFrontFace, IlInterpolation::Constant)},
        Pixel);
    const auto& input = static_cast<ScInputValue&>(*translation.Cfg().valueTable->Find(OperandKind::Varying, 1));
    // Equality is required here, not just the presence of the flag: centroid means that Center
    // must be absent.
    EXPECT_EQ(input.componentFlags[kChannelY], FlagSet(InterpFlag::NoPerspective));
    EXPECT_TRUE(input.componentFlags[kChannelZ].Has(InterpFlag::Constant));
    EXPECT_EQ(input.declInst->Payload().io.tags[kChannelZ].semantic, Semantic::IsFrontFace);
    EXPECT_EQ(input.declInst->Payload().io.tags[kChannelW].mode, ChannelMode::Unused);
}

// Input 1 is declared under stream 0 and again under stream 2. The second declaration is not
// merged into the first but gets an instruction in its own stream's block, so the blocks hold 2
// and 1 instructions. Stream 1 is skipped, which shows that the blocks are indexed by stream
// number and not by order of declaration.
TEST(Declarations, EachStreamHoldsTheInputsThatAreDeclaredForIt) {
    const Translation translation({WithControl(IlOp::DclStream, 0), IlDclInput(Input(1)), IlDclInput(Input(2)),
                                   WithControl(IlOp::DclStream, 2), IlDclInput(Input(1))},
                                  Pixel);
    const auto& blocks = translation.Cfg().geometry.streamBlocks;
    EXPECT_EQ(std::ranges::distance(blocks[0]->Insts()), 2);
    EXPECT_EQ(std::ranges::distance(blocks[2]->Insts()), 1);
}

// The client's values of constant registers reach the registers that the program reads, from the tables of the
// stage's class: integers as literals, booleans as branches decided while the program is read. Registers that the
// program does not read get no value.
TEST(ClientConstants, ReadRegistersTakeTheValuesOfTheStagesClass) {
    using Vector = IrMachine::Vector;
    // The indexes are constant class, register and channel. The two classes have no number in
    // common, so a value taken from the wrong class cannot pass.
    const std::array<Vector, 2> ints[] = {{{{1, 2, 3, 4}, {5, 6, 7, 8}}}, {{{11, 12, 13, 14}, {15, 16, 17, 18}}}};
    // Register 1 is true in class 0 and false in class 1, so the stages between them take the
    // branch both ways.
    const uint32_t bools[][3] = {{0, 1, 1}, {1, 0, 0}};
    // Temp 0 takes integer register 1 directly. Temp 1 starts at 0 and takes the same register
    // only if boolean register 1 is true. With class 0 both temps end as 5, 6, 7, 8; with class 1
    // temp 0 is 15, 16, 17, 18 and temp 1 stays 0.
    const IlLines program = {
        IlInstruction(IlOp::Mov, IlDstOperand::Temp(0), {IlSrcOperand(IlRegType::ConstInt, 1)}),
        IlInstruction(IlOp::Mov, IlDstOperand::Temp(1), {IlSrcOperand::Literal(0)}),
        IlInstruction(IlOp::IfBool, {IlSrcOperand(IlRegType::ConstBool, 1)}),
        IlInstruction(IlOp::Mov, IlDstOperand::Temp(1), {IlSrcOperand(IlRegType::ConstInt, 1)}),
        IlInstruction(IlOp::EndIf),
    };
    // Geometry shaders use the vertex class and compute shaders the pixel class.
    for (const auto& [stage, constantClass] :
         {std::pair(Vertex, ConstantClass::Vertex), std::pair(Geometry, ConstantClass::Vertex),
          std::pair(Compute, ConstantClass::Pixel), std::pair(Pixel, ConstantClass::Pixel)}) {
        SCOPED_TRACE(ToUnderlying(stage));
        const auto c = ToUnderlying(constantClass);
        const Translation translation(
            {IlLiteralDeclaration(0, {0, 0, 0, 0}), program[0], program[1], program[2], program[3], program[4]}, stage,
            [&](ScCompileInput& input) {
                // Both classes are filled for each stage, so the translator has to choose between
                // them.
                for (uint32_t other = 0; other < 2; ++other) {
                    input.knownConstants[other] = {.bools = bools[other], .ints = ints[other]};
                }
            });
        ASSERT_EQ(translation.status, ScStatus::Ok);
        IrMachine machine(translation.Cfg());
        machine.Run();
        for (int channel : kAllChannels) {
            EXPECT_EQ(machine.Temp(0, channel), ints[c][1][channel]);
            EXPECT_EQ(machine.Temp(1, channel), bools[c][1] ? ints[c][1][channel] : 0);
        }
        // The branch on the boolean was decided during translation, so no IfBool is left for the
        // machine to execute.
        EXPECT_EQ(translation.Find(IrOp::IfBool).size(), 0u);
        // The client gave integer register 0 a value too, but the program never reads it.
        EXPECT_EQ(translation.Cfg().valueTable->Find(TargetRegTypeForIlType(translation.Cfg(), IlRegType::ConstInt), 0),
                  nullptr);
    }
}

// A float constant takes its register number from its row, so the rows may come in any order and name a register
// twice: the first row of a register gives its value, and a later one that disagrees leaves it. A row of a register
// that the program does not read makes no value. Only the targets with a file of constant registers read them as
// values; the others read the constant buffer.
TEST(ClientConstants, FloatRowsNameTheirRegistersAndTheFirstOfARegisterHolds) {
    // Register 3 appears after register 7 and twice, and its rows disagree. Taking the row's index
    // for the register number, or letting the last row win, would both give wrong results below.
    const ScFloatConstant floats[] = {
        {.number = 7, .value = {70, 71, 72, 73}},
        {.number = 3, .value = {30, 31, 32, 33}},
        {.number = 3, .value = {40, 41, 42, 43}},
        {.number = 9, .value = {90, 91, 92, 93}},
    };
    const std::vector<uint32_t> program =
        IlProgram({IlInstruction(IlOp::Mov, IlDstOperand::Temp(0), {IlSrcOperand(IlRegType::ConstFloat, 3)}),
                   IlInstruction(IlOp::Mov, IlDstOperand::Temp(1), {IlSrcOperand(IlRegType::ConstFloat, 7)})});
    // The final argument selects generation 5, one of the targets with a file of constant
    // registers.
    const Translation translation(
        program, Pixel, {}, {},
        [&](ScCompileInput& input) { input.knownConstants[ToUnderlying(ConstantClass::Pixel)] = {.floats = floats}; },
        5);
    ASSERT_EQ(translation.status, ScStatus::Ok);
    IrMachine machine(translation.Cfg());
    // If a constant were still read from the register file at run time, it would yield 0xDEAD and
    // fail the comparisons. Matching values therefore come from the client's rows.
    machine.constRegister = [](int32_t, int) { return 0xDEADu; };
    machine.Run();
    for (int channel : kAllChannels) {
        // Temp 0 reads register 3 and must hold 30 to 33 from the second row, not 40 to 43 from
        // the third.
        EXPECT_EQ(machine.Temp(0, channel), floats[1].value[channel]);
        EXPECT_EQ(machine.Temp(1, channel), floats[0].value[channel]);
    }
    EXPECT_EQ(translation.Cfg().valueTable->Find(TargetRegTypeForIlType(translation.Cfg(), IlRegType::ConstFloat), 9),
              nullptr);
}

}  // namespace
}  // namespace yub::test
