#include "app/IniFile.h"
#include "app/Text.h"

#include <algorithm>
#include <climits>

namespace corvane {
namespace {


char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

// One line of the text, by offsets into it.
struct Line {
  std::size_t begin = 0;    // first byte
  std::size_t bodyEnd = 0;  // just past the content (before CR LF, LF or a trailing CR)
  std::size_t end = 0;      // just past the line end
};

Line LineAt(std::string_view text, std::size_t begin) {
  const std::size_t lineBreak = text.find_first_of("\r\n", begin);
  Line line;
  line.begin = begin;
  if (lineBreak == std::string_view::npos) {
    line.bodyEnd = line.end = text.size();
    return line;
  }
  line.bodyEnd = lineBreak;
  line.end = lineBreak + 1;
  if (text[lineBreak] == '\r' && line.end < text.size() && text[line.end] == '\n') ++line.end;
  return line;
}

enum class LineKind { kOther, kSection, kEntry };

struct ParsedLine {
  LineKind kind = LineKind::kOther;
  std::string_view name;       // section name or key, trimmed
  std::string_view value;      // entry value, trimmed
  std::size_t valueBegin = 0;  // offset where a rewritten value goes: after "=" and its blanks
};

ParsedLine Parse(std::string_view text, const Line& line) {
  const std::string_view body = text.substr(line.begin, line.bodyEnd - line.begin);
  const std::string_view content = Trim(body);
  ParsedLine parsed;
  if (content.starts_with('[')) {
    const std::string_view inner = content.substr(1);
    parsed.kind = LineKind::kSection;
    parsed.name = Trim(inner.substr(0, inner.find(']')));
    return parsed;
  }
  const std::size_t equals = body.find('=');
  if (content.starts_with(';') || equals == std::string_view::npos) return parsed;
  const std::string_view after = body.substr(equals + 1);
  const std::size_t valueOffset = std::min(after.find_first_not_of(" \t"), after.size());
  parsed.kind = LineKind::kEntry;
  parsed.name = Trim(body.substr(0, equals));
  parsed.value = Trim(after);
  parsed.valueBegin = line.begin + equals + 1 + valueOffset;
  return parsed;
}

// Where a key is, or where it would go.
struct Location {
  bool sectionFound = false;
  bool keyFound = false;
  ParsedLine entry;            // the key's first line, when found
  std::size_t entryEnd = 0;    // end of that line's content
  std::size_t insertAt = 0;    // just past the first block's header or its last entry
};

Location Locate(std::string_view text, std::string_view section, std::string_view key) {
  Location where;
  bool inside = false;
  bool inFirstBlock = false;
  for (std::size_t at = 0; at < text.size();) {
    const Line line = LineAt(text, at);
    const ParsedLine parsed = Parse(text, line);
    if (parsed.kind == LineKind::kSection) {
      inside = SameName(parsed.name, section);
      inFirstBlock = inside && !where.sectionFound;
      where.sectionFound = where.sectionFound || inside;
      if (inFirstBlock) where.insertAt = line.end;
    } else if (parsed.kind == LineKind::kEntry && inside) {
      if (SameName(parsed.name, key)) {
        where.keyFound = true;
        where.entry = parsed;
        where.entryEnd = line.bodyEnd;
        return where;
      }
      if (inFirstBlock) where.insertAt = line.end;
    }
    at = line.end;
  }
  return where;
}

// The file's own line end (that of its first line); CRLF, as the Windows
// profile functions write, for a file without one.
std::string_view LineEndOf(std::string_view text) {
  const Line first = LineAt(text, 0);
  if (first.bodyEnd == first.end) return "\r\n";
  return text.substr(first.bodyEnd, first.end - first.bodyEnd);
}

// A value standing between a pair of matching quotes, double or single, reads
// without them.
std::string_view Unquoted(std::string_view value) {
  const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                      value.back() == value.front();
  return quoted ? value.substr(1, value.size() - 2) : value;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool HoldsLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

std::optional<std::string_view> FindIniValue(std::string_view text, std::string_view section,
                                             std::string_view key) {
  const Location where = Locate(text, Trim(section), Trim(key));
  if (!where.keyFound) return std::nullopt;
  return Unquoted(where.entry.value);
}

int ParseIniInt(std::string_view value) {
  constexpr long long kMagnitudeLimit = static_cast<long long>(INT_MAX) + 1;
  std::size_t at = 0;
  while (at < value.size() && IsBlank(value[at])) ++at;  // kept inside quotes: " 5"
  bool negative = false;
  if (at < value.size() && (value[at] == '+' || value[at] == '-')) {
    negative = value[at] == '-';
    ++at;
  }
  long long magnitude = 0;
  for (; at < value.size() && value[at] >= '0' && value[at] <= '9'; ++at) {
    magnitude = std::min(magnitude * 10 + (value[at] - '0'), kMagnitudeLimit);
  }
  const long long signedValue = negative ? -magnitude : magnitude;
  return static_cast<int>(std::clamp<long long>(signedValue, INT_MIN, INT_MAX));
}

bool IsWritableIniEntry(std::string_view section, std::string_view key, std::string_view value) {
  const std::string_view name = Trim(key);
  return !HoldsLineBreakOrNul(section) && section.find(']') == std::string_view::npos &&
         !HoldsLineBreakOrNul(key) && !name.empty() && name.find('=') == std::string_view::npos &&
         !name.starts_with('[') && !name.starts_with(';') && !HoldsLineBreakOrNul(value);
}

bool SetIniValue(std::string_view text, std::string_view section, std::string_view key,
                 std::string_view value, std::string& updated) {
  if (!IsWritableIniEntry(section, key, value)) return false;
  const std::string_view sectionName = Trim(section);
  const std::string_view keyName = Trim(key);
  const std::string_view lineEnd = LineEndOf(text);
  const Location where = Locate(text, sectionName, keyName);
  std::string result;
  if (where.keyFound) {
    result.append(text.substr(0, where.entry.valueBegin)).append(value).append(text.substr(where.entryEnd));
  } else {
    const std::size_t insertAt = where.sectionFound ? where.insertAt : text.size();
    result.append(text.substr(0, insertAt));
    const bool lineOpen = insertAt > 0 && text[insertAt - 1] != '\n' && text[insertAt - 1] != '\r';
    if (lineOpen) result.append(lineEnd);  // a last line without its line end
    if (!where.sectionFound) result.append("[").append(sectionName).append("]").append(lineEnd);
    result.append(keyName).append("=").append(value).append(lineEnd);
    result.append(text.substr(insertAt));
  }
  updated = std::move(result);
  return true;
}

}  // namespace corvane
