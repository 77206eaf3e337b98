#pragma once
// The current user's settings store, with the registry's semantics: sections (keys) below the
// program's root (RegistryRoot) hold typed values (DWORD, text, binary). A value of another type
// than the one asked for reads as absent, and readers never report errors: they return the
// default. Key and value names compare ignoring (ASCII) case, as registry names do.
//
// Here the store is one SQLite file, registry.sqlite, in $XDG_CONFIG_HOME/Torvanel/Sorvelin/
// (default ~/.config/Torvanel/Sorvelin/); SORVELIN_CONFIG_HOME, when set, is the folder itself.
// The folder is looked up at every open, so a process can point the store elsewhere at run time.
//
// Every write is one transaction; a RegistryBatch groups the writes made while it lives into one
// transaction. Readers never create the store; a missing, locked or damaged store reads as empty.
// A writer that finds the file damaged moves it aside as "registry.sqlite.damaged-<local time>"
// (never deleting it) and starts a new store. All functions may be called from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sorvelin {

// The registry's value types, numbered as the registry numbers them.
enum class RegValueType : uint32_t {
  None = 0,  // no such value (or the store cannot be read)
  String = 1,
  ExpandString = 2,
  Binary = 3,
  Dword = 4,
};

// Sections are key names below the root ("Settings", "QuickCheckFolders", ...); the empty
// section is the root key itself. A section may name a deeper key with "\" between the parts.

// Any non-zero DWORD is true.
bool ReadBool(const std::string& section, const std::string& name, bool def);
// A DWORD, taken as a signed 32-bit integer.
int32_t ReadInt(const std::string& section, const std::string& name, int32_t def);
// An 8-byte binary value holding a little-endian IEEE-754 double.
double ReadFloat(const std::string& section, const std::string& name, double def);
// A String or ExpandString value (the latter is not expanded). Text is UTF-8.
std::string ReadString(const std::string& section, const std::string& name, const std::string& def);
// A local date-time (days since 1899-12-30) kept as an 8-byte binary value.
double ReadDateTime(const std::string& section, const std::string& name, double def);
// Any binary value; empty when missing or of another type.
std::optional<std::vector<uint8_t>> ReadBinary(const std::string& section, const std::string& name);
RegValueType ValueType(const std::string& section, const std::string& name);
bool SectionExists(const std::string& section);
// Deletes one value when it exists; never creates the store.
void DeleteValue(const std::string& section, const std::string& name);

// The writers create the section (and its parent keys) when missing. A write that cannot be
// carried out is skipped without a report.
void WriteBool(const std::string& section, const std::string& name, bool value);
void WriteInt(const std::string& section, const std::string& name, int32_t value);
void WriteFloat(const std::string& section, const std::string& name, double value);
void WriteString(const std::string& section, const std::string& name, const std::string& value);
void WriteExpandString(const std::string& section, const std::string& name,
                       const std::string& value);
void WriteDateTime(const std::string& section, const std::string& name, double value);
void WriteBinary(const std::string& section, const std::string& name,
                 const std::vector<uint8_t>& value);
// Deletes every value of the section and keeps the section; nothing when it does not exist.
void ClearSection(const std::string& section);

// A list section: text values named "0", "1", ... read in order up to the first empty or
// missing one.
std::vector<std::string> ReadStringList(const std::string& section);
// Clears the section and writes the entries as "0" to n-1.
void WriteStringList(const std::string& section, const std::vector<std::string>& entries);

// A date setting with a legacy twin that older versions wrote as a packed MS-DOS date-time
// DWORD (date in the high word, time in the low word): reads `name` (an 8-byte date) with the
// default; a non-zero, valid legacy value replaces it; the legacy value is then deleted, whether
// or not it existed, so it wins exactly once.
double ReadDateTimeMigrating(const std::string& section, const std::string& name,
                             const std::string& legacy_name, double def);
// The local date-time of a packed MS-DOS date-time; false when a field is out of range.
bool DosDateTimeToDateTime(uint32_t packed, double& out);

// While one lives, every read and write of this thread goes through one connection and every
// write joins one transaction, committed when the outermost batch ends. Other threads wait for
// the batch to end before they touch the store.
class RegistryBatch {
 public:
  RegistryBatch();
  ~RegistryBatch();
  RegistryBatch(const RegistryBatch&) = delete;
  RegistryBatch& operator=(const RegistryBatch&) = delete;
};

// The folder (with a trailing separator) and file of the store as currently configured; empty
// when no folder can be determined (no HOME and no XDG_CONFIG_HOME).
std::string RegistryFolder();
std::string RegistryFilePath();

}  // namespace sorvelin
