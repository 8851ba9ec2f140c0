// The window backend's pure parts: scan codes and hotkeys, where the picture goes, the colour
// conversion and the screenshot names. No display is needed.
#include <SDL_keyboard.h>
#include <SDL_pixels.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "host/window/keyboard.h"
#include "host/window/layout.h"
#include "host/window/picture_convert.h"
#include "host/window/screenshot.h"
#include "host/window/sharp_oracle.h"

namespace mode13::host {
namespace {

using Bytes = std::vector<uint8_t>;

}  // namespace

// GoogleTest finds this printer by argument-dependent lookup on Rect, so it has to sit in
// mode13::host itself. That lookup does not enter an unnamed namespace, which is why the one above
// is closed here and reopened after it. Without the printer a failed layout comparison would not
// show a rectangle as {x, y, w, h}.
void PrintTo(const Rect& r, std::ostream* os) {
  *os << "{" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << "}";
}

namespace {

// Collects one call's output in a fresh vector, so an expectation sees the bytes of that press
// alone. What persists between calls is the caller's KeyboardState, and the order of presses and
// releases on it decides what later calls return.
Bytes press(KeyboardState& state, SDL_Scancode scancode) {
  Bytes bytes;
  pressKey(state, scancode, bytes);
  return bytes;
}

Bytes release(KeyboardState& state, SDL_Scancode scancode) {
  Bytes bytes;
  releaseKey(state, scancode, bytes);
  return bytes;
}

// A break code is the make code with its top bit set: A is 1Eh down and 9Eh up. The E0h prefix can
// be all that tells two keys apart: keypad 8 and the Up arrow both use 48h, and Up sends E0h
// before it.
TEST(ScanCodes, PressAndReleaseSendMakeAndBreak) {
  struct Case {
    SDL_Scancode key;
    Bytes make;
    Bytes brk;
  };
  const Case cases[] = {
      {SDL_SCANCODE_ESCAPE, {0x01}, {0x81}},
      {SDL_SCANCODE_A, {0x1E}, {0x9E}},
      {SDL_SCANCODE_SPACE, {0x39}, {0xB9}},
      {SDL_SCANCODE_RETURN, {0x1C}, {0x9C}},
      {SDL_SCANCODE_KP_8, {0x48}, {0xC8}},
      {SDL_SCANCODE_F10, {0x44}, {0xC4}},
      {SDL_SCANCODE_F11, {0x57}, {0xD7}},
      {SDL_SCANCODE_NONUSBACKSLASH, {0x56}, {0xD6}},
      {SDL_SCANCODE_KP_MULTIPLY, {0x37}, {0xB7}},
      // Extended keys: E0h first, on the break as well.
      {SDL_SCANCODE_UP, {0xE0, 0x48}, {0xE0, 0xC8}},
      {SDL_SCANCODE_LEFT, {0xE0, 0x4B}, {0xE0, 0xCB}},
      {SDL_SCANCODE_RIGHT, {0xE0, 0x4D}, {0xE0, 0xCD}},
      {SDL_SCANCODE_DOWN, {0xE0, 0x50}, {0xE0, 0xD0}},
      {SDL_SCANCODE_KP_ENTER, {0xE0, 0x1C}, {0xE0, 0x9C}},
      {SDL_SCANCODE_RCTRL, {0xE0, 0x1D}, {0xE0, 0x9D}},
      {SDL_SCANCODE_RALT, {0xE0, 0x38}, {0xE0, 0xB8}},
      {SDL_SCANCODE_KP_DIVIDE, {0xE0, 0x35}, {0xE0, 0xB5}},
      {SDL_SCANCODE_DELETE, {0xE0, 0x53}, {0xE0, 0xD3}},
      {SDL_SCANCODE_LGUI, {0xE0, 0x5B}, {0xE0, 0xDB}},
      {SDL_SCANCODE_APPLICATION, {0xE0, 0x5D}, {0xE0, 0xDD}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SDL_GetScancodeName(c.key));
    // A new state for each key keeps a modifier or a held key from one case out of the next. The
    // check that nothing is held afterwards shows that the release cleared what the press had set.
    KeyboardState state;
    EXPECT_EQ(press(state, c.key), c.make);
    EXPECT_EQ(release(state, c.key), c.brk);
    EXPECT_TRUE(state.held.none());
  }
}

// Every key of a 104-key board plus the ISO 105th has a code, and no two keys share one.
TEST(ScanCodes, EveryStandardKeyHasItsOwnCode) {
  // The ranges rely on SDL numbering its scan codes in the order of the USB HID usage table. They
  // give 52, 41 and 8 keys, and the two added singly make 103. Print Screen and Pause are left out
  // because their bytes depend on other keys or form a whole sequence, so a single code cannot
  // describe them.
  std::vector<SDL_Scancode> keys;
  for (int k = SDL_SCANCODE_A; k <= SDL_SCANCODE_SLASH; ++k) {
    if (k != SDL_SCANCODE_NONUSHASH) keys.push_back(static_cast<SDL_Scancode>(k));
  }
  for (int k = SDL_SCANCODE_CAPSLOCK; k <= SDL_SCANCODE_KP_PERIOD; ++k) {
    if (k != SDL_SCANCODE_PRINTSCREEN && k != SDL_SCANCODE_PAUSE) {
      keys.push_back(static_cast<SDL_Scancode>(k));
    }
  }
  for (int k = SDL_SCANCODE_LCTRL; k <= SDL_SCANCODE_RGUI; ++k) {
    keys.push_back(static_cast<SDL_Scancode>(k));
  }
  keys.push_back(SDL_SCANCODE_NONUSBACKSLASH);
  keys.push_back(SDL_SCANCODE_APPLICATION);
  ASSERT_EQ(keys.size() + 2, 105u);  // with Print Screen and Pause

  // Uniqueness is judged on the prefix and the code together, since the code alone repeats: 1Ch is
  // Enter, and with the prefix it is keypad Enter.
  std::set<std::pair<bool, int>> seen;
  for (SDL_Scancode key : keys) {
    const SetOneKey code = setOneKey(key);
    EXPECT_NE(code.code, 0) << SDL_GetScancodeName(key);
    // The code must stay below 80h because the top bit is what marks a break; a make code with
    // that bit set would read as a release.
    EXPECT_LT(code.code, 0x80) << SDL_GetScancodeName(key);
    EXPECT_TRUE(seen.insert({code.extended, code.code}).second)
        << SDL_GetScancodeName(key) << " shares its code";
  }
  // The ISO key beside Enter is the ANSI backslash's position.
  EXPECT_EQ(setOneKey(SDL_SCANCODE_NONUSHASH).code, setOneKey(SDL_SCANCODE_BACKSLASH).code);
  // Code 0 means that a key has none. SDL_NUM_SCANCODES lies past the last valid scan code, so
  // this also pins the upper bound: an out-of-range value must give 0.
  EXPECT_EQ(setOneKey(SDL_SCANCODE_UNKNOWN).code, 0);
  EXPECT_EQ(setOneKey(SDL_NUM_SCANCODES).code, 0);
}

// A press of a key already held sends its make code again, prefix included, so the repeats arrive
// as further presses. The first release clears the held mark, and a second one then finds nothing
// to break.
TEST(ScanCodes, TypematicRepeatResendsTheMakeCode) {
  KeyboardState state;
  EXPECT_EQ(press(state, SDL_SCANCODE_UP), (Bytes{0xE0, 0x48}));
  EXPECT_EQ(press(state, SDL_SCANCODE_UP), (Bytes{0xE0, 0x48}));
  EXPECT_EQ(press(state, SDL_SCANCODE_UP), (Bytes{0xE0, 0x48}));
  EXPECT_EQ(release(state, SDL_SCANCODE_UP), (Bytes{0xE0, 0xC8}));
  EXPECT_EQ(release(state, SDL_SCANCODE_UP), Bytes{});  // one break per press run
}

// A key without a code must not be marked as held either; otherwise a later release of all keys
// would have to deal with a key that never sent a make.
TEST(ScanCodes, KeysWithoutACodeAndKeysNeverPressedSendNothing) {
  KeyboardState state;
  EXPECT_EQ(press(state, SDL_SCANCODE_UNKNOWN), Bytes{});
  EXPECT_EQ(press(state, SDL_SCANCODE_KP_HEXADECIMAL), Bytes{});
  EXPECT_EQ(release(state, SDL_SCANCODE_A), Bytes{});
  EXPECT_TRUE(state.held.none());
}

// Both halves leave together at the press: E1 1D 45 is the make and E1 9D C5 the break. The
// release therefore has nothing left to send, yet the key still counts as held until then, which
// is how the second press is known to be a repeat and stays silent.
TEST(ScanCodes, PauseSendsItsWholeSequenceAtThePress) {
  KeyboardState state;
  EXPECT_EQ(press(state, SDL_SCANCODE_PAUSE), (Bytes{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}));
  EXPECT_EQ(press(state, SDL_SCANCODE_PAUSE), Bytes{});  // no typematic repeat
  EXPECT_EQ(release(state, SDL_SCANCODE_PAUSE), Bytes{});

  press(state, SDL_SCANCODE_RCTRL);  // Ctrl+Pause is Break
  // With Ctrl down the key sends another code, again make and break at once: E0 46, then E0 C6.
  // The release before this matters, as without it the press would count as a repeat and send
  // nothing.
  EXPECT_EQ(press(state, SDL_SCANCODE_PAUSE), (Bytes{0xE0, 0x46, 0xE0, 0xC6}));
  EXPECT_EQ(release(state, SDL_SCANCODE_PAUSE), Bytes{});
}

TEST(ScanCodes, PrintScreenDependsOnTheModifiersAtThePress) {
  {
    KeyboardState state;
    // With no modifier held the key is wrapped in an extra shift code: E0 2A goes before the make
    // E0 37. The release undoes them in reverse order, E0 B7 first and then E0 AA.
    EXPECT_EQ(press(state, SDL_SCANCODE_PRINTSCREEN), (Bytes{0xE0, 0x2A, 0xE0, 0x37}));
    EXPECT_EQ(release(state, SDL_SCANCODE_PRINTSCREEN), (Bytes{0xE0, 0xB7, 0xE0, 0xAA}));
  }
  {
    KeyboardState state;
    press(state, SDL_SCANCODE_LSHIFT);
    // With a real Shift down the extra shift code is dropped. The form chosen here has to be
    // remembered in the state, because Shift is already up when the key is released and the
    // modifiers of that moment would select the longer break.
    EXPECT_EQ(press(state, SDL_SCANCODE_PRINTSCREEN), (Bytes{0xE0, 0x37}));
    release(state, SDL_SCANCODE_LSHIFT);  // the break still matches the make
    EXPECT_EQ(release(state, SDL_SCANCODE_PRINTSCREEN), (Bytes{0xE0, 0xB7}));
  }
  {
    KeyboardState state;
    press(state, SDL_SCANCODE_LALT);
    EXPECT_EQ(press(state, SDL_SCANCODE_PRINTSCREEN), (Bytes{0x54}));  // SysRq
    EXPECT_EQ(press(state, SDL_SCANCODE_PRINTSCREEN), (Bytes{0x54}));
    EXPECT_EQ(release(state, SDL_SCANCODE_PRINTSCREEN), (Bytes{0xD4}));
  }
}

TEST(ScanCodes, ReleasingAllSendsABreakForEveryHeldKeyOnce) {
  KeyboardState state;
  press(state, SDL_SCANCODE_A);
  press(state, SDL_SCANCODE_SPACE);
  press(state, SDL_SCANCODE_UP);
  press(state, SDL_SCANCODE_PRINTSCREEN);
  press(state, SDL_SCANCODE_PAUSE);
  release(state, SDL_SCANCODE_A);

  Bytes bytes;
  releaseAllKeys(state, bytes);
  // The breaks come in ascending SDL scan code order, not in the order of the presses: Space,
  // Print Screen, then Up, although Up went down before Print Screen. A was already released, and
  // Pause sent its break at the press, so neither adds a byte.
  EXPECT_EQ(bytes, (Bytes{0xB9, 0xE0, 0xB7, 0xE0, 0xAA, 0xE0, 0xC8}));
  EXPECT_TRUE(state.held.none());
  bytes.clear();
  releaseAllKeys(state, bytes);
  EXPECT_EQ(bytes, Bytes{});
  EXPECT_EQ(release(state, SDL_SCANCODE_SPACE), Bytes{});  // the late key-up sends no second break
}

// The second argument says whether Alt is held. Enter needs it to become a hotkey, while F12 is
// one with Alt down too. Space shows that Alt alone does not turn an ordinary key into a hotkey.
TEST(Hotkeys, AltEnterF11AndF12BelongToTheWindow) {
  EXPECT_EQ(hostHotkey(SDL_SCANCODE_RETURN, true), HostHotkey::toggleFullscreen);
  EXPECT_EQ(hostHotkey(SDL_SCANCODE_KP_ENTER, true), HostHotkey::toggleFullscreen);
  EXPECT_EQ(hostHotkey(SDL_SCANCODE_RETURN, false), HostHotkey::none);
  EXPECT_EQ(hostHotkey(SDL_SCANCODE_F11, false), HostHotkey::toggleFullscreen);
  EXPECT_EQ(hostHotkey(SDL_SCANCODE_F12, true), HostHotkey::screenshot);
  EXPECT_EQ(hostHotkey(SDL_SCANCODE_F10, false), HostHotkey::record);
  EXPECT_EQ(hostHotkey(SDL_SCANCODE_SPACE, true), HostHotkey::none);
  EXPECT_EQ(hostHotkey(SDL_SCANCODE_ESCAPE, false), HostHotkey::none);
  EXPECT_EQ(hostHotkey(SDL_SCANCODE_PAUSE, false), HostHotkey::togglePause);
  EXPECT_EQ(hostHotkey(SDL_SCANCODE_P, false), HostHotkey::togglePause);
  EXPECT_EQ(hostHotkey(SDL_SCANCODE_PERIOD, false), HostHotkey::step);
}

// Pause toggles once per press; the step key steps on at the typematic rate while held. Neither
// sends anything to the program.
TEST(Hotkeys, PauseActsOncePerPressAndAHeldStepStepsOn) {
  KeyboardState state;
  std::vector<uint8_t> bytes;
  // The two flags are Alt held, then whether this press is a repeat. The same bytes vector runs
  // through the whole test, so the final check covers the presses, repeats and releases of all
  // three keys.
  EXPECT_EQ(keyPressed(state, SDL_SCANCODE_PAUSE, false, false, bytes), HostHotkey::togglePause);
  EXPECT_EQ(keyPressed(state, SDL_SCANCODE_PAUSE, false, true, bytes), HostHotkey::none);
  keyReleased(state, SDL_SCANCODE_PAUSE, bytes);
  EXPECT_EQ(keyPressed(state, SDL_SCANCODE_PERIOD, false, false, bytes), HostHotkey::step);
  EXPECT_EQ(keyPressed(state, SDL_SCANCODE_PERIOD, false, true, bytes), HostHotkey::step);
  EXPECT_EQ(keyPressed(state, SDL_SCANCODE_PERIOD, false, true, bytes), HostHotkey::step);
  keyReleased(state, SDL_SCANCODE_PERIOD, bytes);
  EXPECT_EQ(keyPressed(state, SDL_SCANCODE_P, true, false, bytes), HostHotkey::togglePause);
  keyReleased(state, SDL_SCANCODE_P, bytes);
  EXPECT_TRUE(bytes.empty());
}

// The step-back key steps back once when pressed; held, its repeats rewind, and letting it go
// stops the rewind. The program sees none of it.
TEST(Hotkeys, AHeldStepBackRewindsUntilLetGo) {
  KeyboardState state;
  std::vector<uint8_t> bytes;
  EXPECT_EQ(keyPressed(state, SDL_SCANCODE_COMMA, false, false, bytes), HostHotkey::stepBack);
  // The repeat flag alone turns stepBack into rewind. The release has to report stopRewind so that
  // the caller knows when to end it, whereas the forward step key ends with none because each of
  // its repeats is a complete step.
  EXPECT_EQ(keyPressed(state, SDL_SCANCODE_COMMA, false, true, bytes), HostHotkey::rewind);
  EXPECT_EQ(keyPressed(state, SDL_SCANCODE_COMMA, false, true, bytes), HostHotkey::rewind);
  EXPECT_EQ(keyReleased(state, SDL_SCANCODE_COMMA, bytes), HostHotkey::stopRewind);
  EXPECT_EQ(keyPressed(state, SDL_SCANCODE_PERIOD, false, false, bytes), HostHotkey::step);
  EXPECT_EQ(keyReleased(state, SDL_SCANCODE_PERIOD, bytes), HostHotkey::none);
  EXPECT_TRUE(bytes.empty());
}

// Alt+Enter, F11 and F12 act once and send nothing, not on their repeats nor at their release,
// even when Alt is let go before Enter; a key the program already holds stays the program's.
TEST(Hotkeys, NeverReachTheProgramWithTheirRepeatsOrReleases) {
  KeyboardState state;
  std::vector<uint8_t> bytes;
  EXPECT_EQ(keyPressed(state, SDL_SCANCODE_LALT, false, false, bytes), HostHotkey::none);
  EXPECT_EQ(keyPressed(state, SDL_SCANCODE_RETURN, true, false, bytes),
            HostHotkey::toggleFullscreen);
  EXPECT_EQ(keyPressed(state, SDL_SCANCODE_RETURN, true, true, bytes), HostHotkey::none);
  keyReleased(state, SDL_SCANCODE_LALT, bytes);
  // Alt is up by now, so this repeat looks like a plain Enter. It must still be swallowed, because
  // the press that began it was taken as a hotkey; otherwise the program would get a 1Ch it never
  // saw begin.
  EXPECT_EQ(keyPressed(state, SDL_SCANCODE_RETURN, false, true, bytes), HostHotkey::none);
  keyReleased(state, SDL_SCANCODE_RETURN, bytes);
  EXPECT_EQ(keyPressed(state, SDL_SCANCODE_F12, false, false, bytes), HostHotkey::screenshot);
  EXPECT_EQ(keyPressed(state, SDL_SCANCODE_F12, false, true, bytes), HostHotkey::none);
  keyReleased(state, SDL_SCANCODE_F12, bytes);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x38, 0xB8})) << "only Alt reaches the program";

  bytes.clear();
  EXPECT_EQ(keyPressed(state, SDL_SCANCODE_RETURN, false, false, bytes), HostHotkey::none);
  // The reverse case: the program got the first make, so Alt going down later must not turn the
  // repeat into a hotkey. The program needs the matching break 9Ch too, or it would see Enter as
  // held for good.
  EXPECT_EQ(keyPressed(state, SDL_SCANCODE_RETURN, true, true, bytes), HostHotkey::none);
  keyReleased(state, SDL_SCANCODE_RETURN, bytes);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x1C, 0x1C, 0x9C})) << "Enter pressed before Alt";

  bytes.clear();
  EXPECT_EQ(keyPressed(state, SDL_SCANCODE_F11, false, false, bytes), HostHotkey::toggleFullscreen);
  // Releasing everything must also forget that F11 was taken as a hotkey, without sending D7h for
  // it. The next fresh press then toggles again.
  releaseAllKeys(state, bytes);  // focus lost with F11 down: its late release sends nothing
  keyReleased(state, SDL_SCANCODE_F11, bytes);
  EXPECT_EQ(keyPressed(state, SDL_SCANCODE_F11, false, false, bytes), HostHotkey::toggleFullscreen);
  EXPECT_TRUE(bytes.empty());
}

