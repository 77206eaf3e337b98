#include "ui/dialogs.h"

namespace sorvelin::ui {

std::string WebPageAddress(WebPage page) {
  switch (page) {
    case WebPage::Info:
    case WebPage::Home:
      return "https://sorvelin.org/";
    case WebPage::Support:
      return "https://sorvelin.org/support/";
    case WebPage::Faq:
      return "https://sorvelin.org/faq/";
    case WebPage::SearchTutorial:
      return "https://sorvelin.org/help/image-search/";
    case WebPage::FolderFlagsHelp:
      return "https://sorvelin.org/help/folder-flags/";
  }
  return "https://sorvelin.org/";
}

namespace {

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = s.find(sep, start);
    parts.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

std::vector<std::string> ParseMasks(const std::string& text) {
  std::vector<std::string> masks;
  for (const auto& part : Split(text, ';')) {
    std::string mask = Trim(part);
    if (mask.empty()) continue;
    // "*.*" matches every file where this filter form comes from; here it would hide files
    // without an extension.
    if (mask == "*.*") mask = "*";
    if (mask.front() == '.') mask = "*" + mask;
    masks.push_back(mask);
  }
  return masks;
}

}  // namespace

std::vector<FileFilterEntry> ParseFileFilter(const std::string& filter) {
  std::vector<FileFilterEntry> entries;
  if (filter.find('|') == std::string::npos) {
    auto masks = ParseMasks(filter);
    if (!masks.empty()) entries.push_back({Trim(filter), std::move(masks)});
  } else {
    const auto parts = Split(filter, '|');
    for (size_t i = 0; i < parts.size(); i += 2) {
      // A description without its masks stands for itself.
      const std::string& masks_text = i + 1 < parts.size() ? parts[i + 1] : parts[i];
      auto masks = ParseMasks(masks_text);
      if (masks.empty()) continue;
      std::string description = Trim(parts[i]);
      if (description.empty()) description = Trim(masks_text);
      entries.push_back({std::move(description), std::move(masks)});
    }
  }
  if (entries.empty()) entries.push_back({"All Files", {"*"}});
  return entries;
}

// ScriptedDialogs

void ScriptedDialogs::ShowError(const std::string& text, WindowRef owner) {
  calls_.push_back({.kind = Kind::Error, .text = text, .owner = owner});
}

void ScriptedDialogs::ShowWarning(const std::string& text, WindowRef owner) {
  calls_.push_back({.kind = Kind::Warning, .text = text, .owner = owner});
}

bool ScriptedDialogs::Confirm(const std::string& text, WindowRef owner) {
  calls_.push_back({.kind = Kind::Confirm, .text = text, .owner = owner});
  if (confirms_.empty()) {
    ++unanswered_;
    return false;
  }
  const bool yes = confirms_.front();
  confirms_.pop_front();
  return yes;
}

std::string ScriptedDialogs::BrowseForFolder(const std::string& title, int root,
                                             const std::string& start_folder) {
  calls_.push_back(
      {.kind = Kind::BrowseForFolder, .text = title, .root = root, .folder = start_folder});
  if (folders_.empty()) {
    ++unanswered_;
    return {};
  }
  std::string folder = std::move(folders_.front());
  folders_.pop_front();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

bool ScriptedDialogs::PromptForFile(std::string& file_name, WindowRef owner,
                                    const std::string& filter, const std::string& title,
                                    const std::string& initial_folder,
                                    std::vector<std::string>* files) {
  calls_.push_back({.kind = Kind::PromptForFile,
                    .text = title,
                    .owner = owner,
                    .folder = initial_folder,
                    .file_name = file_name,
                    .filter = filter,
                    .multi_select = files != nullptr});
  std::vector<std::string> chosen;
  if (files_.empty()) {
    ++unanswered_;
  } else {
    chosen = std::move(files_.front());
    files_.pop_front();
  }
  if (files) *files = chosen;
  file_name = chosen.empty() ? std::string() : chosen.front();
  return !chosen.empty();
}

void ScriptedDialogs::FlashUntilActive(WindowRef window) {
  calls_.push_back({.kind = Kind::FlashUntilActive, .owner = window});
}

void ScriptedDialogs::OpenWebPage(WebPage page) {
  calls_.push_back({.kind = Kind::OpenWebPage, .text = WebPageAddress(page), .page = page});
}

void ScriptedDialogs::ShowFileProperties(const std::string& path) {
  calls_.push_back({.kind = Kind::ShowFileProperties, .text = path});
}

std::vector<std::string> ScriptedDialogs::Texts(Kind kind) const {
  std::vector<std::string> texts;
  for (const auto& call : calls_)
    if (call.kind == kind) texts.push_back(call.text);
  return texts;
}

void ScriptedDialogs::Clear() {
  calls_.clear();
  confirms_.clear();
  folders_.clear();
  files_.clear();
  unanswered_ = 0;
}

}  // namespace sorvelin::ui
