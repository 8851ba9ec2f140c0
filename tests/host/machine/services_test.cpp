// The machine's text and output services: the BIOS text screen, code page 437 to UTF-8, the
// program's text as terminal lines, key scripts, PNG screenshots, the interactive link and the
// end of a run.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/crc32.h"
#include "host/display_link.h"
#include "host/files/png_image.h"
#include "host/machine.h"
#include "host/text/key_script.h"
#include "host/text/text_output.h"
#include "services/handlers.h"
#include "services/platform.h"

namespace mode13::host {
namespace {

// Checks the services by calling them straight from the test body. Where a test needs a machine,
// it builds a Machine first, and free functions such as biosWriteString, realModePointer and
// letInterruptsIn then act on it without being passed it, so the Machine must be alive before they
// are called. Screen tests write through the BIOS and read the result back from text memory. Timed
// tests poll letInterruptsIn until the machine's clock has moved far enough. The parsers, the PNG
// writer and the checksum are plain functions, compared with fixed tables or with libpng and zlib.
MachineOptions machineClock() {
  MachineOptions options;
  options.clock = ClockKind::machine;
  options.framesPerSecond = 0;
  return options;
}

// The default position is read anew at each call, so text without a position goes on at the cursor
// of page 0.
void write(const std::string& text, CursorPosition at = biosReadCursor(0)) {
  biosWriteString(0, 0x09, static_cast<uint16_t>(text.size()), at,
                  reinterpret_cast<const uint8_t*>(text.data()));
}

// A text cell is two bytes, the character at the even offset and its attribute after it: row 2,
// column 1 is at 2 * (80 * 2 + 1) = 322.
char cell(int row, int column) {
  return static_cast<char>(
      *realModePointer(0xB800, static_cast<uint16_t>(2 * (80 * row + column))));
}

TEST(TextScreen, CarriageReturnAndLineFeedAreCommands) {
  Machine machine(machineClock());
  // The literal is cut after its control bytes because a hex escape takes in every hex digit that
  // follows: "\x0Dcd" would be one escape, not a carriage return and "cd".
  write(
      "ab\x0A\x0D"
      "cd\x0A"
      "e\x0D"
      "f\x08"
      "g\x07");
  EXPECT_EQ(cell(0, 0), 'a');
  EXPECT_EQ(cell(0, 1), 'b');
  EXPECT_EQ(cell(1, 0), 'c');
  EXPECT_EQ(cell(1, 1), 'd');
  EXPECT_EQ(cell(2, 2), 'e');  // line feed alone keeps the column
  EXPECT_EQ(cell(2, 0), 'g');  // carriage return, f, backspace, g over it; the bell shows nothing
  // Nothing was written here, so a new machine's text screen holds spaces, not zero bytes.
  EXPECT_EQ(cell(2, 1), ' ');
  EXPECT_EQ(*realModePointer(0xB800, 1), 0x09);  // the attribute of every written character
  const CursorPosition cursor = biosReadCursor(0);
  EXPECT_EQ(cursor.row, 2);
  EXPECT_EQ(cursor.column, 1);
}

// The bottom right cell makes a single character cause both the wrap and the scroll: x lands at
// 24,79 and moves up to row 23, y starts the emptied row 24.
TEST(TextScreen, WrapsAtTheLastColumnAndScrollsAtTheBottom) {
  Machine machine(machineClock());
  write("xy", CursorPosition{24, 79});
  EXPECT_EQ(cell(23, 79), 'x');  // the screen scrolled up when the cursor left row 24
  EXPECT_EQ(cell(24, 0), 'y');
  EXPECT_EQ(biosReadCursor(0).row, 24);
  EXPECT_EQ(biosReadCursor(0).column, 1);
}

TEST(TextScreen, ModeSetClearsAndHomesTheCursor) {
  Machine machine(machineClock());
  // Leaves the cursor at row 5, column 10, so the zeros below can only come from the mode set.
  write("hello", CursorPosition{5, 5});
  biosSetVideoMode(0x13);
  biosSetVideoMode(0x03);
  EXPECT_EQ(cell(5, 5), ' ');
  EXPECT_EQ(biosReadCursor(0).row, 0);
  EXPECT_EQ(biosReadCursor(0).column, 0);
}

TEST(TextOutput, CodePage437Glyphs) {
  // Bytes that are controls in ASCII, such as 0x01 and 0x7F, have glyphs here. 0x00 becomes an
  // ordinary space but 0xFF a no-break space, and 0xE4 is a sigma, not the a-umlaut it is in
  // Latin-1.
  const std::pair<uint8_t, const char*> cases[] = {
      {'A', "A"},       {0xE4, "\u03A3"}, {0x81, "\u00FC"}, {0x86, "\u00E5"},
      {0x00, " "},      {0x01, "\u263A"}, {0x7F, "\u2302"}, {0xB0, "\u2591"},
      {0xDB, "\u2588"}, {0xFF, "\u00A0"}, {0x9E, "\u20A7"}, {0xF9, "\u2219"},
  };
  for (const auto& [byte, utf8] : cases) EXPECT_EQ(cp437ToUtf8(byte), utf8) << int{byte};
}

TEST(TextOutput, ProgramTextBecomesLines) {
  // Text that is not empty ends in a newline even if the program wrote none, while empty text
  // stays empty. After "credit" two line feeds keep column 6, yet the blank line between gets no
  // padding. Backspace only moves: "ab", two backspaces and c give "cb". The 81st w wraps to a
  // second line.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"No MeM", "No MeM\n"},
      {"credit\x0A\x0A\x0D"
       "1:Cub\xE4   2:T\x81nn\xE4l\x0A\x0D"
       "3:Sph\xE4r\xE4 4:W\x86v\xE4",
       "credit\n\n1:Cub\u03A3   2:T\u00FCnn\u03A3l\n3:Sph\u03A3r\u03A3 4:W\u00E5v\u03A3\n"},
      {"abc\x0D"
       "x",
       "xbc\n"},  // carriage return writes over the line
      {"ab\x0A"
       "c",
       "ab\n  c\n"},  // line feed alone keeps the column
      {"ab\x08\x08"
       "c\x07",
       "cb\n"},
      {std::string(81, 'w'), std::string(80, 'w') + "\nw\n"},
  };
  for (const auto& [bytes, lines] : cases) EXPECT_EQ(renderProgramText(bytes), lines) << bytes;
}

// Seven items make nine events, since the two without a sign, esc and x1c, are taps and give a
// press and a release each. Events keep the script's order even where the times go back, as from
// 4.5 to 2 to 0.
TEST(KeyScript, EventsAndTheirBytes) {
  std::vector<ScriptedKeys> events;
  std::string error;
  ASSERT_TRUE(
      parseKeyScript("f30:+space,f31:-space,4.5:esc,2s:+up,0:-right,1:x1c,3:-xE0", &events, &error))
      << error;
  ASSERT_EQ(events.size(), 9u);
  const auto is = [](const ScriptedKeys& e, KeyEventTime::Kind kind, double when, double delay,
                     std::vector<uint8_t> bytes) {
    // The expected kind chooses which field is compared, the frame number or the seconds; the kind
    // itself is checked as well, so a mix-up still fails.
    const double at =
        kind == KeyEventTime::Kind::afterFrame ? static_cast<double>(e.at.frame) : e.at.seconds;
    return e.at.kind == kind && at == when && e.at.delaySeconds == delay && e.bytes == bytes;
  };
  using K = KeyEventTime::Kind;
  EXPECT_TRUE(is(events[0], K::afterFrame, 30, 0, {0x39}));
  EXPECT_TRUE(is(events[1], K::afterFrame, 31, 0, {0xB9}));
  EXPECT_TRUE(is(events[2], K::seconds, 4.5, 0, {0x01}));
  EXPECT_TRUE(is(events[3], K::seconds, 4.5, 0.1, {0x81}));  // a tap releases 0.1 s later
  EXPECT_TRUE(is(events[4], K::seconds, 2, 0, {0xE0, 0x48}));
  // A release sets bit 7 of the key's own byte and leaves the prefix alone: 0x4D becomes 0xCD
  // behind 0xE0.
  EXPECT_TRUE(is(events[5], K::seconds, 0, 0, {0xE0, 0xCD}));
  EXPECT_TRUE(is(events[6], K::seconds, 1, 0, {0x1C}));
  EXPECT_TRUE(is(events[7], K::seconds, 1, 0.1, {0x9C}));
  // 0xE0 already has bit 7 set, so its release is the same byte as its press.
  EXPECT_TRUE(is(events[8], K::seconds, 3, 0, {0xE0}));
}

TEST(KeyScript, PauseAndStepAreRequestsToTheMachine) {
  std::vector<ScriptedKeys> events;
  std::string error;
  ASSERT_TRUE(parseKeyScript("f10:pause,f10:step,2.5:pause,f3:esc", &events, &error)) << error;
  // Each pause or step is one event, with no release after it; only the esc tap adds two.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].control, MachineControl::togglePause);
  EXPECT_EQ(events[0].at.frame, 10u);
  EXPECT_EQ(events[1].control, MachineControl::step);
  EXPECT_EQ(events[2].control, MachineControl::togglePause);
  EXPECT_EQ(events[2].at.seconds, 2.5);
  for (const ScriptedKeys& e : {events[0], events[1], events[2]}) EXPECT_TRUE(e.bytes.empty());
  EXPECT_FALSE(events[3].control.has_value());
  EXPECT_EQ(events[3].bytes, std::vector<uint8_t>{0x01});
}

// A script written back in one spelling reads as the same events: taps stay taps, seconds are
// as short as they are exact, raw bytes keep their bytes, and an input log's events are left out.
TEST(KeyScript, WrittenBackInOneSpellingItReadsAsTheSameEvents) {
  // Raw bytes are written by name where one fits: x1c becomes enter, and +x9C is the byte of
  // enter's release, so it becomes -enter. A byte without a name is written as a press of itself,
  // so -x1D comes back as +x9D. In the last row the m, p and hold items belong to an input log and
  // vanish from the text.
  const struct {
    const char* script;
    const char* text;
  } cases[] = {
      {"f30:space,4.50s:esc", "f30:space,4.5:esc"},
      {"f30:+space,1.0:-space,0.000001:up", "f30:+space,1:-space,0.000001:up"},
      {"0.1:+left,0.30000000000000004:-left", "0.1:+left,0.30000000000000004:-left"},
      {"2:x1c,3:+x9C,3:-x1D,4:xE0,5:-xE0", "2:enter,3:-enter,3:+x9D,4:xE0,5:+xE0"},
      {"f10:pause,f10:step,2.5:pause", "f10:pause,f10:step,2.5:pause"},
      {"f2:+up,m0.5:+down,p0.5:pause,f3:hold", "f2:+up"},
  };
  for (const auto& c : cases) {
    std::vector<ScriptedKeys> events;
    std::string error;
    ASSERT_TRUE(parseKeyScript(c.script, &events, &error)) << error;
    const std::string text = keyScriptText(events);
    EXPECT_EQ(text, c.text) << c.script;
    std::vector<ScriptedKeys> again;
    ASSERT_TRUE(parseKeyScript(text, &again, &error)) << error;
    // Done only after the text was made from the full list, so the writer itself had to leave
    // these events out; without them both lists match index by index.
    std::erase_if(events, [](const ScriptedKeys& e) { return e.door.has_value(); });
    ASSERT_EQ(again.size(), events.size()) << c.script;
    for (size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(again[i].at.kind, events[i].at.kind);
      // Compared exactly, so a spelling must read back to the same double: 0.30000000000000004 may
      // not shrink to 0.3.
      EXPECT_EQ(again[i].at.seconds, events[i].at.seconds);
      EXPECT_EQ(again[i].at.frame, events[i].at.frame);
      EXPECT_EQ(again[i].at.delaySeconds, events[i].at.delaySeconds);
      EXPECT_EQ(again[i].bytes, events[i].bytes);
      EXPECT_EQ(again[i].control, events[i].control);
    }
  }
  // The tiniest time there is, 5e-324 s, still has a spelling of its own.
  const std::string tiniest = "0." + std::string(323, '0') + "5:esc";
  std::vector<ScriptedKeys> events;
  std::string error;
  ASSERT_TRUE(parseKeyScript(tiniest, &events, &error)) << error;
  // Rounding to zero in either direction would lose the 5 behind its 323 zeros.
  EXPECT_EQ(keyScriptText(events), tiniest);
}

TEST(KeyScript, RejectsWhatDoesNotParse) {
  // A time needs digits on both sides of its point, and a frame is a whole number from 1 up,
  // though 0 seconds is allowed. A raw byte takes two hex digits, a trailing comma is an error,
  // and pause and step take no sign and must be in lower case.
  for (const char* script :
       {"",       "esc",     "1:",       "1:jump",   "x:esc",   "-1:esc", "1.:esc",
        ".5:esc", "f:esc",   "f0:esc",   "f2.5:esc", "1:x1",    "1:xg0",  "1:++esc",
        "1:esc,", "1ss:esc", "1:+pause", "1:-step",  "1:Pause", "1:steps"}) {
    std::vector<ScriptedKeys> events;
    std::string error;
    EXPECT_FALSE(parseKeyScript(script, &events, &error)) << script;
    EXPECT_FALSE(error.empty()) << script;
  }
  // An input log's times never go back, on one line or over lines.
  std::vector<ScriptedKeys> events;
  std::string error;
  EXPECT_FALSE(parseKeyScript("m1:+up,m0.5:-up", &events, &error));
  // The m and p times share one order: 0.4 on the second line is earlier than 0.5 on the first.
  // The message must begin with the number of the line at fault.
  EXPECT_FALSE(parseKeyScriptFile("m0.5:pause\np0.4:step\n", &events, &error));
  EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
}

TEST(Screenshot, IndexedPngWithTheDacScaledToEightBits) {
  std::vector<uint8_t> pixels(320 * 200);
  // 320 is not a multiple of 251, so each row starts 69 further on than the last and a wrong row
  // length would show.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 251);
  std::vector<uint8_t> dac(768);
  for (size_t i = 0; i < dac.size(); ++i) dac[i] = static_cast<uint8_t>(i % 64);
  const std::string path =
      (std::filesystem::temp_directory_path() / "mode13-screenshot-test.png").string();
  std::string error;
  ASSERT_TRUE(writeIndexedPng(path, pixels.data(), 320, 200, dac.data(), &error)) << error;

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0) << image.message;
  EXPECT_EQ(image.width, 320u);
  EXPECT_EQ(image.height, 200u);
  // Read before the format is overwritten below: here it still describes the file, afterwards it
  // is the layout asked of libpng.
  EXPECT_NE(image.format & PNG_FORMAT_FLAG_COLORMAP, 0u);
  EXPECT_EQ(image.colormap_entries, 256u);
  image.format = PNG_FORMAT_RGB_COLORMAP;
  std::vector<uint8_t> indices(320 * 200);
  std::vector<uint8_t> colours(768);
  ASSERT_NE(png_image_finish_read(&image, nullptr, indices.data(), 0, colours.data()), 0)
      << image.message;
  std::remove(path.c_str());
  EXPECT_EQ(indices, pixels);
  for (size_t i = 0; i < 768; ++i) {
    const int v = dac[i];
    // The top two bits are repeated at the bottom so that the range is filled: 32 gives 128 | 2 =
    // 130.
    ASSERT_EQ(colours[i], (v << 2) | (v >> 4)) << i;  // 0 -> 0, 63 -> 255
  }

