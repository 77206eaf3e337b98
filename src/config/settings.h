#pragma once
// Placeholder: the settings object arrives with the settings work.
namespace sorvelin {
class TSettings {
 public:
  bool EnableLog = false;
  float Similarity = 95.0f;
};
}  // namespace sorvelin
