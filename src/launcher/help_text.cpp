// The plain-text form of the launcher's documentation: what --help prints.
#include "launcher/documentation.h"

namespace mode13::launcher {

namespace {

constexpr size_t indent = 2;
constexpr size_t termColumn = 28;
constexpr size_t lineWidth = 79;  // the last column of a terminal is left free

// Appends the words of `text` with the cursor at `column`; continuation lines start at
// `wrapColumn`. Ends the line.
void appendWrapped(std::string& out, const std::string& text, size_t column, size_t wrapColumn) {
  bool lineEmpty = true;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    if (!lineEmpty && column + 1 + word.size() > lineWidth) {
      out += '\n' + std::string(wrapColumn, ' ');
      column = wrapColumn;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    lineEmpty = false;
  }
  out += '\n';
}

void appendParagraph(std::string& out, const std::string& text, size_t margin) {
  out += std::string(margin, ' ');
  appendWrapped(out, text, margin, margin);
}

// A term in the left column with its text beside it, or below it when the term is too wide.
void appendEntry(std::string& out, const std::string& term, const std::string& text) {
  const std::string lead = std::string(indent, ' ') + term;
  if (lead.size() + 2 > termColumn) {
    out += lead + '\n' + std::string(termColumn, ' ');
  } else {
    out += lead + std::string(termColumn - lead.size(), ' ');
  }
  appendWrapped(out, text, termColumn, termColumn);
}

// Paragraphs of a section, each after a blank line but the first when it opens the section.
void appendParagraphs(std::string& out, const std::vector<std::string>& paragraphs, bool opening) {
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    if (i > 0 || !opening) out += '\n';
    appendParagraph(out, paragraphs[i], indent);
  }
}

void appendSection(std::string& out, const DocSection& section) {
  out += '\n' + section.title + ":\n";
  appendParagraphs(out, section.intro, true);
  if (!section.intro.empty() && !section.entries.empty()) out += '\n';
  for (const DocEntry& entry : section.entries) {
    if (section.kind == DocSection::Kind::examples) {
      appendParagraph(out, entry.text, indent);
      out += std::string(2 * indent, ' ') + entry.term + '\n';
    } else {
      appendEntry(out, entry.term, entry.text);
    }
  }
  appendParagraphs(out, section.outro, section.intro.empty() && section.entries.empty());
}

}  // namespace

std::string helpText(const Documentation& doc) {
  std::string out = "Usage: " + doc.synopsis + '\n';
  for (const std::string& paragraph : doc.description) {
    out += '\n';
    appendParagraph(out, paragraph, 0);
  }
  out += "\nOptions:\n";
  appendParagraphs(out, doc.optionsIntro, true);
  if (!doc.optionsIntro.empty()) out += '\n';
  for (const OptionRow& row : *doc.options) {
    std::string term = row.name;
    if (row.valueName != nullptr) term += std::string(" ") + row.valueName;
    appendEntry(out, term, row.help);
  }
  for (const DocSection& section : doc.sections) appendSection(out, section);
  return out;
}

std::string usageText(const std::string& closingParagraph) {
  std::string out = helpText(launcherDocumentation());
  if (!closingParagraph.empty()) {
    out += '\n';
    appendParagraph(out, closingParagraph, 0);
  }
  return out;
}

}  // namespace mode13::launcher
