// The story's pictures from Blorbs built here: the index and release number, sizes scaled
// by 'Reso' at several screen sizes, placeholders, decoded and scaled pixels, and the
// pictures that cannot be drawn.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine/story.h"
#include "pictures/decode.h"
#include "pictures/pictures.h"
#include "tests/support/blorb_builder.h"

namespace velbrin {
namespace {

using test::BlorbBuilder;
using test::halvesPicture;

constexpr uint32_t red = 0xFFFF0000, green = 0xFF00FF00, blue = 0xFF0000FF, clear = 0x0000FF00;

// A file of this test's own in the scratch folder: the tests run side by side.
std::string scratchPath(const std::string& name) {
    return ::testing::TempDir() + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + name;
}

class PicturesTest : public ::testing::Test {
protected:
    // Opens the Blorb as the story's own file; what openPictures says is in `opened`.
    void open(const BlorbBuilder& blorb, const std::string& name = "pictures.blb") {
        path_ = scratchPath(name);
        blorb.write(path_);
        loaded.storyPath = path_;
        openPictures();
    }
    void TearDown() override {
        closePictures();
        loaded.storyPath.clear();
        if (!path_.empty()) std::remove(path_.c_str());
    }
    std::string path_;
};

// Within a JPEG's loss of each channel.
bool nearColour(uint32_t argb, uint32_t wanted) {
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(static_cast<int>(argb >> shift & 0xFF) - static_cast<int>(wanted >> shift & 0xFF)) > 12) return false;
    return true;
}

TEST_F(PicturesTest, TheIndexGivesTheCountAndRelNTheRelease) {
    open(BlorbBuilder()
             .png(1, 4, 4, halvesPicture(4, 4, red, blue))
             .jpeg(3, 8, 8, halvesPicture(8, 8, red, blue))
             .placeholder(7, 10, 20)
             .release(0x1234));
    EXPECT_EQ(pictureCount(), 3);
    EXPECT_EQ(pictureRelease(), 0x1234);
    int width = 0, height = 0;
    for (int n : {1, 3, 7}) EXPECT_TRUE(pictureSize(n, 640, 400, width, height)) << n;
    for (int n : {0, 2, 8}) EXPECT_FALSE(pictureSize(n, 640, 400, width, height)) << n;

    // Without RelN the release is 0; a story with no Blorb has no pictures.
    closePictures();
    open(BlorbBuilder().png(1, 4, 4, halvesPicture(4, 4, red, blue)));
    EXPECT_EQ(pictureCount(), 1);
    EXPECT_EQ(pictureRelease(), 0);
    closePictures();
    loaded.storyPath = ::testing::TempDir() + "no-such-story.z6";
    openPictures();
    EXPECT_EQ(pictureCount(), 0);
    EXPECT_FALSE(pictureSize(1, 640, 400, width, height));
    EXPECT_EQ(picturePixels(1, 4, 4), nullptr);
}

TEST_F(PicturesTest, ABareStoryFindsTheBlorbBesideIt) {
    const std::string story = scratchPath("beside.z6");
    open(BlorbBuilder().placeholder(2, 30, 40), "beside.blb");
    closePictures();
    loaded.storyPath = story;
    openPictures();
    EXPECT_EQ(pictureCount(), 1);
    EXPECT_TRUE(picturePlaceholder(2));
}

struct SizeCase {
    int screenWidth, screenHeight;
    int width1, height1;   // picture 1: 100 by 50, ratio 1, between 3/4 and 3/2
    int width2, height2;   // picture 2: 40 by 10, ratio 2, no limits
    int width3, height3;   // picture 3: 10 by 30, not listed: ratio 1, no limits
};

TEST_F(PicturesTest, ResoScalesByTheWindowWithinEachPicturesLimits) {
    // The standard window is 640 by 400; the window counts between 320 by 200 and 1280 by 800.
    open(BlorbBuilder()
             .placeholder(1, 100, 50)
             .png(2, 40, 10, std::vector<uint32_t>(400, red))
             .jpeg(3, 10, 30, std::vector<uint32_t>(300, red))
             .reso(640, 400, 320, 200, 1280, 800, {{1, 1, 1, 3, 4, 3, 2}, {2, 2, 1, 0, 0, 0, 0}}));
    const SizeCase cases[] = {
        {640, 400, 100, 50, 80, 20, 10, 30},       // the standard window
        {960, 800, 150, 75, 120, 30, 15, 45},      // the narrower side's ratio, 1.5
        {1280, 800, 150, 75, 160, 40, 20, 60},     // 2, picture 1 at its largest
        {2560, 1600, 150, 75, 160, 40, 20, 60},    // the window counts as its maximum
        {480, 300, 75, 38, 60, 15, 8, 23},         // 0.75: picture 1 at its smallest
        {320, 400, 75, 38, 40, 10, 5, 15},         // 0.5
        {100, 60, 75, 38, 40, 10, 5, 15},          // the window counts as its minimum
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.screenWidth) + "x" + std::to_string(c.screenHeight));
        int width = 0, height = 0;
        ASSERT_TRUE(pictureSize(1, c.screenWidth, c.screenHeight, width, height));
        EXPECT_EQ(width, c.width1);
        EXPECT_EQ(height, c.height1);
        ASSERT_TRUE(pictureSize(2, c.screenWidth, c.screenHeight, width, height));
        EXPECT_EQ(width, c.width2);
        EXPECT_EQ(height, c.height2);
        ASSERT_TRUE(pictureSize(3, c.screenWidth, c.screenHeight, width, height));
        EXPECT_EQ(width, c.width3);
        EXPECT_EQ(height, c.height3);
    }
}

