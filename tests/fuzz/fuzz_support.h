// Shared pieces of the fuzz harnesses: a front end fed from a fixed key script, and
// loading a story from memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velbrin::fuzz {

// Keys that nextKeyFromUser hands out; when they run out the run ends as after quit.
void setKeys(std::string_view keys);
// Loads the bytes as the story file (kept as storyFile) and resets the machine.
void loadFromMemory(const uint8_t* data, size_t size);
// Drops the story file.
void unload();
// A temporary working folder so that save and transcript files of the stories stay there.
void enterScratchFolder();
// When set, every code the output mirrors (the lower window's text) goes here too.
extern void (*echoHook)(uint16_t code);

}  // namespace velbrin::fuzz
