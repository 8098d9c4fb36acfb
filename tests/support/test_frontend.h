// A front end for in-process tests: keys come from a queue, painting is recorded.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace velbrin {
struct ScreenLine;
}

namespace velbrin::testfe {

extern std::deque<uint8_t> keys;      // nextKeyFromUser takes from the front; keyTimeout
                                      // entries are timed waits running out (the clock
                                      // moves on to the deadline), skipped by waits
                                      // without a deadline
extern std::vector<int64_t> timeLeft; // at every nextKeyFromUser call, its deadline less
                                      // the clock; noDeadline for a wait without one
extern int64_t clockMs;               // keyClock(); a wait moves it on as time passes
extern int keyGap;                    // milliseconds from one key to the next (from the
                                      // first wait to the first key); default 0. A key
                                      // not come by the deadline waits for the next call.
extern std::vector<int> paintedRows;  // every renderRow call, in order
extern int scrollCopies;              // scrollCopyUp calls
extern std::vector<int> copiedLines;  // each scrollCopyUp's lines, in order
extern std::vector<std::string> picture;  // the screen as painted, a row's text each:
                                      // renderRow sets a row, scrollCopyUp moves rows
extern int waits;                     // waitForKey calls
extern int areaWidth;                 // textAreaWidth(); default 80
extern int (*widthOf)(int ch, int style);  // charPixelWidth; default 1 for every character
extern std::string echoed;            // the characters given to echoPutChar, in UTF-8
extern uint32_t showLimit;            // canShowCharacter: the characters below it; default all
extern int bells;                     // ringBell calls
extern void (*beforeKey)();           // called by every nextKeyFromUser before it takes a key

extern std::vector<std::string> v6Painted;  // the version 6 screen's operations, in order
extern int v6Width, v6Height;         // its size in pixels; default 80 by 24
extern std::vector<uint32_t> v6Canvas;     // the canvas v6ReadCanvas gives, v6PutCanvas sets
extern int v6CanvasWidth, v6CanvasHeight;
extern int v6CanvasChangedTop, v6CanvasChangedBottom;   // the rows v6ReadCanvas says changed

void queueKeys(std::string_view bytes);
void queueTimeouts(int count);   // count timed waits that run out before the next key
void reset();   // empties the queues and logs, clock 0, gap 0, width 1, area 80, no
                // beforeKey, all shown

// A row as text: fixed cells over flow cells, trailing blanks dropped.
std::string lineText(const ScreenLine& line);
// Row `row` of the grid as text.
std::string rowText(int row);

}  // namespace velbrin::testfe
