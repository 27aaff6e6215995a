/*
 * Checks which trace events the logger writes and what they contain, by recording them in a
 * TraceSession. An event passes the registry switch first and the session's filter of level and
 * keywords after it. Object events also need a tracked owner. Taking events empties the session,
 * so each check sees just what was logged since the last one.
 */
#include "tests/driver/core/logging_fixture.h"

namespace yub {
namespace {

using platform::TraceLevel;
using platform::TraceSession;
using Logging = test::LoggingFixture;
using Ids = std::vector<int>;

TEST_F(Logging, WritesTheFieldsAtTheirWidths) {
    TraceSession session;
    DbgLog(LogEvent::RenameWarning, 1, 2u, uint64_t{3} << 32, this);
    // An event number that the logger does not know writes nothing, so one event is recorded.
    DbgLog(static_cast<LogEvent>(29), 0);
    const auto events = session.TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    const auto& [provider, descriptor, values, sizes] = events[0];
    EXPECT_EQ(provider, kTraceProviderGuid);
    EXPECT_EQ(std::tuple(descriptor.id, descriptor.task, descriptor.channel, descriptor.level, descriptor.keywords),
              std::tuple(6100, 6100, 16, TraceLevel::Informational, 0x8000000000000008));
    EXPECT_EQ(values, (std::vector<uint64_t>{1, 2, uint64_t{3} << 32, reinterpret_cast<uintptr_t>(this)}));
    EXPECT_EQ(sizes, (std::vector<size_t>{4, 4, 8, sizeof(void*)}));
}

TEST_F(Logging, WritesWhatTheSwitchAndTheControllerAskFor) {
    // Each case logs three flushes, with id 1501, and one lookup, with id 6250. The level Warning
    // passes two of the three flush reasons. Keyword 0x8 belongs to the lookup and 0x4 to the
    // flushes: the fourth case admits either through 0xC but then demands 0x4, which drops the
    // lookup.
    const std::tuple<const char*, platform::TraceFilter, Ids> cases[] = {
        {"03", {TraceLevel::Any, UINT64_MAX}, {1501, 1501, 1501, 6250}},
        {"3", {TraceLevel::Warning, UINT64_MAX}, {1501, 1501}},
        {"3", {TraceLevel::Informational, 0x8}, {6250}},
        {"3", {TraceLevel::Informational, 0xC, 0x4}, {1501, 1501, 1501}},
        {"4", {TraceLevel::Any, UINT64_MAX}, {}},
    };
    for (const auto& [logSwitch, filter, ids] : cases) {
        SetSwitch("LogEvent", logSwitch);
        TraceSession session(filter);
        for (int reason : {16, 17, 18}) {
            DbgLog(LogEvent::CmdBufferFlush, 0, 0, reason);
        }
        DbgLog(LogEvent::RecycleHandleLookup, 17);
        EXPECT_EQ(TakeIds(session), ids);
    }
}

TEST_F(Logging, ComesUpSilentWhenItCannotRegister) {
    // The fixture's logger must go first, because Create fails while one exists.
    Logger::Destroy();
    platform::FailedTraceRegistration failure;
    TraceSession session;
    ASSERT_EQ(Logger::Create(), kOk);
    DbgLog(LogEvent::RecycleHandleLookup, 0);
    EXPECT_EQ(TakeIds(session), Ids{});
}

TEST_F(Logging, ReportsTheObjectsOfTrackedOwnersOnly) {
    EXPECT_EQ(Logger::Create(), kFail);
    Logger& logger = *Logger::Get();
    TraceSession session;
    const void* const adapter = this;
    const ObjectEvent creation = {adapter, true, {1, 2, 3, 4}, {5, 6}};
    DbgLogObject(creation);
    EXPECT_EQ(logger.AddObject(&creation, adapter), nullptr);
    EXPECT_EQ(TakeIds(session), Ids{});

    TrackedOwner* owner = New<TrackedOwner>().release();
    const platform::TraceListener listener = {[](platform::TraceControl, const platform::TraceFilter&, void*) {}};
    RegisterTraceProvider({}, listener, owner->registration);
    // The listener does nothing, so the test has to enable the owner by hand.
    owner->enabled = true;
    ASSERT_EQ(logger.Owners().Insert(owner, &adapter), kOk);
    EXPECT_EQ(logger.RemoveObject(logger.AddObject(&creation, adapter), adapter), &creation);
    DbgLogObject(creation);
    EXPECT_EQ(session.TakeEvents().at(0).values, (std::vector<uint64_t>{1, 2, 3, 4, 5, 6}));
    DbgLogObject(creation);
    owner->isRundown = true;
    DbgLogObject(creation);
    DbgLogObject({adapter, false});
    SetSwitch("VidMemLog", "0");
    DbgLogObject(creation);
    // Id 1 is a creation, 2 a creation while the owner is in rundown and 3 a deletion. The last
    // creation is missing because its switch was off.
    EXPECT_EQ(TakeIds(session), (Ids{1, 2, 3}));

    logger.RemoveOwner(adapter);
    EXPECT_EQ(platform::CountTraceProviders(), 1u);
}

}  // namespace
}  // namespace yub
