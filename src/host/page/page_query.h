// The page's address query as the launcher's command line, so that a link takes the launcher's
// options with the launcher's rules and messages.
#pragma once

#include <string>
#include <vector>

namespace mode13::host {

struct PageQuery {
  std::vector<std::string> arguments;  // for the launcher's parser, without argv[0]
  bool trace = false;                  // keep the machine's event log for the page
  bool traceDisplay = false;           // and the display's events in it
};

// "arg=4&seed=7&clock=machine&keys=f30:space,4.5:esc&frames=900", with or without the leading
// "?". `arg` is the program's own argument (repeatable; its first character picks the effect);
// seed, clock, keys, frames, fps, memory, cpu, video, timeout, motion and look become
// --NAME=VALUE;
// `trace` (alone or =1) keeps the event log, `trace-display` (likewise) with the display's events.
// %XX escapes are decoded, and "+" stands for itself, since key scripts use it. On anything else
// returns false and names the problem.
bool parsePageQuery(const std::string& query, PageQuery* result, std::string* error);

}  // namespace mode13::host
