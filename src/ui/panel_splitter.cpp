#include "ui/panel_splitter.h"

#include "app/registry.h"

namespace sorvelin::ui {

void TPanelSplitter::Dragged(int width) {
  collapsed_ = width <= 0;
  if (width > 0) width_ = width;
}

bool TPanelSplitter::OnGrip(int pos, int length) {
  const int half = kGripLengths * kGripSize / 2;
  return pos >= length / 2 - half && pos < length / 2 + half;
}

bool TPanelSplitter::Click(int pos, int length) {
  if (!OnGrip(pos, length)) return false;
  Toggle();
  return true;
}

void TPanelSplitter::Load(const std::string& section, const std::string& name) {
  // A width from a damaged store would hide the panel for good; it keeps its default.
  const int width = ReadInt(section, name + "Width", width_);
  if (width > 0) width_ = width;
  collapsed_ = ReadBool(section, name + "Collapsed", false);
}

void TPanelSplitter::Save(const std::string& section, const std::string& name) const {
  WriteInt(section, name + "Width", width_);
  WriteBool(section, name + "Collapsed", collapsed_);
}

}  // namespace sorvelin::ui
