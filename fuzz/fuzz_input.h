// Turning a fuzzer's bytes into what the launcher gets: a command line (arguments separated by
// NUL bytes), and checks that hold for every message it may print.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace mode13::fuzz {

// "mode13", each NUL-separated piece of the input as one argument (at most maxArguments), then
// the arguments in `after`.
struct CommandLine {
  std::vector<std::string> arguments;
  std::vector<const char*> argv;

  CommandLine(const uint8_t* data, size_t size, size_t maxArguments = 64,
              const std::vector<std::string>& after = {}) {
    arguments.emplace_back("mode13");
    std::string piece;
    for (size_t i = 0; i < size && arguments.size() <= maxArguments; ++i) {
      if (data[i] == 0) {
        arguments.push_back(piece);
        piece.clear();
      } else {
        piece += static_cast<char>(data[i]);
      }
    }
    if (!piece.empty() && arguments.size() <= maxArguments) arguments.push_back(piece);
    arguments.insert(arguments.end(), after.begin(), after.end());
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(arguments.size()); }
};

[[noreturn]] inline void broken(const char* rule, const std::string& text) {
  std::fprintf(stderr, "broken rule: %s\n  in: %s\n", rule, text.c_str());
  std::abort();
}

// A usage message is one line of plain text: not empty, no control character anywhere.
inline void checkOneLineMessage(const std::string& message) {
  if (message.empty()) broken("a refusal comes with a message", message);
  for (char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) broken("a message has no control characters", message);
  }
}

}  // namespace mode13::fuzz
