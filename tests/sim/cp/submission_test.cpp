// Submissions through the kernel-mode driver: dispatches with their fences, the constant engine that feeds them,
// predication and conditional execution, and what stops a queue.

#include <gtest/gtest.h>

#include "sim/cp/command_processor.h"
#include "sim/kmd/kernel_driver.h"
#include "tests/sim/cp/stream_builder.h"
#include "tests/support/checker/compiled_shader.h"
#include "tests/support/gpu/descriptors.h"
#include "tools/dxbc/assembler.h"

namespace yub::sim {
namespace {

using packets::Opcode;
using test::ShaderLayout;

// What a word of allocated memory reads before anything writes it, and so the sign that a dispatch
// did not run.
constexpr uint32_t kFresh = 0xCDCDCDCD;
// Must match the thread group size that the shader declares.
constexpr uint32_t kThreads = 8;
// Each thread writes its index plus 100 at its index.
constexpr std::string_view kShader = R"(cs_5_0; dcl_uav_raw u0; dcl_input vThreadID.x; dcl_temps 1
    dcl_thread_group 8, 1, 1; ishl r0.x, vThreadID.x, l(2); iadd r0.y, vThreadID.x, l(100)
    store_raw u0.x, r0.x, r0.y)";

// Compiles and uploads one small compute shader, and gives the tests what they need to run it:
// contexts, output buffers with their descriptor tables, and a stream that sets up the program. A
// test builds a target, uploads its table, appends dispatches to Program and submits; the words in
// the buffer then show which groups ran.
class SubmissionTest : public testing::Test {
protected:
    SubmissionTest() {
        // The program's user data points at both internal tables, so they need real memory, though
        // the shader's own buffer is reached through the descriptor table instead.
        internalTable_ = memory.Upload(std::vector<sc::BufferDescriptor>(64));
        internalConstants_ = memory.Upload(std::vector<sc::BufferDescriptor>(8));
        // The program registers drop the low eight bits of the address, so the code has to lie on
        // a 256-byte boundary.
        code_ = memory.Upload(std::span(static_cast<const std::byte*>(Output().code), Output().codeSize));
    }

    const sc::ScCompileOutput& Output() const { return shader_.Output(); }

    ddi::ContextHandle Context(ddi::NodeClass node) {
        ddi::CreateVirtualContextArgs args{.nodeOrdinal = ToUnderlying(node)};
        // The driver returns the handle in the same struct. EXPECT is used because ASSERT cannot
        // return from a function that has a result.
        EXPECT_EQ(kmd.CreateVirtualContext(args), kOk);
        return args.context;
    }

    // Uploads the stream and submits it to one context. The result says only that the driver took
    // the submission: a stream that faults while running still gives kOk, so callers check
    // kmd.Fault() as well.
    HResult Submit(ddi::ContextHandle context, const StreamBuilder& stream) {
        ddi::SubmitCommandArgs args{};
        args.commands = memory.Upload(stream.words);
        args.commandBytes = stream.Dwords() * 4;
        args.contextCount = 1;
        args.contexts[0] = context;
        return kmd.SubmitCommand(args);
    }

    // A buffer of fresh words for the shader to write, and a descriptor table that leads to it.
    struct Target {
        uint64_t buffer;
        // Held on the CPU side; a test uploads it, or sends it through constant RAM, before a
        // dispatch reads it.
        std::vector<uint32_t> table;
    };
    Target MakeTarget(uint32_t groups) {
        // One word for each thread: 3 groups of 8 threads take 96 bytes. The buffer is left
        // unfilled on purpose, so that it still holds kFresh where no thread writes.
        const uint32_t bytes = groups * kThreads * 4;
        Target target{memory.Allocate(bytes), std::vector<uint32_t>(shader_.layout.tableWords + 1)};
        const sc::BufferDescriptor descriptor = test::RawBuffer(target.buffer, bytes);
        // The descriptor goes where the compiled layout placed the shader's single range, so the
        // position follows the compiler and is not fixed here.
        std::ranges::copy(descriptor.words, target.table.begin() + shader_.layout.ranges.at(0).firstWord);
        return target;
    }

