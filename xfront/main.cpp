// The X program: one story file and any toolkit options.
#include "loop/loop.h"
#include "machine/story.h"
#include "screen/grid.h"
#include "screen/speech.h"
#include "session/run.h"
#include "session/session.h"
#include "sound/sound.h"
#include "xfront/xfront.h"

int main(int argc, char** argv) {
    using namespace velbrin;
    allocateGrid();
    initialiseToolkit(argc, argv);
    if (argc != 2) {
        printUsage(argv[0]);
        return 2;
    }
    if (!openStoryOrReport(argv[0], argv[1])) return 1;
    // Before the load, whose header offers sounds only once their output is open.
    readSoundSettings();
    openSounds(argv[0], argv[1]);
    loadStory();
    // A file that cannot be run ends with status 1, after its message and the closing key.
    bool loadFailed = machine.haltRequested;
    createWindow();
    startSpeech(xstate.appResources.speechCommand);
    startWindowAttention();
    watchStopSignals();
    LoopOptions options;
    options.attend = attendToWindow;
    options.banner = true;
    runStory(options);
    closeSounds();
    return loadFailed ? 1 : 0;
}
