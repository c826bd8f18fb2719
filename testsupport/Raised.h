// The message an operation raises, for tests that compare messages as a table of cases.
#pragma once
#include <exception>
#include <string>

namespace ostra::test {

// The what() of the exception Operation raises; empty when it raises none.
template <class F>
std::string Raised(F Operation) {
    try {
        Operation();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace ostra::test