TEST_F(PicturesTest, WithoutResoPicturesKeepTheirSizeOnEveryScreen) {
    open(BlorbBuilder().jpeg(1, 24, 16, std::vector<uint32_t>(24 * 16, red)).placeholder(2, 7, 9));
    for (int screen : {80, 640, 2000}) {
        int width = 0, height = 0;
        ASSERT_TRUE(pictureSize(1, screen, screen / 2, width, height));
        EXPECT_EQ(width, 24);
        EXPECT_EQ(height, 16);
        ASSERT_TRUE(pictureSize(2, screen, screen / 2, width, height));
        EXPECT_EQ(width, 7);
        EXPECT_EQ(height, 9);
    }
}

TEST_F(PicturesTest, APlaceholderHasASizeAndNothingToDraw) {
    testing::internal::CaptureStderr();
    open(BlorbBuilder().placeholder(4, 33, 21).png(5, 2, 2, std::vector<uint32_t>(4, red)));
    int width = 0, height = 0;
    ASSERT_TRUE(pictureSize(4, 640, 400, width, height));
    EXPECT_EQ(width, 33);
    EXPECT_EQ(height, 21);
    EXPECT_TRUE(picturePlaceholder(4));
    EXPECT_FALSE(picturePlaceholder(5));
    EXPECT_FALSE(picturePlaceholder(6));
    EXPECT_EQ(picturePixels(4, 33, 21), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a placeholder is no fault";
}

TEST_F(PicturesTest, APngKeepsItsTransparencyScaledWithPremultipliedAlpha) {
    // Left half opaque red, right half transparent (a green that must not show).
    open(BlorbBuilder().png(1, 4, 4, halvesPicture(4, 4, red, clear)).png(2, 2, 1, {red, clear}));
    const struct {
        int picture, width, height;
        std::vector<std::pair<int, uint32_t>> points;   // index into the pixels, colour
    } cases[] = {
        {1, 4, 4, {{0, red}, {3, 0}, {13, red}, {14, 0}}},             // its own size
        {1, 2, 2, {{0, red}, {1, 0}, {2, red}, {3, 0}}},               // halved
        {1, 8, 8, {{0, red}, {3, red}, {4, 0}, {63, 0}}},              // doubled
        {2, 1, 1, {{0, 0x80FF0000}}},                                  // half covered: red, half alpha
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.picture) + " at " + std::to_string(c.width) + "x" + std::to_string(c.height));
        const uint32_t* pixels = picturePixels(c.picture, c.width, c.height);
        ASSERT_NE(pixels, nullptr);
        for (const auto& [at, colour] : c.points) EXPECT_EQ(pixels[at], colour) << at;
    }
}

TEST_F(PicturesTest, AJpegIsDecodedAndScaledToTheSizeAsked) {
    // Red and green halves, and a blue band 8 pixels wide in the red.
    std::vector<uint32_t> picture = halvesPicture(64, 32, red, green);
    for (int y = 0; y < 32; ++y)
        for (int x = 20; x < 28; ++x) picture[static_cast<size_t>(y) * 64 + x] = blue;
    open(BlorbBuilder().jpeg(1, 64, 32, picture));
    const struct {
        int width, height;
    } sizes[] = {{4, 2}, {64, 32}, {32, 16}, {100, 50}, {4, 2}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const uint32_t* pixels = picturePixels(1, size.width, size.height);
        ASSERT_NE(pixels, nullptr);
        const size_t middleRow = static_cast<size_t>(size.height / 2) * size.width;
        EXPECT_PRED2(nearColour, pixels[middleRow], red);
        EXPECT_PRED2(nearColour, pixels[middleRow + size.width * 3 / 4], green);
        EXPECT_PRED2(nearColour, pixels[middleRow + size.width - 1], green);
        if (size.width < 16) continue;
        EXPECT_PRED2(nearColour, pixels[middleRow + size.width / 8], red);
        // The band stays sharp: the picture was never reduced below the size asked.
        EXPECT_PRED2(nearColour, pixels[middleRow + size.width * 22 / 64], blue);
        EXPECT_PRED2(nearColour, pixels[middleRow + size.width * 26 / 64], blue);
    }
}

std::vector<uint8_t> damagedPng() {
    std::vector<uint8_t> png = test::encodePng(16, 16, halvesPicture(16, 16, red, blue));
    // The image data spoilt past its compression's header, the chunks around it whole.
    const size_t data = std::string(png.begin(), png.end()).find("IDAT") + 4;
    for (size_t i = data + 2; i < png.size() - 16; ++i) png[i] ^= 0x5A;
    return png;
}

