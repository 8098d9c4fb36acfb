// Window opcodes: split, select, erase, cursor placement, fonts, print_table.
#pragma once
#include <cstdint>

namespace velbrin {

struct OperandSet;

// Forgets the lower window's saved cursor (a fresh screen).
void resetWindows();
// Whether saved slot 0 holds the lower window's cursor (the upper window is selected).
bool lowerCursorIsSaved();
void setLowerCursorSaved(bool saved);
// The windows as a story finds them at its start (clearScreen: erase_window -1, which
// versions 4 and later get at the start and at a restart) or after a restore (split_window
// 0): the lower window selected with its own cursor.
void startWindows(bool clearScreen);

void splitWindow(uint16_t lines);
void setWindow(uint16_t window);
void eraseWindow(uint16_t window);
void eraseLine(uint16_t value);
void setCursor(uint16_t line, uint16_t column);
// get_cursor: the current window's cursor row and column, from 1, into words 0 and 1.
void storeCursor(uint16_t table);
// set_font: returns what the opcode stores.
uint16_t setFont(uint16_t font);
void printTable(const OperandSet& args);
// sound_effect: only the two bleeps exist here, as the display's bell.
void soundEffect(uint16_t number);

}  // namespace velbrin
