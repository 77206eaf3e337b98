/*
 * Checks that DescribeSystem turns the texts in SystemFacts into five lines joined by CRLF, and
 * that SystemDescription gives the same shape on the running machine. Lines splits that output
 * back into lines so each can be compared on its own.
 */
#include "app/system_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvelin {
namespace {

// Text after the last CRLF becomes the final element, so an empty string gives one empty line and
// a trailing CRLF gives an empty last line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  for (;;) {
    const size_t end = text.find("\r\n", pos);
    lines.push_back(text.substr(pos, end == std::string::npos ? end : end - pos));
    if (end == std::string::npos) return lines;
    pos = end + 2;
  }
}

SystemFacts SampleFacts() {
  SystemFacts f;
  f.exe_path = "/opt/sorvelin/bin/pictwin";
  f.os_release =
      "NAME=\"Debian GNU/Linux\"\nVERSION=\"12 (bookworm)\"\n"
      "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n";
  f.kernel_release = "6.1.0-18-amd64";
  f.cpuinfo =
      "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i7-8700 CPU @ "
      "3.20GHz\ncpu MHz\t\t: 3191.998\n\nprocessor\t: 1\nmodel name\t: other\ncpu MHz\t\t: "
      "800.000\n";
  f.meminfo =
      "MemTotal:       16303412 kB\nMemFree:         1000000 kB\nMemAvailable:   12227559 kB\n";
  return f;
}

// Only the first processor's model and clock are used, and 3191.998 MHz rounds to 3192. For memory
// use, 12227559 kB available of 16303412 kB total leaves 25% in use.
TEST(SystemDescription, FiveLinesFromTheSystemTexts) {
  const auto lines = Lines(DescribeSystem(SampleFacts()));
  ASSERT_EQ(5u, lines.size());
  EXPECT_EQ("Application Directory: /opt/sorvelin/bin/", lines[0]);
  EXPECT_EQ("Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64", lines[1]);
  EXPECT_EQ("Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz, 3192Mhz", lines[2]);
  EXPECT_EQ("15922 MB of RAM", lines[3]);  // 15921.3 MiB + 1, rounded
  EXPECT_EQ("25% memory in use", lines[4]);
}

TEST(SystemDescription, MissingSourcesLeaveTheirLinesEmpty) {
  const auto lines = Lines(DescribeSystem(SystemFacts{}));
  ASSERT_EQ(5u, lines.size());
  EXPECT_EQ("Application Directory: ", lines[0]);
  for (size_t i = 1; i < 5; ++i) EXPECT_EQ("", lines[i]) << i;
}

// Single quotes and backslash-escaped quotes are unwrapped. 1000 kB shows as 2 MB. Total minus
// free, buffers and cached leaves 600 of 1000 kB, which is 60%.
TEST(SystemDescription, FallbacksForOlderSystems) {
  SystemFacts f;
  f.os_release = "NAME='Some Linux'\nVERSION=\"1.0 \\\"beta\\\"\"\n";
  f.cpuinfo = "model name : ARMv8 Processor\n";  // no clock
  f.meminfo = "MemTotal: 1000 kB\nMemFree: 200 kB\nBuffers: 100 kB\nCached: 100 kB\n";
  const auto lines = Lines(DescribeSystem(f));
  ASSERT_EQ(5u, lines.size());
  EXPECT_EQ("Some Linux 1.0 \"beta\"", lines[1]);
  EXPECT_EQ("ARMv8 Processor", lines[2]);
  EXPECT_EQ("2 MB of RAM", lines[3]);
  EXPECT_EQ("60% memory in use", lines[4]);
}

TEST(SystemDescription, DescribesThisMachine) {
  const auto lines = Lines(SystemDescription());
  ASSERT_EQ(5u, lines.size());
  // An rfind starting at position 0 returns 0 only when the line begins with the prefix.
  EXPECT_EQ(0u, lines[0].rfind("Application Directory: /", 0));
  EXPECT_EQ('/', lines[0].back());
  EXPECT_NE(std::string::npos, lines[3].find(" MB of RAM"));
  EXPECT_NE(std::string::npos, lines[4].find("% memory in use"));
}

}  // namespace
}  // namespace sorvelin