    // The program and its user data, with the descriptor table at `table`.
    StreamBuilder Program(uint64_t table) const {
        // Slots that no table takes stay zero.
        std::array<uint32_t, ShaderLayout::kUserDataCount> userData{};
        // An address takes two neighbouring user data words, low half first.
        auto place = [&](uint32_t first, uint64_t address) {
            userData[first] = Low32(address);
            userData[first + 1] = High32(address);
        };
        place(ShaderLayout::kInternalTable, internalTable_);
        place(ShaderLayout::kInternalConstantTable, internalConstants_);
        place(ShaderLayout::kDescriptorTable, table);
        StreamBuilder stream;
        // Sets registers without starting any work, and the scratch word is 0. Callers append
        // their own dispatches, and several may share one setup.
        stream.ComputeProgram(code_, test::ResourceWordOf(Output()), Output().programWord, 0,
                              Output().compute.groupSize, userData);
        return stream;
    }

    void ExpectWritten(uint64_t buffer, uint32_t groups) {
        for (uint32_t i = 0; i < groups * kThreads; ++i) {
            // The index runs on across groups, so 3 groups must leave 100 to 123. A failed ASSERT
            // leaves just this helper, and the calling test goes on.
            ASSERT_EQ(memory.Read<uint32_t>(buffer + 4 * i), i + 100) << "thread " << i;
        }
    }

