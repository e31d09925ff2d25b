#pragma once
// The settings file's format as pure functions over its text, read as the
// Windows profile functions read it.
//
// A line whose first non-blank character is "[" opens a section named by the
// text up to the first "]" (or the end of the line). A line holding "=" inside
// a section is an entry: the key is the text before the first "=", the value
// the text after it. Names and values are trimmed of blanks (space, tab) and
// names compare without regard to ASCII case. A value standing between a pair
// of matching quotes (double or single) reads without them. Lines before the
// first section, lines starting with ";" and lines without "=" are kept but
// never read. Lines end with CRLF, LF or a lone CR; a last line may have no end.
//
// Several sections of the same name read as one: the first entry of a key, in
// file order, is the one read and the one a write changes.

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The value of `key` in `section`, trimmed and without the quotes around it;
// nullopt when the section or the key is absent. The empty section name is a
// section like any other ("[]").
std::optional<std::string_view> FindIniValue(std::string_view text, std::string_view section,
                                             std::string_view key);

// The integer a value begins with: blanks, optional "+" or "-", then decimal
// digits; 0 when no digit follows. Values beyond the range of int saturate.
int ParseIniInt(std::string_view value);

// False when the entry would change the file's structure if written: a section
// name holding "]", a key that is empty, holds "=" or starts with "[" or ";",
// or any of the three holding a line break or NUL.
bool IsWritableIniEntry(std::string_view section, std::string_view key, std::string_view value);

// `text` with `key` in `section` set to `value`, into `updated`: the key's first
// line is rewritten (keeping its spelling up to the value and its line end), or
// the key is added after the section's last entry, or the section is added at
// the end, in the line end of the file's first line (CRLF in a file without
// one). Every other byte stays as it was. False (and `updated` untouched) when
// the entry is not writable.
bool SetIniValue(std::string_view text, std::string_view section, std::string_view key,
                 std::string_view value, std::string& updated);

}  // namespace corvane
