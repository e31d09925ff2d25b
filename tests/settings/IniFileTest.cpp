// The settings file's format on text alone: what a lookup finds, how integers
// are read, which bytes a write changes, and which writes are refused.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/IniFile.h"

namespace corvane {
namespace {

// A file as shipped and then hand-edited: CRLF line ends, comments, stray
// lines, a duplicate section, an empty section name, an unclosed header and
// no line end after the last line.
constexpr std::string_view kEditedFile =
    "; supplied with the board\r\n"
    "Stray=before any section\r\n"
    "[QRS]\r\n"
    "AppControlFan = 2 \r\n"
    "CPUTemp\t=\t1\r\n"
    "Default=\r\n"
    "a line without equals\r\n"
    ";Hidden=1\r\n"
    "[]\r\n"
    "CPUFan=3\r\n"
    "  [qrs]  \r\n"
    "appcontrolfan=9\r\n"
    "MaxCpuTemp=70\r\n"
    "[APPCTRL\r\n"
    "Hidden=1";

// An empty result and no result are different answers here: `Default=` gives "", while a key that
// is missing or commented out gives nullopt. The search does not end with the first section of a
// name. AppControlFan gives 2 and never reaches the 9 under the second header, but MaxCpuTemp,
// absent from the first [QRS], is found as 70 in the later [qrs].
TEST(IniLookup, FindsFirstEntryCaseInsensitivelyAndIgnoresWhatIsNotAnEntry) {
  struct Case {
    std::string_view section, key;
    std::optional<std::string_view> expected;
  };
  // The unclosed "[APPCTRL" still opens a section, so the last line's Hidden belongs to it and not
  // to QRS. Blanks around the names asked for are dropped, as are those around a header in the
  // file.
  const Case cases[] = {
      {"QRS", "AppControlFan", "2"},
      {"qrs", "APPCONTROLFAN", "2"},  // the first of two sections of the same name wins
      {" QRS ", " cputemp ", "1"},
      {"QRS", "Default", ""},         // present but empty
      {"QRS", "MaxCpuTemp", "70"},    // only in the second section of that name
      {"QRS", "Hidden", std::nullopt},  // commented out
      {"QRS", "a line without equals", std::nullopt},
      {"QRS", "Stray", std::nullopt},
      {"", "Stray", std::nullopt},  // lines before the first section belong to none
      {"", "CPUFan", "3"},
      {"QRS", "CPUFan", std::nullopt},
      {"APPCTRL", "Hidden", "1"},
      {"PLK", "AppControlFan", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindIniValue(kEditedFile, c.section, c.key), c.expected)
        << "[" << c.section << "] " << c.key;
  }
}

TEST(IniLookup, SurvivesBinaryGarbageAndVeryLongLines) {
  // The explicit length keeps the leading zero byte, at which a plain C string would end. Ten
  // bytes are the nine written plus the literal's own terminating zero, so the long line appended
  // next starts with a zero byte.
  std::string text("\x00\xff\x01=\x80[\r\r\n", 10);
  text += std::string(1 << 20, '\xA5') + "\n";
  text += "[QRS]\n" + std::string(100000, '=') + "\n";
  text += "CPUTemp=" + std::string(300000, '7') + "\nDutyCycle=240\n";
  EXPECT_EQ(FindIniValue(text, "QRS", "DutyCycle"), "240");
  // Lookup on text returns the value whole; the cut to 255 characters shows only in ReadIniString.
  EXPECT_EQ(FindIniValue(text, "QRS", "CPUTemp")->size(), 300000u);

  std::string updated;
  ASSERT_TRUE(SetIniValue(text, "QRS", "DutyCycle", "200", updated));
  // "240\n" and "200\n" are both four bytes long, so everything before the last four must come
  // through unchanged, garbage included.
  EXPECT_EQ(updated.substr(0, text.size() - 4), text.substr(0, text.size() - 4));
  EXPECT_EQ(updated.substr(updated.size() - 4), "200\n");
}

// Reading skips leading blanks, takes at most one sign, then digits up to the first other
// character. No digits gives 0, so "0x1F" stops at the x and reads 0, and "- 5" fails at the
// blank. Values out of range are held at the nearest int limit instead of wrapping.
TEST(IniInt, ReadsOptionalSignAndLeadingDigits) {
  struct Case {
    std::string_view text;
    int expected;
  };
  // The lowest int is written as a subtraction because 2147483648 does not fit an int before the
  // minus sign is applied.
  const Case cases[] = {
      {"2", 2},          {"abc", 0},        {"", 0},     {"12abc", 12},
      {"007", 7},        {"-5", -5},        {"+7", 7},   {"-", 0},
      {"- 5", 0},        {"0x1F", 0},       {"1.9", 1},  {"2147483647", 2147483647},
      {"2147483648", 2147483647},           {"99999999999999999999", 2147483647},
      {"-2147483648", -2147483647 - 1},     {"-99999999999", -2147483647 - 1},
      {" 5", 5},         {"\t-3", -3},      {"5 ", 5},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseIniInt(c.text), c.expected) << c.text;
}

TEST(IniWrite, ChangesOnlyTheKeysLineOrAddsItWhereItBelongs) {
  struct Case {
    const char* what;
    std::string_view text, section, key, value, expected;
  };
  // A new key goes right after the section's last entry, so C=5 lands before the blank line and
  // the "; next" comment, which stay with [PLK]. An existing key is changed wherever it stands,
  // even in a later section of the same name; only a new key goes to the first one. A text without
  // any line end gets CRLF.
  const Case cases[] = {
      {"rewrites the value, keeping the line's spelling, comments and CRLF",
       "; c\r\n[QRS]\r\nDefault = 1\r\nHidden=0\r\n", "qrs", "DEFAULT", "3",
       "; c\r\n[QRS]\r\nDefault = 3\r\nHidden=0\r\n"},
      {"adds the key after the section's last entry, in the file's line end",
       "[QRS]\r\nA=1\r\n\r\n; next\r\n[PLK]\r\nB=2\r\n", "QRS", "C", "5",
       "[QRS]\r\nA=1\r\nC=5\r\n\r\n; next\r\n[PLK]\r\nB=2\r\n"},
      {"adds the key to an empty last section without a line end, in CRLF", "[QRS]", "QRS", "Key", "v",
       "[QRS]\r\nKey=v\r\n"},
      {"adds the section at the end", "[QRS]\nA=1", "APPCTRL", "Hidden", "1",
       "[QRS]\nA=1\n[APPCTRL]\nHidden=1\n"},
      {"writes the empty section name as []", "", "", "CPUTemp", "2", "[]\r\nCPUTemp=2\r\n"},
      {"changes the first of duplicate keys", "[S]\nK=1\nK=2\n", "S", "K", "7", "[S]\nK=7\nK=2\n"},
      {"changes the key where it is, in a second section of the name", "[S]\nA=1\n[T]\n[s]\nK=2\n",
       "S", "K", "3", "[S]\nA=1\n[T]\n[s]\nK=3\n"},
      {"adds a new key to the first section of the name", "[S]\nA=1\n[S]\nB=2\n", "S", "C", "3",
       "[S]\nA=1\nC=3\n[S]\nB=2\n"},
      {"takes a lone CR as the end of the last line", "[S]\nA=1\r", "S", "B", "2",
       "[S]\nA=1\rB=2\n"},
      {"writes a file of lone CRs in lone CRs", "[S]\rA=1\r[T]\r", "S", "B", "2",
       "[S]\rA=1\rB=2\r[T]\r"},
      {"fills an empty value", "[S]\nK=\nL=1\n", "S", "K", "5", "[S]\nK=5\nL=1\n"},
      {"writes the names trimmed", "", " S ", " K ", "1", "[S]\r\nK=1\r\n"},
  };
  for (const Case& c : cases) {
    std::string updated;
    ASSERT_TRUE(SetIniValue(c.text, c.section, c.key, c.value, updated)) << c.what;
    EXPECT_EQ(updated, c.expected) << c.what;
  }
}

TEST(IniWrite, RefusesEntriesThatWouldAddLinesOrSections) {
  struct Case {
    std::string_view section, key, value;
  };
  // Each of these would read back as something else: a key "A=B" as key A with value "B=1", a key
  // starting with ";" as a comment, one starting with "[" as a header. A line end at the end of a
  // section name is refused, not trimmed like a blank. The explicit lengths carry the zero bytes
  // into the views.
  const Case cases[] = {
      {"QRS", "Default", "1\n[APPCTRL]\nHidden=1"},
      {"QRS", "Default", "1\rx"},
      {"QRS", "Default", std::string_view("1\0x", 3)},
      {"QRS", "Default\r\nInjected", "1"},
      {"QRS", std::string_view("K\0y", 3), "1"},
      {"QRS", "", "1"},
      {"QRS", "  ", "1"},
      {"QRS", "A=B", "1"},
      {"QRS", "[APPCTRL]", "1"},
      {"QRS", ";Hidden", "1"},
      {"QRS]\n[APPCTRL", "Hidden", "1"},
      {"Q]RS", "Default", "1"},
      {"QRS\n", "Default", "1"},
  };
  for (const Case& c : cases) {
    // The marker text shows that a refused write leaves the caller's output as it was, not emptied
    // or half filled.
    std::string updated = "untouched";
    EXPECT_FALSE(SetIniValue("[QRS]\nDefault=2\n", c.section, c.key, c.value, updated))
        << "[" << c.section << "] " << c.key << "=" << c.value;
    EXPECT_EQ(updated, "untouched");
  }
}

}  // namespace
}  // namespace corvane
