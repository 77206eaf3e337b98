// Kept apart from the arithmetic so that the arithmetic links without the store.
#include "app/registry.h"
#include "ui/window_placement.h"

namespace sorvelin::ui {

std::optional<PlacementRecord> LoadPlacementRecord(const std::string& section,
                                                   const std::string& form_name) {
  const auto bytes = ReadBinary(section, form_name);
  if (!bytes) return std::nullopt;
  return DecodePlacement(*bytes);
}

void StorePlacementRecord(const std::string& section, const std::string& form_name,
                          const PlacementRecord& record) {
  WriteBinary(section, form_name, EncodePlacement(record));
}

}  // namespace sorvelin::ui
