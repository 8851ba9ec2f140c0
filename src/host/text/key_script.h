// Scripted keyboard input: "AT:ACTION" events, comma-separated, turned into port 60h bytes or
// pause and step requests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/machine.h"

namespace mode13::host {

struct ScriptedKeys {
  KeyEventTime at;
  std::vector<uint8_t> bytes;             // empty for a control
  std::optional<MachineControl> control;  // pause or step instead of a key
  std::optional<DoorInput> door;          // an input log's entry: the rest is unused
};

// AT is seconds of clock time since program start ("2", "2.5", "2.5s") or "fN", right after
// presented frame N (N from 1). ACTION is "+KEY" (press and hold), "-KEY" (release), "KEY"
// (press, release 0.1 s later), "pause" (pause, or resume when paused) or "step" (one more
// presented frame, then paused). KEY is esc, enter, space, up, down, left, right (the arrows as
// E0h-prefixed codes) or xNN, a raw byte taken as a make code: "+xNN" sends NN, "-xNN" sends NN
// with bit 7 set.
//
// An input log (--save-keys) is a key script whose times are exact: "mS.NNNNNNNNN" is machine
// time S.NNNNNNNNN seconds (nine decimals, to the nanosecond) at the machine's door while it ran,
// "pS.NNNNNNNNN" the same while it stood still; with them ACTION is +KEY, -KEY, pause, step or
// close (Esc held to end the run: a closed window, Ctrl+C, a signal). "fN:hold" stands still
// after frame N (what a step back left). The times of such entries never go back: a log holds its
// inputs in the order they came. On a script that does not parse, returns false and names the
// problem.
bool parseKeyScript(const std::string& script, std::vector<ScriptedKeys>* events,
                    std::string* error);

// A key script from a file (--keys @FILE): events are separated by commas or line breaks, and a
// line that starts with # is a comment. Errors name the line.
bool parseKeyScriptFile(const std::string& text, std::vector<ScriptedKeys>* events,
                        std::string* error);

// An input of the door as events of an input log (one or more: a key's bytes are named one by
// one), in the syntax parseKeyScript reads back.
std::vector<std::string> doorInputEvents(const DoorInput& input);

// Scripted events (not an input log's) as one key script that parseKeyScript reads back to the
// same events: a press and its release 0.1 s later are written as the tap they came from, and
// seconds as short as they are exact.
std::string keyScriptText(const std::vector<ScriptedKeys>& events);

// The names that a key script takes for KEY, in the order of their table.
std::vector<std::string> scriptKeyNames();
// A key as a script names it: its name, or xNN for a make code that has none.
std::string scriptKeyName(uint8_t make, bool extended);

// Seconds written as the launcher takes them: digits, an optional fraction, an optional "s"
// ("2", "2.5", "2.5s"). False for anything else.
bool parseSecondsText(std::string text, double* seconds);

}  // namespace mode13::host
