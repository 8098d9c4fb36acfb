// The run as the front ends drive it: start, the loop, and the closing prompt.
#include <gtest/gtest.h>

#include "core/run.h"
#include "tests/support/story_builder.h"
#include "tests/support/test_frontend.h"

using namespace velbrin;

TEST(CoreRun, TextHeldForWrappingIsShownBeforeTheClosingLine) {
    for (int version : {3, 5}) {
        testfe::reset();
        test::StoryBuilder story(version);
        std::vector<uint16_t> hi = test::encodeText(version, "hi");
        story.code({0xB2, static_cast<uint8_t>(hi[0] >> 8), static_cast<uint8_t>(hi[0]), 0xBA});
        story.install();
        runStory();
        EXPECT_EQ(testfe::echoed, "hi\nVelbrin has terminated - press any key to quit") << "version " << version;
        EXPECT_EQ(testfe::waits, 1) << "the closing prompt waits for one key";
    }
}
