// The X front end in-process against a private X server (run by run-with-xvfb.sh): rows are
// laid out in the grid, painted with renderRow and read back from the window.
#include <gtest/gtest.h>   // before the X headers, whose macros (None, Bool) clash with it
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "chars/charset.h"
#include "input/input.h"
#include "input/mouse.h"
#include "machine/story.h"
#include "screen/frontend.h"
#include "screen/grid.h"
#include "screen/output.h"
#include "screen/scrollback.h"
#include "xfront/icon.h"
#include "xfront/typing.h"
#include "tests/support/blorb_builder.h"
#include "xfront/xfront.h"

namespace velbrin {
namespace {

constexpr int testBorder = 5;
constexpr int testColumns = 60;   // with the 10-pixel mono font: a 600-pixel area
constexpr int testRows = 10;
// Cell colours: set_colour's, as true colours.
constexpr uint16_t black = trueColour | 0x0000, red = trueColour | 0x001D, green = trueColour | 0x0340,
                   yellow = trueColour | 0x03BD, blue = trueColour | 0x59A0, white = trueColour | 0x7FFF;

Display* xDisplay() { return XtDisplay(xstate.shellWidget); }
Window drawingWindow() { return XtWindow(xstate.drawingWidget); }

// Dispatches X events until done() holds or the time is up.
template <class Done>
bool pumpUntil(Done done, int milliseconds = 5000) {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        // XSync waits until the server has handled the requests sent so far, so the events they
        // cause have arrived before XtPending looks for them.
        XSync(xDisplay(), False);
        while (XtPending()) {
            XEvent event;
            XtNextEvent(&event);
            XtDispatchEvent(&event);
        }
        // The condition is tested after the queue is drained and before the clock, so even a very
        // short limit gets one full round of dispatching. A condition that is always false turns
        // the call into a plain wait that still handles events.
        if (done()) return true;
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(milliseconds)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A copied rectangle of the window, stored row by row: in a grab 600 pixels wide, (3, 2) is value
// 1203. Equality compares the size as well as the pixels. at() does not check its arguments, so x
// and y must lie inside the rectangle.
struct Pixels {
    int width = 0, height = 0;
    std::vector<unsigned long> values;
    unsigned long at(int x, int y) const { return values[static_cast<size_t>(y) * width + x]; }
    bool operator==(const Pixels& other) const = default;
};

// Takes window coordinates, border included. The server handles requests in order, so the image
// holds what earlier calls on this connection painted. If no image comes back the result is empty,
// with width and height 0.
Pixels grab(int x, int y, int width, int height) {
    XSync(xDisplay(), False);
    Pixels p;
    XImage* image = XGetImage(xDisplay(), drawingWindow(), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return p;
    p.width = width;
    p.height = height;
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) p.values.push_back(XGetPixel(image, i, j));
    XDestroyImage(image);
    return p;
}

// The painted text area of one grid row.
Pixels grabRow(int row) { return grab(xstate.areaX, xstate.areaY + row * xstate.lineHeight, xstate.areaWidth, xstate.lineHeight); }

unsigned long pixelOf(uint16_t colour) { return textPixel(colour); }

struct Span {
    std::string text;
    uint8_t style = styleRoman;
    uint16_t fg = black;
    uint16_t bg = white;
};

void clearRow(int row) {
    ScreenLine& line = grid.screenLines[row];
    for (int c = 0; c < flowWidth; ++c) line.flowCells[c] = makeCell(' ', styleRoman, black, white);
    for (int c = 0; c < fixedWidth; ++c) line.fixedCells[c] = makeCell(0, styleRoman, black, white);
    line.usedLength = 0;
    line.flags = 0;
}

void setFlowRow(int row, const std::vector<Span>& spans, uint8_t flags = 0) {
    clearRow(row);
    ScreenLine& line = grid.screenLines[row];
    int column = 0;
    for (const Span& span : spans)
        for (char ch : span.text) line.flowCells[column++] = makeCell(static_cast<uint8_t>(ch), span.style, span.fg, span.bg);
    line.usedLength = column;
    line.flags = flags;
}

void setFixedCells(int row, int column, const Span& span) {
    ScreenLine& line = grid.screenLines[row];
    for (char ch : span.text) line.fixedCells[column++] = makeCell(static_cast<uint8_t>(ch), span.style, span.fg, span.bg);
    line.flags |= lineHasFixed;
}

// The cast to uint8_t keeps characters above 127 from turning into negative numbers where char is
// signed.
int widthOf(const std::string& text, int style = styleRoman) {
    int width = 0;
    for (char ch : text) width += glyphWidth(fontOfStyle(style), static_cast<uint8_t>(ch));
    return width;
}

// Horizontal spans of one colour along pixel row y: (start, width) pairs.
std::vector<std::pair<int, int>> spansOf(const Pixels& p, int y, unsigned long colour) {
    std::vector<std::pair<int, int>> spans;
    // A run is measured to its end before the next search starts, so touching pixels of one colour
    // give a single pair. With the colour at x = 2, 3, 4 and 9 the result is (2, 3) and (9, 1).
    for (int x = 0; x < p.width;) {
        if (p.at(x, y) != colour) {
            ++x;
            continue;
        }
        int start = x;
        while (x < p.width && p.at(x, y) == colour) ++x;
        spans.emplace_back(start, x - start);
    }
    return spans;
}

// A lower-case word of exactly `width` pixels in the roman font.
std::string wordOfWidth(int width) {
    // best[w] is a word exactly w pixels wide, valid once reachable[w] is set. Widths are visited
    // upwards and each is extended by one letter, so a word is complete before anything builds on
    // it. If 'a' were 7 pixels wide, width 0 would give "a" at 7, and that would give "aa" at 14.
    std::vector<std::string> best(static_cast<size_t>(width) + 1);
    std::vector<bool> reachable(static_cast<size_t>(width) + 1, false);
    reachable[0] = true;
    for (int w = 0; w <= width; ++w) {
        if (!reachable[w]) continue;
        for (char ch = 'a'; ch <= 'z'; ++ch) {
            int next = w + glyphWidth(xstate.fontTable[fontNormal], static_cast<uint8_t>(ch));
            // The first word found for a width is kept. A letter of width 0 would lead back to a
            // width already reached and is passed over here.
            if (next <= width && !reachable[next]) {
                reachable[next] = true;
                best[next] = best[w] + ch;
            }
        }
    }
    // Empty when no sum of letter widths hits the target, and also for width 0, so a caller with
    // an awkward width should check before using the word.
    return reachable[width] ? best[width] : std::string();
}

// Leaves the cursor away from the rows a test paints, and hidden.
class XFrontTest : public ::testing::Test {
protected:
    // The cursor row can be shifted and can carry the cursor's own pixels, so the cursor is parked
    // on the last row, out of the way of tests that paint higher up.
    void SetUp() override {
        savedCursor = grid.cursor;
        savedShown = grid.cursorShown;
        savedJustify = xstate.appResources.justify;
        grid.cursor.row = testRows - 1;
        grid.cursor.column = 0;
        grid.cursor.fixedLayer = 0;
        // A row with nothing visible in it is filled with the cursor's background, so this makes
        // cleared rows come out white.
        grid.cursor.bg = white;
        grid.cursorShown = 0;
        for (int row = 0; row < testRows; ++row) clearRow(row);
    }
    // The cells are left as the test wrote them, since the next SetUp clears the rows. Focus is
    // set to false outright, not to a saved value.
    void TearDown() override {
        grid.cursor = savedCursor;
        grid.cursorShown = savedShown;
        xstate.appResources.justify = savedJustify;
        xstate.hasFocus = false;
    }
    CursorState savedCursor;
    int savedShown = 0;
    Bool savedJustify = True;
};

// A JPEG of width x height, its left half red and its right half green, at quality 95.
std::vector<uint8_t> encodeJpeg(int width, int height) {
    std::vector<uint32_t> argb(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (size_t i = 0; i < argb.size(); ++i)
        argb[i] = static_cast<int>(i % static_cast<size_t>(width)) < width / 2 ? 0xFFFF0000u : 0xFF00FF00u;
    return test::encodeJpeg(width, height, argb);
}

// Within a JPEG's loss of each channel.
bool nearColour(uint32_t argb, uint32_t wanted) {
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(static_cast<int>(argb >> shift & 0xFF) - static_cast<int>(wanted >> shift & 0xFF)) > 12) return false;
    return true;
}

TEST_F(XFrontTest, AJpegFrontispieceIsDecodedReducedAndScaled) {
    // The decoder reduces a large picture itself while it stays larger than the largest icon.
    const struct {
        int width, height, decodedWidth, decodedHeight;
    } sizes[] = {{1024, 512, 128, 64}, {100, 40, 100, 40}, {300, 200, 75, 50}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.width);
        std::vector<uint8_t> jpeg = encodeJpeg(size.width, size.height);
        IconImage picture;
        ASSERT_TRUE(decodeJpeg(jpeg.data(), jpeg.size(), picture, largeEnoughForIcon));
        EXPECT_EQ(picture.width, size.decodedWidth);
        EXPECT_EQ(picture.height, size.decodedHeight);
        EXPECT_PRED2(nearColour, picture.argb[static_cast<size_t>(picture.width) / 4], 0xFFFF0000u);
        EXPECT_PRED2(nearColour, picture.argb[static_cast<size_t>(picture.width) * 3 / 4], 0xFF00FF00u);
    }
    // Bytes that are no JPEG, or one cut short in its header, give no picture.
    std::vector<uint8_t> jpeg = encodeJpeg(64, 64);
    for (size_t length : {size_t{0}, size_t{2}, size_t{40}}) {
        IconImage picture;
        EXPECT_FALSE(decodeJpeg(jpeg.data(), length, picture)) << length;
        EXPECT_TRUE(picture.argb.empty());
    }

    // The story's frontispiece at every size; without it, Velbrin's own.
    loaded.frontispiece = encodeJpeg(1024, 512);
    loaded.frontispieceIsJpeg = true;
    std::vector<IconImage> icons = windowIcons();
    ASSERT_EQ(icons.size(), std::size(iconSizes));
    for (size_t i = 0; i < icons.size(); ++i) {
        const int n = iconSizes[i];
        ASSERT_EQ(icons[i].width, n);
        ASSERT_EQ(icons[i].height, n);
        EXPECT_PRED2(nearColour, icons[i].argb[static_cast<size_t>(n / 2) * n + n / 8], 0xFFFF0000u) << n;
        EXPECT_PRED2(nearColour, icons[i].argb[static_cast<size_t>(n / 2) * n + n - n / 8], 0xFF00FF00u) << n;
        EXPECT_EQ(icons[i].argb[n / 2], 0u) << n;
    }
    loaded.frontispiece.clear();
    loaded.frontispieceIsJpeg = false;
    icons = windowIcons();
    for (size_t i = 0; i < icons.size(); ++i) {
        EXPECT_EQ(icons[i].width, iconSizes[i]);
        EXPECT_EQ(icons[i].argb[0], 0u);   // its rounded corner
        EXPECT_EQ(icons[i].argb[static_cast<size_t>(iconSizes[i] * 30 / 48) * iconSizes[i] + iconSizes[i] * 30 / 48],
                  0xFF2B3340u);
    }
}

TEST_F(XFrontTest, GeometryFollowsFontsAndResources) {
    EXPECT_EQ(xstate.monoWidth, 10);
    EXPECT_EQ(xstate.areaWidth, testColumns * 10);
    int ascent = 0, descent = 0;
    // The largest ascent and the largest descent may come from different fonts, so a line can be
    // higher than any single font. Fonts with 11 + 3 and 10 + 4 would need a line of 15.
    for (const FontInfo& font : xstate.fontTable) {
        ascent = std::max(ascent, font.ascent);
        descent = std::max(descent, font.descent);
    }
    EXPECT_EQ(xstate.maxAscent, ascent);
    EXPECT_EQ(xstate.lineHeight, ascent + descent);
    EXPECT_EQ(xstate.areaHeight, testRows * xstate.lineHeight);
    Window root;
    int x, y;
    unsigned width, height, border, depth;
    XGetGeometry(xDisplay(), drawingWindow(), &root, &x, &y, &width, &height, &border, &depth);
    EXPECT_EQ(static_cast<int>(width), xstate.areaWidth + 2 * testBorder);
    EXPECT_EQ(static_cast<int>(height), xstate.areaHeight + 2 * testBorder);
    EXPECT_EQ(grid.gridRows, testRows);
    EXPECT_EQ(grid.gridColumns, testColumns);
    EXPECT_TRUE(xstate.colourAvailable);
}

TEST_F(XFrontTest, CharPixelWidthUsesTheFontOfTheCursorStyle) {
    struct Case {
        uint8_t style;
        int font;
    };
    // Each combination of bold, italic and fixed pitch has its face; reverse changes none.
    for (Case c : {Case{styleRoman, fontNormal}, Case{styleReverse, fontNormal}, Case{styleBold, fontBold},
                   Case{styleItalic, fontItalic}, Case{styleBold | styleItalic | styleReverse, fontBoldItalic},
                   Case{styleFixed, fontMono}, Case{styleFixed | styleReverse, fontMono},
                   Case{styleFixed | styleBold, fontMonoBold}, Case{styleFixed | styleItalic, fontMonoItalic},
                   Case{styleFixed | styleBold | styleItalic, fontMonoBoldItalic}}) {
        grid.cursor.style = c.style;
        for (int ch : {int{'m'}, int{'i'}, int{' '}, 0x1E9}) {
            // A character beyond the fonts' Latin-1 measures as the '?' drawn for it.
            char byte = static_cast<char>(ch < 256 ? ch : '?');
            EXPECT_EQ(charPixelWidth(ch), XTextWidth(xstate.fontTable[c.font].metrics, &byte, 1))
                << "style " << int(c.style) << " char " << ch;
        }
    }
    EXPECT_NE(glyphWidth(xstate.fontTable[fontBold], 'm'), glyphWidth(xstate.fontTable[fontMono], 'm'));
    // The graphics font: every character one mono column, whatever the other bits.
    for (uint8_t style : {styleGraphics | styleFixed, styleGraphics | styleFixed | styleBold | styleReverse}) {
        grid.cursor.style = style;
        for (int ch : {int{'i'}, int{'m'}, int{'{'}, 0x1E9}) EXPECT_EQ(charPixelWidth(ch), xstate.monoWidth) << ch;
    }
    EXPECT_EQ(textAreaWidth(), xstate.areaWidth);
}

// One distribution of spare pixels. spacesBetween has one entry fewer than there are words; shares
// has one entry for each single space, and the shares must add up to spare.
struct JustifyCase {
    int spare;
    std::vector<int> spacesBetween;   // proportional spaces between consecutive words
    std::vector<int> shares;          // the width each space gets, in order
};

// GoogleTest uses this operator to print the parameter, so a failure names the case in words
// instead of dumping its bytes.
std::ostream& operator<<(std::ostream& out, const JustifyCase& c) {
    out << "spare " << c.spare << " over " << c.shares.size() << " spaces";
    return out;
}

class JustifyTest : public XFrontTest, public ::testing::WithParamInterface<JustifyCase> {};

// Words in white boxes, spaces with a red background: the red spans are the gaps.
TEST_P(JustifyTest, SpareIsSharedOutFromTheLeftAndTheRowEndsAtTheEdge) {
    const JustifyCase& c = GetParam();
    int words = static_cast<int>(c.spacesBetween.size()) + 1;
    // The words fill everything but the spare pixels. The spaces' own glyph widths are not
    // subtracted, because a stretched space gets its share as its whole width.
    int total = xstate.areaWidth - c.spare;
    std::vector<Span> spans;
    std::vector<int> wordWidths;
    for (int i = 0; i < words; ++i) {
        // The last word takes what the division leaves over. With 61 spare in an area of 600, five
        // words share 539 pixels: four of 107 and a last one of 111.
        int width = i < words - 1 ? total / words : total - (total / words) * (words - 1);
        std::string word = wordOfWidth(width);
        ASSERT_FALSE(word.empty()) << "no word of width " << width;
        wordWidths.push_back(width);
        spans.push_back({word});
        if (i < words - 1) spans.push_back({std::string(c.spacesBetween[i], ' '), styleRoman, black, red});
    }
    setFlowRow(2, spans, lineJustify);
    xstate.appResources.justify = True;
    renderRow(2);
    Pixels row = grabRow(2);

    // Expected red spans: consecutive spaces form one span; zero-width gaps vanish.
    std::vector<std::pair<int, int>> expected;
    // For the case of 10 spare pixels the words are 196, 196 and 198 wide. The first gap starts at
    // 196 and is 3 + 3 = 6 wide, the second starts at 196 + 6 + 196 = 398 and is 4 wide, and the
    // last word ends at 600.
    int x = 0;
    size_t share = 0;
    for (int i = 0; i < words; ++i) {
        x += wordWidths[i];
        if (i == words - 1) break;
        int gap = 0;
        for (int k = 0; k < c.spacesBetween[i]; ++k) gap += c.shares.at(share++);
        if (gap > 0) expected.emplace_back(x, gap);
        x += gap;
    }
    // These two checks guard the table itself: each listed share has been used, and words and
    // shares together fill the area exactly. Without them a slip in a case would look like a
    // drawing error.
    ASSERT_EQ(share, c.shares.size());
    ASSERT_EQ(x, xstate.areaWidth);
    EXPECT_EQ(spansOf(row, xstate.lineHeight - 1, pixelOf(red)), expected);
    EXPECT_EQ(row.at(xstate.areaWidth - 1, xstate.lineHeight - 1), pixelOf(white));
    EXPECT_FALSE(grid.screenLines[2].flags & lineDirty);

    // The cell boundaries that the mouse selection goes by are those of the drawing.
    int xs[flowWidth + 1];
    int n = grid.screenLines[2].usedLength;
    // n cells have n + 1 boundaries: xs[k] is the left edge of cell k and xs[n] the right edge of
    // the last, hence the extra element in the array.
    cellPositions(grid.screenLines[2], n, xs);
    EXPECT_EQ(xs[n], xstate.areaWidth);
    int cell = 0;
    x = 0;
    share = 0;
    for (int i = 0; i < words; ++i) {
        EXPECT_EQ(xs[cell], x) << "word " << i;
        // Words sit at the even places of spans and the spaces at the odd ones, so word i is
        // spans[2 * i].
        cell += static_cast<int>(spans[static_cast<size_t>(2 * i)].text.size());
        x += wordWidths[i];
        // The test on i comes first because the last word has no entry in spacesBetween.
        for (int k = 0; i < words - 1 && k < c.spacesBetween[i]; ++k, ++cell) {
            EXPECT_EQ(xs[cell], x) << "space " << k << " after word " << i;
            x += c.shares.at(share++);
        }
    }
}

// Each share is the spare still left divided by the spaces still left, rounded down, so the odd
// pixels go to the later spaces. For 66 over four: 66 / 4 = 16, 50 / 3 = 16, 34 / 2 = 17, then 17.
// The case of 3 gives its first space no width at all, and the last case leaves nothing to share.
INSTANTIATE_TEST_SUITE_P(Gaps, JustifyTest,
                         ::testing::Values(JustifyCase{61, {1, 1, 1, 1}, {15, 15, 15, 16}},
                                           JustifyCase{66, {1, 1, 1, 1}, {16, 16, 17, 17}},
                                           JustifyCase{3, {1, 1, 1, 1}, {0, 1, 1, 1}},
                                           JustifyCase{10, {2, 1}, {3, 3, 4}},
                                           JustifyCase{0, {1, 1}, {0, 0}}));

TEST_F(XFrontTest, LeadingSpaceKeepsItsGlyphWidthAndFurtherOnesStretch) {
    int spare = 100;
    // The second word is sized so that words and leading space leave exactly 100 pixels. The two
    // red spaces share them, 50 each, one of them being the second space at the start of the row.
    std::string a = wordOfWidth(200), b = wordOfWidth(xstate.areaWidth - spare - 200 - widthOf(" "));
    setFlowRow(2,
               {{" ", styleRoman, black, green}, {" ", styleRoman, black, red}, {a}, {" ", styleRoman, black, red}, {b}},
               lineJustify);
    renderRow(2);
    Pixels row = grabRow(2);
    EXPECT_EQ(spansOf(row, xstate.lineHeight - 1, pixelOf(green)), (std::vector<std::pair<int, int>>{{0, widthOf(" ")}}));
    int first = widthOf(" ");
    EXPECT_EQ(spansOf(row, xstate.lineHeight - 1, pixelOf(red)),
              (std::vector<std::pair<int, int>>{{first, 50}, {first + 50 + 200, 50}}));
}

TEST_F(XFrontTest, JustificationOffOrImpossibleDrawsTheFontsOwnSpaces) {
    std::vector<Span> spans = {{"abc"}, {" ", styleRoman, black, red}, {"defg"}, {" ", styleRoman, black, red}, {"hi"}};
    setFlowRow(2, spans, lineJustify);
    xstate.appResources.justify = False;
    renderRow(2);
    Pixels row = grabRow(2);
    // With justification off a gap is one roman space wide, so the second red span starts after
    // "abc defg" measured glyph by glyph.
    int space = widthOf(" ");
    EXPECT_EQ(spansOf(row, xstate.lineHeight - 1, pixelOf(red)),
              (std::vector<std::pair<int, int>>{{widthOf("abc"), space}, {widthOf("abc defg"), space}}));
    EXPECT_EQ(row.at(xstate.areaWidth - 1, xstate.lineHeight - 1), pixelOf(white));

    // Words wider than the area cannot be justified: drawn as if the row were not marked.
    std::string wide = wordOfWidth(xstate.areaWidth / 2 + 20);
    // Each word is 320 pixels wide in an area of 600, so the two alone need 640 and there is no
    // spare to share.
    xstate.appResources.justify = True;
    // The same cells without the mark give the reference picture that the marked row has to match,
    // pixel for pixel.
    setFlowRow(3, {{wide}, {" ", styleRoman, black, red}, {wide}});
    renderRow(3);
    Pixels plain = grabRow(3);
    setFlowRow(3, {{wide}, {" ", styleRoman, black, red}, {wide}}, lineJustify);
    renderRow(3);
    EXPECT_EQ(grabRow(3), plain);
    EXPECT_EQ(spansOf(plain, xstate.lineHeight - 1, pixelOf(red)),
              (std::vector<std::pair<int, int>>{{widthOf(wide), space}}));
}

TEST_F(XFrontTest, JustifyActionTogglesOnlyMarkedRowsAndTwiceRestores) {
    setFlowRow(2, {{"abc"}, {" ", styleRoman, black, red}, {"defg"}}, lineJustify);
    setFlowRow(3, {{"abc"}, {" ", styleRoman, black, red}, {"defg"}});
    xstate.appResources.justify = True;
    renderRow(2);
    renderRow(3);
    Pixels justified = grabRow(2), plain = grabRow(3);
    // Both rows hold the same cells. If they already looked alike, the comparisons after the
    // toggles would prove nothing.
    ASSERT_NE(justified, plain);
    justifyAction(xstate.drawingWidget, nullptr, nullptr, nullptr);
    EXPECT_FALSE(xstate.appResources.justify);
    EXPECT_EQ(grabRow(2), plain);
    // Painting a row clears its dirty flag, so the flag serves as a probe: if it is still set
    // after the action, the row was not painted.
    grid.screenLines[3].flags |= lineDirty;
    justifyAction(xstate.drawingWidget, nullptr, nullptr, nullptr);
    EXPECT_EQ(grabRow(2), justified);
    EXPECT_TRUE(grid.screenLines[3].flags & lineDirty) << "an unmarked row is not repainted";
}

TEST_F(XFrontTest, TrailingSpacesAndEmptyRowsFill) {
    struct Case {
        uint8_t spaceStyle;
        int boxAfterText;   // colour just after "ab" when the spaces are those of spaceStyle
    };
    for (Case c : {Case{styleReverse, blue}, Case{styleFixed | styleReverse, red}, Case{styleRoman, blue}}) {
        setFlowRow(2, {{"ab", styleReverse, red, blue}, {"   ", c.spaceStyle, red, blue}});
        renderRow(2);
        Pixels row = grabRow(2);
        int x = widthOf("ab");
        EXPECT_EQ(row.at(x + 1, 0), pixelOf(c.boxAfterText)) << "spaces in style " << int(c.spaceStyle);
        EXPECT_EQ(row.at(xstate.areaWidth - 1, 0), pixelOf(blue));
        EXPECT_EQ(row.at(0, 0), pixelOf(red)) << "reverse text: the box takes the text colour";
    }
    // Only roman spaces: nothing visible, filled with the grid's current background.
    grid.cursor.bg = yellow;
    setFlowRow(2, {{"     ", styleRoman, red, blue}});
    renderRow(2);
    Pixels row = grabRow(2);
    EXPECT_EQ(spansOf(row, 0, pixelOf(yellow)), (std::vector<std::pair<int, int>>{{0, xstate.areaWidth}}));
}

TEST_F(XFrontTest, InputLongerThanTheAreaIsShiftedLeftOnTheCursorRow) {
    // Yellow first cell, green last cell, many white cells between: wider than the area.
    std::string middle(80, 'm');
    std::vector<Span> spans = {{"a", styleRoman, black, yellow}, {middle}, {"z", styleRoman, black, green}};
    ASSERT_GT(widthOf("a" + middle + "z"), xstate.areaWidth);
    // 80 middle cells and the two coloured ones make 82, so the cursor stands in the column just
    // past the last cell.
    int n = static_cast<int>(middle.size()) + 2;
    grid.cursor.row = 4;
    grid.cursor.column = n;
    grid.cursorShown = 1;
    xstate.hasFocus = true;
    setFlowRow(4, spans);
    renderRow(4);
    Pixels shifted = grabRow(4);
    // The row is moved left by as much as the text is too wide, which puts the right edge of the
    // 'z' on the right edge of the area.
    EXPECT_EQ(spansOf(shifted, xstate.lineHeight - 1, pixelOf(green)),
              (std::vector<std::pair<int, int>>{{xstate.areaWidth - widthOf("z"), widthOf("z")}}));
    EXPECT_NE(shifted.at(0, xstate.lineHeight - 1), pixelOf(yellow));
    EXPECT_EQ(cursorPixelX(), xstate.areaWidth) << "the grid.cursor sits just outside the row";

    // Another row, or a justified row, is drawn from its start.
    setFlowRow(5, spans);
    renderRow(5);
    EXPECT_EQ(grabRow(5).at(0, xstate.lineHeight - 1), pixelOf(yellow));
    setFlowRow(4, spans, lineJustify);
    renderRow(4);
    EXPECT_EQ(grabRow(4).at(0, xstate.lineHeight - 1), pixelOf(yellow));

    // Scrolled back, the cursor row shows a kept line: not the input, so not shifted.
    resetScrollback(8);
    setFlowRow(0, spans);
    // Five kept copies fill rows 0 to 4 when the view goes back by five, so the cursor row shows a
    // line that starts with the yellow cell. The "short" text in the grid has no yellow and would
    // give itself away.
    for (int i = 0; i < 5; ++i) keepScrolledLine(grid.screenLines[0]);
    clearRow(0);
    setFlowRow(4, {{"short"}});
    scrollView(5);
    EXPECT_EQ(grabRow(4).at(0, xstate.lineHeight - 1), pixelOf(yellow));
    // The view has to return to the live grid, or later tests would not see the rows they set up.
    viewToBottom();
    resetScrollback(0);
}

TEST_F(XFrontTest, FixedLayerIsDrawnAtMonoColumnsOverTheFlowLayer) {
    std::string flow(40, 'x');
    setFlowRow(2, {{flow, styleRoman, black, green}});
    setFixedCells(2, 2, {"AAA", styleFixed | styleReverse, black, white});
    setFixedCells(2, 50, {"B", styleFixed, black, yellow});
    renderRow(2);
    Pixels row = grabRow(2);
    EXPECT_EQ(spansOf(row, xstate.lineHeight - 1, pixelOf(black)), (std::vector<std::pair<int, int>>{{20, 30}}));
    EXPECT_EQ(spansOf(row, xstate.lineHeight - 1, pixelOf(yellow)), (std::vector<std::pair<int, int>>{{500, 10}}));
    EXPECT_EQ(row.at(55, xstate.lineHeight - 1), pixelOf(green)) << "an empty fixed cell shows the flow layer";
    EXPECT_EQ(row.at(10, xstate.lineHeight - 1), pixelOf(green));
}

TEST_F(XFrontTest, CursorIsAnInvertedBlockWithFocusAndAFrameWithout) {
    struct Case {
        uint8_t fixedLayer;
        int column;
    };
    setFlowRow(4, {{"abcdef", styleRoman, black, white}});
    // The columns stand for a place inside the six characters, the place right after them, one
    // four columns further on, and a place in the fixed layer.
    for (Case c : {Case{0, 3}, Case{0, 6}, Case{0, 10}, Case{1, 4}}) {
        grid.cursor.row = 4;
        grid.cursor.column = c.column;
        grid.cursor.fixedLayer = c.fixedLayer;
        // Past the end of the text each further column counts as one roman space, so column 10 is
        // the text width plus four spaces. In the fixed layer column 4 is simply pixel 40.
        int x = c.fixedLayer ? c.column * xstate.monoWidth
                             : widthOf(std::string("abcdef").substr(0, std::min(c.column, 6))) +
                                   std::max(0, c.column - 6) * widthOf(" ");
        EXPECT_EQ(cursorPixelX(), x);
        int width = xstate.monoWidth / 3;
        // The bare row is taken first and both cursor looks are worked out from it pixel by pixel,
        // so anything painted outside the cursor is caught too.
        grid.cursorShown = 0;
        renderRow(4);
        Pixels bare = grabRow(4);
        grid.cursorShown = 1;
        xstate.hasFocus = true;
        renderRow(4);
        Pixels block = grabRow(4);
        xstate.hasFocus = false;
        renderRow(4);
        Pixels frame = grabRow(4);
        // Inverting sets the bits above the screen depth as well, and pixels read back do not have
        // those. At depth 24 the mask is 0xFFFFFF.
        unsigned long mask = (1ul << DefaultDepth(xDisplay(), DefaultScreen(xDisplay()))) - 1;
        for (int j = 0; j < xstate.lineHeight; ++j)
            for (int i = 0; i < xstate.areaWidth; ++i) {
                bool inside = i >= x && i < x + width;
                bool edge = inside && (i == x || i == x + width - 1 || j == 0 || j == xstate.lineHeight - 1);
                unsigned long original = bare.at(i, j);
                ASSERT_EQ(block.at(i, j), inside ? (~original & mask) : original) << i << "," << j;
                ASSERT_EQ(frame.at(i, j), edge ? xstate.appResources.foreground : original) << i << "," << j;
            }
    }
}

TEST_F(XFrontTest, NothingIsPaintedBeforeTheFirstExpose) {
    setFlowRow(2, {{"abc", styleRoman, red, blue}});
    renderRow(2);
    Pixels before = grabRow(2);
    xstate.exposedOnce = false;
    setFlowRow(2, {{"xyz", styleRoman, yellow, green}}, lineDirty);
    renderRow(2);
    scrollCopyUp(1);
    xstate.exposedOnce = true;
    EXPECT_EQ(grabRow(2), before);
    EXPECT_TRUE(grid.screenLines[2].flags & lineDirty);
}

// Expose handling: whole rows of the exposed band, and rows outside the grid ignored.
TEST_F(XFrontTest, ExposeRepaintsTheRowsOfTheBand) {
    struct Case {
        int y, height;
        std::vector<int> painted;
    };
    // The bands are in window coordinates, so row 0 starts at the border. The second band starts
    // one pixel into row 1 and, being one line high, ends on the first pixel line of row 2, which
    // is enough to need both rows. Bands that lie wholly in the border need none.
    std::vector<Case> cases = {
        {0, testBorder, {}},
        {testBorder + xstate.lineHeight + 1, xstate.lineHeight, {1, 2}},
        {0, 2 * testBorder + xstate.areaHeight, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {testBorder + xstate.areaHeight, testBorder, {}},
        {testBorder + 3 * xstate.lineHeight, 1, {3}},
    };
    for (const Case& c : cases) {
        // With all rows dirty beforehand, the rows whose flag is gone afterwards are exactly those
        // that the handler painted.
        for (int row = 0; row < testRows; ++row) grid.screenLines[row].flags |= lineDirty;
        XEvent event{};
        event.type = Expose;
        event.xexpose.y = c.y;
        event.xexpose.height = c.height;
        event.xexpose.width = 10;
        // Starting from False shows that the handler sets the flag itself. Xt passes the event on
        // to the remaining handlers only while it is True.
        Boolean go = False;
        onExpose(xstate.drawingWidget, nullptr, &event, &go);
        EXPECT_TRUE(go);
        std::vector<int> painted;
        for (int row = 0; row < testRows; ++row)
            if (!(grid.screenLines[row].flags & lineDirty)) painted.push_back(row);
        EXPECT_EQ(painted, c.painted) << "band " << c.y << "+" << c.height;
    }
}

TEST_F(XFrontTest, FocusEventsChooseTheCursorLook) {
    struct Step {
        int type;
        bool crossingFocus;
        bool hasFocusAfter;
    };
    grid.cursor.row = 4;
    grid.cursor.column = 0;
    grid.cursorShown = 1;
    clearRow(4);
    const Step steps[] = {
        {FocusOut, false, false}, {EnterNotify, true, true}, {LeaveNotify, false, false},
        {FocusIn, false, true},   {LeaveNotify, false, true}, {EnterNotify, false, false},
        {FocusOut, false, false},
    };
    for (const Step& s : steps) {
        XEvent event{};
        event.type = s.type;
        if (s.type == EnterNotify || s.type == LeaveNotify) event.xcrossing.focus = s.crossingFocus;
        Boolean go = False;
        onFocusChange(xstate.shellWidget, nullptr, &event, &go);
        EXPECT_TRUE(go);
        EXPECT_EQ(xstate.hasFocus, s.hasFocusAfter) << "after event type " << s.type;
        // The cursor row was repainted: the middle of the block is inverted only with focus.
        unsigned long middle = grabRow(4).at(cursorPixelX() + 1, xstate.lineHeight / 2);
        EXPECT_EQ(middle == pixelOf(white), !s.hasFocusAfter);
    }
    // Without focus the frame's line is a pixel at 96 dpi, two at 192.
    for (int scale : {1, 2}) {
        xstate.pixelScale = scale;
        renderRow(4);
        Pixels row = grabRow(4);
        int x = cursorPixelX();
        EXPECT_NE(row.at(x, xstate.lineHeight / 2), pixelOf(white)) << scale;
        EXPECT_EQ(row.at(x + 1, xstate.lineHeight / 2) == pixelOf(white), scale == 1) << scale;
        EXPECT_EQ(row.at(x + 1, 1) == pixelOf(white), scale == 1) << scale;
    }
    xstate.pixelScale = 1;
}

TEST_F(XFrontTest, ReverseActionRepaintsBorderAndRowsKeepingCellColours) {
    Pixel foreground = xstate.appResources.foreground, background = xstate.appResources.background;
    grid.cursor.bg = colourDefault;   // the story's page: the default colours
    setFlowRow(2, {{"abc", styleRoman, red, blue}});
    setFlowRow(3, {{"abc", styleRoman, colourDefault, colourDefault}});
    renderRow(2);
    renderRow(3);
    Pixels row = grabRow(2);
    EXPECT_EQ(grabRow(3).at(xstate.areaWidth - 1, 0), background);
    EXPECT_EQ(loaded.storyImage[header::defaultForeground], 2) << "black text";
    EXPECT_EQ(loaded.storyImage[header::defaultBackground], 9) << "on white";
    reverseAction(xstate.drawingWidget, nullptr, nullptr, nullptr);
    EXPECT_EQ(xstate.appResources.foreground, background);
    EXPECT_EQ(xstate.appResources.background, foreground);
    EXPECT_EQ(grabRow(3).at(xstate.areaWidth - 1, 0), foreground) << "default colours follow the resources";
    EXPECT_EQ(loaded.storyImage[header::defaultForeground], 9) << "the story is told the new defaults";
    EXPECT_EQ(loaded.storyImage[header::defaultBackground], 2);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{testBorder - 1, testBorder + 7},
                        std::pair{testBorder + xstate.areaWidth, 3}, std::pair{20, testBorder + xstate.areaHeight + 1}})
        EXPECT_EQ(grab(x, y, 1, 1).values.at(0), foreground) << x << "," << y;
    EXPECT_EQ(grabRow(2), row) << "cells with colours keep them";
    reverseAction(xstate.drawingWidget, nullptr, nullptr, nullptr);
    EXPECT_EQ(xstate.appResources.foreground, foreground);
    EXPECT_EQ(grab(0, 0, 1, 1).values.at(0), background);
}

// The window resized by hand, as a window manager would: the text area, the grid and the
// header follow in whole cells, and the reverse action paints the strip past them.
TEST_F(XFrontTest, AResizedWindowResizesTheGridAndTheReverseActionPaintsItsEdges) {
    const int width = xstate.windowWidth, height = xstate.windowHeight;
    auto resize = [](int w, int h) {
        XResizeWindow(xDisplay(), drawingWindow(), static_cast<unsigned>(w), static_cast<unsigned>(h));
        return pumpUntil([w, h] { return xstate.windowWidth == w && xstate.windowHeight == h; });
    };
    ASSERT_TRUE(resize(width - 3 * xstate.monoWidth + 4, height + 2 * xstate.lineHeight + 3));
    EXPECT_EQ(grid.gridColumns, testColumns - 3);
    EXPECT_EQ(grid.gridRows, testRows + 2);
    EXPECT_EQ(screenColumns(), testColumns - 3);
    EXPECT_EQ(loaded.storyImage[header::screenRows], testRows + 2) << "the header has the rows shown";
    EXPECT_EQ(xstate.areaWidth, (testColumns - 3) * xstate.monoWidth);
    EXPECT_EQ(textAreaWidth(), xstate.areaWidth);
    setFlowRow(testRows + 1, {{"abc"}});
    renderRow(testRows + 1);
    EXPECT_NE(grabRow(testRows + 1), grabRow(testRows)) << "the new bottom row is painted";
    Pixel foreground = xstate.appResources.foreground;
    grid.cursor.bg = colourDefault;
    reverseAction(xstate.drawingWidget, nullptr, nullptr, nullptr);
    for (auto [x, y] : {std::pair{xstate.windowWidth - 1, 3}, std::pair{3, xstate.windowHeight - 1},
                        std::pair{xstate.areaX + xstate.areaWidth, testBorder + 2}})
        EXPECT_EQ(grab(x, y, 1, 1).values.at(0), foreground) << x << "," << y;
    reverseAction(xstate.drawingWidget, nullptr, nullptr, nullptr);
    ASSERT_TRUE(resize(width, height));
    EXPECT_EQ(grid.gridColumns, testColumns);
    EXPECT_EQ(grid.gridRows, testRows);
}

// With a text width, a wide window keeps the text area at the columns within it, centred;
// a narrower one has the columns that fit, from the margin.
TEST_F(XFrontTest, TheTextWidthLimitsTheColumnsAndTheAreaIsCentred) {
    const int width = xstate.windowWidth, height = xstate.windowHeight, kept = xstate.textWidthLimit;
    auto resize = [](int w, int h) {
        XResizeWindow(xDisplay(), drawingWindow(), static_cast<unsigned>(w), static_cast<unsigned>(h));
        return pumpUntil([w, h] { return xstate.windowWidth == w && xstate.windowHeight == h; });
    };
    xstate.textWidthLimit = 40 * xstate.monoWidth + 7;   // 40 columns and a part of one
    struct Case {
        int windowWidth, columns, areaX;
    };
    setFlowRow(1, {{"x", styleRoman, red, red}});
    // The second keeps the columns of the first, its area moved by a pixel.
    for (Case c : {Case{width + 300, 40, (width + 300 - 400) / 2}, Case{width + 302, 40, (width + 302 - 400) / 2},
                   Case{2 * testBorder + 35 * xstate.monoWidth + 3, 35, testBorder + 1}}) {
        ASSERT_TRUE(resize(c.windowWidth, height));
        EXPECT_EQ(grid.gridColumns, c.columns) << c.windowWidth;
        EXPECT_EQ(screenColumns(), c.columns) << "the header has the columns shown";
        EXPECT_EQ(textAreaWidth(), c.columns * xstate.monoWidth);
        EXPECT_EQ(xstate.areaX, c.areaX) << c.windowWidth;
        EXPECT_EQ(xstate.areaY, testBorder);
        // Repainted where it now is: the row's first pixel where the area begins, the one
        // before it margin.
        int y = xstate.areaY + xstate.lineHeight + 1;
        auto at = [y](int x) { return grab(x, y, 1, 1).values.at(0); };
        EXPECT_TRUE(pumpUntil([&] { return at(xstate.areaX) == pixelOf(red) && at(xstate.areaX - 1) != pixelOf(red); }, 2000))
            << c.windowWidth;
    }
    xstate.textWidthLimit = kept;
    ASSERT_TRUE(resize(width, height));
    EXPECT_EQ(grid.gridColumns, testColumns);
    EXPECT_EQ(xstate.areaX, testBorder);
}

// The margins take the page colour of the story's text: the background at the cursor in the
// lower window, the resource's for the default; the upper window's colours leave them.
TEST_F(XFrontTest, TheMarginsTakeTheStorysPageColour) {
    auto margins = [] {
        std::vector<unsigned long> found;
        for (auto [x, y] : {std::pair{0, 0}, std::pair{xstate.windowWidth - 1, xstate.windowHeight - 1},
                            std::pair{xstate.areaX - 1, xstate.areaY + 3}, std::pair{xstate.areaX + xstate.areaWidth, 4}})
            found.push_back(grab(x, y, 1, 1).values.at(0));
        return found;
    };
    auto all = [](unsigned long pixel) { return std::vector<unsigned long>(4, pixel); };
    const uint16_t keptHeight = output.upperHeight;
    grid.cursor.bg = black;
    renderRow(2);
    EXPECT_EQ(margins(), all(pixelOf(black)));
    output.upperHeight = 2;
    grid.cursor.row = 1;
    grid.cursor.bg = blue;
    renderRow(2);
    EXPECT_EQ(margins(), all(pixelOf(black))) << "a status line's colour is not the page's";
    output.upperHeight = keptHeight;
    grid.cursor.row = testRows - 1;
    renderRow(2);
    EXPECT_EQ(margins(), all(pixelOf(blue)));
    // The More prompt is in the default colours; the page is still the story's while it waits
    // (here for a key already queued).
    grid.cursor.bg = green;
    const uint8_t key = ' ';
    queueKeyBytes(&key, 1);
    // Held, the prompt's erasing is not painted: what shows is what the wait painted.
    beginHold();
    morePrompt();
    EXPECT_EQ(margins(), all(pixelOf(green)));
    endHold();
    EXPECT_EQ(output.moreKeptBackground, -1);
    grid.cursor.bg = colourDefault;
    renderRow(2);
    EXPECT_EQ(margins(), all(xstate.appResources.background));
    // What the server paints of an exposed margin is the page colour too.
    XClearArea(xDisplay(), drawingWindow(), 0, 0, 0, 0, False);
    grid.cursor.bg = green;
    renderRow(2);
    XClearArea(xDisplay(), drawingWindow(), 0, 0, static_cast<unsigned>(xstate.areaX), 0, False);
    EXPECT_EQ(grab(1, xstate.areaY + 2, 1, 1).values.at(0), pixelOf(green));
    grid.cursor.bg = white;
    renderRow(2);
}

// The page resources: lengths at 96 dpi scaled to the fonts' dpi, the text width in ems,
// and what a value that is not a length gives.
TEST_F(XFrontTest, PageResourcesScaleWithTheDpi) {
    const int margin = xstate.margin, limit = xstate.textWidthLimit, spacing = xstate.lineSpacing, scale = xstate.pixelScale;
    struct Case {
        const char *margin, *textWidth, *lineSpacing;
        double dpi;
        int em, wantMargin, wantLimit, wantSpacing;
    };
    for (Case c : {Case{"20", "40", "0", 96, 16, 20, 640, 0}, Case{"20", "40", "3", 192, 32, 40, 1280, 6},
                   Case{"10", "32.5", "2", 144, 18, 15, 585, 3}, Case{nullptr, "0", nullptr, 96, 16, 20, 0, 0},
                   Case{"-4", "-1", "-2", 96, 16, 20, 640, 0}, Case{"x", "wide", "2px", 120, 16, 25, 640, 0},
                   Case{"0", "1", " 4", 0, 12, 0, 12, 4}, Case{"1e9", "1e9", "99999", 96, 16, 8191, 1600000, 8191}}) {
        convertPage(c.margin, c.textWidth, c.lineSpacing, c.dpi, c.em);
        EXPECT_EQ(xstate.margin, c.wantMargin) << (c.margin ? c.margin : "none") << " at " << c.dpi;
        EXPECT_EQ(xstate.textWidthLimit, c.wantLimit) << c.textWidth << " ems of " << c.em;
        EXPECT_EQ(xstate.lineSpacing, c.wantSpacing) << (c.lineSpacing ? c.lineSpacing : "none") << " at " << c.dpi;
        EXPECT_EQ(xstate.pixelScale, c.dpi >= 144 ? 2 : 1) << c.dpi;
    }
    xstate.margin = margin, xstate.textWidthLimit = limit, xstate.lineSpacing = spacing, xstate.pixelScale = scale;
}

// Any pair of text and page colours, and after the reverse action: the block changes every
// pixel it covers and the frame stands out from the page.
TEST_F(XFrontTest, CursorShowsOnEveryPage) {
    struct Case {
        uint16_t fg, bg;
        bool reversed;
    };
    for (Case c : {Case{colourDefault, colourDefault, false}, Case{colourDefault, colourDefault, true},
                   Case{white, black, false}, Case{black, white, true}, Case{yellow, yellow, false},
                   Case{black, black, false}, Case{white, white, true}, Case{red, blue, false}}) {
        if (c.reversed) reverseAction(xstate.drawingWidget, nullptr, nullptr, nullptr);
        grid.cursor.row = 4;
        grid.cursor.column = 0;
        grid.cursor.fg = c.fg;
        grid.cursor.bg = c.bg;
        grid.cursorShown = 1;
        Pixel page = backgroundPixel(c.bg);
        int width = cursorPixelWidth();
        for (bool focus : {true, false}) {
            xstate.hasFocus = focus;
            renderRow(4);
            Pixels box = grabRow(4);
            int changed = 0;
            for (int j = 0; j < xstate.lineHeight; ++j)
                for (int i = 0; i < width; ++i) changed += box.at(i, j) != page;
            int wanted = focus ? width * xstate.lineHeight : 2 * width + 2 * xstate.lineHeight - 4;
            EXPECT_EQ(changed, wanted) << "fg " << int(c.fg) << " bg " << int(c.bg) << (c.reversed ? " reversed" : "")
                                       << (focus ? " with focus" : " without");
        }
        if (c.reversed) reverseAction(xstate.drawingWidget, nullptr, nullptr, nullptr);
    }
}

// A selection copies the graphics font's characters as the Unicode characters that stand
// for their drawings, and the other characters as they are.
TEST_F(XFrontTest, SelectedGraphicsAreTheirUnicodeCharacters) {
    setFlowRow(2, {{"a("}, {"/'0a(", styleGraphics | styleFixed}, {"a"}});
    SelectionState& s = xstate.selection;
    s.shown = true;
    s.from = {lineNumberAt(2), 0};
    s.to = {lineNumberAt(2), 8};
    EXPECT_EQ(selectedText(), "a(\u250C\u2500\u2510\u16A8\u2502a");
    s.shown = false;
}

// Copied text keeps the story's own line breaks only: the lines the word wrap made of one
// paragraph are joined by the space the break took, a word broken at the edge by nothing;
// a triple click takes the whole paragraph.
TEST_F(XFrontTest, CopiedTextAndTripleClicksFollowParagraphs) {
    setFlowRow(1, {{"Before."}});
    setFlowRow(2, {{"A long"}}, lineJustify | lineBreakSpace);
    setFlowRow(3, {{"paragraph th"}}, lineJustify);
    setFlowRow(4, {{"at wraps."}});
    setFlowRow(5, {{"After."}});
    SelectionState& s = xstate.selection;
    s.shown = true;
    s.from = {lineNumberAt(1), 0};
    s.to = {lineNumberAt(5), 6};
    EXPECT_EQ(selectedText(), "Before.\nA long paragraph that wraps.\nAfter.");
    for (int row : {2, 3, 4}) {
        SCOPED_TRACE(row);
        // Three presses of the first button in the row's first cell, at once.
        XEvent press = {};
        press.type = ButtonPress;
        press.xbutton.x = xstate.areaX + 1;
        press.xbutton.y = xstate.areaY + row * xstate.lineHeight + 1;
        press.xbutton.time = 1000u * static_cast<Time>(row);
        for (int click = 0; click < 3; ++click) selectStartAction(xstate.drawingWidget, &press, nullptr, nullptr);
        s.dragging = false;
        EXPECT_EQ(selectedText(), "A long paragraph that wraps.");
    }
    s.shown = false;
    for (int row = 1; row <= 5; ++row) clearRow(row);
}

// The buttons held, for read_mouse: an event's state is that before it, the button it
// presses or releases added or taken away (bit 0 the first, 1 the third, 2 the middle).
TEST_F(XFrontTest, TheButtonsHeldFollowPressesAndReleases) {
    const struct {
        int type;
        unsigned state, button;
        uint16_t held;
    } events[] = {
        {ButtonPress, 0, Button1, 1},
        {ButtonPress, Button1Mask, Button2, 5},
        {ButtonPress, Button1Mask | Button2Mask | ShiftMask, Button3, 7},
        {ButtonRelease, Button1Mask | Button2Mask | Button3Mask, Button1, 6},
        {ButtonRelease, Button2Mask | Button3Mask, Button2, 2},
        {ButtonPress, Button3Mask, Button4, 2},   // the wheel is no button held
        {ButtonRelease, Button3Mask, Button3, 0},
    };
    for (const auto& e : events) {
        XEvent event = {};
        event.type = e.type;
        event.xbutton.state = e.state;
        event.xbutton.button = e.button;
        Boolean more = False;
        followMouseButtons(xstate.drawingWidget, nullptr, &event, &more);
        EXPECT_EQ(mouse.buttons, e.held) << e.type << " " << e.button;
    }
}

// The header's default colours are the palette colours nearest to the resources.
TEST_F(XFrontTest, NearestColourNumbers) {
    struct Case {
        unsigned short red, green, blue;
        int number;
    };
    Colormap map = DefaultColormap(xDisplay(), DefaultScreen(xDisplay()));
    for (Case c : {Case{0, 0, 0, 2}, Case{65535, 65535, 65535, 9}, Case{0, 0, 0x8000, 6}, Case{65535, 65535, 0xF000, 9},
                   Case{0xC800, 0x1000, 0, 3}, Case{0x7000, 0x7000, 0x7000, 2}, Case{0x9000, 0x9000, 0x9000, 9},
                   Case{0, 0xC000, 0xC000, 8}, Case{0xE000, 0xE000, 0x2000, 5}}) {
        XColor colour{};
        colour.red = c.red, colour.green = c.green, colour.blue = c.blue;
        colour.flags = DoRed | DoGreen | DoBlue;
        ASSERT_TRUE(XAllocColor(xDisplay(), map, &colour));
        EXPECT_EQ(nearestColourNumber(colour.pixel), c.number) << std::hex << c.red << " " << c.green << " " << c.blue;
    }
}

// And as true colours (the header extension's words 5 and 6): each channel to the nearest
// of 32 steps.
TEST_F(XFrontTest, TrueColoursOfPixels) {
    struct Case {
        unsigned short red, green, blue;
        uint16_t colour;
    };
    Colormap map = DefaultColormap(xDisplay(), DefaultScreen(xDisplay()));
    for (Case c : {Case{0, 0, 0, 0x0000}, Case{0xFFFF, 0xFFFF, 0xFFFF, 0x7FFF}, Case{0xFFFF, 0, 0, 0x001F},
                   Case{0, 0xFFFF, 0, 0x03E0}, Case{0, 0, 0xFFFF, 0x7C00}, Case{0x8080, 0x8080, 0x8080, 0x4210},
                   Case{0x0808, 0x1010, 0x1818, 0x0C41}}) {
        XColor colour{};
        colour.red = c.red, colour.green = c.green, colour.blue = c.blue;
        colour.flags = DoRed | DoGreen | DoBlue;
        ASSERT_TRUE(XAllocColor(xDisplay(), map, &colour));
        EXPECT_EQ(trueColourOf(colour.pixel), c.colour) << std::hex << c.red << " " << c.green << " " << c.blue;
    }
}

// saveScrollback() queues the save key while the story reads a line, and nothing at any
// other time, when the key would be some other wait's key press.
TEST_F(XFrontTest, SaveScrollbackQueuesItsKeyOnlyWhileTheStoryReads) {
    xstate.keyCount = 0;
    saveScrollbackAction(xstate.drawingWidget, nullptr, nullptr, nullptr);
    EXPECT_EQ(xstate.keyCount, 0) << "no read";
    static std::string queuedInRead;
    LineRequest request;
    request.key = [] {
        saveScrollbackAction(xstate.drawingWidget, nullptr, nullptr, nullptr);
        queuedInRead.assign(reinterpret_cast<char*>(xstate.keyQueue), static_cast<size_t>(xstate.keyCount));
        xstate.keyCount = 0;
        return keyReturn;
    };
    uint8_t line[8];
    getline("", line, sizeof line, request);
    EXPECT_EQ(queuedInRead, std::string(1, static_cast<char>(keySaveScrollback)));
}

TEST_F(XFrontTest, KeysQueueWholeTranslationsOnly) {
    Display* d = xDisplay();
    // Calls the action directly with a made-up event, so nothing passes through the server or the
    // dispatch. The keysym is turned into a keycode, which means that state decides which of the
    // symbols on a shared key is meant.
    auto press = [&](KeySym sym, unsigned state = 0) {
        XEvent event{};
        event.xkey.type = KeyPress;
        event.xkey.display = d;
        event.xkey.window = drawingWindow();
        event.xkey.keycode = XKeysymToKeycode(d, sym);
        event.xkey.state = state;
        keysAction(xstate.drawingWidget, &event, nullptr, nullptr);
    };
    // The queue is not a terminated string, so the length comes from keyCount.
    auto queued = [&] { return std::string(reinterpret_cast<char*>(xstate.keyQueue), static_cast<size_t>(xstate.keyCount)); };
    struct Case {
        KeySym sym;
        unsigned state;
        std::string bytes;
    };
    // An empty string means that the key must queue nothing. Mod2Mask plays Num Lock: with it the
    // keypad keys give digits with codes of their own, without it they act as editing keys.
    const Case cases[] = {
        {XK_BackSpace, 0, "\x08"}, {XK_Up, 0, "\x81"},     {XK_Down, 0, "\x82"},    {XK_Left, 0, "\x83"},
        {XK_Right, 0, "\x84"},     {XK_F1, 0, "\x85"},     {XK_F12, 0, "\x90"},     {XK_KP_0, Mod2Mask, "\x91"},
        {XK_KP_9, Mod2Mask, "\x9a"}, {XK_KP_Insert, 0, ""},      {XK_KP_Left, 0, "\x83"}, {XK_Escape, 0, "\x1b"}, {XK_Home, 0, "\x01"},
        {XK_KP_Home, 0, "\x01"},   {XK_End, 0, "\x05"},    {XK_Delete, 0, "\x7f"},  {XK_Prior, 0, ""},
        {XK_Return, 0, "\r"},      {XK_Tab, 0, "\t"},      {XK_a, 0, "a"},           {XK_a, ShiftMask, "A"},
        {XK_a, ControlMask, "\x01"}, {XK_k, ControlMask, "\x0b"}, {XK_Shift_L, 0, ""},
        // The keypad without Num Lock: its editing keys and Enter.
        {XK_KP_End, 0, "\x05"},   {XK_KP_Begin, 0, "\x01"}, {XK_KP_Delete, 0, "\x7f"}, {XK_KP_Enter, 0, "\r"},
        {XK_KP_Up, 0, "\x81"},    {XK_KP_Next, 0, ""},
    };
    for (const Case& c : cases) {
        xstate.keyCount = 0;
        ASSERT_NE(XKeysymToKeycode(d, c.sym), 0) << XKeysymToString(c.sym);
        press(c.sym, c.state);
        EXPECT_EQ(queued(), c.bytes) << XKeysymToString(c.sym);
    }

    // A key that gives two bytes is dropped whole when only one place is left.
    XRebindKeysym(d, XK_Prior, nullptr, 0, reinterpret_cast<const unsigned char*>("xy"), 2);
    xstate.keyCount = 0;
    press(XK_Prior);
    EXPECT_EQ(queued(), "xy");
    xstate.keyCount = 0;
    // The queue holds 32 bytes. With 31 taken, the two-byte key must leave no half of itself
    // behind, the single 'a' still fits in the last place, and the next one is dropped.
    for (int i = 0; i < 31; ++i) press(XK_b);
    press(XK_Prior);
    EXPECT_EQ(xstate.keyCount, 31);
    press(XK_a);
    EXPECT_EQ(xstate.keyCount, 32);
    press(XK_a);
    EXPECT_EQ(xstate.keyCount, 32);
    EXPECT_EQ(queued(), std::string(31, 'b') + "a");

    // Latin-1 bytes become ZSCII through the translation table (the default one here):
    // 'é' is 170, 'ä' 155; '¤', which the table lacks, is dropped.
    initCharset();
    XRebindKeysym(d, XK_Prior, nullptr, 0, reinterpret_cast<const unsigned char*>("\xe9\xe4\xa4"), 3);
    xstate.keyCount = 0;
    press(XK_Prior);
    EXPECT_EQ(queued(), "\xaa\x9b");
    xstate.keyCount = 0;
}

// Keysyms as characters: Latin-1 as themselves, 0x1000000 + U as U, the older sets
// through the table, at its ends and in each range that layouts send (0xAA9 and 0xAAE
// are the publishing set's em dash and ellipsis); others none.
TEST(KeysymCharacters, EachSetGivesItsUnicodeCharacter) {
    struct Case {
        unsigned long keysym;
        uint32_t unicode;
    };
    const Case cases[] = {
        {XK_space, 0x20},         {XK_asciitilde, 0x7E},    {XK_nobreakspace, 0xA0},   {XK_ydiaeresis, 0xFF},
        {XK_Aogonek, 0x104},      {XK_abovedot, 0x2D9},     {XK_rcaron, 0x159},        {XK_Hstroke, 0x126},
        {XK_gbreve, 0x11F},       {XK_kra, 0x138},          {XK_umacron, 0x16B},       {XK_OE, 0x152},
        {XK_oe, 0x153},           {XK_Ydiaeresis, 0x178},   {XK_Serbian_dje, 0x452},   {XK_Cyrillic_zhe, 0x436},
        {XK_Cyrillic_HARDSIGN, 0x42A}, {XK_Greek_ALPHAaccent, 0x386}, {XK_Greek_alpha, 0x3B1},
        {XK_Greek_switch, 0},     {0xAA9, 0x2014},          {0xAAE, 0x2026},     {XK_EcuSign, 0x20A0},
        {XK_EuroSign, 0x20AC},    {0x1000041, 0x41},        {0x100007F, 0},            {0x100009F, 0},
        {0x10000A0, 0xA0},        {0x1000153, 0x153},       {0x101F600, 0x1F600},      {0x110000, 0},
        {0x1110000, 0},           {0x7F, 0},                {0x100, 0},                {XK_Return, 0},
        {XK_dead_acute, 0},       {XK_Multi_key, 0},        {XK_Shift_L, 0},           {NoSymbol, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(unicodeOfKeysym(c.keysym), c.unicode) << std::hex << c.keysym;
}

// A key whose character the story's table lacks rings the bell and types nothing; one that
// it has is typed as its ZSCII code. The key is a spare keycode given each keysym in turn.
TEST_F(XFrontTest, KeysBeyondTheTableRingTheBellAndAreNotTyped) {
    Display* d = xDisplay();
    int xkbEvent = 0, xkbError = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(d, nullptr, &xkbEvent, &xkbError, &major, &minor)) GTEST_SKIP() << "no XKB on the server";
    XkbSelectEvents(d, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
    int lowest = 0, highest = 0, perCode = 0;
    XDisplayKeycodes(d, &lowest, &highest);
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(lowest), highest - lowest + 1, &perCode);
    int spare = 0;
    for (int code = highest; code >= lowest && !spare; --code) {
        bool empty = true;
        for (int i = 0; i < perCode; ++i) empty = empty && map[(code - lowest) * perCode + i] == NoSymbol;
        if (empty) spare = code;
    }
    XFree(map);
    ASSERT_NE(spare, 0) << "no spare keycode";
    auto bells = [&] {
        XSync(d, False);
        int count = 0;
        XEvent event;
        while (XCheckTypedEvent(d, xkbEvent, &event)) ++count;
        return count;
    };
    initCharset();
    bells();
    struct Case {
        KeySym sym;
        std::string keys;
    };
    const Case cases[] = {
        {XK_oe, "\xdc"}, {XK_eacute, "\xaa"}, {0x10000DC, "\xa0"}, {XK_a, "a"},
        {XK_rcaron, ""}, {XK_EuroSign, ""}, {XK_Cyrillic_sha, ""}, {0x101F600, ""}, {0x1000153 + 0x10000, ""},
    };
    for (const Case& c : cases) {
        KeySym sym = c.sym;
        XChangeKeyboardMapping(d, spare, 1, &sym, 1);
        XSync(d, False);
        XMappingEvent mapping{};
        mapping.type = MappingNotify;
        mapping.display = d;
        mapping.request = MappingKeyboard;
        mapping.first_keycode = spare;
        mapping.count = 1;
        XRefreshKeyboardMapping(&mapping);
        XEvent event{};
        event.xkey.type = KeyPress;
        event.xkey.display = d;
        event.xkey.window = drawingWindow();
        event.xkey.keycode = static_cast<unsigned>(spare);
        xstate.keyCount = 0;
        keysAction(xstate.drawingWidget, &event, nullptr, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(xstate.keyQueue), static_cast<size_t>(xstate.keyCount)), c.keys)
            << std::hex << c.sym;
        EXPECT_EQ(bells(), c.keys.empty() ? 1 : 0) << std::hex << c.sym;
    }
    KeySym none = NoSymbol;
    XChangeKeyboardMapping(d, spare, 1, &none, 1);
    XSync(d, False);
    xstate.keyCount = 0;
}

// waitForKey paints what is dirty, shows the cursor while it waits, and hands out the
// queued bytes in order; the keys come from real events through the dispatch.
TEST_F(XFrontTest, WaitForKeyTakesBytesInOrderWithTheCursorShown) {
    xstate.keyCount = 0;
    queueKeyBytes(reinterpret_cast<const uint8_t*>("pq"), 2);
    setFlowRow(4, {{"abc", styleRoman, red, blue}}, lineDirty);
    grid.cursor.row = 4;
    // The bytes are already queued, so this returns without any new key event, yet the dirty row
    // still gets painted and the cursor is hidden again on return.
    EXPECT_EQ(waitForKey(), 'p');
    EXPECT_FALSE(grid.screenLines[4].flags & lineDirty);
    EXPECT_EQ(grid.cursorShown, 0);
    EXPECT_EQ(waitForKey(), 'q');
    EXPECT_EQ(xstate.keyCount, 0);

    XEvent event{};
    event.xkey.type = KeyPress;
    event.xkey.display = xDisplay();
    event.xkey.window = drawingWindow();
    event.xkey.root = DefaultRootWindow(xDisplay());
    event.xkey.same_screen = True;
    event.xkey.keycode = XKeysymToKeycode(xDisplay(), XK_Left);
    // Unlike a direct call of the action, this goes through the server and back, so the key takes
    // the same path through the event queue and the dispatch as a typed one.
    XSendEvent(xDisplay(), drawingWindow(), False, KeyPressMask, &event);
    XFlush(xDisplay());
    EXPECT_EQ(waitForKey(), keyLeft);
}

// A wait with a deadline: once the clock has reached it the wait ends, before a key that
// is waiting, which the next wait hands out; without a key it ends at the deadline, not
// before, whatever clock the toolkit's timer keeps.
TEST_F(XFrontTest, AWaitEndsAtItsDeadlineBeforeTheKeysWaiting) {
    xstate.keyCount = 0;
    queueKeyBytes(reinterpret_cast<const uint8_t*>("p"), 1);
    EXPECT_EQ(nextKeyFromUser(keyClock()), keyTimeout);
    EXPECT_EQ(xstate.keyCount, 1);
    EXPECT_EQ(nextKeyFromUser(keyClock() + 60000), 'p');
    for (int milliseconds : {1, 120}) {
        int64_t deadline = keyClock() + milliseconds;
        EXPECT_EQ(nextKeyFromUser(deadline), keyTimeout);
        EXPECT_GE(keyClock(), deadline);
    }
}

// A scroll copy whose source row is covered: the GraphicsExpose that follows repaints it.
TEST_F(XFrontTest, ScrollCopyOverACoveredRowIsRepaired) {
    const uint16_t colours[testRows] = {black, red, green, yellow, blue, black, red, green, yellow, blue};
    for (int row = 0; row < testRows; ++row) {
        setFlowRow(row, {{"row", styleRoman, white, colours[row]}});
        renderRow(row);
    }
    pumpUntil([] { return false; }, 50);
    // Cover exactly row 5 with another window.
    int rootX = 0, rootY = 0;
    Window child;
    XTranslateCoordinates(xDisplay(), drawingWindow(), DefaultRootWindow(xDisplay()), 0, 0, &rootX, &rootY, &child);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = pixelOf(white);
    Window cover = XCreateWindow(xDisplay(), DefaultRootWindow(xDisplay()), rootX, rootY + testBorder + 5 * xstate.lineHeight,
                                 static_cast<unsigned>(xstate.areaWidth + 2 * testBorder), static_cast<unsigned>(xstate.lineHeight),
                                 0, CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                                 &attributes);
    XMapRaised(xDisplay(), cover);
    XSync(xDisplay(), False);
    pumpUntil([] { return false; }, 100);

    // The grid moves every row up by one; the pixels follow with scrollCopyUp.
    for (int row = 0; row < testRows - 1; ++row) setFlowRow(row, {{"row", styleRoman, white, colours[row + 1]}});
    setFlowRow(testRows - 1, {{"new", styleRoman, white, white}});
    grid.scrollTop = 0;
    grid.scrollBottom = testRows;
    scrollCopyUp(1);
    renderRow(testRows - 1);
    // waitForKey reads the copy's report before the key that follows it.
    XEvent key{};
    key.xkey.type = KeyPress;
    key.xkey.display = xDisplay();
    key.xkey.window = drawingWindow();
    key.xkey.root = DefaultRootWindow(xDisplay());
    key.xkey.same_screen = True;
    key.xkey.keycode = XKeysymToKeycode(xDisplay(), XK_Right);
    XSendEvent(xDisplay(), drawingWindow(), False, KeyPressMask, &key);
    xstate.keyCount = 0;
    EXPECT_EQ(waitForKey(), keyRight);
    EXPECT_EQ(xstate.staleRowsEnd, 0);
    XDestroyWindow(xDisplay(), cover);
    XSync(xDisplay(), False);
    pumpUntil([] { return false; }, 100);
    for (int row = 0; row < testRows - 1; ++row)
        EXPECT_EQ(grabRow(row).at(xstate.areaWidth - 1, 0), pixelOf(colours[row + 1])) << "row " << row;
}

// The size arithmetic: steps of 1.2 from the start-up size, rounded; the em kept within 6
// pixels and four times its own, level 0 always allowed.
TEST(Zoom, SizesAndBounds) {
    struct Size {
        double base;
        int level, pixels;
    };
    for (Size c : {Size{16, 0, 16}, Size{16, 1, 19}, Size{16, 2, 23}, Size{14.667, 1, 18}, Size{14.667, -1, 12},
                   Size{16, -5, 6}, Size{16, 7, 57}, Size{1, -3, 1}})
        EXPECT_EQ(zoomedSize(c.base, c.level), c.pixels) << c.base << " at " << c.level;
    struct Bound {
        int level, em, kept;
    };
    for (Bound c : {Bound{3, 16, 3}, Bound{100, 16, 7}, Bound{8, 16, 7}, Bound{-100, 16, -5}, Bound{-100, 12, -4},
                    Bound{-1, 6, 0}, Bound{-1, 5, 0}, Bound{0, 5, 0}, Bound{100, 5, 7}})
        EXPECT_EQ(clampZoomLevel(c.level, c.em), c.kept) << c.level << " with an em of " << c.em;
}

unsigned long pixelSizeOf(const FontInfo& font) {
    unsigned long size = 0;
    XGetFontProperty(font.metrics, XInternAtom(xDisplay(), "PIXEL_SIZE", False), &size);
    return size;
}

// A zoom reopens every face at the scaled size (core fonts here, which the server scales)
// and lays the text out again in the same window: the cells, the grid and the header, the
// widths measured anew, the row pixmap of the new height; the selection is dropped. Back at
// level 0 everything is as it was.
TEST_F(XFrontTest, ZoomScalesEveryFaceInTheSameWindowAndZeroRestoresIt) {
    struct Start {
        XFontStruct* metrics;
        unsigned long pixels;
        int width;
    } start[faceCount];
    for (int i = 0; i < faceCount; ++i)
        start[i] = {xstate.fontTable[i].metrics, pixelSizeOf(xstate.fontTable[i]), glyphWidth(xstate.fontTable[i], 'm')};
    const int width = xstate.windowWidth, height = xstate.windowHeight, mono = xstate.monoWidth, line = xstate.lineHeight;
    setFlowRow(3, {{"zoom", styleRoman, white, red}});
    renderRow(3);
    const Pixels row = grabRow(3);
    auto zoom = [](const char* steps) {
        String params[] = {const_cast<String>(steps)};
        Cardinal count = 1;
        zoomAction(xstate.drawingWidget, nullptr, params, &count);
    };
    struct Step {
        const char* steps;
        int level;
    };
    for (Step step : {Step{"+1", 1}, Step{"+1", 2}, Step{"-1", 1}, Step{"-1", 0}, Step{"-1", -1}, Step{"+2", 1}, Step{"0", 0}}) {
        xstate.selection.shown = true;
        zoom(step.steps);
        const int level = currentZoomLevel();
        ASSERT_EQ(level, step.level) << step.steps;
        ASSERT_TRUE(pumpUntil([] { return true; }));
        Window root;
        int x, y;
        unsigned w, h, border, depth;
        XGetGeometry(xDisplay(), drawingWindow(), &root, &x, &y, &w, &h, &border, &depth);
        EXPECT_EQ(static_cast<int>(w), width) << "the window keeps its size at " << level;
        EXPECT_EQ(static_cast<int>(h), height) << "the window keeps its size at " << level;
        EXPECT_FALSE(xstate.selection.shown);
        int ascent = 0, descent = 0;
        for (int i = 0; i < faceCount; ++i) {
            const FontInfo& font = xstate.fontTable[i];
            EXPECT_EQ(pixelSizeOf(font), static_cast<unsigned long>(zoomedSize(static_cast<double>(start[i].pixels), level)))
                << "face " << i << " at " << level;
            ascent = std::max(ascent, font.ascent);
            descent = std::max(descent, font.descent);
            char m = 'm';
            EXPECT_EQ(glyphWidth(font, 'm'), XTextWidth(font.metrics, &m, 1)) << "face " << i << " measured anew";
        }
        EXPECT_EQ(xstate.monoWidth, xstate.fontTable[fontMono].width);
        EXPECT_EQ(xstate.lineHeight, ascent + descent);
        EXPECT_EQ(glyphWidth(xstate.fontTable[fontGraphics], 'a'), xstate.monoWidth);
        EXPECT_EQ(cursorPixelWidth(), std::max(1, xstate.monoWidth / 3));
        EXPECT_EQ(grid.gridColumns, (width - 2 * testBorder) / xstate.monoWidth);
        EXPECT_EQ(grid.gridRows, (height - 2 * testBorder) / xstate.lineHeight);
        EXPECT_EQ(screenColumns(), grid.gridColumns) << "the header has the columns";
        EXPECT_EQ(loaded.storyImage[header::screenRows], grid.gridRows) << "the header has the rows";
        EXPECT_EQ(textAreaWidth(), grid.gridColumns * xstate.monoWidth);
        // The row is painted to its last pixel line at the new height.
        setFlowRow(3, {{"zoom", styleRoman, white, red}});
        renderRow(3);
        EXPECT_EQ(grabRow(3).at(xstate.areaWidth - 1, xstate.lineHeight - 1), pixelOf(red)) << "at " << level;
    }
    EXPECT_EQ(currentZoomLevel(), 0);
    for (int i = 0; i < faceCount; ++i) {
        EXPECT_EQ(xstate.fontTable[i].metrics, start[i].metrics) << "face " << i << " is the start-up font again";
        EXPECT_EQ(glyphWidth(xstate.fontTable[i], 'm'), start[i].width);
    }
    EXPECT_EQ(xstate.monoWidth, mono);
    EXPECT_EQ(xstate.lineHeight, line);
    EXPECT_EQ(grid.gridRows, testRows);
    EXPECT_EQ(grid.gridColumns, testColumns);
    EXPECT_EQ(grabRow(3), row);
    // Beyond the bounds: the em of 12 pixels stops at 4 steps down (6 pixels), 7 up.
    zoomTo(-10);
    EXPECT_EQ(currentZoomLevel(), -4);
    EXPECT_EQ(pixelSizeOf(xstate.fontTable[fontNormal]), 6u);
    zoomTo(10);
    EXPECT_EQ(currentZoomLevel(), 7);
    zoomTo(0);
    EXPECT_EQ(grid.gridColumns, testColumns);
}

}  // namespace
}  // namespace velbrin

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    using namespace velbrin;
    static std::string options[] = {
        "*normal: -adobe-helvetica-medium-r-normal--12-120-75-75-p-67-iso8859-1",
        "*bold: -adobe-helvetica-bold-r-normal--12-120-75-75-p-70-iso8859-1",
        "*italic: -adobe-helvetica-medium-o-normal--12-120-75-75-p-67-iso8859-1",
        "*boldItalic: -adobe-helvetica-bold-o-normal--12-120-75-75-p-69-iso8859-1",
        "*mono: -misc-fixed-medium-r-normal--20-200-75-75-c-100-iso8859-1",
        // Mono faces of other widths, so that each is told apart by its width.
        "*monoBold: -adobe-courier-bold-r-normal--14-140-75-75-m-90-iso8859-1",
        "*monoItalic: -adobe-courier-medium-o-normal--12-120-75-75-m-70-iso8859-1",
        "*monoBoldItalic: -adobe-courier-bold-o-normal--10-100-75-75-m-60-iso8859-1",
        "*wide: " + std::to_string(testColumns),
        "*high: " + std::to_string(testRows),
        // The margins as given, and the text the window's whole width.
        "*margin: " + std::to_string(testBorder),
        "*Xft.dpi: 96",
        "*textWidth: 0",
    };
    std::vector<char*> args = {argv[0]};
    for (std::string& option : options) {
        args.push_back(const_cast<char*>("-xrm"));
        args.push_back(option.data());
    }
    args.push_back(nullptr);
    int count = static_cast<int>(args.size()) - 1;
    loaded.storyImage[header::version] = 5;
    allocateGrid();
    initialiseToolkit(count, args.data());
    createWindow();
    if (!pumpUntil([] { return xstate.exposedOnce; })) {
        std::fprintf(stderr, "the window was never exposed\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