// The largest 4:3 rectangle that fits is rounded down and centred. For 1366x768 the height limits:
// 768 * 4 / 3 = 1024 wide, with (1366 - 1024) / 2 = 171 at the left. For 321x241 the width limits:
// 240.75 becomes 240 rows. A size of zero or less gives an empty rectangle, and sharp and nearest
// scaling share these results.
TEST(Layout, FourToThreeRectangleIsLetterboxedAndCentred) {
  struct Case {
    int w, h;
    Rect expected;
  };
  const Case cases[] = {
      {640, 480, {0, 0, 640, 480}},
      {800, 480, {80, 0, 640, 480}},
      {640, 600, {0, 60, 640, 480}},
      {1920, 1080, {240, 0, 1440, 1080}},
      {1366, 768, {171, 0, 1024, 768}},
      {321, 241, {0, 0, 321, 240}},
      {0, 0, {}},
      {-5, 100, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(aspectRect(c.w, c.h), c.expected) << c.w << "x" << c.h;
    EXPECT_EQ(pictureRect(Scaling::sharp, c.w, c.h), c.expected);
    EXPECT_EQ(pictureRect(Scaling::nearest, c.w, c.h), c.expected);
  }
}

// One whole factor serves both axes, the smaller of width / 320 and height / 200. 1000x700 gives 3
// and 3, so 960x600 at (20, 50); 639x1000 gives 1 and 5, so 1. The factor never drops below 1,
// which is why 300x150 gets negative offsets: (300 - 320) / 2 = -10.
TEST(Layout, IntegerScalingKeepsSquarePixelsCentred) {
  struct Case {
    int w, h;
    Rect expected;
  };
  const Case cases[] = {
      {640, 480, {0, 40, 640, 400}},       {1000, 700, {20, 50, 960, 600}},
      {1920, 1080, {160, 40, 1600, 1000}}, {639, 1000, {159, 400, 320, 200}},
      {300, 150, {-10, -25, 320, 200}},  // smaller than the picture: its middle shows
  };
  for (const Case& c : cases) {
    EXPECT_EQ(integerRect(c.w, c.h), c.expected) << c.w << "x" << c.h;
    EXPECT_EQ(pictureRect(Scaling::integer, c.w, c.h), c.expected);
  }
}

// Here each axis has its own factor, rounded down and at least 1. 1440x1080 is 4.5 times the width
// and 5.4 times the height of 320x200, hence 4 and 5; smoothing has to cover what remains.
TEST(Layout, SharpScalingEnlargesEachAxisByTheLargestWholeFactor) {
  EXPECT_EQ(sharpFactors({0, 0, 640, 480}), (PixelFactors{2, 2}));
  EXPECT_EQ(sharpFactors({240, 0, 1440, 1080}), (PixelFactors{4, 5}));
  EXPECT_EQ(sharpFactors({0, 0, 1600, 1200}), (PixelFactors{5, 6}));
  EXPECT_EQ(sharpFactors({0, 0, 200, 150}), (PixelFactors{1, 1}));
}

TEST(Layout, WindowSizeFollowsTheScale) {
  EXPECT_EQ(windowSizeForScale(1), (WindowSize{320, 240}));
  EXPECT_EQ(windowSizeForScale(2), (WindowSize{640, 480}));
  EXPECT_EQ(windowSizeForScale(3), (WindowSize{960, 720}));
  EXPECT_EQ(windowSizeForScale(0), (WindowSize{320, 240}));

  // The default is the largest scale whose 320x240 multiple fits the given area, an exact fit
  // included. For 1920x1040 the width would allow 6 but the height only 4; one column short of 640
  // falls back to 1.
  EXPECT_EQ(defaultWindowScale(1920, 1040), 4);
  EXPECT_EQ(defaultWindowScale(1366, 728), 3);
  EXPECT_EQ(defaultWindowScale(640, 480), 2);
  EXPECT_EQ(defaultWindowScale(639, 480), 1);
  EXPECT_EQ(defaultWindowScale(100, 100), 1);  // never below 1
}

// The expected values equal (v << 2) | (v >> 4), which repeats the top two bits at the bottom so
// that 63 reaches the full 255: 16 gives 64 + 1 = 65. A value with bits above the sixth, 7Fh,
// comes out like 63.
TEST(Colours, SixBitDacValuesSpreadOverEightBits) {
  const std::pair<int, int> cases[] = {{0, 0},    {1, 4},    {15, 60},  {16, 65},
                                       {32, 130}, {62, 251}, {63, 255}, {0x7F, 255}};
  for (auto [six, eight] : cases) {
    EXPECT_EQ(dacComponentTo8Bit(static_cast<uint8_t>(six)), eight) << six;
  }
}

// The checks are EXPECT, not ASSERT, because a fatal assertion can only be used in a function
// returning void. After a failure the caller therefore carries on with whatever the layout holds.
PixelLayout layoutOf(uint32_t format) {
  int bits = 0;
  Uint32 r = 0, g = 0, b = 0, a = 0;
  EXPECT_EQ(SDL_PixelFormatEnumToMasks(format, &bits, &r, &g, &b, &a), SDL_TRUE);
  PixelLayout layout;
  EXPECT_TRUE(pixelLayoutFromMasks(r, g, b, a, &layout)) << SDL_GetPixelFormatName(format);
  return layout;
}

TEST(Colours, LookupPacksEachEntryInTheTexturesFormat) {
  // The palette is 256 entries of three six-bit components in the order red, green, blue. Entry
  // 255 has a different value in each, 1, 2 and 3, which become 04h, 08h and 0Ch, so a swap of
  // channels shows up in the packed colour.
  std::array<uint8_t, 768> dac{};
  dac[3 * 1 + 0] = 63;  // entry 1: red
  dac[3 * 2 + 1] = 32;  // entry 2: half green
  dac[3 * 255 + 0] = 1;
  dac[3 * 255 + 1] = 2;
  dac[3 * 255 + 2] = 3;

  ColourLookup argb;
  buildColourLookup(dac.data(), layoutOf(SDL_PIXELFORMAT_ARGB8888), argb);
  EXPECT_EQ(argb[0], 0xFF000000u);
  EXPECT_EQ(argb[1], 0xFFFF0000u);
  EXPECT_EQ(argb[2], 0xFF008200u);
  EXPECT_EQ(argb[255], 0xFF04080Cu);

  ColourLookup abgr;
  buildColourLookup(dac.data(), layoutOf(SDL_PIXELFORMAT_ABGR8888), abgr);
  EXPECT_EQ(abgr[1], 0xFF0000FFu);
  EXPECT_EQ(abgr[255], 0xFF0C0804u);

  ColourLookup xrgb;  // no alpha channel: nothing else is set
  buildColourLookup(dac.data(), layoutOf(SDL_PIXELFORMAT_RGB888), xrgb);
  EXPECT_EQ(xrgb[1], 0x00FF0000u);

  PixelLayout unused;
  EXPECT_FALSE(pixelLayoutFromMasks(0xF800, 0x07E0, 0x001F, 0, &unused));  // 16-bit 565
}

TEST(Colours, ConversionFillsEachRowAtThePitchAndFollowsTheDac) {
  auto picture = std::make_unique<VideoPicture>();
  picture->mode = 0x13;
  // The index wraps at 256 while a row has 320 pixels, so row 1 starts at value 64 instead of 0. A
  // conversion that stepped through the source by the wrong width would therefore not match.
  for (size_t i = 0; i < picture->pixels.size(); ++i) picture->pixels[i] = static_cast<uint8_t>(i);
  for (size_t i = 0; i < picture->dac.size(); ++i) picture->dac[i] = static_cast<uint8_t>(i & 63);

  // The pitch counts pixels, not bytes. The 16 columns past the picture hold a marker that must
  // survive in every row.
  constexpr size_t kPitch = 336;  // a texture row wider than the picture
  constexpr uint32_t kUntouched = 0x12345678u;
  std::vector<uint32_t> out(kPitch * 200, kUntouched);
  PictureConverter converter;
  convertPicture(converter, *picture, out.data(), kPitch);

  ColourLookup expected;
  buildColourLookup(picture->dac.data(), PixelLayout{}, expected);
  for (size_t row = 0; row < 200; ++row) {
    for (size_t column = 0; column < kPitch; ++column) {
      const uint32_t got = out[row * kPitch + column];
      if (column < 320) {
        ASSERT_EQ(got, expected[picture->pixels[row * 320 + column]]) << row << "," << column;
      } else {
        ASSERT_EQ(got, kUntouched) << row << "," << column;
      }
    }
  }

  // A palette change reaches the next conversion.
  picture->dac[0] = picture->dac[1] = picture->dac[2] = 63;
  // The same converter is used again on purpose: whatever it keeps from the first conversion must
  // not hide that the palette was changed in place. Pixel 1 uses entry 1, which was left alone,
  // and must keep its colour.
  convertPicture(converter, *picture, out.data(), kPitch);
  EXPECT_EQ(out[0], 0xFFFFFFFFu);
  EXPECT_EQ(out[1], expected[1]);

  // Text mode shows black.
  picture->mode = 0x03;
  convertPicture(converter, *picture, out.data(), kPitch);
  EXPECT_EQ(out[0], 0xFF000000u);
  EXPECT_EQ(out[199 * kPitch + 319], 0xFF000000u);
  EXPECT_EQ(out[199 * kPitch + 320], kUntouched);
}

TEST(SharpOnCpu, MatchesEnlargingThenSmoothing) {
  std::vector<uint32_t> source(320 * 200);
  // A fixed seed makes the noise the same on every run, so a failure can be repeated. The shift
  // keeps the upper 24 bits for the colour, and alpha is set to opaque.
  uint32_t seed = 12345;
  for (uint32_t& pixel : source) {
    seed = seed * 1103515245u + 12345u;
    pixel = 0xFF000000u | (seed >> 8);
  }
  // Whole factors across and a smoothed height; uneven factors both ways; smaller than 320x200.
  for (auto [width, height] : {std::pair{640, 480}, {1440, 1080}, {1000, 750}, {240, 180}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    SharpScaler scaler;
    prepareSharpScaler(scaler, width, height);
    // Three spare columns per row make the pitch differ from the width, so mixing the two up would
    // skew the picture. The marker in the first spare column shows whether a row ran over its end.
    const size_t pitch = static_cast<size_t>(width) + 3;
    std::vector<uint32_t> out(pitch * height, 0x5A5A5A5Au);
    scaleSharp(scaler, source.data(), out.data(), pitch);
    for (int y = 0; y < height; ++y) {
      ASSERT_EQ(out[y * pitch + width], 0x5A5A5A5Au) << "wrote past the row, row " << y;
    }
    // 8-bit weights and two truncating steps; a wrong tap is far off.
    EXPECT_LE(largestChannelDifference(out, pitch, sharpOracle(source, width, height), width),
              kSharpTolerance);
  }
}

TEST(SharpOnCpu, OnlyPixelEdgesBlend) {
  // At 640 wide every output column is one half of a source pixel: no column blends.
  for (const SharpTap& tap : sharpTaps(320, 2, 640)) EXPECT_EQ(tap.weight, 0);
  // 200 rows enlarged to 400 and smoothed to 480: rows inside a source row copy it, rows on a
  // boundary mix exactly two neighbours.
  const std::vector<SharpTap> rows = sharpTaps(200, 2, 480);
  ASSERT_EQ(rows.size(), 480u);
  EXPECT_EQ(rows.front().first, 0);
  EXPECT_EQ(rows.back().first, 199);
  EXPECT_EQ(rows.back().weight, 0);
  // The source rows must never go backwards. Where the weight is 0 the second row equals the
  // first, so the last output row reads row 199 twice and not a row 200 that does not exist.
  for (size_t y = 1; y < rows.size(); ++y) {
    EXPECT_GE(rows[y].first, rows[y - 1].first);
    EXPECT_TRUE(rows[y].weight == 0 ? rows[y].second == rows[y].first
                                    : rows[y].second == rows[y].first + 1);
  }
  EXPECT_EQ(blendPixels(0xFF102030u, 0xFF102030u, 77), 0xFF102030u);
  // The weight is the second pixel's share out of 256, and the result is cut, not rounded: 255 *
  // 128 / 256 = 127.5 gives 7Fh. In the next line red is 255 * 64 / 256 = 63.75, so 3Fh, and blue
  // keeps 191.25, so BFh, while the equal alphas stay FFh.
  EXPECT_EQ(blendPixels(0x00000000u, 0xFFFFFFFFu, 128), 0x7F7F7F7Fu);
  EXPECT_EQ(blendPixels(0xFF0000FFu, 0xFFFF0000u, 64), 0xFF3F00BFu);
}

TEST(Screenshots, NamesCarryTheDateAndTime) {
  std::tm time{};
  // std::tm counts years from 1900 and months from 0, so month 0 must appear as 01. The other
  // fields are padded to two digits, and the number is added only from 2 on.
  time.tm_year = 2024 - 1900;
  time.tm_mon = 0;
  time.tm_mday = 9;
  time.tm_hour = 7;
  time.tm_min = 5;
  time.tm_sec = 3;
  EXPECT_EQ(screenshotFileName(time, 1), "mode13-20240109-070503.png");
  EXPECT_EQ(screenshotFileName(time, 2), "mode13-20240109-070503-2.png");
  EXPECT_EQ(screenshotFileName(time, 12), "mode13-20240109-070503-12.png");
}

TEST(Screenshots, AnExistingFileIsNeverOverwritten) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("mode13-window-test-" + std::to_string(::getpid()));
  // The process id keeps parallel runs apart. Clearing the folder first matters because a failed
  // ASSERT returns before the cleanup at the end, and a leftover screenshot would shift the
  // numbers expected below.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::tm time{};
  time.tm_year = 99;
  time.tm_mday = 1;
  { std::ofstream(folder / screenshotFileName(time, 1)) << "keep"; }

  auto picture = std::make_unique<VideoPicture>();
  picture->mode = 0x13;
  std::string first, second, error;
  ASSERT_TRUE(writeScreenshot(*picture, folder.string(), time, &first, &error)) << error;
  // The trailing slash must lead to the same path as the folder without one. Name 1 is taken by
  // the text file, so the two pictures with the same time get numbers 2 and 3.
  ASSERT_TRUE(writeScreenshot(*picture, folder.string() + "/", time, &second, &error)) << error;
  EXPECT_EQ(first, (folder / screenshotFileName(time, 2)).string());
  EXPECT_EQ(second, (folder / screenshotFileName(time, 3)).string());

  std::ifstream kept(folder / screenshotFileName(time, 1));
  std::string content;
  kept >> content;
  EXPECT_EQ(content, "keep");
  std::ifstream png(first, std::ios::binary);
  char signature[4] = {};
  png.read(signature, 4);
  // A PNG file starts with the byte 89h followed by the letters PNG, so the comparison skips the
  // first byte.
  EXPECT_EQ(std::string(signature + 1, 3), "PNG");

  // A folder that does not exist is an error and is not created; the message has to name the path
  // so that the user can see what failed.
  EXPECT_FALSE(writeScreenshot(*picture, (folder / "missing").string(), time, &first, &error));
  EXPECT_NE(error.find("missing"), std::string::npos);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace mode13::host
