// The run as the front ends drive it: start, the loop, and the closing prompt.
#include <gtest/gtest.h>

#include "loop/loop.h"
#include "tests/support/assembler.h"
#include "tests/support/story_builder.h"
#include "tests/support/test_frontend.h"

using namespace velbrin;

TEST(CoreRun, TextHeldForWrappingIsShownBeforeTheClosingLine) {
    for (int version : {3, 5}) {
        testfe::reset();
        test::StoryBuilder story(version);
        test::Asm code(story);
        code.op("print", {}, test::text("hi"));
        code.op("quit");
        story.install();
        runStory();
        EXPECT_EQ(testfe::echoed, "hi\nVelbrin has terminated - press any key to quit") << "version " << version;
        EXPECT_EQ(testfe::waits, 1) << "the closing prompt waits for one key";
    }
}
