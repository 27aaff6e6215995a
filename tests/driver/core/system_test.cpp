/*
 * Checks the driver's helpers for processor topology, deadlines, the command line and files. The
 * topology and command-line tests run tables of inputs, while the file tests work on a real file
 * in the temporary directory. Their fixture names that file by process id and removes it after
 * each test, so every file test starts without one.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "driver/core/settings/driver_settings.h"
#include "driver/core/system/command_line.h"
#include "driver/core/system/cpu_topology.h"
#include "driver/core/system/files.h"
#include "driver/core/system/timing.h"
#include "platform/process_control.h"
#include "platform/thread.h"

namespace yub {
namespace {

constexpr platform::CoreMasks kFourCoresOfTwo = {0x03, 0x0C, 0x30, 0xC0};

TEST(CpuTopology, CountsWhatTheProcessMayUse) {
    // The last column takes the lowest permitted processor of each core: 0xFF gives 0x01 | 0x04 |
    // 0x10 | 0x40 = 0x55, and 0x08 gives itself. It is 0 when no core has two processors or the
    // cores are unknown, and then each processor counts as a core.
    const std::tuple<CpuTopology, uint32_t, uint32_t, uintptr_t> cases[] = {
        {{0xFF, kFourCoresOfTwo}, 4, 8, 0x55},
        {{0x08, kFourCoresOfTwo}, 1, 1, 0x08},
        {{0x0F, {1, 2, 4, 8}}, 4, 4, 0},
        {{0x07, {}}, 3, 3, 0},
        {{std::nullopt, kFourCoresOfTwo}, 1, 1, 0},
    };
    for (const auto& [topology, cores, processors, onePerCore] : cases) {
        EXPECT_EQ(topology.CountProcessCores(), cores);
        EXPECT_EQ(topology.CountAffinityProcessors(), processors);
        EXPECT_EQ(topology.PerCoreAffinityMask(), onePerCore);
    }
}

TEST(CpuTopology, LeavesTwoProcessorsToTheApplication) {
    DriverSettings settings;
    auto threads = [&](CpuTopology topology, bool deviceAllowsWorkers = true) {
        const WorkerThreadConfig config = ComputeWorkerThreadConfig(settings, deviceAllowsWorkers, topology);
        return config.enabled ? config.threadCount : 0;
    };
    // Eight processors less two give 6. With the last member false the result fits the four cores
    // less two, and two processors still get one worker.
    EXPECT_EQ(threads({0xFF, kFourCoresOfTwo, true}), 6u);
    EXPECT_EQ(threads({0xFF, kFourCoresOfTwo, false}), 2u);
    EXPECT_EQ(threads({0x03, kFourCoresOfTwo, true}), 1u);
    EXPECT_EQ(threads({0x01, kFourCoresOfTwo, true}), 0u);
    EXPECT_EQ(threads({0xFF, kFourCoresOfTwo, true}, false), 0u);
    // The lambda holds the settings by reference, so this count replaces the computed 6 in the
    // next call.
    settings.compileThreadCount = 3;
    EXPECT_EQ(threads({0xFF, kFourCoresOfTwo, true}), 3u);
}

TEST(QpcDeadline, ExpiresAfterItsInterval) {
    const int64_t start = QpcNowMs();
    QpcDeadline near, far;
    ASSERT_EQ(near.Start(10), kOk);
    ASSERT_EQ(far.Start(3'600'000), kOk);
    platform::SleepMs(11);
    EXPECT_TRUE(near.HasExpired());
    EXPECT_FALSE(far.HasExpired());
    EXPECT_GE(QpcNowMs() - start, 10);
    // Also catches a wrong unit: 11 ms counted in microseconds would be at least 11,000.
    EXPECT_LT(QpcNowMs() - start, 9000);
}

TEST(CommandLine, UnquotesAndJoinsTheArguments) {
    // Arguments are joined without the blanks between them. In the program name a backslash does
    // not escape a quote; in the arguments three backslashes and a quote give one backslash and a
    // literal quote. A doubled quote inside quotes gives one quote and ends the quoted part, so
    // the blank before c is dropped. The result is cut at 255 characters.
    const std::pair<std::string, std::string> cases[] = {
        {R"("C:\My Games\"game.exe "a b" c)", "a bc"},
        {"game.exe", ""},
        {"game\ta\\\\b  c\\", "a\\\\bc\\"},
        {R"(game a\\\"b "c\\" d)", R"(a\"bc\d)"},
        {R"(game "a""b c)", "a\"bc"},
        {"game " + std::string(300, 'x'), std::string(255, 'x')},
    };
    for (const auto& [line, arguments] : cases) {
        platform::AssumedIdentity identity(u"", line);
        CommandLineBuffer buffer;
        EXPECT_EQ(GetCommandLineArgs(buffer), arguments) << line;
    }
}

class Files : public testing::Test {
protected:
    ~Files() override { std::filesystem::remove(path); }

    bool Store(FlagSet<FileOpenFlag> mode, std::string_view text) {
        platform::File* file = OpenFileWithDisposition(path.c_str(), mode);
        if (!file) {
            return false;
        }
        // An open file must refuse a second opening, and the refused Write must not empty it
        // either.
        EXPECT_FALSE(OpenFileWithDisposition(path.c_str(), FileOpenFlag::Write));
        const size_t written = WriteToFile(file, std::as_bytes(std::span(text)));
        CloseFile(file);
        return written == text.size();
    }

    std::string Contents() {
        // Reads at most 32 bytes, then shrinks to the count read, so longer contents would be cut.
        std::string text(32, ' ');
        platform::File* file = OpenFileWithDisposition(path.c_str(), FileOpenFlag::Read);
        text.resize(ReadFromFile(file, std::as_writable_bytes(std::span(text))));
        CloseFile(file);
        return text;
    }

    const std::string path = testing::TempDir() + "yub-file-" + std::to_string(getpid());
};

TEST_F(Files, TheModeDecidesWhatIsKept) {
    using enum FileOpenFlag;
    EXPECT_FALSE(OpenFileWithDisposition(path.c_str(), Read));
    EXPECT_FALSE(OpenFileWithDisposition(path.c_str(), {}));
    // The order matters: Append creates the file, the next call adds to it, and Read with Write
    // overwrites only the first byte, leaving the rest.
    EXPECT_TRUE(Store(Append, "one") && Store({Read, Append}, "two") && Store({Read, Write}, "O"));
    // The file exists, so opening succeeds and it is the write that falls short.
    EXPECT_FALSE(Store(Read, "x"));
    EXPECT_EQ(Contents(), "Onetwo");
    EXPECT_TRUE(Store(Write, "new"));
    EXPECT_EQ(Contents(), "new");
}

TEST_F(Files, BufferedFilesReportEachMisuse) {
    CFile file;
    EXPECT_EQ(file.Write("a", 1), HwlStatus::Unavailable);
    EXPECT_EQ(file.Open(nullptr, CFile::Mode::Read), HwlStatus::NullPointer);
    EXPECT_EQ(file.Open(path.c_str(), static_cast<CFile::Mode>(7)), HwlStatus::InvalidValue);
    EXPECT_EQ(file.Open(path.c_str(), CFile::Mode::Read), HwlStatus::FileError);
    // The refused openings above must leave the object closed, or this one would be Unavailable.
    ASSERT_EQ(file.Open(path.c_str(), CFile::Mode::Write), HwlStatus::Ok);
    EXPECT_EQ(file.Open(path.c_str(), CFile::Mode::Write), HwlStatus::Unavailable);
    EXPECT_EQ(file.Write("a", 0), HwlStatus::MissingData);
    EXPECT_EQ(file.Write("abc", 3), HwlStatus::Ok);
    file.Close();

    ASSERT_EQ(file.Open(path.c_str(), CFile::Mode::ReadBinary), HwlStatus::Ok);
    char text[8];
    size_t count = 0;
    // A short read is an error, yet the three bytes and their count are still delivered.
    EXPECT_EQ(file.Read(text, sizeof(text), &count), HwlStatus::FileError);
    EXPECT_EQ(std::string_view(text, count), "abc");
}

}  // namespace
}  // namespace yub