  // The directory does not exist, so the file cannot be created, and the writer must return false
  // with a message.
  EXPECT_FALSE(writeIndexedPng(path + "/not-a-directory/x.png", pixels.data(), 320, 200, dac.data(),
                               &error));
  EXPECT_FALSE(error.empty());
}

TEST(DisplayLinkSide, PicturesGoOutAndKeysAndCloseComeIn) {
  DisplayLink link;
  MachineOptions options = machineClock();
  options.frontEnd = &link;
  Machine machine(options);
  resetHandlerState();
  // keyDown below reports what the program's keyboard handler has seen, so the handler must be in
  // place before bytes are pushed.
  installKeyboard();

  VideoPicture picture;
  uint64_t generation = 0;
  // A mode set alone sends a picture out, still numbered 0 because no frame has been presented.
  biosSetVideoMode(0x13);
  ASSERT_TRUE(link.takePicture(picture, generation));
  EXPECT_EQ(picture.mode, 0x13);
  EXPECT_EQ(picture.frameNumber, 0u);

  machine.memory()[0xA0000 + 5] = 9;
  vgaFrameWritten();
  ASSERT_TRUE(link.takePicture(picture, generation));
  EXPECT_EQ(picture.frameNumber, 1u);
  EXPECT_EQ(picture.pixels[5], 9);

  // A change without a presented frame goes out at the next emulated retrace.
  machine.memory()[0xA0000 + 5] = 0;
  // At mode 13h's 70 retraces a second, 0.05 s of machine time spans about three of them.
  const double changedAt = machine.clockSeconds();
  while (machine.clockSeconds() < changedAt + 0.05) letInterruptsIn();
  ASSERT_TRUE(link.takePicture(picture, generation));
  EXPECT_EQ(picture.pixels[5], 0);

  link.pushKeyBytes({0xE0, 0x4B});
  const double pushedAt = machine.clockSeconds();
  while (machine.clockSeconds() < pushedAt + 0.01) letInterruptsIn();
  EXPECT_EQ(keyDown(0x4B), 1);

  // A close reaches the program as Esc, scan code 0x01, held down.
  link.requestClose();
  while (machine.clockSeconds() < pushedAt + 0.02) letInterruptsIn();
  EXPECT_EQ(keyDown(0x01), 1);
}

