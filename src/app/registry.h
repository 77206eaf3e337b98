#pragma once
// The current user's settings store, with the registry's semantics: sections (keys) below the
// program's root hold typed values (DWORD, text, binary). A value of another type than the one
// asked for reads as absent, and readers never report errors: they return the default.
//
// Here the store is one SQLite file, registry.sqlite, in $XDG_CONFIG_HOME/Torvanel/Sorvelin/
// (SORVELIN_CONFIG_HOME replaces the folder). Every write is one transaction; a RegistryBatch
// groups the writes made while it lives into one transaction.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sorvelin {

// Sections are key names below the root ("Settings", "QuickCheckFolders", ...); the empty
// section is the root key itself.
bool ReadBool(const std::string& section, const std::string& name, bool def);
int32_t ReadInt(const std::string& section, const std::string& name, int32_t def);
double ReadFloat(const std::string& section, const std::string& name, double def);
std::string ReadString(const std::string& section, const std::string& name, const std::string& def);
// A local date-time (days since 1899-12-30) kept as an 8-byte binary value.
double ReadDateTime(const std::string& section, const std::string& name, double def);
// Any binary value, empty when missing or of another type.
std::optional<std::vector<uint8_t>> ReadBinary(const std::string& section, const std::string& name);
bool SectionExists(const std::string& section);
void DeleteValue(const std::string& section, const std::string& name);

void WriteBool(const std::string& section, const std::string& name, bool value);
void WriteInt(const std::string& section, const std::string& name, int32_t value);
void WriteFloat(const std::string& section, const std::string& name, double value);
void WriteString(const std::string& section, const std::string& name, const std::string& value);
void WriteDateTime(const std::string& section, const std::string& name, double value);
void WriteBinary(const std::string& section, const std::string& name, const std::vector<uint8_t>& value);
void ClearSection(const std::string& section);

// While one lives (on this thread), every write above joins one transaction, committed when the
// outermost batch ends.
class RegistryBatch {
 public:
  RegistryBatch();
  ~RegistryBatch();
  RegistryBatch(const RegistryBatch&) = delete;
  RegistryBatch& operator=(const RegistryBatch&) = delete;
};

// The folder and file of the store as currently configured.
std::string RegistryFolder();
std::string RegistryFilePath();

}  // namespace sorvelin
