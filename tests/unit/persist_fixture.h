// Shared set-up for the persistence tests: a small story written to a temporary folder
// and opened as the story file, keys from the test front end, result bytes at a known PC.
#pragma once
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/state.h"
#include "machine/story.h"
#include "persist/persist.h"
#include "screen/files.h"
#include "screen/output.h"
#include "tests/support/helpers.h"
#include "tests/support/story_builder.h"
#include "tests/support/test_frontend.h"

namespace velbrin::test {

// The instruction's result byte: a store to global 16 (v4+) or a branch on true with
// offset 10 (v1-3), so a taken branch lands 8 bytes past the branch byte.
constexpr uint32_t resultAt = codeAt + 0x40;
constexpr uint8_t storeToGlobal16 = 0x10;
constexpr uint8_t branchTrueBy10 = 0xCA;
constexpr uint32_t global16At = globalsAt;

// A file-size limit stands in for a full device: a write past it fails. Negative: none.
class FileSizeLimit {
public:
    explicit FileSizeLimit(long bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        if (bytes < 0) return;
        std::signal(SIGXFSZ, SIG_IGN);   // the write fails with EFBIG instead
        rlimit limited = old_;
        limited.rlim_cur = static_cast<rlim_t>(bytes);
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
};

class PersistTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velbrin-persist-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // A story's own folder lies in the scratch folder too, however the test is run.
        setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        testfe::reset();
        morePromptEnabled = false;
        resetSaveFile();
    }

    void TearDown() override {
        setSaveDirectory(nullptr);
        resetSaveFile();
        resetTranscript();
        closeStoryFile();
        discardUndo();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Writes the story to the folder, installs it and opens it as the story file.
    void load(StoryBuilder& story) {
        story.byte(resultAt, story.version() <= 3 ? branchTrueBy10 : storeToGlobal16);
        // A save instruction before it: a restored game resumes only at such a result.
        if (story.version() <= 4) story.byte(resultAt - 1, 0xB5);
        else story.byte(resultAt - 3, 0xBE).byte(resultAt - 2, 0x00).byte(resultAt - 1, 0xFF);
        loadAsIs(story);
        atResultByte();
    }

    // Writes, installs and opens the story with its own code only.
    void loadAsIs(const StoryBuilder& story) {
        storyPath = dir + "/story.z" + std::to_string(story.version());
        story.writeFile(storyPath);
        story.install();
        ASSERT_TRUE(openStoryFile(storyPath.c_str()));
    }

    static void atResultByte() { setPC(static_cast<uint16_t>(resultAt / 512), static_cast<int16_t>(resultAt % 512)); }

    // Where the PC stands after the result of an instruction whose result byte is at resultAt.
    static uint32_t pcAfterResult(bool success) {
        return storyVersion() <= 3 && success ? resultAt + 9 : resultAt + 1;
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    static void typeName(const std::string& name) { testfe::queueKeys(name + "\r"); }

    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir;
    std::string storyPath;
};

}  // namespace velbrin::test
