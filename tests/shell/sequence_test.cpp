// The whole program on the machine: which effects run in which order for each command line, with
// every effect's timer rate and palette in the trace, and the keys that move on or end the run.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "effects/cube/cube.h"
#include "effects/tunnel/textures.h"
#include "effects/wave/wave_palette.h"
#include "host/machine.h"
#include "shell/shell.h"

namespace mode13 {
namespace {

constexpr host::ProgramImage program{&resetProgramState, &programMain};

constexpr uint8_t escDown = 0x01;
constexpr uint8_t escUp = 0x81;
constexpr uint8_t spaceDown = 0x39;
constexpr uint8_t spaceUp = 0xB9;

struct TraceEvent {
  double seconds = 0;
  std::string what;
  std::string value;
};

struct KeyAt {
  double seconds;
  std::vector<uint8_t> bytes;
};

struct ProgramRun {
  host::ProgramExit exit;
  std::vector<TraceEvent> trace;
  bool screenClearAtEnd = false;  // the mode 13h window, as the program left it
};

ProgramRun runProgram(const std::vector<std::string>& args, const std::vector<KeyAt>& keys) {
  std::ostringstream log;
  host::MachineOptions options;
  options.clock = host::ClockKind::machine;
  options.framesPerSecond = 70;
  options.timeoutSeconds = 60;
  options.trace = &log;
  host::Machine machine(options);
  for (const KeyAt& key : keys) {
    host::KeyEventTime when;
    when.seconds = key.seconds;
    machine.scheduleKeyBytes(when, key.bytes);
  }
  ProgramRun run;
  run.exit = machine.run(program, args);
  std::istringstream lines(log.str());
  TraceEvent event;
  while (lines >> event.seconds >> event.what) {
    std::getline(lines, event.value);
    if (!event.value.empty() && event.value.front() == ' ') event.value.erase(0, 1);
    run.trace.push_back(event);
  }
  const uint8_t* vga = machine.memory() + 0xA0000;
  run.screenClearAtEnd = std::all_of(vga, vga + frameBytes, [](uint8_t p) { return p == 0; });
  return run;
}

std::string paletteCrc(const Palette& palette) {
  char text[16];
  std::snprintf(text, sizeof text, "%08lX",
                crc32(0, palette.data(), static_cast<uInt>(palette.size())));
  return text;
}

// An effect announces itself by its timer rate and its palette, set one right after the other.
std::string effectOf(const std::string& divisor, const std::string& palette) {
  const std::map<std::pair<std::string, std::string>, std::string> effects = {
      {{"50000", paletteCrc(objectPalette)}, "cube"},
      {{"30000", paletteCrc(tunnelPalette)}, "tunnel"},
      {{"30000", paletteCrc(objectPalette)}, "balls"},
      {{"1000", paletteCrc(wavePalette)}, "wave"},
  };
  const auto found = effects.find({divisor, palette});
  return found == effects.end() ? "divisor " + divisor + " palette " + palette : found->second;
}

struct EffectStart {
  std::string effect;
  double seconds;
};

// The effects started after the switch to mode 13h, in order.
std::vector<EffectStart> effectsRun(const ProgramRun& run) {
  std::vector<EffectStart> started;
  bool graphics = false;
  for (size_t i = 0; i < run.trace.size(); ++i) {
    const TraceEvent& e = run.trace[i];
    if (e.what == "mode") graphics = e.value == "13";
    if (!graphics || (e.what != "divisor" && e.what != "palette")) continue;
    const std::string other = e.what == "divisor" ? "palette" : "divisor";
    if (i + 1 < run.trace.size() && run.trace[i + 1].what == other) {
      const TraceEvent& next = run.trace[i + 1];
      std::string effect =
          e.what == "divisor" ? effectOf(e.value, next.value) : effectOf(next.value, e.value);
      // The wave loads its palette before its timer rate; every other effect the other way.
      const bool paletteFirst = e.what == "palette";
      if (paletteFirst != (effect == "wave")) effect += " (palette and divisor swapped)";
      started.push_back({effect, e.seconds});
      ++i;
    } else {
      started.push_back({e.what + " " + e.value + " alone", e.seconds});
    }
  }
  return started;
}

std::vector<std::string> names(const std::vector<EffectStart>& started) {
  std::vector<std::string> result;
  for (const EffectStart& s : started) result.push_back(s.effect);
  return result;
}

const TraceEvent* lastEvent(const ProgramRun& run, const std::string& what,
                            const std::string& value) {
  const TraceEvent* found = nullptr;
  for (const TraceEvent& e : run.trace) {
    if (e.what == what && e.value == value) found = &e;
  }
  return found;
}

int count(const ProgramRun& run, const std::string& what, const std::string& prefix) {
  int n = 0;
  for (const TraceEvent& e : run.trace) n += e.what == what && e.value.rfind(prefix, 0) == 0;
  return n;
}

// Space tapped once a second, four times, then Esc: five effects in the order of the sequence.
std::vector<KeyAt> fourSpacesThenEsc() {
  std::vector<KeyAt> keys;
  for (double t : {1.0, 2.0, 3.0, 4.0}) {
    keys.push_back({t, {spaceDown}});
    keys.push_back({t + 0.1, {spaceUp}});
  }
  keys.push_back({5.0, {escDown}});
  return keys;
}

TEST(EffectSequence, TheFirstCharacterOfTheFirstArgumentPicksWhereTheCycleStarts) {
  using Names = std::vector<std::string>;
  const Names fromTunnel = {"tunnel", "balls", "cube", "tunnel", "balls"};
  const struct {
    const char* name;
    std::vector<std::string> args;
    Names effects;
    bool waveMaps;
  } cases[] = {
      {"no argument", {"MODE13"}, fromTunnel, false},
      {"0", {"MODE13", "0"}, fromTunnel, false},
      {"5", {"MODE13", "5"}, fromTunnel, false},
      {"a", {"MODE13", "a"}, fromTunnel, false},
      {"2", {"MODE13", "2"}, fromTunnel, false},
      {"1", {"MODE13", "1"}, {"cube", "tunnel", "balls", "cube", "tunnel"}, false},
      {"3", {"MODE13", "3"}, {"balls", "cube", "tunnel", "balls", "cube"}, false},
      {"4x", {"MODE13", "4x", "3"}, {"wave", "cube", "tunnel", "balls", "wave"}, true},
  };
  for (const auto& c : cases) {
    const ProgramRun run = runProgram(c.args, fourSpacesThenEsc());
    EXPECT_FALSE(run.exit.timedOut) << c.name;
    EXPECT_EQ(run.exit.returnCode, 0) << c.name;
    EXPECT_NE(run.exit.text.find("3:Sph\xE4r\xE4 4:W\x86v\xE4"), std::string::npos) << c.name;
    EXPECT_EQ(names(effectsRun(run)), c.effects) << c.name;

    // Two frame blocks, and two more for the wave maps only when started with "4", made while
    // the screen is still in text mode.
    EXPECT_EQ(count(run, "alloc", "4095 ok"), c.waveMaps ? 4 : 2) << c.name;
    const TraceEvent* graphics = lastEvent(run, "mode", "13");
    ASSERT_NE(graphics, nullptr) << c.name;
    bool allocatedAfterModeChange = false;
    for (const TraceEvent& e : run.trace) {
      if (e.what == "alloc" && &e > graphics) allocatedAfterModeChange = true;
    }
    EXPECT_FALSE(allocatedAfterModeChange) << c.name;
  }
}

// The shell waits for Space to go up between effects, so one long press moves on by one effect,
// and after Esc it still waits for Space before it clears the screen and goes back to text.
TEST(EffectSequence, SpaceMustGoUpBeforeTheNextEffectAndBeforeTextMode) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<KeyAt> keys;
    std::vector<std::string> effects;
    double spaceReleased;
  } cases[] = {
      {"Space held for three seconds",
       {"MODE13", "3"},
       {{1.0, {spaceDown}}, {4.0, {spaceUp}}, {5.0, {escDown}}},
       {"balls", "cube"},
       4.0},
      {"Esc and Space together advance",
       {"MODE13", "3"},
       {{1.0, {escDown, spaceDown}}, {1.5, {escUp}}, {2.0, {spaceUp}}, {3.0, {escDown}}},
       {"balls", "cube"},
       2.0},
      // The cube fixes its result when it sees Esc and then plays its closing shrink; Space
      // pressed during the shrink does not change the result, but the shell waits for it.
      {"Esc, then Space held during the cube's closing",
       {"MODE13", "1"},
       {{1.0, {escDown}}, {1.05, {spaceDown}}, {3.0, {spaceUp}}},
       {"cube"},
       3.0},
  };
  for (const auto& c : cases) {
    const ProgramRun run = runProgram(c.args, c.keys);
    EXPECT_FALSE(run.exit.timedOut) << c.name;
    const std::vector<EffectStart> started = effectsRun(run);
    EXPECT_EQ(names(started), c.effects) << c.name;
    if (started.size() > 1) {
      EXPECT_GE(started[1].seconds, c.spaceReleased) << c.name;
    }

    // Nothing is shown while the shell waits: the next frame comes only after the release.
    double lastFrameBeforeRelease = 0;
    for (const TraceEvent& e : run.trace) {
      if (e.what == "frame" && e.seconds < c.spaceReleased) lastFrameBeforeRelease = e.seconds;
    }
    EXPECT_LT(lastFrameBeforeRelease, c.keys[0].seconds + 0.5) << c.name;

    const TraceEvent* text = lastEvent(run, "mode", "03");
    ASSERT_NE(text, nullptr) << c.name;
    EXPECT_GE(text->seconds, c.effects.size() == 1 ? c.spaceReleased : 0.0) << c.name;
    EXPECT_TRUE(run.screenClearAtEnd)
        << c.name << ": the mode 13h screen is cleared on the way out";
    EXPECT_EQ(run.exit.returnCode, 0) << c.name;
  }
}

}  // namespace
}  // namespace mode13
