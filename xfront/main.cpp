// The X program: one story file and any toolkit options.
#include <cstdio>
#include <cstring>

#include "loop/loop.h"
#include "persist/autosave.h"
#include "machine/story.h"
#include "pictures/pictures.h"
#include "screen/grid.h"
#include "screen/speech.h"
#include "session/run.h"
#include "session/session.h"
#include "sound/sound.h"
#include "xfront/xfront.h"

int main(int argc, char** argv) {
    using namespace velbrin;
    allocateGrid();
    // -new is taken out first: the toolkit would read it as an abbreviation of its own.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-new") != 0) continue;
        xstate.freshStart = true;
        for (int k = i; k < argc; ++k) argv[k] = argv[k + 1];
        --argc;
        --i;
    }
    initialiseToolkit(argc, argv);
    if (argc != 2) {
        printUsage(argv[0]);
        return 2;
    }
    if (!openStoryOrReport(argv[0], argv[1])) return 1;
    // Before the load, whose header offers sounds and pictures only once they can be had.
    readSoundSettings();
    openSounds(argv[0], argv[1]);
    mouseAvailable = true;
    openPictures();
    loadStory();
    // A file that cannot be run ends with status 1, after its message and the closing key.
    bool loadFailed = machine.haltRequested;
    createWindow();
    startSpeech(xstate.appResources.speechCommand);
    LoopOptions options;
    if (autosaveEnabled() && resumeFromAutosave()) {
        options.resumed = true;
        // Saved at another size, the screen takes the window's as a resize would.
        if (grid.gridRows != xstate.textRows || grid.gridColumns != xstate.textColumns)
            resizeGrid(xstate.textRows, xstate.textColumns);
        std::fprintf(stderr, "%s: resumed the game left in %s (-new starts afresh)\n", xstate.programName,
                     autosavePath().c_str());
        showResumedInTitle(true);
    }
    startWindowAttention();
    watchStopSignals();
    options.attend = attendToWindow;
    options.banner = true;
    runStory(options);
    closeSounds();
    closePictures();
    return loadFailed ? 1 : 0;
}
