#pragma once
// The collapsible splitter left of the main window's right panel: a click on its grip or a
// double click collapses the panel, the same again brings back the width it had. Its state is
// kept beside the window's placement.
#include <string>

namespace sorvelin::ui {

class TPanelSplitter {
 public:
  static constexpr int kGripSize = 20;
  // The grip area is this many grip sizes long, centred on the handle.
  static constexpr int kGripLengths = 4;

  explicit TPanelSplitter(int default_width) : width_(default_width) {}

  // The panel's width while shown; kept while collapsed.
  int Width() const { return width_; }
  bool Collapsed() const { return collapsed_; }

  // The user dragged the splitter: the panel's width now (0 when dragged shut).
  void Dragged(int width);
  // Whether a click at pos along a handle of the given length hits the grip.
  static bool OnGrip(int pos, int length);
  // A click at pos: on the grip it collapses or restores the panel. Whether it did.
  bool Click(int pos, int length);
  // A double click: off the grip it collapses or restores the panel; on the grip its first
  // click has already done so.
  void DoubleClick(int pos, int length) {
    if (!OnGrip(pos, length)) Toggle();
  }
  void Toggle() { collapsed_ = !collapsed_; }

  // Stored as the values "<name>Width" and "<name>Collapsed" of the store's section.
  void Load(const std::string& section, const std::string& name);
  void Save(const std::string& section, const std::string& name) const;

 private:
  int width_;
  bool collapsed_ = false;
};

}  // namespace sorvelin::ui
