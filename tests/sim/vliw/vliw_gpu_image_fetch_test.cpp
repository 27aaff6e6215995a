// Image-fetch words on the simulated VLIW GPU: counter steps of the global data share, one for each lane or one for
// the wave, stores of tessellation factors and accesses of the share's memory; and the words it stops at.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "compiler/vliw/isa/fetch_ops.h"
#include "sim/vliw/vliw_gpu.h"
#include "tests/sim/vliw/program_builder.h"

namespace yub::sim::vliw::test {
namespace {

constexpr uint32_t kLanes = 16;
constexpr uint32_t kNone = 7;

// r0 = (counter 2, lane, byte address 4 x lane + 8, 100 + lane) in every lane.
void Inputs(VliwWave& wave) {
    // Lane 3, for instance, gets (2, 3, 20, 103). Each channel has its own role in the words
    // below: a select of 0 names the counter, 1 the lane number, 2 a byte address and 3 the data.
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        wave.SetRegister(0, lane, {2, lane, 4 * lane + 8, 100 + lane});
    }
}

// One image-fetch clause of `fill`'s word, after an ALU clause that keeps the lanes whose r0.y is below `active`.
std::vector<uint32_t> Program(VliwGeneration generation, uint32_t active,
                              const std::function<void(ProgramBuilder&, uint32_t*)>& fill) {
    ProgramBuilder b(generation);
    // The test is `active` > r0.y, so with `active` at 10 lanes 0 to 9 pass. The result goes into
    // the execution mask, which the fetch clause after it runs under; a value of 16 keeps the
    // whole wave running.
    b.AluClause({{{b.Op2(VliwAluOp::PredSetGtInt, NoWrite(0), Lit(0), R(0, 1)).Set([&](uint32_t* w) {
                      b.acc.SetUpdateExecMask(w, 1);
                      b.acc.SetUpdatePred(w, 1);
                  })},
                  {active}}});
    b.FetchClause(VliwCfOp::ImageClause, {[&](uint32_t* w) {
                      // All four destinations start out as unwritten, so a `fill` sets just the
                      // ones it wants. `fill` has to run after these lines, or they would wipe out
                      // its choice.
                      b.acc.SetImgDstChan(w, kNone);
                      b.acc.SetImgDstChan1(w, kNone);
                      b.acc.SetImgDstChan2(w, kNone);
                      b.acc.SetImgDstChan3(w, kNone);
                      fill(b, w);
                  }});
    b.Cf(VliwCfOp::Nop);
    b.End();
    return b.Layout(false);
}

// A counter step of counter r0.x, returning into r1.z.
std::function<void(ProgramBuilder&, uint32_t*)> Step(VliwFetchOp op, bool laneSteps) {
    // The capture is by value because the returned function is called after Step has returned.
    return [=](ProgramBuilder& b, uint32_t* w) {
        b.acc.SetImgOpcode(w, static_cast<uint32_t>(op));
        b.acc.SetImgReturns(w, 1);
        b.acc.SetImgLaneSteps(w, laneSteps);
        b.acc.SetImgSrcGpr(w, 0);
        b.acc.SetImgSrcSelX(w, 4);
        // The counter's number comes in through the y select, here r0.x, which is 2 in every lane.
        // The selects of 4 name no channel of the register.
        b.acc.SetImgSrcSelY(w, 0);
        b.acc.SetImgSrcSelZ(w, 4);
        b.acc.SetImgDstGpr(w, 1);
        b.acc.SetImgDstChan(w, 2);
    };
}

TEST(VliwGpuImageFetchTest, CountersStepForEachLaneInOrderOrOnceForTheWave) {
    // Both ways of stepping move the counter by the ten running lanes, but they differ in what a
    // lane gets back. With lane steps, lane 3 gets 53 from an append and 47 from a consume;
    // without them every running lane gets the 50 from before the step.
    struct Case {
        VliwFetchOp op;
        bool laneSteps;
        uint32_t counterAfter;
        std::function<uint32_t(uint32_t lane)> given;
    };
    // Ten of the sixteen lanes run; counter 2 starts at 50.
    const Case kCases[] = {
        {VliwFetchOp::CounterAppend, true, 60, [](uint32_t lane) { return 50 + lane; }},
        {VliwFetchOp::CounterConsume, true, 40, [](uint32_t lane) { return 50 - lane; }},
        {VliwFetchOp::CounterAppend, false, 60, [](uint32_t) { return 50u; }},
        {VliwFetchOp::CounterConsume, false, 40, [](uint32_t) { return 50u; }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(static_cast<uint32_t>(c.op)) + (c.laneSteps ? " lane steps" : " per wave"));
        VliwGpu gpu({.generation = VliwGeneration::Second, .waveSize = kLanes});
        // The neighbours 7 and 8 must come through unchanged, which shows that the step reached
        // counter 2 alone.
        gpu.Shared().counters = {7, 8, 50};
        std::vector<VliwWave> waves{gpu.NewWave()};
        Inputs(waves[0]);
        gpu.RunGroup(Program(VliwGeneration::Second, 10, Step(c.op, c.laneSteps)), waves);
        EXPECT_EQ(gpu.Shared().counters, (std::vector<uint32_t>{7, 8, c.counterAfter}));
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            const bool ran = lane < 10;
            // `written` holds one bit for each lane, by register and channel. Lanes 10 to 15 were
            // masked off and must leave r1.z unwritten, and r1.x must stay unwritten in every
            // lane, since its destination was left at 7.
            EXPECT_EQ((waves[0].written[1][2] >> lane & 1) != 0, ran) << lane;
            EXPECT_EQ(waves[0].written[1][0] >> lane & 1, 0u) << lane;
            if (ran) {
                EXPECT_EQ(waves[0].gpr[1][lane][2], c.given(lane)) << lane;
            }
        }
    }
}

