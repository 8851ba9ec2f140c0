// The help as a user meets it: --help fits a screen, --help TOPIC and --help all hold the whole of
// the documentation with every option of the table, and an unknown topic is a usage error.
#include <string>
#include <vector>

#include "launcher/documentation.h"
#include "launcher/launcher_harness.h"

namespace mode13::launcher_test {
namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The words of a text with one space between them, whatever the wrapping.
std::string collapsed(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  for (std::string word; in >> word;) out += (out.empty() ? "" : " ") + word;
  return out;
}

bool isOption(const std::string& name) {
  for (const launcher::OptionRow& row : launcher::optionTable()) {
    if (name == row.name) return true;
  }
  return false;
}

TEST_F(Launcher, TheBriefHelpFitsAScreenAndSaysWhereTheRestIs) {
  const Outcome r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = linesOf(r.out);
  EXPECT_LE(lines.size(), 60u) << r.out;
  for (const std::string& line : lines) EXPECT_LE(line.size(), 79u) << line;
  // Every option it names is one, and it names every topic.
  const std::string text = collapsed(r.out);
  for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
    const size_t end = text.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
    const std::string name = text.substr(at, end - at);
    if (name != "--") {
      EXPECT_TRUE(isOption(name)) << name;
    }
  }
  for (const std::string& topic : launcher::helpTopics(launcher::launcherDocumentation())) {
    EXPECT_NE(text.find(" " + topic), std::string::npos) << topic;
  }
  EXPECT_NE(text.find("--help TOPIC"), std::string::npos);
  EXPECT_NE(text.find("man 6 mode13"), std::string::npos);
}

TEST_F(Launcher, EveryOptionIsDocumentedInFull) {
  const Outcome r = run({"--help", "all"});
  EXPECT_EQ(r.status, 0);
  const std::string all = collapsed(r.out);
  for (const launcher::OptionRow& row : launcher::optionTable()) {
    std::string term = row.name;
    if (row.valueName != nullptr) term += std::string(" ") + row.valueName;
    EXPECT_NE(all.find(collapsed(term + " " + row.help)), std::string::npos) << row.name;
  }
  for (const char* title : {"Keys:", "Key scripts:", "Input log:", "Trace:", "Exit status:"}) {
    EXPECT_NE(all.find(title), std::string::npos) << title;
  }
}

// Each topic is the part of the whole under its title, is also taken as --help=TOPIC, and is
// named where the option table says what --help takes.
TEST_F(Launcher, EachHelpTopicIsItsPartOfTheWhole) {
  const std::string all = collapsed(run({"--help", "all"}).out);
  std::string helpRow;
  for (const launcher::OptionRow& row : launcher::optionTable()) {
    if (std::string(row.name) == "--help") helpRow = row.help;
  }
  for (const std::string& topic : launcher::helpTopics(launcher::launcherDocumentation())) {
    EXPECT_NE(helpRow.find(topic), std::string::npos) << topic;
    if (topic == "all") continue;
    SCOPED_TRACE(topic);
    const Outcome r = run({"--help", topic});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const size_t titleEnd = r.out.find(":\n");
    ASSERT_NE(titleEnd, std::string::npos) << r.out;
    const std::string body = collapsed(r.out.substr(titleEnd + 2));
    EXPECT_GT(body.size(), 100u);
    EXPECT_NE(all.find(body), std::string::npos) << r.out;
    EXPECT_EQ(run({"--help=" + topic}).out, r.out);
  }
}

TEST_F(Launcher, AnUnknownHelpTopicIsAUsageErrorThatListsTheTopics) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help", "colours"}, {"--help=Keys"}, {"--help", "4"}}) {
    SCOPED_TRACE(args.back());
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("mode13: --help: '", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    for (const std::string& topic : launcher::helpTopics(launcher::launcherDocumentation())) {
      EXPECT_NE(r.err.find(topic), std::string::npos) << topic;
    }
  }
}

// The command lines of --help examples, their broken lines joined again as a shell would.
std::vector<std::string> exampleCommands(const std::string& help) {
  std::vector<std::string> commands;
  bool continued = false;
  for (std::string line : linesOf(help)) {
    const bool breaks = line.size() >= 2 && line.compare(line.size() - 2, 2, " \\") == 0;
    if (breaks) line.resize(line.size() - 2);
    const std::string words = line.substr(std::min(line.find_first_not_of(' '), line.size()));
    if (continued) {
      commands.back() += " " + words;
    } else if (words.rfind("mode13 ", 0) == 0) {
      commands.push_back(words);
    }
    continued = breaks && !commands.empty();
  }
  return commands;
}

// Every example runs to its end and ends as it says, headless: one meant for a person (with no
// --output, which may warn of what it cannot do without a window) is ended after 70 frames, one
// meant to be long after 140, and a run that would never end meets --timeout (status 3) within
// milliseconds of the machine clock.
TEST_F(Launcher, EveryExampleRunsHeadlessToItsEnd) {
  const Outcome help = run({"--help", "examples"});
  const std::vector<std::string> commands = exampleCommands(help.out);
  EXPECT_GE(commands.size(), 4u) << help.out;
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    std::vector<std::string> args;
    std::istringstream words(command.substr(command.find(' ') + 1));
    for (std::string word; words >> word;) args.push_back(word);
    std::vector<std::string> written;
    bool outputGiven = false;
    for (size_t i = 0; i + 1 < args.size(); ++i) {
      outputGiven = outputGiven || args[i] == "--output";
      if (args[i] == "--frames" && std::stoull(args[i + 1]) > 700) args[i + 1] = "140";
      if (args[i] == "--record" || args[i] == "--trace") written.push_back(args[i + 1]);
      if (args[i] == "--screenshot")
        written.push_back(args[i + 1].substr(args[i + 1].find(':') + 1));
    }
    if (!outputGiven) args.insert(args.end(), {"--output", "headless", "--frames", "70"});
    args.insert(args.end(), {"--timeout", "600"});
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const Outcome r = runInFolder(args);
    EXPECT_EQ(r.status, 0) << r.err.substr(r.err.size() - std::min<size_t>(r.err.size(), 300));
    EXPECT_NE(r.out.find("4:W"), std::string::npos) << "no exit text";
    // An example meant for a window says, run headless, what it cannot do there.
    const std::string noWindowHere = "mode13: warning: ";
    for (const std::string& line : linesOf(r.err)) {
      if (!outputGiven && line.rfind(noWindowHere, 0) == 0) continue;
      EXPECT_NE(eventOfTraceLine(line), "") << "not a trace line: " << line;
    }
    for (const std::string& name : written) {
      if (name == "-") continue;
      EXPECT_TRUE(fs::exists(file(name)) && fs::file_size(file(name)) > 0) << name;
    }
  }
}

}  // namespace
}  // namespace mode13::launcher_test
