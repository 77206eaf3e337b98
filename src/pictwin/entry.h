#pragma once
// The entry routine's decisions, kept free of Qt so they run and are tested without a display.
#include <string>
#include <vector>

namespace sorvelin::entry {

// Exit codes of the command-line road.
inline constexpr int kExitOk = 0;
inline constexpr int kExitNoSourceList = 1;
inline constexpr int kExitNoOutput = 3;
inline constexpr int kExitNoCache = 4;
// The options were complete but the search could not do its work: the signature cache could not
// be opened, the result file could not be written, or the search failed unexpectedly.
inline constexpr int kExitSearchFailed = 5;

// The newest Windows build the program knows; later builds are refused until checked.
inline constexpr unsigned kLastSupportedBuild = 26200;

// Whether a system reporting this version is refused (query_ok false: the query failed).
bool IsUnsupportedWindows(bool query_ok, unsigned major, unsigned minor, unsigned build);

// True when the running system is not supported; version_text gets "major.minor.build".
// Every Linux system is supported.
bool CheckWindowsVersion(std::string& version_text);

// The message shown for an unsupported system.
std::string UnsupportedVersionMessage(const std::string& version_text);

// Command-line parameters 1..count (the program path is not among them).
using Params = std::vector<std::string>;

// The first parameter equal to the option (ignoring case) sets value to the one after it (empty
// when it is the last). Value is emptied first in every case.
bool ReadOption(const Params& params, const std::string& option, std::string& value);
bool HasOption(const Params& params, const std::string& option);
bool IsAllDigits(const std::string& text);

// The threshold "-s" gives: the value when it is all digits and fits a signed 32-bit integer,
// else the default 95.
float ThresholdFromOption(bool found, const std::string& value);

// The whole command line as one text, arguments joined by blanks (quoted when they hold one).
std::string JoinCommandLine(int argc, const char* const* argv);

// "pictwin --help" and "pictwin --version": the one parameter asks for a text instead of a
// window. HelpText is the usage of both roads.
enum class InfoRequest { None, Help, Version };
InfoRequest InfoRequestOf(const Params& params);
std::string HelpText();
std::string VersionText();

// Why the window cannot open on this system, or empty when it can: no display server is named
// and no Qt platform is chosen.
std::string NoDisplayReason(const char* display, const char* wayland_display,
                            const char* qpa_platform);

// The command-line road: validates the options, runs the batch search when they are complete and
// returns the process exit code. Every non-zero code comes with one line on standard error.
// Never throws.
int RunBatchRoad(const Params& params, const std::string& whole_command_line);

}  // namespace sorvelin::entry
