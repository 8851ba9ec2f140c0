// The machine: real-mode memory, the DOS arena, the vector table, the timer, interrupt and
// keyboard controllers, the VGA, the BIOS services and the clocks, behind the platform operations.
#include "host/machine.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>
#include <utility>

#include "host/text_output.h"
#include "services/platform.h"

namespace mode13::host {

namespace {

// ---- Address space ------------------------------------------------------------------------

// 1 MiB, plus the 64 KiB that a pointer near FFFF:0000 may still reach (the wrap at 1 MiB is not
// modelled; the program never relies on it).
constexpr size_t memoryBytes = 0x100000 + 0x10000;

constexpr uint32_t linear(uint16_t segment, uint16_t offset) {
  return (static_cast<uint32_t>(segment) << 4) + offset;
}

constexpr uint16_t biosDataSegment = 0x0040;
constexpr uint16_t keyboardFlagsOffset = 0x0017;
constexpr uint16_t typeAheadHeadOffset = 0x001A;
constexpr uint16_t typeAheadTailOffset = 0x001C;
constexpr uint16_t typeAheadStart = 0x001E;
constexpr uint16_t typeAheadEnd = 0x003E;
constexpr uint16_t videoModeOffset = 0x0049;
constexpr uint16_t textColumnsOffset = 0x004A;
constexpr uint16_t cursorPositionsOffset = 0x0050;  // eight pages of column, row
constexpr uint16_t crtcBaseOffset = 0x0063;
constexpr uint16_t tickCountOffset = 0x006C;
constexpr uint16_t midnightFlagOffset = 0x0070;
constexpr uint16_t textRowsOffset = 0x0084;

constexpr uint16_t vgaSegment = 0xA000;
constexpr uint16_t textSegment = 0xB800;
constexpr int textColumns = 80;
constexpr int textRows = 25;
constexpr uint8_t blankAttribute = 0x07;
constexpr size_t vgaFrameBytes = 64000;
constexpr size_t vgaWindowBytes = 0x10000;

// The BIOS day ends after 1800B0h ticks of 1193182 / 65536 Hz.
constexpr uint32_t ticksPerDay = 0x1800B0;

// The machine's own handlers sit where a PC BIOS has them. Program handlers get addresses in a
// code segment of the loaded program, one 16-byte slot each, below the DOS arena.
constexpr FarPointer biosTimerEntry{0xFEA5, 0xF000};
constexpr FarPointer biosKeyboardEntry{0xE987, 0xF000};
constexpr FarPointer biosReturnEntry{0xFF53, 0xF000};  // a bare interrupt return
constexpr uint16_t programPspSegment = 0x0280;
constexpr uint16_t programCodeSegment = 0x0300;
constexpr uint16_t handlerSlotBytes = 16;

// The DOS arena ends at the top of conventional memory; its size is the machine's setting, and
// every block costs one paragraph of bookkeeping (its memory control block) in front of it.
constexpr uint16_t conventionalTopSegment = 0xA000;
constexpr uint8_t controlBlockMore = 'M';
constexpr uint8_t controlBlockLast = 'Z';

// ---- Time ---------------------------------------------------------------------------------

constexpr uint64_t nsPerSecond = 1'000'000'000;

// a * b / c rounded down, without overflow as long as (a % c) * b fits in 64 bits.
constexpr uint64_t mulDiv(uint64_t a, uint64_t b, uint64_t c) {
  return (a / c) * b + (a % c) * b / c;
}

// A steady succession of instants at num / den per second, the first at time 0.
struct Cadence {
  uint64_t num = 1;
  uint64_t den = 1;
  constexpr uint64_t start(uint64_t k) const { return mulDiv(k, nsPerSecond * den, num); }
  constexpr uint64_t indexAt(uint64_t t) const {
    uint64_t k = mulDiv(t, num, nsPerSecond * den);
    while (start(k + 1) <= t) ++k;
    while (k > 0 && start(k) > t) --k;
    return k;
  }
};

// The timer's input clock; channel 0 fires once per divisor cycles, a divisor of 0 meaning 65536.
constexpr uint64_t timerInputHz = 1193182;

// Mode 13h scans 449 lines per frame at 70.086 Hz; the vertical retrace pulse takes two of them.
constexpr Cadence retraceCadence{70086, 1000};
constexpr uint64_t retracePulseNs = mulDiv(2, nsPerSecond * 1000, 70086 * 449ull);
constexpr uint32_t displayRefreshFps = 70;

// Under the machine clock every point of contact costs this much virtual time, so that no loop of
// the program can stand time still; idle waits jump ahead instead of crawling.
constexpr uint64_t contactCostNs = 1000;

// This many points of contact in a row without a presented frame or a delivered interrupt mean
// the program is busy-waiting (the tunnel polls six times per frame; a wait loop thousands).
constexpr uint32_t idleContactLimit = 100;

// The real clock naps at most this long at a time, so that window keys, a close request or a
// signal are seen promptly even when nothing on the machine is due.
constexpr uint64_t longestNapNs = 4'000'000;
constexpr uint64_t linkPollNs = 1'000'000;

class Clock {
 public:
  explicit Clock(ClockKind kind) : kind_(kind), origin_(std::chrono::steady_clock::now()) {}

