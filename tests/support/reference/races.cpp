/*
 * Keeps the distinct writes to each word and checks each access against them; none is dropped, so
 * a repeated run also meets writes of threads that come later.
 */
#include "tests/support/reference/races.h"

#include <algorithm>
#include <utility>

namespace yub::test::reference {

bool RaceDetector::IsReadRacy(Word word, const Accessor& reader) const {
    auto found = writes_.find(word);
    auto races = [&](const Write& write) { return write.writer.IsConcurrentWith(reader, word.memory); };
    // A write under kAnyWord makes reads of the memory's words racy even for its own thread, but
    // spares the counter.
    return (word.index != kCounter && WasClobbered(word.memory)) ||
           (found != writes_.end() && std::ranges::any_of(found->second, races));
}

bool RaceDetector::NoteWrite(Word word, const Accessor& writer, dxbc::Opcode operation, const Value& value) {
    // Atomic operations of one kind commute whatever their operands; stores only if they store the same.
    Write write{writer, operation, operation == dxbc::Opcode::Mov ? value : Value()};
    std::vector<Write>& writes = writes_[word];
    // A repeated run that records only known writes raises no news, so the repetition can end.
    if (std::ranges::find(writes, write) == writes.end()) {
        writes.push_back(write);
        hasNews_ = true;
    }
    // The new write is in the list too, but is not concurrent with itself.
    return std::ranges::any_of(writes, [&](const Write& other) {
        return other.writer.IsConcurrentWith(writer, word.memory) &&
               (other.operation != operation || other.stored != write.stored);
    });
}

bool RaceDetector::TakeNews() {
    return std::exchange(hasNews_, false);
}

}  // namespace yub::test::reference
