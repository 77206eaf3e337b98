#pragma once
// A text describing the machine, for the diagnostic log.
#include <string>

namespace sorvelin {

// What the description is made of, read from the system as text so that it can be described
// from given texts too.
struct SystemFacts {
  std::string exe_path;        // the running program's file (/proc/self/exe)
  std::string os_release;      // /etc/os-release (or /usr/lib/os-release)
  std::string kernel_release;  // uname's release
  std::string cpuinfo;         // /proc/cpuinfo
  std::string meminfo;         // /proc/meminfo
};

SystemFacts ReadSystemFacts();

// Five lines joined with CR LF, a line left empty when its source is missing:
//   "Application Directory: " + the program's folder (with trailing delimiter)
//   the system's name ("Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64")
//   the processor's model name + ", " + its clock + "Mhz"
//   round(total memory in MiB + 1) + " MB of RAM"
//   the share of memory not available to new programs + "% memory in use"
std::string DescribeSystem(const SystemFacts& facts);

// DescribeSystem(ReadSystemFacts()).
std::string SystemDescription();

}  // namespace sorvelin
