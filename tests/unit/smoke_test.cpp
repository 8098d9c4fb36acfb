/*
 * Pokes version 5 straight into the story image, without installing a story, and expects the
 * version check to see it.
 */
#include <gtest/gtest.h>

#include "machine/story.h"
TEST(Smoke, HeaderAccessorsReadTheImage) {
    velbrin::loaded.storyImage[velbrin::header::version] = 5;
    EXPECT_TRUE(velbrin::isVersion5Plus());
}