    KernelDriver kmd;
    // Refers to the driver's own memory, so `kmd` has to be declared before it.
    GpuMemory& memory = kmd.Memory();

private:
    // Initialised before the constructor's body runs, which is why the body can already upload the
    // compiled code.
    test::CompiledShader shader_{dxbc::Assemble(kShader), {.generation = 15}};
    uint64_t internalTable_ = 0;
    uint64_t internalConstants_ = 0;
    uint64_t code_ = 0;
};

TEST_F(SubmissionTest, RunsEveryGroupAndThenWritesTheFence) {
    const Target target = MakeTarget(3);
    // Two words, so that the test can tell a 32-bit fence from a 64-bit one.
    const uint64_t fence = memory.Upload(std::array<uint32_t, 2>{0, 0});
    StreamBuilder stream = Program(memory.Upload(target.table));
    stream.Dispatch({3, 1, 1}).EndOfPipeFence(fence, 41);
    ASSERT_EQ(Submit(Context(ddi::NodeClass::Compute0), stream), kOk);
    // The message dereferences the fault only when the assertion fails, which is when there is
    // one.
    ASSERT_FALSE(kmd.Fault()) << *kmd.Fault();
    ExpectWritten(target.buffer, 3);
    EXPECT_EQ(memory.Read<uint32_t>(fence), 41u);
    EXPECT_EQ(memory.Read<uint32_t>(fence + 4), 0u) << "a 32-bit fence leaves the next word";
}

// The constant engine writes the descriptor table into its RAM and dumps it where the dispatch reads it; the
// counters hold it back so that the second table does not overwrite the first before the first dispatch.
TEST_F(SubmissionTest, TheConstantEngineFeedsDispatchesInStep) {
    constexpr uint32_t kRamOffset = 0x200;
    const Target first = MakeTarget(1);
    const Target second = MakeTarget(2);
    const auto tableDwords = static_cast<uint32_t>(first.table.size());
    // Both dispatches read their table from this one address, which is what makes the order of the
    // two engines matter.
    const uint64_t table = memory.Allocate(tableDwords * 4);

    StreamBuilder constant;
    for (const Target* target : {&first, &second}) {
        if (target == &second) {
            // The constant engine has counted 1 by now, and the draw engine counts its first only
            // after its first dispatch. Waiting for that keeps the second dump from replacing a
            // table that is still to be read.
            constant.Packet(Opcode::WaitOnDeCounterDiff, {1});
        }
        // The body is the offset in constant RAM followed by the data. Both tables use the same
        // offset, so the second replaces the first there too.
        std::vector<uint32_t> write{kRamOffset};
        write.insert(write.end(), target->table.begin(), target->table.end());
        // The counter goes up after the dump, so a draw engine that sees the new count finds the
        // table in memory.
        constant.Packet(Opcode::WriteConstRam, write)
            .Packet(Opcode::DumpConstRam, {kRamOffset, tableDwords, Low32(table), High32(table)})
            .Packet(Opcode::IncrementCeCounter, {1});
    }
    const uint64_t constantBuffer = memory.Upload(constant.words);

    StreamBuilder stream;
    // Must come before the first wait in the main stream: waiting for a constant engine that has
    // nothing to do is a fault.
    stream.Packet(Opcode::ConstIndirectBuffer,
                  {Low32(constantBuffer), High32(constantBuffer),
                   packets::kIndirectDwords(constant.Dwords()) | packets::kIndirectValid(true)});
    // One setup serves both dispatches, because only the contents of the table change between
    // them.
    stream.Append(Program(table));
    for (uint32_t groups : {1u, 2u}) {
        // Wait, dispatch, count: the wait holds the dispatch until its table is dumped, and the
        // count then lets the constant engine go on. The group counts 1 and 2 match the sizes of
        // the two targets.
        stream.Packet(Opcode::WaitOnCeCounter, {0}).Dispatch({groups, 1, 1}).Packet(Opcode::IncrementDeCounter, {0});
    }
    ASSERT_EQ(Submit(Context(ddi::NodeClass::Universal), stream), kOk);
    ASSERT_FALSE(kmd.Fault()) << *kmd.Fault();
    ExpectWritten(first.buffer, 1);
    ExpectWritten(second.buffer, 2);
}

// Each stream covers a write of 1 with a predicated dispatch or a conditional packet; `runs` says whether the covered
// work happens.
TEST_F(SubmissionTest, PredicationAndConditionalPacketsSkipWhatTheyCover) {
    // Eight bytes, because a count is a 64-bit value that carries its written bit along with the
    // number.
    const uint64_t value = memory.Allocate(8);
    const uint64_t flag = memory.Upload(std::array<uint32_t, 1>{0});
    // Body of a SetPredication packet on `value`: the low address word, then the high part
    // combined with the condition and the operation.
    auto predication = [&](bool runsIfNonZero) {
        const uint32_t word = packets::kPredicationAddressHigh(High32(value)) |
                              packets::kPredicationRunsIfNonZero(runsIfNonZero) |
                              packets::kPredicationOperation(ToUnderlying(packets::PredicationOperation::Count));
        return std::vector<uint32_t>{Low32(value), word};
    };
    // The filled fields choose the packet: `setPredication` gives a predicated dispatch, otherwise
    // `gpuMask` gives PredExec, and with neither the flag drives CondExec.
    struct Case {
        const char* what;
        uint64_t count;
        std::vector<uint32_t> setPredication;  // None: the dispatch is not predicated.
        uint32_t flagValue = 0;
        std::optional<uint32_t> gpuMask;
        bool runs = false;
    };
    // The masks treat this GPU as bit 0: 0b10 leaves it out and the dispatch is skipped, while
    // 0b11 includes it. For CondExec any flag other than 0 runs the work, as the 3 shows. A
    // SetPredication body of two zeros turns predication off, so even a predicated dispatch runs.
    const Case cases[] = {
        {"a count of 0, where a non-zero one is asked for", packets::kCountWrittenBit, predication(true)},
        {"a count of 5", packets::kCountWrittenBit | 5, predication(true), 0, {}, true},
        {"a count of 0, where 0 is asked for", packets::kCountWrittenBit, predication(false), 0, {}, true},
        {"a count of 5, where 0 is asked for", 5, predication(false)},
        {"predication switched off", 0, {0, 0}, 0, {}, true},
        {"a flag of 0", 0, {}, 0},
        {"a flag of 3", 0, {}, 3, {}, true},
        {"another GPU", 0, {}, 1, 0b10},
        {"this GPU", 0, {}, 1, 0b11, true},
    };
    for (const Case& c : cases) {
        memory.Write(value, c.count);
        memory.Write(flag, c.flagValue);
        // A new buffer for each case, so that words written by an earlier one cannot pass for this
        // one's.
        const Target target = MakeTarget(1);
        StreamBuilder stream = Program(memory.Upload(target.table));
        // Built apart from the main stream because PredExec and CondExec need its length
        // beforehand: one dispatch is a header and four words, 5 dwords.
        StreamBuilder covered;
        covered.Dispatch({1, 1, 1}, !c.setPredication.empty());
        if (!c.setPredication.empty()) {
            stream.Packet(Opcode::SetPredication, c.setPredication, true);
        } else if (c.gpuMask) {
            stream.Packet(Opcode::PredExec,
                          {packets::kPredExecGpuMask(*c.gpuMask) | packets::kPredExecDwords(covered.Dwords())});
        } else {
            stream.Packet(Opcode::CondExec, {Low32(flag), High32(flag), 0, covered.Dwords()});
        }
        // The covered packets must follow the conditional packet directly, since its count starts
        // at the next dword. The last packet switches predication off, so the case leaves no
        // condition behind.
        stream.Append(covered).Packet(Opcode::SetPredication, {0, 0}, true);
        ASSERT_EQ(Submit(Context(ddi::NodeClass::Universal), stream), kOk) << c.what;
        ASSERT_FALSE(kmd.Fault()) << c.what << ": " << *kmd.Fault();
        if (c.runs) {
            ExpectWritten(target.buffer, 1);
        } else {
            // One word is enough: thread 0 would have put 100 here.
            EXPECT_EQ(memory.Read<uint32_t>(target.buffer), kFresh) << c.what;
        }
    }
}

// Predication on query reports: the pixels that an occlusion report's pairs counted, a stream's overflow, and a
// chain of reports, any of which lets the covered work run.
TEST_F(SubmissionTest, PredicationOnReportsReadsTheirPairs) {
    using packets::PredicationOperation;
    constexpr uint64_t kWritten = packets::kCountWrittenBit;
    // Room for 16 begin and end pairs. The cases fill just the first pair, and the rest stay zero
    // without a written bit, so they add no pixels.
    constexpr uint32_t kReportBytes = 16 * packets::kOcclusionPairBytes;
    const uint64_t occlusion = memory.Upload(std::vector<uint32_t>(kReportBytes / 4, 0));
    const uint64_t streamOut = memory.Upload(std::vector<uint32_t>(kReportBytes / 4, 0));
    // Builds one link of a predication chain. All links run the work on a non-zero result;
    // `continues` joins a link to the one before it instead of starting anew.
    auto term = [](PredicationOperation operation, uint64_t address, bool continues) {
        return std::vector<uint32_t>{Low32(address), packets::kPredicationAddressHigh(High32(address)) |
                                                         packets::kPredicationRunsIfNonZero(true) |
                                                         packets::kPredicationOperation(ToUnderlying(operation)) |
                                                         packets::kPredicationContinues(continues)};
    };
    // An occlusion pair counts end minus begin, and both need the written bit: 5 and 8 give three
    // pixels, but an 8 without the bit gives none. A stream overflowed when the growth in needed
    // exceeds that in written: {3, 3, 7, 5} grows by 4 and 2, {3, 3, 5, 5} by 2 and 2.
    struct Case {
        const char* what;
        std::array<uint64_t, 2> pair;    // Of back end 0: begin, end.
        std::array<uint64_t, 4> counts;  // Needed and written, at begin and at end.
        std::vector<std::vector<uint32_t>> terms;
        bool runs;
    };
    const auto pixels = term(PredicationOperation::PixelsPassed, occlusion, false);
    const auto overflow = term(PredicationOperation::StreamOutOverflow, streamOut, false);
    // The same test as `overflow`, but as a later link, so that it widens the pixel condition
    // rather than replacing it.
    const auto overflowAfter = term(PredicationOperation::StreamOutOverflow, streamOut, true);
    const Case cases[] = {
        {"no pixel passed", {kWritten | 5, kWritten | 5}, {}, {pixels}, false},
        {"three pixels passed", {kWritten | 5, kWritten | 8}, {}, {pixels}, true},
        {"an end not yet written", {kWritten | 5, 8}, {}, {pixels}, false},
        {"a stream that overflowed", {}, {3, 3, 7, 5}, {overflow}, true},
        {"a stream that had room", {}, {3, 3, 5, 5}, {overflow}, false},
        {"no pixel, then an overflow", {kWritten, kWritten}, {3, 3, 7, 5}, {pixels, overflowAfter}, true},
        {"neither", {kWritten, kWritten}, {3, 3, 5, 5}, {pixels, overflowAfter}, false},
    };
    for (const Case& c : cases) {
        memory.Write(occlusion, c.pair[0]);
        memory.Write(occlusion + 8, c.pair[1]);
        // The four counters are 64-bit and lie side by side, 8 bytes apart.
        for (uint32_t i = 0; i < c.counts.size(); ++i) {
            memory.Write(streamOut + 8 * i, c.counts[i]);
        }
        const Target target = MakeTarget(1);
        StreamBuilder stream = Program(memory.Upload(target.table));
        // One packet a link, in order, all ahead of the dispatch that they decide about.
        for (const std::vector<uint32_t>& body : c.terms) {
            stream.Packet(Opcode::SetPredication, body, true);
        }
        stream.Dispatch({1, 1, 1}, true).Packet(Opcode::SetPredication, {0, 0}, true);
        ASSERT_EQ(Submit(Context(ddi::NodeClass::Universal), stream), kOk) << c.what;
        ASSERT_FALSE(kmd.Fault()) << c.what << ": " << *kmd.Fault();
        if (c.runs) {
            ExpectWritten(target.buffer, 1);
        } else {
            EXPECT_EQ(memory.Read<uint32_t>(target.buffer), kFresh) << c.what;
        }
    }

    // A chain must begin with a packet that does not continue.
    StreamBuilder stream;
    stream.Packet(Opcode::SetPredication, overflowAfter, true);
    // The result is not looked at, because the fault is what shows the refusal. This comes last,
    // since the cases above require a driver without a fault.
    Submit(Context(ddi::NodeClass::Universal), stream);
    EXPECT_TRUE(kmd.Fault());
}

TEST_F(SubmissionTest, CondWriteWritesWhenTheComparisonHolds) {
    const uint64_t words = memory.Upload(std::array<uint32_t, 3>{7, 0, 0});
    // Body of a packet that compares the first word, under a full mask, with `reference` and
    // writes 0x80000001 to `to` if they differ.
    auto condWrite = [&](uint64_t to, uint32_t reference) {
        const uint32_t control = packets::kWaitFunction(packets::WaitFunction::NotEqual) |
                                 packets::kWaitSpace(packets::WaitSpace::Memory) |
                                 packets::kCondWriteSpace(packets::WaitSpace::Memory);
        return std::vector<uint32_t>{control,    Low32(words), High32(words), reference,
                                     0xFFFFFFFF, Low32(to),    High32(to),    0x80000001};
    };
    StreamBuilder stream;
    // The first word is 7. Against 7 it does not differ, so the second word stays 0; against 6 it
    // does, so the third word is written.
    stream.Packet(Opcode::CondWrite, condWrite(words + 4, 7)).Packet(Opcode::CondWrite, condWrite(words + 8, 6));
    ASSERT_EQ(Submit(Context(ddi::NodeClass::Compute0), stream), kOk);
    ASSERT_FALSE(kmd.Fault()) << *kmd.Fault();
    EXPECT_EQ(memory.Read<uint32_t>(words + 4), 0u);
    EXPECT_EQ(memory.Read<uint32_t>(words + 8), 0x80000001u);
}

// Each stream breaks one rule and stops its processor; before the fence after it, unless it is the constant engine's
// fault, which runs after the draw engine when nothing waits for it.
TEST_F(SubmissionTest, StopsAtWhatItCannotTakeForCertain) {
    const uint64_t table = memory.Upload(MakeTarget(1).table);
    // `fault` is a part of the expected message, and `afterTheDrawEngine` says whether the fence
    // at the end of the stream is still written.
    struct Case {
        const char* what;
        bool constantEngine;
        StreamBuilder stream;
        std::string_view fault;
        bool afterTheDrawEngine;
    };
    std::vector<Case> cases;
    // The returned reference is good only until the next call, because adding a case can move the
    // earlier ones. Each stream is therefore completed in the statement that adds it.
    auto add = [&](const char* what, bool constantEngine, std::string_view fault,
                   bool afterTheDrawEngine = false) -> StreamBuilder& {
        cases.push_back({what, constantEngine, {}, fault, afterTheDrawEngine});
        return cases.back().stream;
    };
    add("a dispatch before its registers", false, "is read before it is written").Dispatch({1, 1, 1});
    add("a wait for a constant engine with nothing to do", true, "waits for the constant engine")
        .Packet(Opcode::WaitOnCeCounter, {0});
    add("a constant-engine packet in the main stream", true, "belongs to the constant engine")
        .Packet(Opcode::IncrementCeCounter, {1});
    add("a constant-engine buffer on a queue without one", false, "this queue lacks")
        .Packet(Opcode::ConstIndirectBuffer, {Low32(table), High32(table), 1});
    // A complete packet of two dwords, header included, that waits for a difference of 0. Nothing
    // in the main stream satisfies it, so the constant engine is still waiting when the draw
    // engine has finished.
    const uint64_t waits = memory.Upload(std::array{packets::Type3Header(Opcode::WaitOnDeCounterDiff, 2), 0u});
    add("a constant engine that waits past the submission", true, "at the end of the submission", true)
        .Packet(Opcode::ConstIndirectBuffer, {Low32(waits), High32(waits), 2});
    const uint64_t drawPacket = memory.Upload(std::array{packets::Type3Header(Opcode::IncrementDeCounter, 2), 0u});
    add("a draw-engine packet in the constant engine's buffer", true, "not one that the constant engine runs", true)
        .Packet(Opcode::ConstIndirectBuffer, {Low32(drawPacket), High32(drawPacket), 2});
    // Reserved addresses have nothing behind them to read, so the wave faults when it looks up its
    // descriptor table. The expected text also shows that dispatches are numbered from 1 and
    // groups from 0.
    add("a wave that reads outside memory", false, "dispatch 1, group (0, 0, 0)")
        .Append(Program(memory.Reserve(4096)))
        .Dispatch({1, 1, 1});
    // The register is set after the program and before the dispatch, so the setup is otherwise
    // complete and the first group is the one thing wrong.
    add("a dispatch that starts past group 0", false, "starts past group 0")
        .Append(Program(table))
        .ComputeRegisters(packets::kComputeFirstGroup, std::array<uint32_t, 1>{1})
        .Dispatch({1, 1, 1});
    add("an indirect dispatch without its base", false, "base is set")
        .Append(Program(table))
        .Packet(Opcode::DispatchIndirect, {0, packets::kDispatchStartsWaves(true)}, true);
    // A mask of 0 selects no GPU, so the packet skips 40 dwords. Only the 6 dwords of the fence
    // follow it, which puts the target of the skip outside the stream.
    add("a skip past the end of the stream", false, "past its stream")
        .Packet(Opcode::PredExec, {packets::kPredExecGpuMask(0) | packets::kPredExecDwords(40)});

    for (Case& c : cases) {
        // Each case has a processor of its own, so one fault cannot affect the next. No constant
        // RAM stands for a queue without a constant engine.
        CommandProcessor processor(
            memory, {.generation = sc::McGeneration::Gen15, .constantRamBytes = c.constantEngine ? 4096u : 0u});
        const uint64_t fence = memory.Upload(std::array<uint32_t, 1>{0});
        // Added last, so that its value tells whether the draw engine got past the broken packet.
        c.stream.EndOfPipeFence(fence, 1);
        EXPECT_FALSE(processor.Execute(c.stream.words)) << c.what;
        // Without a fault the text searched is empty, the search finds nothing, and the case fails
        // as it should.
        EXPECT_NE(processor.Fault().value_or("").find(c.fault), std::string::npos)
            << c.what << ": " << processor.Fault().value_or("no fault");
        EXPECT_EQ(memory.Read<uint32_t>(fence), c.afterTheDrawEngine ? 1u : 0u) << c.what;
    }
}

// The kernel-mode driver reports what stopped a queue.
TEST_F(SubmissionTest, AFaultingDispatchIsReported) {
    // The descriptor table is in reserved memory that cannot be read, so the fault arises inside
    // the running wave, not while the packets are parsed.
    StreamBuilder stream = Program(memory.Reserve(4096));
    stream.Dispatch({1, 1, 1});
    // The submission is still accepted; the failure shows up in kmd.Fault(), with the number of
    // the dispatch.
    ASSERT_EQ(Submit(Context(ddi::NodeClass::Compute0), stream), kOk);
    ASSERT_TRUE(kmd.Fault());
    EXPECT_NE(kmd.Fault()->find("dispatch 1"), std::string::npos) << *kmd.Fault();
}

}  // namespace
}  // namespace yub::sim
