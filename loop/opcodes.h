// The opcode table: every opcode written once, with its form and number, name, the story
// versions in which it executes, what follows its operands, and its handler in the
// instruction loop. The per-version dispatch tables, the loop's handler labels and the
// names in traces all come from this one list.
#pragma once
#include <array>
#include <cstdint>

namespace velbrin {

// Forms of an opcode number. Long is the long form of a 2OP opcode where it needs a
// handler of its own (the two operands go to the handler directly, not through the
// operand set); every other 2OP opcode runs the same handler in both forms.
enum class OpcodeForm : uint8_t { Two, Long, One, Zero, Var, Ext };

// What follows the operands.
enum OpcodeFlags : uint8_t {
    Plain = 0,
    Stores = 1,     // a store variable byte
    Branches = 2,   // branch data
    Text = 4,       // an encoded string
    Calls = 8,      // a routine call: its store happens at the return
};
constexpr OpcodeFlags operator|(OpcodeFlags a, OpcodeFlags b) {
    return static_cast<OpcodeFlags>(static_cast<uint8_t>(a) | b);
}

// X(form, number, name, first version, last version, flags, handler)
// A number missing for a version is illegal there ("Illegal opcode"). Two rows may share a
// number when their versions do not overlap. The extended row of firstUnassignedExt
// stands for every extended number from there to 255: none is assigned, so a story that
// uses one gets nothing done, its operands read.
constexpr uint8_t firstUnassignedExt = 30;
#define VELBRIN_OPCODES(X)                                                        \
    X(Two, 1, "je", 1, 8, Branches, Je)                                           \
    X(Long, 1, "je", 1, 8, Branches, JeLong)                                      \
    X(Two, 2, "jl", 1, 8, Branches, Jl)                                           \
    X(Two, 3, "jg", 1, 8, Branches, Jg)                                           \
    X(Two, 4, "dec_chk", 1, 8, Branches, DecChk)                                  \
    X(Two, 5, "inc_chk", 1, 8, Branches, IncChk)                                  \
    X(Two, 6, "jin", 1, 8, Branches, Jin)                                         \
    X(Two, 7, "test", 1, 8, Branches, Test)                                       \
    X(Two, 8, "or", 1, 8, Stores, Or)                                             \
    X(Two, 9, "and", 1, 8, Stores, And)                                           \
    X(Two, 10, "test_attr", 1, 8, Branches, TestAttr)                             \
    X(Two, 11, "set_attr", 1, 8, Plain, SetAttr)                                  \
    X(Two, 12, "clear_attr", 1, 8, Plain, ClearAttr)                              \
    X(Two, 13, "store", 1, 8, Plain, Store)                                       \
    X(Two, 14, "insert_obj", 1, 8, Plain, InsertObj)                              \
    X(Two, 15, "loadw", 1, 8, Stores, Loadw)                                      \
    X(Two, 16, "loadb", 1, 8, Stores, Loadb)                                      \
    X(Two, 17, "get_prop", 1, 8, Stores, GetProp)                                 \
    X(Two, 18, "get_prop_addr", 1, 8, Stores, GetPropAddr)                        \
    X(Two, 19, "get_next_prop", 1, 8, Stores, GetNextProp)                        \
    X(Two, 20, "add", 1, 8, Stores, Add)                                          \
    X(Two, 21, "sub", 1, 8, Stores, Sub)                                          \
    X(Two, 22, "mul", 1, 8, Stores, Mul)                                          \
    X(Two, 23, "div", 1, 8, Stores, Div)                                          \
    X(Two, 24, "mod", 1, 8, Stores, Mod)                                          \
    X(Two, 25, "call_2s", 1, 8, Stores | Calls, Call2s)                           \
    X(Long, 25, "call_2s", 1, 8, Stores | Calls, Call2sLong)                      \
    X(Two, 26, "call_2n", 5, 8, Calls, Call2n)                                    \
    X(Long, 26, "call_2n", 5, 8, Calls, Call2nLong)                               \
    X(Two, 27, "set_colour", 5, 5, Plain, SetColour)                              \
    X(Two, 27, "set_colour", 6, 6, Plain, V6SetColour)                            \
    X(Two, 27, "set_colour", 7, 8, Plain, SetColour)                              \
    X(Two, 28, "throw", 5, 8, Plain, Throw)                                       \
                                                                                  \
    X(One, 0, "jz", 1, 8, Branches, Jz)                                           \
    X(One, 1, "get_sibling", 1, 8, Stores | Branches, GetSibling)                 \
    X(One, 2, "get_child", 1, 8, Stores | Branches, GetChild)                     \
    X(One, 3, "get_parent", 1, 8, Stores, GetParent)                              \
    X(One, 4, "get_prop_len", 1, 8, Stores, GetPropLen)                           \
    X(One, 5, "inc", 1, 8, Plain, Inc)                                            \
    X(One, 6, "dec", 1, 8, Plain, Dec)                                            \
    X(One, 7, "print_addr", 1, 8, Plain, PrintAddr)                               \
    X(One, 8, "call_1s", 4, 8, Stores | Calls, Call1s)                            \
    X(One, 9, "remove_obj", 1, 8, Plain, RemoveObj)                               \
    X(One, 10, "print_obj", 1, 8, Plain, PrintObj)                                \
    X(One, 11, "ret", 1, 8, Plain, Ret)                                           \
    X(One, 12, "jump", 1, 8, Plain, Jump)                                         \
    X(One, 13, "print_paddr", 1, 8, Plain, PrintPaddr)                            \
    X(One, 14, "load", 1, 8, Stores, Load)                                        \
    X(One, 15, "not", 1, 4, Stores, Not)                                          \
    X(One, 15, "call_1n", 5, 8, Calls, Call1n)                                    \
                                                                                  \
    X(Zero, 0, "rtrue", 1, 8, Plain, Rtrue)                                       \
    X(Zero, 1, "rfalse", 1, 8, Plain, Rfalse)                                     \
    X(Zero, 2, "print", 1, 8, Text, Print)                                        \
    X(Zero, 3, "print_ret", 1, 8, Text, PrintRet)                                 \
    X(Zero, 4, "nop", 1, 8, Plain, Nop)                                           \
    X(Zero, 5, "save", 1, 3, Branches, Save)                                      \
    X(Zero, 5, "save", 4, 4, Stores, Save)                                        \
    X(Zero, 6, "restore", 1, 3, Branches, Restore)                                \
    X(Zero, 6, "restore", 4, 4, Stores, Restore)                                  \
    X(Zero, 7, "restart", 1, 8, Plain, Restart)                                   \
    X(Zero, 8, "ret_popped", 1, 8, Plain, RetPopped)                              \
    X(Zero, 9, "pop", 1, 4, Plain, Pop)                                           \
    X(Zero, 9, "catch", 5, 8, Stores, Catch)                                      \
    X(Zero, 10, "quit", 1, 8, Plain, Quit)                                        \
    X(Zero, 11, "new_line", 1, 8, Plain, NewLine)                                 \
    X(Zero, 12, "show_status", 3, 3, Plain, ShowStatus)                           \
    X(Zero, 12, "show_status", 4, 8, Plain, Nop)                                  \
    X(Zero, 13, "verify", 3, 8, Branches, Verify)                                 \
    X(Zero, 14, "extended", 1, 4, Plain, ExtendedIllegal)                         \
    X(Zero, 14, "extended", 5, 8, Plain, Extended)                                \
    X(Zero, 15, "piracy", 5, 8, Branches, Piracy)                                 \
                                                                                  \
    X(Var, 0, "call", 1, 3, Stores | Calls, Call)                                 \
    X(Var, 0, "call_vs", 4, 8, Stores | Calls, Call)                              \
    X(Var, 1, "storew", 1, 8, Plain, Storew)                                      \
    X(Var, 2, "storeb", 1, 8, Plain, Storeb)                                      \
    X(Var, 3, "put_prop", 1, 8, Plain, PutProp)                                   \
    X(Var, 4, "sread", 1, 4, Plain, Read)                                         \
    X(Var, 4, "aread", 5, 8, Stores, Read)                                        \
    X(Var, 5, "print_char", 1, 8, Plain, PrintChar)                               \
    X(Var, 6, "print_num", 1, 8, Plain, PrintNum)                                 \
    X(Var, 7, "random", 1, 8, Stores, Random)                                     \
    X(Var, 8, "push", 1, 8, Plain, Push)                                          \
    X(Var, 9, "pull", 1, 5, Plain, Pull)                                          \
    X(Var, 9, "pull", 6, 6, Stores, PullStores)                                   \
    X(Var, 9, "pull", 7, 8, Plain, Pull)                                          \
    X(Var, 10, "split_window", 1, 5, Plain, SplitWindow)                          \
    X(Var, 10, "split_window", 6, 6, Plain, V6SplitWindow)                        \
    X(Var, 10, "split_window", 7, 8, Plain, SplitWindow)                          \
    X(Var, 11, "set_window", 1, 5, Plain, SetWindow)                              \
    X(Var, 11, "set_window", 6, 6, Plain, V6SetWindow)                            \
    X(Var, 11, "set_window", 7, 8, Plain, SetWindow)                              \
    X(Var, 12, "call_vs2", 1, 8, Stores | Calls, Call)                            \
    X(Var, 13, "erase_window", 4, 5, Plain, EraseWindow)                          \
    X(Var, 13, "erase_window", 6, 6, Plain, V6EraseWindow)                        \
    X(Var, 13, "erase_window", 7, 8, Plain, EraseWindow)                          \
    X(Var, 14, "erase_line", 4, 5, Plain, EraseLine)                              \
    X(Var, 14, "erase_line", 6, 6, Plain, V6EraseLine)                            \
    X(Var, 14, "erase_line", 7, 8, Plain, EraseLine)                              \
    X(Var, 15, "set_cursor", 4, 5, Plain, SetCursor)                              \
    X(Var, 15, "set_cursor", 6, 6, Plain, V6SetCursor)                            \
    X(Var, 15, "set_cursor", 7, 8, Plain, SetCursor)                              \
    X(Var, 16, "get_cursor", 4, 5, Plain, GetCursor)                              \
    X(Var, 16, "get_cursor", 6, 6, Plain, V6GetCursor)                            \
    X(Var, 16, "get_cursor", 7, 8, Plain, GetCursor)                              \
    X(Var, 17, "set_text_style", 4, 5, Plain, SetTextStyle)                       \
    X(Var, 17, "set_text_style", 6, 6, Plain, V6SetTextStyle)                     \
    X(Var, 17, "set_text_style", 7, 8, Plain, SetTextStyle)                       \
    X(Var, 18, "buffer_mode", 4, 5, Plain, BufferMode)                            \
    X(Var, 18, "buffer_mode", 6, 6, Plain, V6BufferMode)                          \
    X(Var, 18, "buffer_mode", 7, 8, Plain, BufferMode)                            \
    X(Var, 19, "output_stream", 3, 8, Plain, OutputStream)                        \
    X(Var, 20, "input_stream", 3, 8, Plain, InputStream)                          \
    X(Var, 21, "sound_effect", 3, 8, Plain, SoundEffect)                          \
    X(Var, 22, "read_char", 4, 8, Stores, ReadChar)                               \
    X(Var, 23, "scan_table", 4, 4, Stores | Branches, ScanTable4)                 \
    X(Var, 23, "scan_table", 5, 8, Stores | Branches, ScanTable5)                 \
    X(Var, 24, "not", 5, 8, Stores, Not)                                          \
    X(Var, 25, "call_vn", 5, 8, Calls, CallVn)                                    \
    X(Var, 26, "call_vn2", 5, 8, Calls, CallVn)                                   \
    X(Var, 27, "tokenise", 5, 8, Plain, Tokenise)                                 \
    X(Var, 28, "encode_text", 5, 8, Plain, EncodeText)                            \
    X(Var, 29, "copy_table", 5, 8, Plain, CopyTable)                              \
    X(Var, 30, "print_table", 5, 8, Plain, PrintTable)                            \
    X(Var, 31, "check_arg_count", 5, 8, Branches, CheckArgCount)                  \
                                                                                  \
    X(Ext, 0, "save", 5, 8, Stores, Save)                                         \
    X(Ext, 1, "restore", 5, 8, Stores, Restore)                                   \
    X(Ext, 2, "log_shift", 5, 8, Stores, LogShift)                                \
    X(Ext, 3, "art_shift", 5, 8, Stores, ArtShift)                                \
    X(Ext, 4, "set_font", 5, 5, Stores, SetFont)                                  \
    X(Ext, 4, "set_font", 6, 6, Stores, V6SetFont)                                \
    X(Ext, 4, "set_font", 7, 8, Stores, SetFont)                                  \
    X(Ext, 5, "draw_picture", 5, 5, Plain, Nop)                                   \
    X(Ext, 5, "draw_picture", 6, 6, Plain, DrawPicture)                           \
    X(Ext, 5, "draw_picture", 7, 8, Plain, Nop)                                   \
    X(Ext, 6, "picture_data", 5, 5, Branches, PictureData)                        \
    X(Ext, 6, "picture_data", 6, 6, Branches, V6PictureData)                      \
    X(Ext, 6, "picture_data", 7, 8, Branches, PictureData)                        \
    X(Ext, 7, "erase_picture", 5, 5, Plain, Nop)                                  \
    X(Ext, 7, "erase_picture", 6, 6, Plain, ErasePicture)                         \
    X(Ext, 7, "erase_picture", 7, 8, Plain, Nop)                                  \
    X(Ext, 8, "set_margins", 5, 5, Plain, Nop)                                    \
    X(Ext, 8, "set_margins", 6, 6, Plain, SetMargins)                             \
    X(Ext, 8, "set_margins", 7, 8, Plain, Nop)                                    \
    X(Ext, 9, "save_undo", 5, 8, Stores, SaveUndo)                                \
    X(Ext, 10, "restore_undo", 5, 8, Stores, RestoreUndo)                         \
    X(Ext, 11, "print_unicode", 5, 8, Plain, PrintUnicode)                        \
    X(Ext, 12, "check_unicode", 5, 8, Stores, CheckUnicode)                       \
    X(Ext, 13, "set_true_colour", 5, 5, Plain, SetTrueColour)                     \
    X(Ext, 13, "set_true_colour", 6, 6, Plain, V6SetTrueColour)                   \
    X(Ext, 13, "set_true_colour", 7, 8, Plain, SetTrueColour)                     \
    X(Ext, 16, "move_window", 6, 6, Plain, MoveWindow)                            \
    X(Ext, 17, "window_size", 6, 6, Plain, WindowSize)                            \
    X(Ext, 18, "window_style", 6, 6, Plain, WindowStyle)                          \
    X(Ext, 19, "get_wind_prop", 6, 6, Stores, GetWindProp)                        \
    X(Ext, 20, "scroll_window", 6, 6, Plain, ScrollWindow)                        \
    X(Ext, 21, "pop_stack", 6, 6, Plain, PopStack)                                \
    X(Ext, 22, "read_mouse", 6, 6, Plain, ReadMouse)                              \
    X(Ext, 23, "mouse_window", 6, 6, Plain, MouseWindow)                          \
    X(Ext, 24, "push_stack", 6, 6, Branches, PushStack)                           \
    X(Ext, 25, "put_wind_prop", 6, 6, Plain, PutWindProp)                         \
    X(Ext, 26, "print_form", 6, 6, Plain, PrintForm)                              \
    X(Ext, 27, "make_menu", 6, 6, Branches, MakeMenu)                             \
    X(Ext, 28, "picture_table", 6, 6, Plain, Nop)                                 \
    X(Ext, 29, "buffer_screen", 6, 6, Stores, BufferScreen)                       \
    X(Ext, firstUnassignedExt, "ext_unassigned", 5, 8, Plain, Nop)

// The specialised families: opcodes, named by their handler above, whose decoded records
// get handlers of their own for each kind of operand they have. S(handler, shape, work)
//   shape  Two, One: a handler for each kind of each of its two (one) operands; TwoBranch,
//          OneBranch: the same, and again (suffix Back) for a branch that may go
//          backwards or leave the story; Set: one handler, the operand set filled from
//          the record; Bare: one handler for an opcode without operands (0OP).
//   work   Inline: the opcode's work in each handler; Handover: each handler fetches the
//          operands and goes on to the opcode's own body.
// A specialised form of another opcode is a line here; the handlers, their numbers, the
// loop's table of them and the decoder's choice all follow from it.
#define VELBRIN_SPECIALISED(S)                                                        \
    S(Or, Two, Inline)                                                                \
    S(And, Two, Inline)                                                               \
    S(Add, Two, Inline)                                                               \
    S(Sub, Two, Inline)                                                               \
    S(Mul, Two, Inline)                                                               \
    S(Loadw, Two, Inline)                                                             \
    S(Loadb, Two, Inline)                                                             \
    S(GetProp, Two, Inline)                                                           \
    S(GetPropAddr, Two, Inline)                                                       \
    S(JeLong, TwoBranch, Inline)                                                      \
    S(Jl, TwoBranch, Inline)                                                          \
    S(Jg, TwoBranch, Inline)                                                          \
    S(Test, TwoBranch, Inline)                                                        \
    S(Jin, TwoBranch, Inline)                                                         \
    S(TestAttr, TwoBranch, Inline)                                                    \
    S(DecChk, Two, Handover)                                                          \
    S(IncChk, Two, Handover)                                                          \
    S(Store, Two, Handover)                                                           \
    S(InsertObj, Two, Handover)                                                       \
    S(Div, Two, Handover)                                                             \
    S(Mod, Two, Handover)                                                             \
    S(Call2sLong, Two, Handover)                                                      \
    S(Call2nLong, Two, Handover)                                                      \
    S(Jz, OneBranch, Inline)                                                          \
    S(GetSibling, OneBranch, Inline)                                                  \
    S(GetChild, OneBranch, Inline)                                                    \
    S(GetParent, One, Inline)                                                         \
    S(GetPropLen, One, Inline)                                                        \
    S(Push, One, Inline)                                                              \
    S(Inc, One, Handover)                                                             \
    S(Dec, One, Handover)                                                             \
    S(Ret, One, Inline)                                                               \
    S(Jump, One, Handover)                                                            \
    S(Load, One, Handover)                                                            \
    S(Call1s, One, Handover)                                                          \
    S(Call1n, One, Handover)                                                          \
    S(Rtrue, Bare, Inline)                                                            \
    S(Rfalse, Bare, Inline)                                                           \
    S(RetPopped, Bare, Inline)                                                        \
    S(Call, Set, Handover)                                                          \
    S(CallVn, Set, Handover)                                                        \
    S(Call2s, Set, Handover)                                                        \
    S(Call2n, Set, Handover)                                                        \
    S(Storew, Set, Handover)                                                        \
    S(Storeb, Set, Handover)                                                        \
    S(Pull, Set, Handover)                                                          \
    S(Je, Set, Handover)

// The kinds of operand that specialised handlers are made for: a constant (C), a global
// variable (G), a local variable (L) and the stack (S), in the order of their handlers.
#define VELBRIN_KINDS_ONE(M, ...) M(__VA_ARGS__, C) M(__VA_ARGS__, G) M(__VA_ARGS__, L) M(__VA_ARGS__, S)
#define VELBRIN_KINDS_TWO_AFTER(M, ...) \
    M(__VA_ARGS__, C) M(__VA_ARGS__, G) M(__VA_ARGS__, L) M(__VA_ARGS__, S)
#define VELBRIN_KINDS_TWO(M, ...)                                                     \
    VELBRIN_KINDS_TWO_AFTER(M, __VA_ARGS__, C) VELBRIN_KINDS_TWO_AFTER(M, __VA_ARGS__, G) \
    VELBRIN_KINDS_TWO_AFTER(M, __VA_ARGS__, L) VELBRIN_KINDS_TWO_AFTER(M, __VA_ARGS__, S)

// The handlers of a family of each shape: V(handler, work, back, first kind, second kind),
// with back true for the handlers of branches that may go backwards, a kind of None for
// an operand the shape does not fetch, and Set for the operand set. In the order of the
// handler numbers.
#define VELBRIN_SHAPE_Two(V, op, work) VELBRIN_KINDS_TWO(V, op, work, false)
#define VELBRIN_SHAPE_TwoBranch(V, op, work) VELBRIN_KINDS_TWO(V, op, work, false) VELBRIN_KINDS_TWO(V, op, work, true)
#define VELBRIN_SHAPE_ONE_(V, op, work, back, kind) V(op, work, back, kind, None)
#define VELBRIN_SHAPE_One(V, op, work) VELBRIN_KINDS_ONE(VELBRIN_SHAPE_ONE_, V, op, work, false)
#define VELBRIN_SHAPE_OneBranch(V, op, work) \
    VELBRIN_KINDS_ONE(VELBRIN_SHAPE_ONE_, V, op, work, false) VELBRIN_KINDS_ONE(VELBRIN_SHAPE_ONE_, V, op, work, true)
#define VELBRIN_SHAPE_Set(V, op, work) V(op, work, false, Set, None)
#define VELBRIN_SHAPE_Bare(V, op, work) V(op, work, false, None, None)
// A use expands every handler of every family with its own V through a family macro:
//   #define F(op, shape, work) VELBRIN_SHAPE_##shape(V, op, work)
//   VELBRIN_SPECIALISED(F)

struct OpcodeInfo {
    OpcodeForm form;
    uint8_t number;
    const char* name;
    uint8_t firstVersion, lastVersion;
    OpcodeFlags flags;
};

// Row 0 is the illegal opcode, which every slot without a row of its own dispatches to.
inline constexpr OpcodeInfo opcodeTable[] = {
    {OpcodeForm::Zero, 0, "illegal", 0, 0, Plain},
#define VELBRIN_OPCODE_INFO(form, number, name, first, last, flags, handler) \
    {OpcodeForm::form, number, name, first, last, flags},
    VELBRIN_OPCODES(VELBRIN_OPCODE_INFO)
#undef VELBRIN_OPCODE_INFO
};
constexpr int opcodeRows = sizeof opcodeTable / sizeof opcodeTable[0];
static_assert(opcodeRows < 256, "rows are numbered by a byte");

constexpr bool storesResult(const OpcodeInfo& o) { return o.flags & Stores; }
constexpr bool takesBranch(const OpcodeInfo& o) { return o.flags & Branches; }

// For every version (index 0: not a valid version) the row of each opcode slot.
struct DispatchRows {
    uint8_t byte[9][256];   // by the first instruction byte
    uint8_t ext[9][256];    // by the extended opcode number
};

constexpr bool rowApplies(const OpcodeInfo& o, int version) {
    return version >= o.firstVersion && version <= o.lastVersion;
}

constexpr DispatchRows buildDispatchRows() {
    DispatchRows d{};
    for (int v = 1; v <= 8; ++v) {
        for (int row = 1; row < opcodeRows; ++row) {
            const OpcodeInfo& o = opcodeTable[row];
            if (!rowApplies(o, v)) continue;
            // Two rows for one slot in one version is a slip in the table: it stops the build.
            auto claim = [&](uint8_t& slot) {
                if (slot != 0) throw "two opcode rows claim one slot";
                slot = static_cast<uint8_t>(row);
            };
            // A long-form row replaces the 2OP row of its number, listed before it.
            auto replace = [&](uint8_t& slot) {
                const OpcodeInfo& two = opcodeTable[slot];
                if (slot == 0 || two.form != OpcodeForm::Two || two.number != o.number)
                    throw "a long-form row without its 2OP row";
                slot = static_cast<uint8_t>(row);
            };
            // Long form: operand kinds in bits 6 and 5; short form: the kind in bits 5 and 4.
            switch (o.form) {
                case OpcodeForm::Two:
                    for (int kinds = 0; kinds < 4; ++kinds) claim(d.byte[v][kinds << 5 | o.number]);
                    claim(d.byte[v][0xC0 | o.number]);
                    break;
                case OpcodeForm::Long:
                    for (int kinds = 0; kinds < 4; ++kinds) replace(d.byte[v][kinds << 5 | o.number]);
                    break;
                case OpcodeForm::One:
                    for (int kind = 0; kind < 3; ++kind) claim(d.byte[v][0x80 | kind << 4 | o.number]);
                    break;
                case OpcodeForm::Zero: claim(d.byte[v][0xB0 | o.number]); break;
                case OpcodeForm::Var: claim(d.byte[v][0xE0 | o.number]); break;
                case OpcodeForm::Ext:
                    if (o.number == firstUnassignedExt)
                        for (int n = firstUnassignedExt; n < 256; ++n) claim(d.ext[v][n]);
                    else
                        claim(d.ext[v][o.number]);
                    break;
            }
        }
    }
    return d;
}

inline constexpr DispatchRows dispatchRows = buildDispatchRows();

// The row that runs the instruction starting with `first` (and, for the extended form,
// whose opcode byte is `extended`) in a story of `version`.
constexpr const OpcodeInfo& opcodeAt(int version, uint8_t first, uint8_t extended = 0) {
    int v = version >= 1 && version <= 8 ? version : 0;
    int row = dispatchRows.byte[v][first];
    // Before version 5 the extended form is illegal.
    if (first == 0xBE && v >= 5) row = dispatchRows.ext[v][extended];
    return opcodeTable[row];
}

}  // namespace velbrin
