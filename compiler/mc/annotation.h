#pragma once

namespace yub::sc {

// The base of the records that a pass hangs on operands, instructions and blocks.
struct McAnnotation {};

// A place for one such record. It belongs to the running pass, which knows the record's type.
class McAnnotated {
public:
    template <typename T = McAnnotation>
    T* Info() const {
        return static_cast<T*>(info_);
    }
    void SetInfo(McAnnotation* info) { info_ = info; }

private:
    McAnnotation* info_ = nullptr;
};

}  // namespace yub::sc
