// A front end for in-process tests: keys come from a queue, painting is recorded.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace velbrin::testfe {

extern std::deque<uint8_t> keys;      // nextKeyFromUser takes from the front
extern std::vector<int> paintedRows;  // every renderRow call, in order
extern int scrollCopies;              // scrollCopyUp calls
extern int waits;                     // waitForKey calls
extern int areaWidth;                 // textAreaWidth(); default 80
extern int (*widthOf)(int ch, int style);  // charPixelWidth; default 1 for every character
extern std::string echoed;            // the characters given to echoPutChar, in UTF-8
extern uint32_t showLimit;            // canShowCharacter: the characters below it; default all
extern int bells;                     // ringBell calls
extern void (*beforeKey)();           // called by every nextKeyFromUser before it takes a key

void queueKeys(std::string_view bytes);
void reset();   // empties the queues and logs, width 1, area 80, no beforeKey, all shown

// Row `row` of the grid as text: fixed cells over flow cells, trailing blanks dropped.
std::string rowText(int row);

}  // namespace velbrin::testfe
