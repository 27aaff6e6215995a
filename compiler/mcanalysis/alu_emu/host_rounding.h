#pragma once

#include <cfenv>

namespace yub::sc {

// Rounds the host's float arithmetic to nearest for as long as it lives, whatever mode the caller left set, so that
// what the model computes with host arithmetic is the same in every process.
class NearestHostRounding {
public:
    NearestHostRounding() : previous_(std::fegetround()) { std::fesetround(FE_TONEAREST); }
    ~NearestHostRounding() { std::fesetround(previous_); }
    NearestHostRounding(const NearestHostRounding&) = delete;
    NearestHostRounding& operator=(const NearestHostRounding&) = delete;

private:
    int previous_;
};

}  // namespace yub::sc
