/*
 * Answers private driver requests in place: the caller's buffer is treated as an array of 32-bit
 * words, the code in word 2 picks a case, and the reply is written back into the same buffer.
 * AnswerRequest holds mutex_ for the whole answer and hands device queries to AnswerDeviceQuery,
 * which relies on that lock. The small methods after them are the other side of the same state:
 * setters load the modes, budget, register lists and reports that answers are drawn from, and
 * getters read the counters and lists that answers leave behind, locking mutex_ for each call.
 */
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/ddi/resource_escapes.h"
#include "sim/kmd/kernel_driver.h"

// The private requests that the simulated kernel-mode driver answers with more than success.
namespace yub::sim {
namespace {

// Header length in 32-bit words; several cases locate their fields relative to it.
constexpr size_t kHeaderWords = sizeof(ddi::RequestHeader) / 4;
// Added to a report's identifier to make the reply to a fetch: identifier 5 is answered with
// 0x1005.
constexpr uint32_t kReportMark = 0x1000;

// The words of a request, read and written with their bounds checked; a read outside gives 0, a write is dropped.
class RequestWords {
public:
    explicit RequestWords(std::span<std::byte> bytes) : bytes_(bytes) {}

    // Bytes that do not fill a whole word are left out: 10 bytes count as 2 words.
    size_t Count() const { return bytes_.size() / 4; }
    uint32_t Get(size_t word) const {
        uint32_t value = 0;
        if (word < Count()) {
            // Copied bytewise because a span of bytes promises no 4-byte alignment.
            std::memcpy(&value, bytes_.data() + 4 * word, 4);
        }
        return value;
    }
    bool Set(size_t word, uint32_t value) {
        if (word >= Count()) {
            return false;
        }
        std::memcpy(bytes_.data() + 4 * word, &value, 4);
        return true;
    }

private:
    std::span<std::byte> bytes_;
};

}  // namespace

// Unknown codes, and requests too short for a header, succeed with the buffer untouched;
// kInvalidArg is kept for requests of a known code whose fields do not add up.
HResult KernelDriver::AnswerRequest(std::span<std::byte> request) {
    RequestWords words(request);
    if (words.Count() < kHeaderWords) {
        return kOk;
    }
    // Held until the answer is complete, so that a list cannot change between the writing of its
    // count and of its entries.
    std::scoped_lock lock(mutex_);
    switch (static_cast<ddi::EscapeCode>(words.Get(2))) {
    case ddi::EscapeCode::RegisterIdentifiers:
    case ddi::EscapeCode::UnregisterIdentifiers: {
        const uint32_t count = words.Get(32);
        // Checked before the list is touched, so a refused request changes nothing: 36 words have
        // room for 3 identifiers, and a count of 4 is refused. Below 33 words the subtraction
        // wraps to a huge number, but then word 32 lies outside too and the count reads as 0.
        if (count > words.Count() - 33) {
            return kInvalidArg;
        }
        const bool registering = words.Get(2) == ToUnderlying(ddi::EscapeCode::RegisterIdentifiers);
        for (uint32_t index = 0; index < count; ++index) {
            const uint32_t identifier = words.Get(33 + index);
            // Erasing first keeps each identifier in the list at most once; registering it again
            // moves it to the end, and unregistering an unknown one does nothing.
            std::erase(multimediaIdentifiers_, identifier);
            if (registering) {
                multimediaIdentifiers_.push_back(identifier);
            }
        }
        return kOk;
    }
    case ddi::EscapeCode::FetchReport: {
        const uint32_t identifier = words.Get(32);
        // The reply goes to word 53, so 54 words are the least that will do. A refused fetch is
        // not counted.
        if (words.Get(52) == 0 || words.Count() < 54) {
            return kInvalidArg;
        }
        ++fetchedReports_;
        words.Set(53, identifier + kReportMark);
        return kOk;
    }
    case ddi::EscapeCode::PollReports: {
        words.Set(52, static_cast<uint32_t>(announcedReports_.size()));
        for (size_t index = 0; index < announcedReports_.size(); ++index) {
            words.Set(53 + index, announcedReports_[index]);
        }
        // The queue is emptied by the poll, so another poll with nothing announced in between
        // answers a count of 0.
        announcedReports_.clear();
        return kOk;
    }
    case ddi::EscapeCode::ModePair: ++modePairRequests_; return kOk;
    case ddi::EscapeCode::DeviceQuery: AnswerDeviceQuery(request); return kOk;
    case ddi::EscapeCode::AuxiliarySupport: {
        // The budget question shares its code and query word with the support question; it alone gives 64 as its
        // fixed input size.
        constexpr size_t kFixedInputWord = kHeaderWords + 1;
        constexpr size_t kQueryWord = kHeaderWords + 2;
        constexpr uint32_t kBudgetInputSize = 64;
        constexpr uint32_t kBudgetQuery = 2;
        if (words.Get(kFixedInputWord) == kBudgetInputSize && words.Get(kQueryWord) == kBudgetQuery) {
            // The field's byte offset divided by 4 is its word index. A request that is not the
            // budget question succeeds with its buffer as it came.
            words.Set(offsetof(ddi::ResourceBudgetRequest, budgetMiB) / 4, resourceBudgetMiB_);
        }
        return kOk;
    }
    case ddi::EscapeCode::DisplayModes: {
        ++modeRequests_;
        const uint32_t wanted = words.Get(34);
        const uint32_t first = words.Get(35);
        const auto total = static_cast<uint32_t>(displayModes_.size());
        // Keeps the size that was asked for, not the one delivered, and does so even when the
        // request is refused below.
        largestModeBatch_ = std::max(largestModeBatch_, wanted);
        // Asking for no modes is how a caller learns the total; it needs no room for entries, so
        // the size checks below do not apply.
        if (wanted == 0) {
            words.Set(51, total);
            return kOk;
        }
        // With 10 modes, a request for 5 from index 8 gets 2, and one from index 12 gets 0. The
        // comparison comes first because total - first would wrap for a start beyond the end.
        const uint32_t count = first < total ? std::min(wanted, total - first) : 0;
        constexpr size_t kFirstEntryWord = 67;
        constexpr size_t kEntryWords = 16;
        // The reply part starts at word 50 and is as long as word 49 says; it must lie inside the request.
        constexpr size_t kReplyPartWord = 50;
        // Two modes need 67 + 2 * 16 = 99 words, and even an empty batch needs 67. The sums are
        // made in size_t, so a large count or length from the caller is not cut to 32 bits.
        if (words.Count() < kFirstEntryWord + size_t{count} * kEntryWords ||
            4 * kReplyPartWord + words.Get(49) > 4 * words.Count()) {
            return kInvalidArg;
        }
        for (uint32_t index = 0; index < count; ++index) {
            const DisplayMode& mode = displayModes_[first + index];
            const size_t at = kFirstEntryWord + index * kEntryWords;
            // Words 2 and 7 to 15 of an entry are not written and keep what the caller had there.
            words.Set(at, mode.width);
            words.Set(at + 1, mode.height);
            words.Set(at + 3, mode.formatCode);
            words.Set(at + 4, mode.refreshNumerator);
            words.Set(at + 5, mode.refreshDenominator);
            words.Set(at + 6, mode.scanlineOrdering);
        }
        words.Set(51, count);
        return kOk;
    }
    case ddi::EscapeCode::EngineNotice: {
        constexpr size_t kEngineWord = kHeaderWords;
        constexpr size_t kContextWord = kHeaderWords + 1;
        // A notice tells of a submission that was rendered to a context of the driver's own, one notice for each.
        const auto found = contexts_.find(words.Get(kContextWord));
        // A missing context word reads as 0, which could match a real handle, so the length is
        // tested as well. The end test must come before the look at isVirtual.
        if (words.Count() <= kContextWord || found == contexts_.end() || found->second.isVirtual) {
            Note("an engine notice about no context");
            return kInvalidArg;
        }
        Context& context = found->second;
        // Keeps notices from overtaking renders: after 3 renders, a fourth notice is refused and
        // leaves the context unchanged.
        if (context.notices >= context.renders) {
            Note("an engine notice without a submission");
            return kInvalidArg;
        }
        ++context.notices;
        context.noticedEngine = words.Get(kEngineWord);
        return kOk;
    }
    default: return kOk;
    }
}

// Of the device queries only those of the register-list mode are answered: the unit count (one unit) and the
// register lists. Every other one succeeds with its output as it came.
void KernelDriver::AnswerDeviceQuery(std::span<std::byte> request) const {
    // No lock is taken here: AnswerRequest already holds mutex_ while modeLists_ is read.
    if (!modeLists_) {
        return;
    }
    enum Function : uint32_t { kUnitCount = 0x110001, kRegisterList = 0x11004C };
    constexpr size_t kUnitCountWord = 6;
    constexpr size_t kListCountWord = 1;
    constexpr size_t kFirstEntryWord = 2;
    constexpr size_t kSelectorWord = 4;
    constexpr size_t kEntryWords = std::tuple_size_v<ModeRegisterList::value_type>;
    RequestWords words(request);
    const size_t input = kHeaderWords + 1;
    // The word at kHeaderWords gives the input's length in bytes, and one more word lies between
    // input and output. A length of 20 is 5 words, so the output starts 6 words after the input
    // does. A length that points past the request makes Set drop the answer.
    const size_t output = input + words.Get(kHeaderWords) / 4 + 1;
    switch (words.Get(input + 1)) {
    case kUnitCount: words.Set(output + kUnitCountWord, 1); return;
    case kRegisterList: {
        const uint32_t selector = words.Get(input + kSelectorWord);
        // Selectors count from 1, so 1 to 6 name the lists at index 0 to 5; others leave the
        // output as it came.
        if (selector == 0 || selector > modeLists_->size()) {
            return;
        }
        const ModeRegisterList& list = (*modeLists_)[selector - 1];
        words.Set(output + kListCountWord, static_cast<uint32_t>(list.size()));
        for (size_t entry = 0; entry < list.size(); ++entry) {
            for (size_t word = 0; word < kEntryWords; ++word) {
                // Entries are packed without gaps behind the count, kEntryWords words each.
                words.Set(output + kFirstEntryWord + kEntryWords * entry + word, list[entry][word]);
            }
        }
        return;
    }
    default: return;
    }
}

// Afterwards modeLists_ holds a value, which is the condition for AnswerDeviceQuery to answer at
// all.
void KernelDriver::OfferRegisterLists(std::array<ModeRegisterList, 6> lists) {
    std::scoped_lock lock(mutex_);
    modeLists_ = std::move(lists);
}

// Returns a copy made under the lock, in order of latest registration, so later requests do not
// disturb it.
std::vector<uint32_t> KernelDriver::MultimediaIdentifiers() const {
    std::scoped_lock lock(mutex_);
    return multimediaIdentifiers_;
}

// The identifier waits until the next poll; announcing it twice queues it twice.
void KernelDriver::AnnounceReport(uint32_t identifier) {
    std::scoped_lock lock(mutex_);
    announcedReports_.push_back(identifier);
}

// A handle with no context gives a value-initialised result, not an error.
KernelDriver::EngineNotices KernelDriver::NoticesOf(ddi::ContextHandle handle) const {
    std::scoped_lock lock(mutex_);
    const auto found = contexts_.find(handle);
    if (found == contexts_.end()) {
        return {};
    }
    return {.renders = found->second.renders, .notices = found->second.notices, .engine = found->second.noticedEngine};
}

uint32_t KernelDriver::FetchedReports() const {
    std::scoped_lock lock(mutex_);
    return fetchedReports_;
}

void KernelDriver::SetDisplayModes(std::vector<DisplayMode> modes) {
    std::scoped_lock lock(mutex_);
    displayModes_ = std::move(modes);
}

void KernelDriver::SetResourceBudget(uint32_t mebibytes) {
    std::scoped_lock lock(mutex_);
    resourceBudgetMiB_ = mebibytes;
}

uint32_t KernelDriver::ModePairRequests() const {
    std::scoped_lock lock(mutex_);
    return modePairRequests_;
}

// Counts every request for display modes, including questions for the total and refused batches.
uint32_t KernelDriver::ModeRequests() const {
    std::scoped_lock lock(mutex_);
    return modeRequests_;
}

uint32_t KernelDriver::LargestModeBatch() const {
    std::scoped_lock lock(mutex_);
    return largestModeBatch_;
}

}  // namespace yub::sim
