// The manual-page form of the launcher's documentation: roff for the man macros, section 6.
#include <cctype>

#include "launcher/documentation.h"

namespace mode13::launcher {

namespace {

bool isOptionChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

bool isPlaceholder(const std::string& word) {
  if (word.empty()) return false;
  for (char c : word) {
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

// One character as roff input: the backslash is the escape character, and a hyphen that starts
// a word or follows a hyphen is a minus (an option's dashes), which must not break or change.
std::string escapeChar(const std::string& text, size_t i) {
  const char c = text[i];
  if (c == '\\') return "\\e";
  if (c == '-') {
    const bool wordStart = i == 0 || text[i - 1] == ' ' || text[i - 1] == '(' ||
                           text[i - 1] == '-' || text[i - 1] == ',' || text[i - 1] == ':';
    return wordStart ? "\\-" : "-";
  }
  return std::string(1, c);
}

std::string escapeAll(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\\' ? "\\e" : c == '-' ? "\\-" : std::string(1, c);
  return out;
}

// A line of text must not start with a control character ('.' or '\'').
std::string guardLine(const std::string& line) {
  if (!line.empty() && (line[0] == '.' || line[0] == '\'')) return "\\&" + line;
  return line;
}

// Running text: option names (--word) in bold, everything else as it is.
std::string runningText(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const bool wordStart = i == 0 || !isOptionChar(text[i - 1]);
    if (wordStart && text.compare(i, 2, "--") == 0 && i + 2 < text.size() &&
        std::islower(static_cast<unsigned char>(text[i + 2]))) {
      size_t end = i + 2;
      while (end < text.size() && isOptionChar(text[end])) ++end;
      out += "\\fB" + escapeAll(text.substr(i, end - i)) + "\\fR";
      i = end;
      continue;
    }
    out += escapeChar(text, i);
    ++i;
  }
  return guardLine(out);
}

bool isTermSeparator(char c) {
  return c == ' ' || c == ',' || c == '|' || c == ':' || c == '[' || c == ']';
}

// A term: placeholders (words in capitals) in italics, literal words in bold, the separators
// between them (spaces, commas, |, :, brackets) and the ellipsis of a repeated one plain.
std::string termText(const std::string& term, bool capsArePlaceholders) {
  std::string out;
  size_t i = 0;
  while (i < term.size()) {
    if (isTermSeparator(term[i])) {
      out += term[i];
      ++i;
      continue;
    }
    size_t end = i;
    while (end < term.size() && !isTermSeparator(term[end])) ++end;
    std::string word = term.substr(i, end - i);
    // "ARG..." is the placeholder ARG, repeated.
    const bool repeated = word.size() > 3 && word.compare(word.size() - 3, 3, "...") == 0;
    if (repeated) word.resize(word.size() - 3);
    const bool placeholder = capsArePlaceholders && isPlaceholder(word);
    out += (placeholder ? "\\fI" : "\\fB") + escapeAll(word) + "\\fR";
    if (repeated) out += "...";
    i = end;
  }
  return guardLine(out);
}

std::string upperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

void appendParagraphs(std::string& out, const std::vector<std::string>& paragraphs) {
  for (const std::string& paragraph : paragraphs) out += ".PP\n" + runningText(paragraph) + '\n';
}

void appendSection(std::string& out, const DocSection& section) {
  out += ".SH \"" + upperCase(section.title) + "\"\n";
  appendParagraphs(out, section.intro);
  for (const DocEntry& entry : section.entries) {
    if (section.kind == DocSection::Kind::examples) {
      out += ".PP\n" + runningText(entry.text) + '\n';
      out += ".RS 4\n.nf\n\\fB" + guardLine(escapeAll(entry.term)) + "\\fR\n.fi\n.RE\n";
    } else {
      const bool placeholders = section.kind == DocSection::Kind::definitions;
      out += ".TP\n" + termText(entry.term, placeholders) + '\n' + runningText(entry.text) + '\n';
    }
  }
  appendParagraphs(out, section.outro);
}

}  // namespace

std::string manualPage(const Documentation& doc, const std::string& version,
                       const std::string& date) {
  std::string out;
  out += ".\\\" The manual of " + doc.name + ", written by the build from the launcher's option\n";
  out += ".\\\" table and documentation (src/launcher/): edit those, not this file.\n";
  out += ".TH " + upperCase(doc.name) + " 6 \"" + date + "\" \"" + doc.name + ' ' + version +
         "\" \"Games Manual\"\n";
  out += ".SH NAME\n" + doc.name + " \\- " + escapeAll(doc.summary) + '\n';
  out += ".SH SYNOPSIS\n";
  const size_t space = doc.synopsis.find(' ');
  out += ".B " + doc.synopsis.substr(0, space) + '\n';
  if (space != std::string::npos) out += termText(doc.synopsis.substr(space + 1), true) + '\n';
  out += ".SH DESCRIPTION\n";
  appendParagraphs(out, doc.description);
  out += ".SH OPTIONS\n";
  appendParagraphs(out, doc.optionsIntro);
  for (const OptionRow& row : *doc.options) {
    out += ".TP\n\\fB" + escapeAll(row.name) + "\\fR";
    if (row.valueName != nullptr) out += ' ' + termText(row.valueName, true);
    out += '\n' + runningText(row.help) + '\n';
  }
  for (const DocSection& section : doc.sections) appendSection(out, section);
  return out;
}

}  // namespace mode13::launcher
