// Shared helpers of the text tests.
#pragma once
#include <string>

#include "screen/output.h"
#include "tests/support/test_frontend.h"

namespace velbrin::test {

// True once the output module passes codes on to the front end's echo.
inline bool outputReachesEcho() {
    testfe::echoed.clear();
    streamPutChar('x');
    bool ready = testfe::echoed == "x";
    testfe::echoed.clear();
    return ready;
}

}  // namespace velbrin::test
