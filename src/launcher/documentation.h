// The launcher's user documentation as data: --help and the manual page are both written from it
// (and the options from the option table), so the two never disagree.
#pragma once

#include <string>
#include <vector>

#include "launcher/options.h"

namespace mode13::launcher {

// A term (a key, an exit status, a trace event, a command line) and what it means.
struct DocEntry {
  std::string term;
  std::string text;
};

// A section after the options. Running text is plain: the manual sets option names (--word)
// in bold by itself.
struct DocSection {
  enum class Kind {
    definitions,  // a term and its meaning; words in capitals in a term are placeholders
    names,        // the same, but each term is a list of literal names (variables)
    examples,     // a command line (the term) under the text that says what it does
  };
  std::string title;  // as --help prints it ("Key scripts"); the manual upper-cases it
  Kind kind = Kind::definitions;
  std::vector<std::string> intro;  // paragraphs before the entries
  std::vector<DocEntry> entries;
  std::vector<std::string> outro;  // paragraphs after the entries
};

// What --help alone prints besides the synopsis: a screen that a newcomer reads at a glance,
// with the rest one --help TOPIC away.
struct BriefHelp {
  std::string about;                    // a paragraph: what the program is, what ARG picks
  std::vector<DocEntry> effects;        // an effect's ARG and what it shows
  std::vector<DocEntry> commonOptions;  // an option's name (its value from the table), briefly
  std::vector<DocEntry> commonKeys;     // a key and what it does, briefly
};

struct Documentation {
  std::string name;     // mode13
  std::string summary;  // one line: what the program is
  std::string synopsis;
  std::vector<std::string> description;
  std::vector<std::string> optionsIntro;
  const std::vector<OptionRow>* options = nullptr;
  std::vector<DocSection> sections;
  BriefHelp brief;
};

const Documentation& launcherDocumentation();

// The topics of --help TOPIC, in the order of the full text: "description", "options", then
// each section by its title in lower case with hyphens for spaces ("key-scripts"), and "all".
std::vector<std::string> helpTopics(const Documentation& doc);

// The plain text that --help prints, wrapped for an 80-column terminal: with no topic the brief
// help, with "all" everything (the manual page's text), else that one topic in full. An unknown
// topic gives "".
std::string helpText(const Documentation& doc, const std::string& topic = "");

// The manual page (section 6) as roff for the man macros.
std::string manualPage(const Documentation& doc, const std::string& version,
                       const std::string& date);

}  // namespace mode13::launcher