TEST(VliwGpuImageFetchTest, StoresTessellationFactorsOfTheActiveLanes) {
    VliwGpu gpu({.generation = VliwGeneration::Second, .waveSize = kLanes});
    gpu.Shared().tessFactors.assign(24, 0);
    std::vector<VliwWave> waves{gpu.NewWave()};
    Inputs(waves[0]);
    // The x select takes the byte address from r0.z and the y select the data from r0.w. No opcode
    // is set, so the word keeps the one it starts with.
    const auto store = [](ProgramBuilder& b, uint32_t* w) {
        b.acc.SetImgSrcGpr(w, 0);
        b.acc.SetImgSrcSelX(w, 2);
        b.acc.SetImgSrcSelY(w, 3);
        b.acc.SetImgSrcSelZ(w, 4);
    };
    gpu.RunGroup(Program(VliwGeneration::Second, 12, store), waves);
    for (uint32_t dword = 0; dword < 24; ++dword) {
        // Twelve lanes store at bytes 8 to 52, which are dwords 2 to 13. Lane 5 writes 105 to byte
        // 28, dword 7, and 100 + 7 - 2 gives the same 105. The dwords on either side show up a
        // stray store.
        const bool stored = dword >= 2 && dword < 14;
        EXPECT_EQ(gpu.Shared().tessFactors[dword], stored ? 100 + dword - 2 : 0) << dword;
        EXPECT_EQ(gpu.Shared().tessFactorsWritten[dword], stored ? 1 : 0) << dword;
    }
}

