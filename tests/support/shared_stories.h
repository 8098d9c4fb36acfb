// The shared story files (the build's VELBRIN_SHARED_STORIES folder) for the tests that
// play them.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

namespace velbrin::test {

inline std::string sharedStory(const char* name) { return std::string(VELBRIN_SHARED_STORIES) + "/" + name; }

// Why these shared stories cannot be played, or "" when all of them are there.
inline std::string sharedStoriesMissing(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (!std::filesystem::is_regular_file(sharedStory(name)))
            return sharedStory(name) + " is absent: set VELBRIN_SHARED_STORIES (cmake -DVELBRIN_SHARED_STORIES=DIR) "
                                       "to the folder of the shared story files";
    }
    return "";
}

// Continuous integration sets CI: there every test must run.
inline bool ciIsSet() {
    const char* ci = std::getenv("CI");
    return ci && *ci;
}

}  // namespace velbrin::test

// NEED_SHARED_STORIES("zork1.z3", ...): ends the test unless these shared stories are there.
// A fresh clone has no shared folder: skipped there, but failed under CI. A folder without
// the story is a broken setup: failed.
#define NEED_SHARED_STORIES(...)                                                               \
    do {                                                                                       \
        std::string sharedWhy = ::velbrin::test::sharedStoriesMissing({__VA_ARGS__});          \
        if (sharedWhy.empty()) break;                                                          \
        if (::velbrin::test::ciIsSet()) FAIL() << sharedWhy << " (CI is set)";                 \
        if (std::filesystem::is_directory(VELBRIN_SHARED_STORIES)) FAIL() << sharedWhy;        \
        GTEST_SKIP() << sharedWhy;                                                             \
    } while (0)
