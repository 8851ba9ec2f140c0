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

// Each topic is the part of the whole under its title, and is also taken as --help=TOPIC.
TEST_F(Launcher, EachHelpTopicIsItsPartOfTheWhole) {
  const std::string all = collapsed(run({"--help", "all"}).out);
  for (const std::string& topic : launcher::helpTopics(launcher::launcherDocumentation())) {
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

}  // namespace
}  // namespace mode13::launcher_test