TEST(VliwGpuImageFetchTest, StopsAtWordsItCannotRun) {
    struct Case {
        const char* name;
        VliwGeneration generation;
        std::function<void(ProgramBuilder&, uint32_t*)> fill;
        const char* message;
    };
    // Select 3 takes r0.w as the address, at least 100 bytes, while the buffer below has 8 dwords
    // or 32 bytes. Select 4 gives no address at all, and a destination other than 7 asks for a
    // result.
    const auto store = [](uint32_t addressSel, uint32_t dstChan) {
        return [=](ProgramBuilder& b, uint32_t* w) {
            b.acc.SetImgSrcSelX(w, addressSel);
            b.acc.SetImgSrcSelY(w, 3);
            b.acc.SetImgDstChan(w, dstChan);
        };
    };
    // A write of r0's channel `dataSel` at the byte address in r0.z, 4 x lane + 8.
    const auto gdsWrite = [](uint32_t dataSel) {
        // Sixteen lanes write from byte 8 on, and the share's memory below is 32 bytes long: lane
        // 5 still fits at byte 28, and lane 6 is the first one past the end, at byte 32.
        return [=](ProgramBuilder& b, uint32_t* w) {
            b.acc.SetImgOpcode(w, static_cast<uint32_t>(VliwFetchOp::GdsWrite));
            b.acc.SetImgLaneSteps(w, 1);
            b.acc.SetImgSrcSelX(w, 2);
            b.acc.SetImgSrcSelY(w, dataSel);
            b.acc.SetImgSrcSelZ(w, 4);
        };
    };
    const Case kCases[] = {
        {"first generation", VliwGeneration::First, Step(VliwFetchOp::CounterAppend, true), "first generation"},
        {"unknown opcode", VliwGeneration::Second, [](ProgramBuilder& b, uint32_t* w) { b.acc.SetImgOpcode(w, 31); },
         "unknown image-fetch opcode 31"},
        {"factor past the buffer", VliwGeneration::Second, store(3, kNone), "outside the factors' buffer"},
        {"factor without an address", VliwGeneration::Second, store(4, kNone), "without an address"},
        {"factor with a result", VliwGeneration::Second, store(2, 0), "with a result"},
        {"counter not set", VliwGeneration::Second,
         [](ProgramBuilder& b, uint32_t* w) {
             // Step goes first, because it sets the y select itself. The new select takes the lane
             // number as the counter, so lanes from 3 on name counters beyond the three that the
             // loop sets up.
             Step(VliwFetchOp::CounterAppend, true)(b, w);
             b.acc.SetImgSrcSelY(w, 1);
         },
         "which the driver did not set"},
        {"data-share write past its memory", VliwGeneration::Second, gdsWrite(3), "outside its memory"},
        {"data-share write without its data", VliwGeneration::Second, gdsWrite(4), "without its data"},
        {"pair without its high dword", VliwGeneration::Second,
         [&](ProgramBuilder& b, uint32_t* w) {
             // The z select stays at 4 from gdsWrite, so the pair has a low dword from r0.x but
             // nothing for its high one.
             gdsWrite(0)(b, w);
             b.acc.SetImgPair(w, 1);
         },
         "without its data"},
        {"compare of a pair", VliwGeneration::Second,
         [&](ProgramBuilder& b, uint32_t* w) {
             // Here the z select does name a channel, so no operand is lacking and the fault has
             // to come from the opcode together with the pair flag.
             gdsWrite(0)(b, w);
             b.acc.SetImgOpcode(w, static_cast<uint32_t>(VliwFetchOp::GdsCompareExchange));
             b.acc.SetImgSrcSelZ(w, 1);
             b.acc.SetImgPair(w, 1);
         },
         "a compare, a masked or"},
        {"two dwords returned", VliwGeneration::Second,
         [](ProgramBuilder& b, uint32_t* w) {
             // Step already returns a dword into channel z; the second destination asks for
             // another one in w.
             Step(VliwFetchOp::CounterConsume, false)(b, w);
             b.acc.SetImgDstChan1(w, 3);
         },
         "more than one dword"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own GPU, so nothing that a stopped run left behind reaches the next
        // one.
        VliwGpu gpu({.generation = c.generation, .waveSize = kLanes});
        gpu.Shared().counters = {0, 0, 0};
        gpu.Shared().tessFactors.assign(8, 0);
        gpu.Shared().gds.assign(8, 0);
        std::vector<VliwWave> waves{gpu.NewWave()};
        Inputs(waves[0]);
        try {
            gpu.RunGroup(Program(c.generation, kLanes, c.fill), waves);
            ADD_FAILURE() << "ran to its end";
        } catch (const GpuFault& fault) {
            // Only a part of the fault's text is compared, so the rest of the message can change
            // freely.
            EXPECT_NE(std::string(fault.what()).find(c.message), std::string::npos) << fault.what();
        }
    }
}

}  // namespace
}  // namespace yub::sim::vliw::test
