// The plain-text forms of the launcher's documentation: what --help prints, briefly, by topic
// or whole.
#include <cctype>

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
void appendEntry(std::string& out, const std::string& term, const std::string& text,
                 size_t column = termColumn) {
  const std::string lead = std::string(indent, ' ') + term;
  if (lead.size() + 2 > column) {
    out += lead + '\n' + std::string(column, ' ');
  } else {
    out += lead + std::string(column - lead.size(), ' ');
  }
  appendWrapped(out, text, column, column);
}

// The words of a command line, each option with its value where it has one: the pieces that a
// line break goes between.
std::vector<std::string> commandPieces(const std::string& command) {
  std::vector<std::string> words;
  for (size_t at = 0; at < command.size();) {
    size_t end = command.find(' ', at);
    if (end == std::string::npos) end = command.size();
    if (end > at) words.push_back(command.substr(at, end - at));
    at = end + 1;
  }
  std::vector<std::string> pieces;
  for (size_t i = 0; i < words.size(); ++i) {
    const bool withValue =
        words[i].rfind("--", 0) == 0 && i + 1 < words.size() && words[i + 1][0] != '-';
    pieces.push_back(withValue ? words[i] + ' ' + words[i + 1] : words[i]);
    if (withValue) ++i;
  }
  return pieces;
}

// A command line, broken where it would pass the last column into lines that a shell joins
// again (a trailing backslash); an option and its value stay together where they fit a line.
void appendCommand(std::string& out, const std::string& command) {
  const size_t margin = 2 * indent;
  const size_t continuation = margin + 2;
  const size_t room = lineWidth - 2;  // for the space and backslash that end a broken line
  size_t column = margin;
  out += std::string(margin, ' ');
  bool lineEmpty = true;
  const auto append = [&](const std::string& piece) {
    if (!lineEmpty && column + 1 + piece.size() > room) {
      out += " \\\n" + std::string(continuation, ' ');
      column = continuation;
      lineEmpty = true;
    }
    out += (lineEmpty ? "" : " ") + piece;
    column += piece.size() + (lineEmpty ? 0 : 1);
    lineEmpty = false;
  };
  for (const std::string& piece : commandPieces(command)) {
    const size_t space = piece.find(' ');
    if (space != std::string::npos && continuation + piece.size() > room) {
      append(piece.substr(0, space));
      append(piece.substr(space + 1));
    } else {
      append(piece);
    }
  }
  out += '\n';
}

// Paragraphs of a section, each after a blank line but the first when it opens the section.
void appendParagraphs(std::string& out, const std::vector<std::string>& paragraphs, bool opening) {
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    if (i > 0 || !opening) out += '\n';
    appendParagraph(out, paragraphs[i], indent);
  }
}

// A section under its title, after a blank line unless it opens the text.
void appendSection(std::string& out, const DocSection& section, bool opening = false) {
  out += std::string(opening ? "" : "\n") + section.title + ":\n";
  appendParagraphs(out, section.intro, true);
  if (!section.intro.empty() && !section.entries.empty()) out += '\n';
  for (const DocEntry& entry : section.entries) {
    if (section.kind == DocSection::Kind::examples) {
      appendParagraph(out, entry.text, indent);
      appendCommand(out, entry.term);
    } else {
      appendEntry(out, entry.term, entry.text);
    }
  }
  appendParagraphs(out, section.outro, section.intro.empty() && section.entries.empty());
}

std::string optionTerm(const OptionRow& row) {
  std::string term = row.name;
  if (row.valueName != nullptr) term += std::string(" ") + row.valueName;
  return term;
}

void appendOptions(std::string& out, const Documentation& doc) {
  out += "Options:\n";
  appendParagraphs(out, doc.optionsIntro, true);
  if (!doc.optionsIntro.empty()) out += '\n';
  for (const OptionRow& row : *doc.options) appendEntry(out, optionTerm(row), row.help);
}

std::string topicOf(const std::string& title) {
  std::string topic;
  for (char c : title) {
    topic += c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return topic;
}

std::string fullText(const Documentation& doc) {
  std::string out = "Usage: " + doc.synopsis + '\n';
  for (const std::string& paragraph : doc.description) {
    out += '\n';
    appendParagraph(out, paragraph, 0);
  }
  out += '\n';
  appendOptions(out, doc);
  for (const DocSection& section : doc.sections) appendSection(out, section);
  return out;
}

std::string briefText(const Documentation& doc) {
  constexpr size_t effectColumn = 6;
  const BriefHelp& brief = doc.brief;
  std::string out = "Usage: " + doc.synopsis + "\n\n";
  appendParagraph(out, brief.about, 0);
  for (const DocEntry& effect : brief.effects) {
    appendEntry(out, effect.term, effect.text, effectColumn);
  }
  out += "\nCommon options:\n";
  for (const DocEntry& option : brief.commonOptions) {
    std::string term = option.term;
    for (const OptionRow& row : *doc.options) {
      if (option.term == row.name) term = optionTerm(row);
    }
    appendEntry(out, term, option.text);
  }
  out += "\nKeys:\n";
  for (const DocEntry& key : brief.commonKeys) appendEntry(out, key.term, key.text);
  std::string topics;
  for (const std::string& topic : helpTopics(doc)) {
    if (topic != "all") topics += (topics.empty() ? "" : ", ") + topic;
  }
  out += '\n';
  appendParagraph(out,
                  "More: --help TOPIC prints one topic in full: " + topics +
                      ". --help all prints everything, as the manual page does (man 6 " + doc.name +
                      ").",
                  0);
  return out;
}

}  // namespace

std::vector<std::string> helpTopics(const Documentation& doc) {
  std::vector<std::string> topics = {"description", "options"};
  for (const DocSection& section : doc.sections) topics.push_back(topicOf(section.title));
  topics.emplace_back("all");
  return topics;
}

std::string helpText(const Documentation& doc, const std::string& topic) {
  if (topic.empty()) return briefText(doc);
  if (topic == "all") return fullText(doc);
  std::string out;
  if (topic == "description") {
    const DocSection description{
        "Description", DocSection::Kind::definitions, doc.description, {}, {}};
    appendSection(out, description, true);
  } else if (topic == "options") {
    appendOptions(out, doc);
  } else {
    for (const DocSection& section : doc.sections) {
      if (topicOf(section.title) == topic) appendSection(out, section, true);
    }
  }
  return out;
}

std::string usageText(const std::string& topic, const std::string& closingParagraph) {
  std::string out = helpText(launcherDocumentation(), topic);
  if (!closingParagraph.empty() && (topic.empty() || topic == "all")) {
    out += '\n';
    appendParagraph(out, closingParagraph, 0);
  }
  return out;
}

}  // namespace mode13::launcher