  uint64_t now() const {
    if (kind_ == ClockKind::machine) return virtualNs_;
    const auto elapsed = std::chrono::steady_clock::now() - origin_;
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
  }

  // Time that passes by itself on the real clock and is charged explicitly on the machine clock.
  void spend(uint64_t ns) {
    if (kind_ == ClockKind::machine) virtualNs_ += ns;
  }

  // The real clock's naps go through the front end, which may sleep or yield to its event loop.
  void waitUntil(uint64_t t, FrontEnd* frontEnd) {
    if (kind_ == ClockKind::machine) {
      virtualNs_ = std::max(virtualNs_, t);
      return;
    }
    const auto until = origin_ + std::chrono::nanoseconds(t);
    if (frontEnd != nullptr) {
      frontEnd->pace(until);
    } else {
      std::this_thread::sleep_until(until);
    }
  }

  ClockKind kind() const { return kind_; }

 private:
  ClockKind kind_;
  std::chrono::steady_clock::time_point origin_;
  uint64_t virtualNs_ = 0;
};

// How the run ends: thrown by DOS terminate and by the timeout, caught by Machine::run. The
// program itself has no handler for it.
struct RunEnded {
  uint8_t returnCode = 0;
  bool timedOut = false;
};

// The BIOS's initial 256-colour table of mode 13h: the 16 text colours, 16 greys, then 9 rings of
// 24 hues (three intensities by three saturations), and 8 blacks.
std::array<uint8_t, 768> defaultVgaPalette() {
  std::array<uint8_t, 768> dac{};
  constexpr uint8_t textColours[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                          {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                          {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                          {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  constexpr uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  constexpr uint8_t ramps[9][5] = {{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
                                   {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
                                   {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  size_t at = 0;
  for (const auto& colour : textColours)
    for (uint8_t component : colour) dac[at++] = component;
  for (uint8_t grey : greys)
    for (int c = 0; c < 3; ++c) dac[at++] = grey;
  for (const auto& ramp : ramps) {
    for (int hue = 0; hue < 24; ++hue) {
      const int step = hue % 4;
      int r = 0, g = 0, b = 0;
      switch (hue / 4) {
        case 0:
          r = step, g = 0, b = 4;
          break;
        case 1:
          r = 4, g = 0, b = 4 - step;
          break;
        case 2:
          r = 4, g = step, b = 0;
          break;
        case 3:
          r = 4 - step, g = 4, b = 0;
          break;
        case 4:
          r = 0, g = 4, b = step;
          break;
        default:
          r = 0, g = 4 - step, b = 4;
          break;
      }
      dac[at++] = ramp[r];
      dac[at++] = ramp[g];
      dac[at++] = ramp[b];
    }
  }
  return dac;  // the last 8 entries stay black
}

// Set-1 make codes 00h to 39h as the BIOS turns them into characters (no shift held).
constexpr char plainCharacters[] =
    "\0\x1b"
    "1234567890-=\x08\x09"
    "qwertyuiop[]\x0d\0"
    "asdfghjkl;'`\0\\"
    "zxcvbnm,./\0*\0 ";

std::string formatSeconds(uint64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu.%06llu", static_cast<unsigned long long>(ns / nsPerSecond),
                static_cast<unsigned long long>(ns % nsPerSecond / 1000));
  return text;
}

uint32_t crc32Of(uint32_t crc, const uint8_t* bytes, size_t length) {
  return static_cast<uint32_t>(::crc32(static_cast<uLong>(crc), bytes, static_cast<uInt>(length)));
}

}  // namespace

// ---- The machine's state ------------------------------------------------------------------

struct Machine::Impl {
  explicit Impl(const MachineOptions& o) : options(o), clock(o.clock), memory(memoryBytes, 0) {}

  MachineOptions options;
  Clock clock;
  std::vector<uint8_t> memory;

  // Processor: the flags register as the program last wrote it, and where control is.
  uint16_t flags = 0x0202;
  bool interruptsEnabled = true;
  bool inHandler = false;

  // DOS
  uint16_t arenaFirstSegment = 0;  // the first memory control block
  uint16_t arenaNextSegment = 0;   // where the next block's control block goes

  // Vectors 08h and 09h as last seen, and the program's handlers by their slot.
  FarPointer seenVector[2];
  std::vector<InterruptHandler> programHandlers;

  // Interrupt controller: in-service and mask bits, IRQ n = bit n.
  uint8_t inService = 0;
  uint8_t interruptMask = 0;

  // Timer channel 0.
  bool timerRunning = true;
  uint64_t timerCycles = 65536;
  uint64_t timerEpoch = 0;  // when the current count was loaded
  uint64_t ticksFired = 0;  // of the current count, delivered or owed
  uint64_t ticksOwed = 0;   // fell due under an earlier count and are still to be delivered
  uint8_t timerAccess = 3;  // 1 low byte, 2 high byte, 3 low then high
  bool timerHighNext = false;
  uint8_t timerLowByte = 0;

  // Keyboard controller: bytes waiting with the time they arrive, and the byte at port 60h.
  // Both by time, in logarithmic time per byte however long a key script is; a multimap inserts
  // after the equal keys, so equal times keep their order.
  std::multimap<uint64_t, uint8_t> keyQueue;
  struct FrameKeys {
    uint64_t delayNs = 0;
    std::vector<uint8_t> bytes;
  };
  std::multimap<uint64_t, FrameKeys> frameKeys;  // by the presented frame that they follow
  uint8_t keyboardData = 0;
  bool biosExtendedPrefix = false;
  std::atomic<bool> escRequested{false};
  bool escRequestHandled = false;

  // VGA
  uint8_t mode = 0x03;
  std::array<uint8_t, 768> dac{};
  uint64_t lastStatusReadAt = 0;
  bool lastStatusRetrace = false;

  // Presentation
  uint64_t framesPresented = 0;
  int64_t lastFrameSlot = -1;
  std::vector<std::function<void(const PresentedFrame&)>> observers;

  // Busy-wait detection
  uint32_t idleContacts = 0;

  // Interactive backend
  VideoPicture published;
  uint64_t lastPublishedRetrace = 0;
  uint64_t nextLinkPoll = 0;
  bool closeHandled = false;

  std::string writtenText;

  // ---- helpers

  uint8_t* at(uint16_t segment, uint16_t offset) { return &memory[linear(segment, offset)]; }
  uint8_t& bda(uint16_t offset) { return *at(biosDataSegment, offset); }
  uint16_t bdaWord(uint16_t offset) {
    return static_cast<uint16_t>(bda(offset) | bda(static_cast<uint16_t>(offset + 1)) << 8);
  }
  void setBdaWord(uint16_t offset, uint16_t value) {
    bda(offset) = static_cast<uint8_t>(value);
    bda(static_cast<uint16_t>(offset + 1)) = static_cast<uint8_t>(value >> 8);
  }

  FarPointer readVector(uint8_t vector) {
    const uint8_t* entry = at(0, static_cast<uint16_t>(vector * 4));
    return FarPointer{static_cast<uint16_t>(entry[0] | entry[1] << 8),
                      static_cast<uint16_t>(entry[2] | entry[3] << 8)};
  }
  void writeVector(uint8_t vector, FarPointer pointer) {
    uint8_t* entry = at(0, static_cast<uint16_t>(vector * 4));
    entry[0] = static_cast<uint8_t>(pointer.offset);
    entry[1] = static_cast<uint8_t>(pointer.offset >> 8);
    entry[2] = static_cast<uint8_t>(pointer.segment);
    entry[3] = static_cast<uint8_t>(pointer.segment >> 8);
  }

  void trace(const std::string& event) {
    if (options.trace == nullptr) return;
    *options.trace << formatSeconds(clock.now()) << ' ' << event << '\n';
  }
  void traceHex(const char* event, uint32_t value, int digits) {
    if (options.trace == nullptr) return;
    char text[48];
    std::snprintf(text, sizeof text, "%s %0*X", event, digits, value);
    trace(text);
  }

  // ---- power-on

  void powerOn() {
    for (int v = 0; v < 256; ++v) writeVector(static_cast<uint8_t>(v), biosReturnEntry);
    writeVector(0x08, biosTimerEntry);
    writeVector(0x09, biosKeyboardEntry);
    seenVector[0] = biosTimerEntry;
    seenVector[1] = biosKeyboardEntry;

    bda(keyboardFlagsOffset) = 0x20;  // num lock on, as most BIOSes leave it
    setBdaWord(typeAheadHeadOffset, typeAheadStart);
    setBdaWord(typeAheadTailOffset, typeAheadStart);
    setBdaWord(crtcBaseOffset, 0x3D4);
    const uint32_t ticks = options.biosTicksAtStart % ticksPerDay;
    for (int i = 0; i < 4; ++i)
      bda(static_cast<uint16_t>(tickCountOffset + i)) = static_cast<uint8_t>(ticks >> (8 * i));

    const uint32_t kb = std::min(options.conventionalKb, maxConventionalKb);
    arenaFirstSegment = static_cast<uint16_t>(conventionalTopSegment - kb * 64);
    reclaimArena();

    setVideoMode(0x03, false);
  }

  // ---- DOS

  void writeControlBlock(uint16_t segment, uint8_t kind, uint16_t owner, uint16_t paragraphs) {
    uint8_t* block = at(segment, 0);
    block[0] = kind;
    block[1] = static_cast<uint8_t>(owner);
    block[2] = static_cast<uint8_t>(owner >> 8);
    block[3] = static_cast<uint8_t>(paragraphs);
    block[4] = static_cast<uint8_t>(paragraphs >> 8);
  }

  void reclaimArena() {
    arenaNextSegment = arenaFirstSegment;
    if (arenaFirstSegment < conventionalTopSegment) {
      writeControlBlock(arenaFirstSegment, controlBlockLast, 0,
                        static_cast<uint16_t>(conventionalTopSegment - arenaFirstSegment - 1));
    }
  }

  uint16_t allocate(uint16_t paragraphs) {
    const uint32_t needed = uint32_t{paragraphs} + 1;
    const uint32_t free = conventionalTopSegment - arenaNextSegment;
    char text[64];
    if (needed > free) {
      std::snprintf(text, sizeof text, "alloc %u refused", paragraphs);
      trace(text);
      return 0;
    }
    const uint16_t controlBlock = arenaNextSegment;
    const bool last = needed == free;
    writeControlBlock(controlBlock, last ? controlBlockLast : controlBlockMore, programPspSegment,
                      paragraphs);
    arenaNextSegment = static_cast<uint16_t>(arenaNextSegment + needed);
    if (!last) {
      writeControlBlock(arenaNextSegment, controlBlockLast, 0,
                        static_cast<uint16_t>(conventionalTopSegment - arenaNextSegment - 1));
    }
    const auto segment = static_cast<uint16_t>(controlBlock + 1);
    std::snprintf(text, sizeof text, "alloc %u ok %04X", paragraphs, segment);
    trace(text);
    return segment;
  }

  [[noreturn]] void terminate(uint8_t returnCode) {
    reclaimArena();
    char text[32];
    std::snprintf(text, sizeof text, "exit %u", returnCode);
    trace(text);
    throw RunEnded{returnCode, false};
  }

  // ---- Video

  void setVideoMode(uint8_t newMode, bool traced) {
    mode = newMode;
    bda(videoModeOffset) = newMode;
    dac = defaultVgaPalette();
    if (newMode == 0x13) {
      std::memset(at(vgaSegment, 0), 0, vgaWindowBytes);
    } else {
      uint8_t* cells = at(textSegment, 0);
      for (int i = 0; i < textColumns * textRows; ++i) {
        cells[2 * i] = ' ';
        cells[2 * i + 1] = blankAttribute;
      }
      setBdaWord(textColumnsOffset, textColumns);
      bda(textRowsOffset) = textRows - 1;
      for (uint8_t page = 0; page < 8; ++page) setCursor(page, CursorPosition{});
    }
    if (traced) traceHex("mode", newMode, 2);
    if (options.frontEnd != nullptr) publish();
  }

  CursorPosition cursor(uint8_t page) {
    const uint16_t offset = static_cast<uint16_t>(cursorPositionsOffset + 2 * (page & 7));
    return CursorPosition{bda(static_cast<uint16_t>(offset + 1)), bda(offset)};
  }
  void setCursor(uint8_t page, CursorPosition position) {
    const uint16_t offset = static_cast<uint16_t>(cursorPositionsOffset + 2 * (page & 7));
    bda(offset) = position.column;
    bda(static_cast<uint16_t>(offset + 1)) = position.row;
  }

  void scrollTextUp() {
    uint8_t* cells = at(textSegment, 0);
    const size_t rowBytes = 2 * textColumns;
    std::memmove(cells, cells + rowBytes, rowBytes * (textRows - 1));
    for (int column = 0; column < textColumns; ++column) {
      cells[rowBytes * (textRows - 1) + 2 * column] = ' ';
      cells[rowBytes * (textRows - 1) + 2 * column + 1] = blankAttribute;
    }
  }

  // Teletype rules of the string service: CR, LF, backspace and bell are commands; a character
  // written into the last column moves the cursor to the next line; the screen scrolls at the
  // bottom.
  void writeString(uint8_t page, uint8_t attribute, uint16_t length, CursorPosition start,
                   const uint8_t* text) {
    int row = std::min<int>(start.row, textRows - 1);
    size_t column = std::min<size_t>(start.column, textColumns - 1);
    uint8_t* cells = at(textSegment, 0);
    const auto lineFeed = [&] {
      if (row == textRows - 1) {
        scrollTextUp();
      } else {
        ++row;
      }
    };
    for (uint16_t i = 0; i < length; ++i) {
      writtenText.push_back(static_cast<char>(text[i]));
      teletypeByte(
          text[i], column, textColumns,
          [&](uint8_t character, size_t atColumn) {
            const size_t cell = 2 * (static_cast<size_t>(row) * textColumns + atColumn);
            cells[cell] = character;
            cells[cell + 1] = attribute;
          },
          lineFeed);
    }
    setCursor(page, CursorPosition{static_cast<uint8_t>(row), static_cast<uint8_t>(column)});
  }

  void setDacBlock(uint8_t first, uint16_t count, const uint8_t* rgb) {
    for (uint16_t i = 0; i < count; ++i) {
      const size_t entry = (first + i) & 0xFF;  // the DAC's write index wraps after 255
      for (int c = 0; c < 3; ++c) dac[3 * entry + c] = rgb[3 * i + c] & 0x3F;
    }
    if (options.trace != nullptr) traceHex("palette", crc32Of(0, dac.data(), dac.size()), 8);
  }

  bool inRetrace(uint64_t t) const {
    const uint64_t k = retraceCadence.indexAt(t);
    return t - retraceCadence.start(k) < retracePulseNs;
  }

  // A poller never misses a whole retrace pulse, however late a nap on the real clock ended.
  uint8_t readInputStatus() {
    const uint64_t t = clock.now();
    bool retrace = inRetrace(t);
    if (!retrace && !lastStatusRetrace &&
        retraceCadence.indexAt(t) != retraceCadence.indexAt(lastStatusReadAt)) {
      retrace = true;
    }
    lastStatusReadAt = t;
    lastStatusRetrace = retrace;
    return retrace ? 0x09 : 0x00;  // bit 3 vertical retrace, bit 0 display blanked
  }

  const uint8_t* vga() { return at(vgaSegment, 0); }

  void publish() {
    published.mode = mode;
    std::memcpy(published.pixels.data(), vga(), published.pixels.size());
    published.dac = dac;
    std::memcpy(published.text.data(), at(textSegment, 0), published.text.size());
    published.frameNumber = framesPresented;
    options.frontEnd->show(published);
  }

  // Between presented frames the screen may still change (a clear, a mode change, a palette):
  // at each emulated retrace the backend gets the picture if it differs from the last one.
  void publishAtRetrace() {
    const uint64_t k = retraceCadence.indexAt(clock.now());
    if (k == lastPublishedRetrace) return;
    lastPublishedRetrace = k;
    if (published.mode != mode || published.dac != dac ||
        std::memcmp(published.pixels.data(), vga(), published.pixels.size()) != 0 ||
        std::memcmp(published.text.data(), at(textSegment, 0), published.text.size()) != 0) {
      publish();
    }
  }

  uint64_t slotIndex(uint64_t t) const {
    if (options.framesPerSecond == displayRefreshFps) return retraceCadence.indexAt(t);
    return Cadence{options.framesPerSecond, 1}.indexAt(t);
  }
  uint64_t slotStart(uint64_t k) const {
    if (options.framesPerSecond == displayRefreshFps) return retraceCadence.start(k);
    return Cadence{options.framesPerSecond, 1}.start(k);
  }

  void frameWritten() {
    ++framesPresented;
    idleContacts = 0;
    if (options.framesPerSecond != 0) {
      auto slot = static_cast<int64_t>(slotIndex(clock.now()));
      if (slot <= lastFrameSlot) {
        slot = lastFrameSlot + 1;
        clock.waitUntil(slotStart(static_cast<uint64_t>(slot)), options.frontEnd);
      }
      lastFrameSlot = slot;
    }
    if (options.trace != nullptr) {
      const uint32_t crc = crc32Of(crc32Of(0, vga(), vgaFrameBytes), dac.data(), dac.size());
      char text[64];
      std::snprintf(text, sizeof text, "frame %llu %08X",
                    static_cast<unsigned long long>(framesPresented), crc);
      trace(text);
    }
    if (options.frontEnd != nullptr) {
      publish();
      lastPublishedRetrace = retraceCadence.indexAt(clock.now());
    }
    if (!observers.empty()) {
      PresentedFrame frame;
      frame.number = framesPresented;
      frame.clockNs = clock.now();
      frame.seconds = static_cast<double>(frame.clockNs) / nsPerSecond;
      frame.pixels = vga();
      frame.dac = dac.data();
      for (auto& observer : observers) observer(frame);
    }
    const auto [first, last] = frameKeys.equal_range(framesPresented);
    for (auto it = first; it != last; ++it) {
      queueKeyBytes(clock.now() + it->second.delayNs, it->second.bytes);
    }
    frameKeys.erase(first, last);
    contact();
  }

  // ---- Keyboard

  void queueKeyBytes(uint64_t when, const std::vector<uint8_t>& bytes) {
    for (uint8_t byte : bytes) keyQueue.emplace(when, byte);
  }

  // The BIOS keyboard handler: shift and lock states in 0040:0017, keys into the type-ahead
  // buffer.
  void biosKeyboardInterrupt() {
    const uint8_t code = keyboardData;
    if (code == 0xE0 || code == 0xE1) {
      biosExtendedPrefix = true;
    } else {
      const bool extended = std::exchange(biosExtendedPrefix, false);
      const bool release = (code & 0x80) != 0;
      const uint8_t make = code & 0x7F;
      uint8_t& shiftFlags = bda(keyboardFlagsOffset);
      const auto hold = [&](uint8_t bit) {
        shiftFlags = release ? static_cast<uint8_t>(shiftFlags & ~bit)
                             : static_cast<uint8_t>(shiftFlags | bit);
      };
      const auto toggle = [&](uint8_t bit) {
        if (!release) shiftFlags = static_cast<uint8_t>(shiftFlags ^ bit);
      };
      switch (make) {
        case 0x36:
          if (!extended) hold(0x01);
          break;  // E0 36 is a fake shift of the grey keys
        case 0x2A:
          if (!extended) hold(0x02);
          break;
        case 0x1D:
          hold(0x04);
          break;
        case 0x38:
          hold(0x08);
          break;
        case 0x46:
          toggle(0x10);
          break;
        case 0x45:
          toggle(0x20);
          break;
        case 0x3A:
          toggle(0x40);
          break;
        case 0x52:
          toggle(0x80);
          [[fallthrough]];
        default:
          if (!release) storeKeystroke(make, extended);
          break;
      }
    }
    endOfInterrupt(0x20);
  }

  void storeKeystroke(uint8_t make, bool extended) {
    uint8_t character = 0;
    if (!extended && make < sizeof plainCharacters - 1) {
      character = static_cast<uint8_t>(plainCharacters[make]);
      const uint8_t shiftFlags = bda(keyboardFlagsOffset);
      const bool upper = ((shiftFlags & 0x03) != 0) != ((shiftFlags & 0x40) != 0);
      if (upper && character >= 'a' && character <= 'z')
        character = static_cast<uint8_t>(character - 32);
    }
    const uint16_t tail = bdaWord(typeAheadTailOffset);
    uint16_t next = static_cast<uint16_t>(tail + 2);
    if (next == typeAheadEnd) next = typeAheadStart;
    if (next == bdaWord(typeAheadHeadOffset)) return;  // full: the BIOS would beep
    setBdaWord(tail, static_cast<uint16_t>(make << 8 | character));
    setBdaWord(typeAheadTailOffset, next);
  }

  uint16_t checkKeystroke() {
    const uint16_t head = bdaWord(typeAheadHeadOffset);
    if (head == bdaWord(typeAheadTailOffset)) return 0;
    return bdaWord(head);
  }

  // ---- Timer

  uint64_t nextTickAt() const {
    return timerEpoch + mulDiv((ticksFired + 1) * timerCycles, nsPerSecond, timerInputHz);
  }

  // A count is loaded: ticks that fell due under the old one are kept, the new count starts now.
  void loadTimerCount(uint32_t divisorValue) {
    timerCycles = divisorValue == 0 ? 65536 : divisorValue;
    timerEpoch = clock.now();
    ticksFired = 0;
    timerRunning = true;
    char text[32];
    std::snprintf(text, sizeof text, "divisor %u", divisorValue);
    trace(text);
  }

  void writeTimerMode(uint8_t value) {
    if ((value >> 6) != 0) return;  // channels 1 and 2 drive nothing here
    const uint8_t access = (value >> 4) & 3;
    if (access == 0) return;  // a counter latch: nothing to read back here
    if (timerRunning) {
      const uint64_t t = clock.now();
      while (nextTickAt() <= t) {
        ++ticksFired;
        ++ticksOwed;
      }
    }
    timerRunning = false;  // writing the mode stops the count until the new one is complete
    timerAccess = access;
    timerHighNext = access == 2;
  }

  void writeTimerData(uint8_t value) {
    switch (timerAccess) {
      case 1:
        loadTimerCount(value);
        break;
      case 2:
        loadTimerCount(static_cast<uint32_t>(value) << 8);
        break;
      default:
        if (!timerHighNext) {
          timerLowByte = value;
          timerHighNext = true;
        } else {
          timerHighNext = false;
          loadTimerCount(timerLowByte | static_cast<uint32_t>(value) << 8);
        }
        break;
    }
  }

  void biosTimerTick() {
    uint32_t ticks = 0;
    for (int i = 0; i < 4; ++i)
      ticks |= uint32_t{bda(static_cast<uint16_t>(tickCountOffset + i))} << (8 * i);
    if (++ticks >= ticksPerDay) {
      ticks = 0;
      bda(midnightFlagOffset) = 1;
    }
    for (int i = 0; i < 4; ++i)
      bda(static_cast<uint16_t>(tickCountOffset + i)) = static_cast<uint8_t>(ticks >> (8 * i));
    endOfInterrupt(0x20);
  }

  // ---- Interrupt controller

  void endOfInterrupt(uint8_t command) {
    if (command == 0x20) {
      inService = static_cast<uint8_t>(inService & (inService - 1));  // the highest priority one
    } else if ((command & 0xF8) == 0x60) {
      inService = static_cast<uint8_t>(inService & ~(1u << (command & 7)));
    }
  }

  // Fully nested: an IRQ waits while it or a higher-priority one is still in service.
  bool deliverable(int irq) const {
    if (!interruptsEnabled || inHandler) return false;
    if ((interruptMask >> irq) & 1) return false;
    const auto sameOrHigher = static_cast<uint8_t>((2u << irq) - 1);
    return (inService & sameOrHigher) == 0;
  }

  struct HandlerScope {
    explicit HandlerScope(Impl& machine)
        : m(machine), savedIf(machine.interruptsEnabled), savedInHandler(machine.inHandler) {
      m.interruptsEnabled = false;
      m.inHandler = true;
    }
    ~HandlerScope() {
      m.interruptsEnabled = savedIf;
      m.inHandler = savedInHandler;
    }
    Impl& m;
    bool savedIf;
    bool savedInHandler;
  };

  void runHandler(int irq) {
    const FarPointer vector = readVector(static_cast<uint8_t>(8 + irq));
    HandlerScope scope(*this);
    if (vector.segment == programCodeSegment && vector.offset % handlerSlotBytes == 0 &&
        vector.offset / handlerSlotBytes < programHandlers.size()) {
      programHandlers[vector.offset / handlerSlotBytes]();
    } else if (irq == 0 && vector == biosTimerEntry) {
      biosTimerTick();
    } else if (irq == 1 && vector == biosKeyboardEntry) {
      biosKeyboardInterrupt();
    } else {
      // A vector that names no code of ours: the interrupt is ended as if by a bare handler, so
      // the line is not blocked for good.
      endOfInterrupt(0x20);
    }
  }

  // Every pending interrupt that may come in, in the order in which they fell due.
  void deliverDue() {
    for (;;) {
      const uint64_t t = clock.now();
      const bool tickDue = ticksOwed > 0 || (timerRunning && nextTickAt() <= t);
      const uint64_t tickAt = ticksOwed > 0 ? 0 : (tickDue ? nextTickAt() : 0);
      const bool keyDue = !keyQueue.empty() && keyQueue.begin()->first <= t;
      const bool timer = tickDue && deliverable(0);
      const bool keyboard = keyDue && deliverable(1);
      if (!timer && !keyboard) return;
      idleContacts = 0;
      if (timer && (!keyboard || tickAt <= keyQueue.begin()->first)) {
        if (ticksOwed > 0) {
          --ticksOwed;
        } else {
          ++ticksFired;
        }
        inService |= 1;
        runHandler(0);
      } else {
        keyboardData = keyQueue.begin()->second;
        keyQueue.erase(keyQueue.begin());
        traceHex("key", keyboardData, 2);
        inService |= 2;
        runHandler(1);
      }
    }
  }

  // The earliest instant after now at which something changes on the machine.
  uint64_t nextEventAfter(uint64_t t) const {
    uint64_t next = UINT64_MAX;
    if (timerRunning) {
      const uint64_t tick = nextTickAt();
      if (tick > t) next = std::min(next, tick);
    }
    if (const auto key = keyQueue.upper_bound(t); key != keyQueue.end()) {
      next = std::min(next, key->first);
    }
    const uint64_t k = retraceCadence.indexAt(t);
    const uint64_t pulseEnd = retraceCadence.start(k) + retracePulseNs;
    next = std::min(next, pulseEnd > t ? pulseEnd : retraceCadence.start(k + 1));
    if (deadline && *deadline > t) next = std::min(next, *deadline);
    return next;
  }

  void waitForNextEvent() {
    const uint64_t t = clock.now();
    uint64_t next = nextEventAfter(t);
    if (clock.kind() == ClockKind::real) next = std::min(next, t + longestNapNs);
    clock.waitUntil(next, options.frontEnd);
  }

  std::optional<uint64_t> deadline;

  void noteVectorChanges() {
    for (int i = 0; i < 2; ++i) {
      const auto vector = static_cast<uint8_t>(8 + i);
      const FarPointer now = readVector(vector);
      if (now == seenVector[i]) continue;
      seenVector[i] = now;
      if (options.trace == nullptr) continue;
      const FarPointer machineOwn = i == 0 ? biosTimerEntry : biosKeyboardEntry;
      char text[48];
      if (now == machineOwn) {
        std::snprintf(text, sizeof text, "vector %02X restored", vector);
      } else if (now.segment == programCodeSegment) {
        std::snprintf(text, sizeof text, "vector %02X program", vector);
      } else {
        std::snprintf(text, sizeof text, "vector %02X %04X:%04X", vector, now.segment, now.offset);
      }
      trace(text);
    }
  }

  void pollOutside() {
    if (escRequested.load(std::memory_order_relaxed) && !escRequestHandled) {
      escRequestHandled = true;
      queueKeyBytes(clock.now(), {0x01});
    }
    FrontEnd* frontEnd = options.frontEnd;
    if (frontEnd == nullptr) return;
    const uint64_t t = clock.now();
    if (t < nextLinkPoll) return;
    nextLinkPoll = t + linkPollNs;
    FrontEndInput input;
    frontEnd->collectInput(input);
    if (!input.keyBytes.empty()) queueKeyBytes(t, input.keyBytes);
    if (!closeHandled && input.closeRequested) {
      closeHandled = true;
      escRequested.store(true);
    }
  }

  void checkTimeout() {
    if (deadline && clock.now() >= *deadline && !inHandler) {
      trace("timeout");
      throw RunEnded{0, true};
    }
  }

  // A point of contact between the program and the machine: pending interrupts come in here,
  // and a program that only polls is found out and made to wait for the next event.
  void contact() {
    if (inHandler) return;
    clock.spend(contactCostNs);
    noteVectorChanges();
    pollOutside();
    checkTimeout();
    deliverDue();
    if (options.frontEnd != nullptr) publishAtRetrace();
    // With interrupts disabled nothing could end a wait: the program is between the few port
    // and vector writes that it makes under CLI, not idling.
    if (++idleContacts > idleContactLimit && interruptsEnabled) {
      waitForNextEvent();
      pollOutside();
      checkTimeout();
      deliverDue();
      if (options.frontEnd != nullptr) publishAtRetrace();
    }
  }

  // ---- Processor flags

  uint16_t readFlags() const {
    constexpr uint16_t arithmeticAndControl = 0x0DD5;  // CF PF AF ZF SF TF DF OF
    uint16_t value = static_cast<uint16_t>((flags & arithmeticAndControl) | 0x0002);
    if (interruptsEnabled) value |= 0x0200;
    switch (options.processor) {
      case Processor::i8086:
        value |= 0xF000;
        break;  // bits 12 to 15 are hard-wired to 1
      case Processor::i286:
        break;  // and to 0 in real mode
      default:
        value |= flags & 0x7000;
        break;  // IOPL and NT hold; bit 15 reads 0
    }
    return value;
  }

  void writeFlags(uint16_t value) {
    flags = value;
    const bool enable = (value & 0x0200) != 0;
    const bool wasEnabled = interruptsEnabled;
    interruptsEnabled = enable;
    if (enable && !wasEnabled) contact();
  }

  static constexpr uint32_t maxConventionalKb = 620;
};

namespace {

Machine::Impl* current = nullptr;

Machine::Impl& machine() {
  if (current == nullptr) {
    std::fputs("mode13: a platform operation was called with no machine running\n", stderr);
    std::abort();
  }
  return *current;
}

}  // namespace

// ---- Machine ------------------------------------------------------------------------------

Machine::Machine(const MachineOptions& options) : impl_(std::make_unique<Impl>(options)) {
  impl_->powerOn();
  if (options.timeoutSeconds) {
    impl_->deadline = static_cast<uint64_t>(std::max(0.0, *options.timeoutSeconds) * nsPerSecond);
  }
  current = impl_.get();
}

Machine::~Machine() {
  if (current == impl_.get()) current = nullptr;
}

ProgramExit Machine::run(const ProgramImage& program, const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  ProgramExit result;
  current = impl_.get();
  try {
    if (program.reset != nullptr) program.reset();
    program.entry(static_cast<int>(args.size()), argv.data());
    // A program that returns from its entry ends as DOS would end it: return code 0.
    impl_->terminate(0);
  } catch (const RunEnded& ended) {
    result.returnCode = ended.returnCode;
    result.timedOut = ended.timedOut;
  }
  result.text = impl_->writtenText;
  if (impl_->options.trace != nullptr) impl_->options.trace->flush();
  return result;
}

void Machine::scheduleKeyBytes(KeyEventTime when, std::vector<uint8_t> bytes) {
  const auto delayNs = static_cast<uint64_t>(std::max(0.0, when.delaySeconds) * nsPerSecond);
  if (when.kind == KeyEventTime::Kind::afterFrame) {
    impl_->frameKeys.emplace(when.frame, Impl::FrameKeys{delayNs, std::move(bytes)});
    return;
  }
  const auto at = static_cast<uint64_t>(std::max(0.0, when.seconds) * nsPerSecond + 0.5);
  impl_->queueKeyBytes(at + delayNs, bytes);
}

void Machine::holdEscAfterFrame(uint64_t frame) {
  scheduleKeyBytes(KeyEventTime::afterFrame(frame), {0x01});
}

void Machine::holdEscNow() {
  impl_->escRequested.store(true);
}

void Machine::onFramePresented(std::function<void(const PresentedFrame&)> observer) {
  impl_->observers.push_back(std::move(observer));
}

uint64_t Machine::framesPresented() const {
  return impl_->framesPresented;
}
double Machine::clockSeconds() const {
  return static_cast<double>(impl_->clock.now()) / nsPerSecond;
}
uint8_t* Machine::memory() {
  return impl_->memory.data();
}
const uint8_t* Machine::dac() const {
  return impl_->dac.data();
}
uint8_t Machine::videoMode() const {
  return impl_->mode;
}

}  // namespace mode13::host

// ---- The platform operations --------------------------------------------------------------

namespace mode13 {

using host::machine;

uint8_t* realModePointer(uint16_t segment, uint16_t offset) {
  return machine().at(segment, offset);
}

uint16_t dosAllocate(uint16_t paragraphs) {
  return machine().allocate(paragraphs);
}

void dosTerminate(uint8_t returnCode) {
  machine().terminate(returnCode);
}

void biosSetVideoMode(uint8_t mode) {
  machine().setVideoMode(mode & 0x7F, true);
}

DisplayCombination biosReadDisplayCombination() {
  if (machine().options.display == host::Display::vga) {
    return DisplayCombination{0x1A, 0x08, 0x00};  // VGA with a colour display, no second one
  }
  return DisplayCombination{};  // an EGA BIOS does not know the function: AL comes back 00h
}

void biosSetDacBlock(uint8_t firstRegister, uint16_t count, const uint8_t* rgbTriples) {
  machine().setDacBlock(firstRegister, count, rgbTriples);
}

CursorPosition biosReadCursor(uint8_t page) {
  return machine().cursor(page);
}

void biosWriteString(uint8_t page, uint8_t attribute, uint16_t length, CursorPosition at,
                     const uint8_t* text) {
  machine().writeString(page, attribute, length, at, text);
}

uint16_t biosCheckKeystroke() {
  return machine().checkKeystroke();
}

uint16_t readFlags() {
  return machine().readFlags();
}

void writeFlags(uint16_t flags) {
  machine().writeFlags(flags);
}

void disableInterrupts() {
  machine().interruptsEnabled = false;
}

void enableInterrupts() {
  host::Machine::Impl& m = machine();
  m.interruptsEnabled = true;
  m.contact();
}

// An interrupt that the write lets through (an end of interrupt, an unmasking) comes in right
// after it, as it would after the OUT instruction.
void outPort(uint16_t port, uint8_t value) {
  host::Machine::Impl& m = machine();
  switch (port) {
    case 0x20:
      m.endOfInterrupt(value);
      break;
    case 0x21:
      m.interruptMask = value;
      break;
    case 0x40:
      m.writeTimerData(value);
      break;
    case 0x43:
      m.writeTimerMode(value);
      break;
    default:
      break;
  }
  m.contact();
}

uint8_t inPort(uint16_t port) {
  host::Machine::Impl& m = machine();
  m.contact();
  switch (port) {
    case 0x21:
      return m.interruptMask;
    case 0x60:
      return m.keyboardData;
    case 0x3DA:
      return m.readInputStatus();
    default:
      return 0xFF;  // nothing answers on the bus
  }
}

FarPointer interruptHandlerAddress(InterruptHandler handler) {
  host::Machine::Impl& m = machine();
  auto& handlers = m.programHandlers;
  auto found = std::find(handlers.begin(), handlers.end(), handler);
  if (found == handlers.end()) found = handlers.insert(handlers.end(), handler);
  const auto slot = static_cast<uint16_t>(found - handlers.begin());
  return FarPointer{static_cast<uint16_t>(slot * host::handlerSlotBytes), host::programCodeSegment};
}

void letInterruptsIn() {
  machine().contact();
}

void vgaFrameWritten() {
  machine().frameWritten();
}

}  // namespace mode13
