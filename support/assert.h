#pragma once

namespace yub {

[[noreturn]] void AssertionFailed(const char* condition, const char* file, int line);

}  // namespace yub

// Checks an invariant of our own code in builds with assertions. Never for input from outside.
#if YUB_ASSERTIONS
#define YUB_ASSERT(...) ((__VA_ARGS__) ? void() : ::yub::AssertionFailed(#__VA_ARGS__, __FILE__, __LINE__))
#else
#define YUB_ASSERT(...) (false && (__VA_ARGS__) ? void() : void())
#endif
