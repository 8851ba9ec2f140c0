// The launcher's option table and the parsing of the command line by it (the help text is
// written from it in help_text.cpp; what the options ask of files is checked in option_checks.cpp).
#include "launcher/options.h"

#include <algorithm>
#include <string_view>

#include "host/text/quoting.h"
#include "launcher/documentation.h"

namespace mode13::launcher {

namespace {

using namespace mode13::host;

// 0x1800B0 is 1573040, so --seed, which takes at most one less, accepts 0 to 1573039.
constexpr uint32_t ticksPerDay = 0x1800B0;
// The help text of --memory states this limit in words too ("0 to 620"), so the two have to change
// together.
constexpr uint32_t largestMemoryKb = 620;
// Well below the 32-bit limit, as largestMemoryKb is, so the narrowing casts after parseUnsigned
// lose nothing.
constexpr uint32_t largestFps = 100000;
constexpr int largestScale = 16;
// Begins with "and" because the --timeout message puts it straight after "is not a number of
// seconds above 0 ".
constexpr char secondsRule[] = "and below 1000000000, written as 2, 2.5 or 2.5s";

// Digits only, any number of them (leading zeros included), from smallest to largest.
bool parseUnsigned(const std::string& option, const std::string& value, uint64_t largest,
                   uint64_t* number, std::string* error, uint64_t smallest = 0,
                   const char* what = "a whole number") {
  // An empty value has no digit to fail on, so it is ruled out here; "--fps=" would otherwise be
  // read as 0.
  bool ok = !value.empty();
  uint64_t parsed = 0;
  for (char c : value) {
    ok = ok && c >= '0' && c <= '9';
    if (!ok) break;
    // The test below asks whether parsed * 10 + digit would still be at most largest, without
    // computing it. With largest 620, "620" passes at its last digit, since 62 <= (620 - 0) / 10 =
    // 62; "621" fails, since 62 > (620 - 1) / 10 = 61.
    const auto digit = static_cast<uint64_t>(c - '0');
    // Stays within the range, so it cannot overflow (nor wrap below zero for a largest under 9).
    ok = digit <= largest && parsed <= (largest - digit) / 10;
    // This still runs once for a digit that has just failed the range test. The result does not
    // matter: ok is false by then, the next turn breaks off, and the value is refused below.
    parsed = parsed * 10 + digit;
  }
  *number = parsed;
  // The lower bound can only be tested once all digits are in, since "10" passes through 1 on its
  // way. The number is stored even when it is refused, so callers parse into a local and copy it
  // only on success.
  if (!ok || parsed < smallest) {
    *error = option + ": " + quoted(value) + " is not " + what + " from " +
             std::to_string(smallest) + " to " + std::to_string(largest);
    return false;
  }
  return true;
}

// Looks a value up in a table of names, by exact and case-sensitive match. On a miss *chosen keeps
// what it held, so a row may pass an option's own field and its default is not disturbed.
template <typename T, size_t N>
bool parseChoice(const std::string& option, const std::string& value,
                 const std::pair<const char*, T> (&choices)[N], T* chosen, std::string* error) {
  std::string names;
  for (const auto& [name, choice] : choices) {
    if (value == name) {
      *chosen = choice;
      return true;
    }
    // The list of names grows while the search runs and is complete only when nothing matched,
    // which is the one case that prints it, as in "real|machine".
    names += names.empty() ? name : std::string("|") + name;
  }
  *error = option + ": " + quoted(value) + " is not one of " + names;
  return false;
}

constexpr std::pair<const char*, ClockKind> clockChoices[] = {{"real", ClockKind::real},
                                                              {"machine", ClockKind::machine}};
// The chosen value is the text itself, since the output is kept as a string; checkNotPausedForever
// and optionsWithoutEffect compare it with "headless" and "window", so these spellings must stay
// in step with theirs.
constexpr std::pair<const char*, const char*> outputChoices[] = {
    {"window", "window"}, {"terminal", "terminal"}, {"headless", "headless"}};
constexpr std::pair<const char*, Scaling> scalingChoices[] = {
    {"sharp", Scaling::sharp}, {"nearest", Scaling::nearest}, {"integer", Scaling::integer}};
constexpr std::pair<const char*, TerminalGraphics> terminalGraphicsChoices[] = {
    {"auto", TerminalGraphics::automatic},
    {"kitty", TerminalGraphics::kitty},
    {"sixel", TerminalGraphics::sixel},
    {"blocks", TerminalGraphics::blocks}};
constexpr std::pair<const char*, Motion> motionChoices[] = {{"true", Motion::trueSpeed},
                                                            {"smooth", Motion::smooth}};
constexpr std::pair<const char*, Processor> processorChoices[] = {{"8086", Processor::i8086},
                                                                  {"286", Processor::i286},
                                                                  {"386", Processor::i386},
                                                                  {"486", Processor::i486}};
constexpr std::pair<const char*, Display> displayChoices[] = {{"vga", Display::vga},
                                                              {"ega", Display::ega}};

// The reverse of parseChoice, over the same tables, so a name printed for a setting is one that
// the command line accepts. It compares with ==, which suits the enum tables; on outputChoices it
// would compare pointers rather than text.
template <typename T, size_t N>
const char* nameOf(const std::pair<const char*, T> (&choices)[N], T chosen) {
  for (const auto& [name, choice] : choices) {
    if (choice == chosen) return name;
  }
  // Reached when a value has no row in its table: a new enumerator needs one there, or its name
  // comes out empty.
  return "";
}

// Shared by --look and --record-look. The result matters to --look, which keeps it as its "was
// given" flag; --record-look relies on the error text alone.
bool parseLook(const std::string& option, const std::string& value, Look* look,
               std::string* error) {
  const std::optional<Look> named = lookNamed(value);
  if (!named) {
    *error = option + ": " + quoted(value) + " is not one of " + kLookChoices;
    return false;
  }
  *look = *named;
  return true;
}

// Frames are counted from 1 over the whole run.
bool parseFrameNumber(const std::string& option, const std::string& value, uint64_t* frame,
                      std::string* error) {
  // The last two arguments shape both the rule and the message: 0 is refused with "is not a frame
  // number from 1 to 4294967295".
  return parseUnsigned(option, value, UINT32_MAX, frame, error, 1, "a frame number");
}

// Each row holds the option's name, the name of its value, its help text and the function that
// applies it. The value name also steers the parsing: null means that the option takes no value,
// and a leading '[' that the value may be left out. An apply function reports failure only by
// filling *error, which readArguments tests after the call. The table is built during static
// initialisation, so it is not for use by another file's static initialisers.
const std::vector<OptionRow> rows = {
    {"--output", "window|terminal|headless",
     "where the picture goes (default: window when a display can be opened, else terminal when "
     "standard input and output are a terminal; otherwise --output headless is required)",
     [](LauncherOptions& o, const std::string& name, const std::string& value, std::string* error) {
       const char* output = nullptr;
       // Parsed into a local first, because the field is not a plain const char*; without a match
       // the option stays as it was.
       if (parseChoice(name, value, outputChoices, &output, error)) o.output = output;
     }},
    {"--clock", "real|machine",
     "machine (default): deterministic virtual time, the same run in every front end; headless "
     "as fast as the host goes, in the window, the terminal and the page paced to wall speed. "
     "real: wall time (see Clocks)",
     [](LauncherOptions& o, const std::string& name, const std::string& value, std::string* error) {
       ClockKind clock{};
       if (parseChoice(name, value, clockChoices, &clock, error)) o.clock = clock;
     }},
    {"--fps", "N",
     "presented frames per emulated second at most (default 70, the mode 13h refresh of 70.086 "
     "Hz; 0 = unlimited)",
     [](LauncherOptions& o, const std::string& name, const std::string& value, std::string* error) {
       uint64_t fps = 0;
       if (parseUnsigned(name, value, largestFps, &fps, error)) o.fps = static_cast<uint32_t>(fps);
     }},
    {"--scale", "N",
     "window size as a multiple of 320 x 240 (default: the largest that fits the screen)",
     [](LauncherOptions& o, const std::string& name, const std::string& value, std::string* error) {
       uint64_t scale = 0;
       // The smallest value is 1 here, so a scale of 0 is refused, while --fps accepts 0 as
       // unlimited.
       if (parseUnsigned(name, value, largestScale, &scale, error, 1)) {
         o.window.scale = static_cast<int>(scale);
       }
     }},
    {"--fullscreen", nullptr, "start in desktop fullscreen (Alt+Enter or F11 toggles)",
     [](LauncherOptions& o, const std::string&, const std::string&, std::string*) {
       o.window.fullscreen = true;
     }},
    {"--scaling", "sharp|nearest|integer",
     "sharp: nearest to the largest integer multiple, then smooth to 4:3 (default); nearest: "
     "nearest-neighbour to 4:3; integer: integer multiples only",
     [](LauncherOptions& o, const std::string& name, const std::string& value, std::string* error) {
       parseChoice(name, value, scalingChoices, &o.window.scaling, error);
     }},
    {"--look", kLookChoices,
     "how the window and the page show the picture: sharp, square pixels as they are (default); "
     "crt, as a VGA monitor showed it: two scanlines to a row, a beam that widens on bright "
     "pixels, a phosphor mask, fitted to the display's pixels (C turns to the other look; see "
     "Looks)",
     [](LauncherOptions& o, const std::string& name, const std::string& value, std::string* error) {
       // Set even when the look given is the default: optionsWithoutEffect warns about "--look
       // sharp" without a window too, which it could not tell from the look alone.
       o.lookGiven = parseLook(name, value, &o.window.look, error);
     }},
    {"--terminal-graphics", "auto|kitty|sixel|blocks",
     "how the terminal shows the picture: auto asks the terminal at start and takes the kitty "
     "graphics protocol, else sixel, else half blocks (default auto); kitty and sixel show every "
     "pixel, blocks two picture rows per character cell",
     [](LauncherOptions& o, const std::string& name, const std::string& value, std::string* error) {
       parseChoice(name, value, terminalGraphicsChoices, &o.terminalGraphics, error);
     }},
    {"--motion", "true|smooth",
     "how the 70 Hz frames meet the display's refresh (window and page): true: the program's "
     "own speed, each refresh showing the newest frame due, evenly (default); smooth: every "
     "frame up for the same whole number of refreshes, the machine's time following them, so "
     "the speed is the display's (see Motion)",
     [](LauncherOptions& o, const std::string& name, const std::string& value, std::string* error) {
       parseChoice(name, value, motionChoices, &o.window.motion, error);
     }},
    {"--keys", "SCRIPT|@FILE",
     "scripted keys: comma-separated AT:ACTION events, or @FILE for a file of them, such as an "
     "input log from --save-keys (see Key scripts)",
     [](LauncherOptions& o, const std::string& name, const std::string& value, std::string* error) {
       // A file is only noted here and read by loadKeyFiles once the whole command line is parsed.
       // Its events are therefore appended after all those written on the command line, wherever
       // the two --keys options stood.
       if (!value.empty() && value[0] == '@') {
         if (value.size() == 1) {
           *error = name + ": @ needs a file name (@FILE)";
           return;
         }
         o.keyFiles.push_back(value.substr(1));
         return;
       }
       // Events are collected apart and appended only when the whole script parsed, so a bad
       // script adds nothing to those of an earlier --keys.
       std::vector<ScriptedKeys> events;
       std::string why;
       if (!parseKeyScript(value, &events, &why)) {
         *error = name + ": " + why;
         return;
       }
       // Appending lets --keys be repeated: each script adds its events after those already given,
       // in command line order.
       o.keys.insert(o.keys.end(), events.begin(), events.end());
     }},
    {"--save-keys", "FILE",
     "write the input log into FILE as the run goes: every key and pause, step and close that "
     "reached the machine, at its exact machine time, as a key script; --keys @FILE with the "
     "same options runs it again (see Input log); a file, not - (standard error)",
     [](LauncherOptions& o, const std::string& name, const std::string& value, std::string* error) {
       // An empty value can come from "--save-keys=" or from an empty argument, both of which
       // readArguments passes on as a value.
       if (value.empty()) {
         *error = name + " needs a file name";
         return;
       }
       if (value == "-") {
         *error = name +
                  ": '-' would be standard error, as for --trace, but the input log must be a "
                  "file, which a step back cuts where the run forked (a file named - is ./-)";
         return;
       }
       o.saveKeys = value;
     }},
    {"--start-paused", nullptr,
     "stand still once the first frame is shown (Pause or P runs on, . steps; see Keys)",
     [](LauncherOptions& o, const std::string&, const std::string&, std::string*) {
       o.startPaused = true;
     }},
    {"--frames", "N", "after presented frame N, press Esc and hold it",
     [](LauncherOptions& o, const std::string& name, const std::string& value, std::string* error) {
       uint64_t frame = 0;
       if (parseFrameNumber(name, value, &frame, error)) o.frames = frame;
     }},
    {"--screenshot", "N:FILE",
     "after presented frame N, write the screen as an indexed PNG (repeatable)",
     [](LauncherOptions& o, const std::string& name, const std::string& value, std::string* error) {
       // The first colon separates the two parts, so the file name may hold more of them:
       // "12:a:b.png" is frame 12 into "a:b.png". A colon at the very start passes the test below,
       // but leaves an empty frame number, which parseFrameNumber refuses.
       const size_t colon = value.find(':');
       if (colon == std::string::npos || colon + 1 == value.size()) {
         *error = name + ": " + quoted(value) +
                  " is not N:FILE (a frame number from 1, a colon and a file name)";
         return;
       }
       uint64_t frame = 0;
       if (parseFrameNumber(name, value.substr(0, colon), &frame, error)) {
         o.screenshots.emplace_back(frame, value.substr(colon + 1));
       }
     }},
    {"--record", "FILE",
     "record the run into FILE, in the format that its extension names: .gif (animated GIF, "
     "exact colours), .webp (lossless animated WebP), .apng or .png (animated PNG), .mp4 "
     "(H.264), .webm (VP9) or .mkv (lossless FFV1); repeatable",
     [](LauncherOptions& o, const std::string& name, const std::string& value, std::string* error) {
       // checkOutputFiles and optionsWithoutEffect dereference recordFormatForPath for each
       // recording without testing it, so no path without a known format may get into
       // o.recordings.
       if (!recordFormatForPath(value)) {
         *error = name + ": " + quoted(value) +
                  " names no recording format; the file name must end in one of " +
                  kRecordExtensions;
         return;
       }
       o.recordings.push_back(value);
     }},
    {"--record-scale", "N",
     "enlargement of video recordings, 1 to 8 (default 4 for mp4 and webm, 1280 x 800; 1 for "
     "mkv, the picture itself); even for mp4 and webm, which keep colour at half resolution; "
     "GIF, WebP and APNG stay 320 x 200",
     [](LauncherOptions& o, const std::string& name, const std::string& value, std::string* error) {
       uint64_t scale = 0;
       // Only the range is checked here. Whether the scale must be even depends on the recording
       // formats, which may come later on the command line, so checkOutputFiles tests that through
       // checkRecordScale.
       if (parseUnsigned(name, value, kLargestRecordScale, &scale, error, 1)) {
         o.recordScale = static_cast<int>(scale);
         // Tells a scale that was asked for from the default, so that optionsWithoutEffect warns
         // only about the former.
         o.recordScaleGiven = true;
       }
     }},
    {"--record-look", kLookChoices,
     "the look of video recordings (mp4, webm, mkv, F10's too): sharp (default) or crt, which "
     "needs a --record-scale of 4 or more (an mkv, else at its own size, is then enlarged 4 "
     "times); GIF, WebP and APNG stay exact (see Looks)",
     [](LauncherOptions& o, const std::string& name, const std::string& value, std::string* error) {
       // No flag records that this was given: optionsWithoutEffect compares the look with sharp,
       // so an explicit "--record-look sharp" draws no warning.
       parseLook(name, value, &o.recordLook, error);
     }},
    {"--record-format", kRecordFormatChoices,
     "the format of the recordings that F10 starts in the window (default mp4, or gif in a "
     "build that records only gif)",
     [](LauncherOptions& o, const std::string& name, const std::string& value, std::string* error) {
       const auto format = recordFormatNamed(value);
       if (!format) {
         *error = name + ": " + quoted(value) + " is not one of " + kRecordFormatChoices;
         return;
       }
       o.recordFormat = *format;
     }},
    {"--seed", "T", "BIOS tick count at program start (default: ticks since local midnight)",
     [](LauncherOptions& o, const std::string& name, const std::string& value, std::string* error) {
       uint64_t seed = 0;
       // The bound is inclusive in parseUnsigned, hence the - 1: a count equal to ticksPerDay is
       // already refused.
       if (parseUnsigned(name, value, ticksPerDay - 1, &seed, error)) {
         o.seed = static_cast<uint32_t>(seed);
       }
     }},
    {"--memory", "KB", "free conventional memory for DOS allocation, 0 to 620 (default 600)",
     [](LauncherOptions& o, const std::string& name, const std::string& value, std::string* error) {
       uint64_t kb = 0;
       if (parseUnsigned(name, value, largestMemoryKb, &kb, error)) {
         o.memoryKb = static_cast<uint32_t>(kb);
       }
     }},
    {"--cpu", "8086|286|386|486", "the processor (default 486)",
     [](LauncherOptions& o, const std::string& name, const std::string& value, std::string* error) {
       parseChoice(name, value, processorChoices, &o.processor, error);
     }},
    {"--video", "vga|ega", "the display adapter (default vga)",
     [](LauncherOptions& o, const std::string& name, const std::string& value, std::string* error) {
       parseChoice(name, value, displayChoices, &o.display, error);
     }},
    {"--trace", "FILE|-", "machine event log, - for standard error (see Trace)",
     [](LauncherOptions& o, const std::string& name, const std::string& value, std::string* error) {
       // "-" is let through as standard error; checkOutputFiles then skips the test for a writable
       // file.
       if (value.empty()) {
         *error = name + " needs a file name or -";
         return;
       }
       o.trace = value;
     }},
    {"--trace-display", nullptr,
     "add the display's events to the trace: its rate and the motion (display), and the frame "
     "that each refresh showed (refresh); window and page",
     [](LauncherOptions& o, const std::string&, const std::string&, std::string*) {
       o.window.traceDisplay = true;
     }},
    {"--timeout", "S",
     "end the run if the program has not ended after S seconds of clock time (above 0, below "
     "1000000000)",
     [](LauncherOptions& o, const std::string& name, const std::string& value, std::string* error) {
       double seconds = 0;
       // "0" parses as a number of seconds but is refused by the second test, as a timeout has to
       // be above 0.
       if (!parseSecondsText(value, &seconds) || seconds <= 0) {
         *error =
             name + ": " + quoted(value) + " is not a number of seconds above 0 " + secondsRule;
         return;
       }
       o.timeout = seconds;
     }},
    {"--help", "[TOPIC]",
     "print a screen of help and exit; with a TOPIC that one in full (description, options, "
     "keys, clocks, motion, looks, terminal, recording, key-scripts, input-log, trace, "
     "exit-status, environment or examples), with all everything",
     [](LauncherOptions& o, const std::string& name, const std::string& value, std::string* error) {
       const std::vector<std::string> topics = helpTopics(launcherDocumentation());
       // The topics come from the documentation itself, so a new one is accepted without a change
       // here. An empty value is no topic but a bare --help, which asks for the short screen.
       if (!value.empty() && std::find(topics.begin(), topics.end(), value) == topics.end()) {
         std::string names;
         for (const std::string& topic : topics) names += (names.empty() ? "" : "|") + topic;
         *error = name + ": " + quoted(value) + " is not a topic: " + names;
         return;
       }
       // Help is only noted, and parsing goes on: an unknown option after --help is still refused.
       o.help = true;
       o.helpTopic = value;
     }},
    {"--version", nullptr, "print the version and exit",
     [](LauncherOptions& o, const std::string&, const std::string&, std::string*) {
       o.version = true;
     }},
};

}  // namespace

// Hands out the table itself, not a copy, so other code works from the same rows as the parser.
const std::vector<OptionRow>& optionTable() {
  return rows;
}

const char* clockName(host::ClockKind clock) {
  return nameOf(clockChoices, clock);
}

const char* processorName(host::Processor processor) {
  return nameOf(processorChoices, processor);
}

const char* displayName(host::Display display) {
  return nameOf(displayChoices, display);
}

// Fills *options from the command line in one pass, then tests the combinations that need all of
// it. It stops at the first error, with the options before that one already applied, so *options
// is not to be used after a false result. Key files are only listed here, with keyFilesRead left
// for loadKeyFiles to set.
bool readArguments(int argc, const char* const* argv, LauncherOptions* options,
                   std::string* error) {
  LauncherOptions& o = *options;
  // An empty error is what marks success after each row, so a message left over from the caller
  // would make the first option fail.
  error->clear();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // rfind from position 0 tests for the prefix alone. Arguments such as "-x" or "-" go to the
    // program when no option before them takes them as its value; a bare "--" is looked up like an
    // option and refused as unknown.
    if (arg.rfind("--", 0) != 0) {
      o.programArgs.push_back(arg);
      continue;
    }
    std::string name = arg;
    std::optional<std::string> inlineValue;
    // Split at the first '=', so "--trace=a=b" names the file "a=b". The optional keeps
    // "--trace=", an empty value, apart from "--trace", which has none yet.
    if (const size_t equals = arg.find('='); equals != std::string::npos) {
      name = arg.substr(0, equals);
      inlineValue = arg.substr(equals + 1);
    }
    const OptionRow* row = nullptr;
    for (const OptionRow& candidate : rows) {
      // Names must match in full; an abbreviation such as "--rec" is unknown.
      if (name == candidate.name) row = &candidate;
    }
    if (row == nullptr) {
      *error = "unknown option " + quoted(name) + " (see --help)";
      return false;
    }
    std::string value;
    const bool valueOptional = row->valueName != nullptr && row->valueName[0] == '[';
    if (row->valueName == nullptr) {
      if (inlineValue) {
        *error = name + " takes no value";
        return false;
      }
    } else if (inlineValue) {
      // An inline value is taken as it stands, even one that starts with "--"; this is the only
      // way to give such a value.
      value = *inlineValue;
    } else if (i + 1 < argc && std::string_view(argv[i + 1]).substr(0, 2) != "--") {
      // Takes the next argument and steps over it. A single dash does not stop it, so "--trace -"
      // works. An optional value is taken in the same way: in "--help game", "game" is read as a
      // topic and not as a program argument.
      value = argv[++i];
    } else if (valueOptional) {
      // Left out: the row takes the empty value.
    } else if (i + 1 < argc) {
      // "--trace --frames 83": the value was forgotten, and the next option is not a file name.
      *error = name + " needs a value, and " + quoted(argv[i + 1]) +
               " is an option; a value that starts with -- is written " + name + "=" + argv[i + 1];
      *error = escapeControls(*error);
      return false;
    } else {
      *error = name + " needs a value";
      return false;
    }
    row->apply(o, name, value, error);
    // Whatever a row echoed, the message stays one line of plain text.
    *error = escapeControls(*error);
    // The row returns nothing, so the error text alone tells whether its value was refused.
    if (!error->empty()) return false;
  }
  // Tested after the loop, as are the combinations below, so that the order of the options does
  // not matter and a repeated option counts with its final value.
  if (o.window.motion == Motion::smooth && o.clock == ClockKind::real) {
    *error =
        "--motion smooth: the display's refreshes drive the machine clock, which "
        "--clock real replaces with wall time";
    return false;
  }
  // The picture has 200 rows, so the 800 that the message speaks of are 200 x 4. A scale that is
  // too small is refused rather than raised.
  if (o.recordLook == Look::crt && o.recordScale < kSmallestCrtRecordScale) {
    *error =
        "--record-look crt: the look needs 800 rows or more for its scanlines, a "
        "--record-scale of " +
        std::to_string(kSmallestCrtRecordScale) + " or more, not " + std::to_string(o.recordScale);
    return false;
  }
  if (o.window.traceDisplay && !o.trace) {
    *error = "--trace-display: there is no trace to add to (give --trace FILE or --trace -)";
    return false;
  }
  // Catches "--output headless --start-paused" without scripted keys. When key files are listed
  // this passes for now, and loadKeyFiles asks again with their events included.
  return checkNotPausedForever(o, error);
}

// The whole way from the command line to options that are ready for a run; a caller that wants the
// options without reading key files or trying output files can call readArguments alone.
bool parseArguments(int argc, const char* const* argv, LauncherOptions* options,
                    std::string* error) {
  // The order matters, and && stops at the first failure. Key files can be read only once their
  // paths are known, and the output files come last because trying one may create it for a moment,
  // which a run refused for its arguments or its key script should not do.
  return readArguments(argc, argv, options, error) && loadKeyFiles(options, error) &&
         checkOutputFiles(*options, error);
}

}  // namespace mode13::launcher
