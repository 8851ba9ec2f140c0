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

struct Documentation {
  std::string name;     // mode13
  std::string summary;  // one line: what the program is
  std::string synopsis;
  std::vector<std::string> description;
  std::vector<std::string> optionsIntro;
  const std::vector<OptionRow>* options = nullptr;
  std::vector<DocSection> sections;
};

const Documentation& launcherDocumentation();

// The plain text that --help prints, wrapped for an 80-column terminal.
std::string helpText(const Documentation& doc);

// The manual page (section 6) as roff for the man macros.
std::string manualPage(const Documentation& doc, const std::string& version,
                       const std::string& date);

}  // namespace mode13::launcher