// Cut within its image data (a busy picture, so that the data is most of it): the decoder
// would fill the rest with gray.
std::vector<uint8_t> cutJpeg() {
    std::vector<uint32_t> busy(64 * 64);
    for (uint32_t i = 0; i < busy.size(); ++i) busy[i] = 0xFF000000 | (i * 2654435761u >> 8 & 0xFFFFFF);
    std::vector<uint8_t> jpeg = test::encodeJpeg(64, 64, busy);
    jpeg.resize(jpeg.size() * 3 / 4);
    return jpeg;
}

// Picture 2 made bad in one way each; it goes last, so that a cut file spoils only it.
struct ProblemCase {
    const char* name;
    void (*add)(BlorbBuilder&);
    bool hasSize;          // the size its header gives can still be read
    const char* message;   // what standard error says, once
};

TEST_F(PicturesTest, APictureThatCannotBeDrawnIsSaidOnceAndTheRestGoOn) {
    const ProblemCase cases[] = {
        {"a damaged PNG", [](BlorbBuilder& b) { b.picture(2, "PNG ", damagedPng()); }, true,
         "picture 2 is not drawn: it cannot be decoded (a damaged PNG)\n"},
        {"a JPEG cut short", [](BlorbBuilder& b) { b.picture(2, "JPEG", cutJpeg()); }, true,
         "picture 2 is not drawn: it cannot be decoded (a damaged JPEG)\n"},
        {"a chunk longer than the file", [](BlorbBuilder& b) { b.png(2, 16, 16, halvesPicture(16, 16, red, blue)).cut(20); },
         true, "picture 2 is not drawn: it is larger than its chunk in the Blorb file (truncated)\n"},
        {"an unknown format", [](BlorbBuilder& b) { b.picture(2, "GIF ", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}); },
         false, "picture 2 is not drawn: its format 'GIF ' is not one this program draws\n"},
        {"a PNG without its header", [](BlorbBuilder& b) { b.picture(2, "PNG ", {0x89, 'P', 'N', 'G'}); }, false,
         "picture 2 is not drawn: its header gives no size (a damaged PNG)\n"},
    };
    for (const ProblemCase& c : cases) {
        SCOPED_TRACE(c.name);
        BlorbBuilder blorb;
        blorb.png(1, 2, 2, std::vector<uint32_t>(4, blue));
        c.add(blorb);
        testing::internal::CaptureStderr();
        open(blorb);
        EXPECT_EQ(pictureCount(), 2);
        int width = 0, height = 0;
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(pictureSize(2, 640, 400, width, height), c.hasSize);
            EXPECT_EQ(picturePixels(2, 16, 16), nullptr);
            EXPECT_EQ(picturePixels(2, 8, 8), nullptr);
        }
        if (c.hasSize) {
            EXPECT_EQ(width, c.add == cases[1].add ? 64 : 16);
            EXPECT_EQ(height, width);
        }
        const uint32_t* good = picturePixels(1, 2, 2);
        ASSERT_NE(good, nullptr);
        EXPECT_EQ(good[0], blue);
        const std::string said = testing::internal::GetCapturedStderr();
        const std::string tail = ": " + std::string(c.message);
        EXPECT_TRUE(said.size() > tail.size() && said.compare(said.size() - tail.size(), tail.size(), tail) == 0 &&
                    said.find('\n') == said.size() - 1)
            << said;
        closePictures();
    }
}

// The shell tests' tool writes what its entries say.
TEST_F(PicturesTest, TheShellTestsToolWritesTheBlorbItsEntriesDescribe) {
    path_ = scratchPath("tool.blb");
    const std::string command = std::string(VELBRIN_MAKE_PICTURE_BLORB) + " " + path_ +
                                " png:1:40x20:FFFF0000:0 jpeg:2:64x32:FF00FF00 rect:3:10x12"
                                " reso:640:400:0:0:0:0 ratio:1:2/1:0/0:0/0 release:7";
    ASSERT_EQ(std::system(command.c_str()), 0);
    loaded.storyPath = path_;
    openPictures();
    EXPECT_EQ(pictureCount(), 3);
    EXPECT_EQ(pictureRelease(), 7);
    int width = 0, height = 0;
    ASSERT_TRUE(pictureSize(1, 1280, 800, width, height));
    EXPECT_EQ(width, 160);
    EXPECT_EQ(height, 80);
    ASSERT_TRUE(pictureSize(3, 640, 400, width, height));
    EXPECT_EQ(width, 10);
    EXPECT_EQ(height, 12);
    EXPECT_TRUE(picturePlaceholder(3));
    const uint32_t* pixels = picturePixels(1, 40, 20);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels[0], red);
    EXPECT_EQ(pixels[39], 0u);
    pixels = picturePixels(2, 64, 32);
    ASSERT_NE(pixels, nullptr);
    EXPECT_PRED2(nearColour, pixels[100], green);
}

}  // namespace
}  // namespace velbrin
