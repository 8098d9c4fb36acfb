/*
 * Sets the image's version byte to 5 and expects isVersion5Plus.
 */
#include <gtest/gtest.h>
#include "core/story.h"
TEST(Smoke, HeaderAccessorsReadTheImage) {
    velbrin::loaded.storyImage[0] = 5;
    EXPECT_TRUE(velbrin::isVersion5Plus());
}