// Small programs for the end of a run.
void terminatingProgram(int, const char* const* argv) {
  const char text[] = "bye";
  biosWriteString(0, 0x09, 3, biosReadCursor(0), reinterpret_cast<const uint8_t*>(text));
  // The first digit of the argument becomes the return code, "7" giving 7.
  dosTerminate(static_cast<uint8_t>(argv[1][0] - '0'));
}
// The loop has no way out of its own, so the run can end only from within letInterruptsIn.
void spinningProgram(int, const char* const*) {
  for (;;) letInterruptsIn();
}
int resets = 0;
void countReset() {
  ++resets;
}

TEST(Run, EndsAtTerminationOrTimeout) {
  {
    // The inner block destroys this machine before the next one is built.
    Machine machine(machineClock());
    resets = 0;
    const ProgramExit exit = machine.run({countReset, terminatingProgram}, {"mode13", "7"});
    EXPECT_EQ(resets, 1);
    EXPECT_FALSE(exit.timedOut);
    EXPECT_EQ(exit.returnCode, 7);
    EXPECT_EQ(exit.text, "bye");
  }
  MachineOptions options = machineClock();
  options.timeoutSeconds = 2.0;
  Machine machine(options);
  const ProgramExit exit = machine.run({nullptr, spinningProgram}, {"mode13"});
  EXPECT_TRUE(exit.timedOut);
  EXPECT_NEAR(machine.clockSeconds(), 2.0, 0.001);
}

TEST(TraceChecksum, IsZlibsCrc32InOneGoOrInPieces) {
  std::vector<uint8_t> bytes(64768);
  // The multiplication alone would repeat every 256 bytes; the shifted term makes the blocks
  // differ, so a skipped or swapped block changes the sum.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 7));
  const auto zlibCrc = [](uLong crc, const uint8_t* data, size_t length) {
    // The leading colons pick zlib's function; without them the name means the host's own.
    return static_cast<uint32_t>(::crc32(crc, data, static_cast<uInt>(length)));
  };
  for (size_t length : {size_t{0}, size_t{1}, size_t{768}, bytes.size()}) {
    EXPECT_EQ(crc32(0, bytes.data(), length), zlibCrc(0, bytes.data(), length)) << length;
  }
  const uint32_t first = crc32(0, bytes.data(), 64000);
  // The checksum of the first 64000 bytes is the start value for the last 768, and the result must
  // equal that of all 64768 in one call.
  EXPECT_EQ(crc32(first, bytes.data() + 64000, 768), zlibCrc(0, bytes.data(), bytes.size()));
}

}  // namespace
}  // namespace mode13::host
