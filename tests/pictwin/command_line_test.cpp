/*
 * Checks the entry module's command-line helpers against tables of cases: option lookup, threshold
 * parsing, the Windows build check and joining arguments back into one line. Each loop feeds a
 * row's inputs to the helper and tags a failure with the option, value or version in play.
 */
#include <gtest/gtest.h>

#include "pictwin/entry.h"

namespace sorvelin::entry {
namespace {

TEST(ReadOption, FindsFirstOccurrenceIgnoringCase) {
  struct Case {
    Params params;
    std::string option;
    bool found;
    std::string value;
  };
  // Per these rows, matching ignores case and needs the whole name ("-dbx" is not "-db"), and the
  // value is whatever parameter follows, even another option name.
  const Case cases[] = {
      {{"-s", "80"}, "-s", true, "80"},
      {{"-S", "80"}, "-s", true, "80"},
      {{"-DB", "c"}, "-db", true, "c"},
      {{"-s", "80", "-s", "90"}, "-s", true, "80"},     // the first occurrence wins
      {{"-log", "out.txt", "-s"}, "-s", true, ""},      // last parameter: empty value
      {{"-src_list", "-log", "x"}, "-log", true, "x"},  // a value that is also an option name
      {{"-src_list", "-log", "x"}, "-src_list", true, "-log"},
      {{"-log", "out.txt"}, "-db", false, ""},
      {{"-dbx", "c"}, "-db", false, ""},
  };
  for (const auto& c : cases) {
    // Starting from "stale" shows that ReadOption always overwrites the value, to empty when the
    // option is missing.
    std::string value = "stale";
    EXPECT_EQ(ReadOption(c.params, c.option, value), c.found) << c.option;
    EXPECT_EQ(value, c.value) << c.option;
  }
  EXPECT_TRUE(HasOption({"-log", "x", "-P"}, "-p"));
  EXPECT_FALSE(HasOption({"-log", "-px"}, "-p"));
}

TEST(ThresholdFromOption, DigitsOnlyAndWithinSigned32Bits) {
  struct Case {
    bool found;
    std::string value;
    float expected;
  };
  // Any value that is not only ASCII digits, or is above 2147483647, falls back to 95.
  const Case cases[] = {
      {true, "80", 80.0f},
      {true, "250", 250.0f},  // not clamped: no pair can reach it
      {true, "0", 0.0f},
      {true, "80.5", 95.0f},
      {true, "-5", 95.0f},
      {true, "", 95.0f},
      {true, " 80", 95.0f},
      {false, "", 95.0f},
      {true, "2147483647", 2147483647.0f},
      {true, "2147483648", 95.0f},  // too large for a signed 32-bit number
      {true, "99999999999999999999999999", 95.0f},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ThresholdFromOption(c.found, c.value), c.expected) << c.value;
  EXPECT_TRUE(IsAllDigits("0123456789"));
  EXPECT_FALSE(IsAllDigits(""));
  EXPECT_FALSE(IsAllDigits("１２"));  // full-width digits are not "0" to "9"
}

TEST(CheckWindowsVersion, RefusesOnlyUnknownOrNewerBuilds) {
  struct Case {
    bool ok;
    unsigned major, minor, build;
    bool unsupported;
  };
  // Per these rows, a build above 10.0.26200 or a major version above 10 is refused, older builds
  // pass, and a failed version query (ok false) counts as unsupported.
  const Case cases[] = {
      {true, 10, 0, 26200, false}, {true, 10, 0, 26201, true}, {true, 11, 0, 30000, true},
      {true, 6, 1, 7601, false},   {true, 6, 3, 99999, false}, {false, 10, 0, 19045, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsUnsupportedWindows(c.ok, c.major, c.minor, c.build), c.unsupported)
        << c.major << "." << c.minor << "." << c.build;

  std::string version;
  EXPECT_FALSE(CheckWindowsVersion(version));  // the running Linux system is supported
  EXPECT_EQ(UnsupportedVersionMessage("10.0.26201"),
            "This Windows version 10.0.26201 is not supported. Please check the product website "
            "for updates.");
}

TEST(JoinCommandLine, QuotesArgumentsWithBlanks) {
  const char* argv[] = {"pictwin", "-log", "my out.txt", ""};
  // Only the argument with a blank and the empty argument get quotes.
  EXPECT_EQ(JoinCommandLine(4, argv), "pictwin -log \"my out.txt\" \"\"");
}

}  // namespace
}  // namespace sorvelin::entry
