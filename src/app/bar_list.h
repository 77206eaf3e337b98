#pragma once
// Lists of words, extensions or masks kept as one text with "|" between the entries (the text is
// the stored form), and the word test that matches such a list against a name or a path.
// Entries compare ignoring case (Unicode simple case mapping; texts are UTF-8).
#include <string>
#include <vector>

namespace sorvelin::barlist {

// Only the bar separates entries: blanks belong to the entries. Empty entries are dropped, since
// an empty word would occur in every name.
std::vector<std::string> Split(const std::string& text);
std::string Join(const std::vector<std::string>& entries);

// The text without the blanks and control characters at both ends.
std::string Trim(const std::string& text);

// The text in lower case.
std::string Lower(const std::string& text);

// The position of the first entry equal to text ignoring case; -1 when none.
int IndexOf(const std::vector<std::string>& entries, const std::string& text);
inline bool Contains(const std::vector<std::string>& entries, const std::string& text) {
  return IndexOf(entries, text) >= 0;
}

// Whether the whole text matches the mask ignoring case: "*" any run of characters, "?" exactly
// one character; every other character stands for itself.
bool MatchesMask(const std::string& text, const std::string& mask);

// The word test of the exclude, quick-check and filter rules: true when some word, ignoring case,
// occurs anywhere in the text or matches the whole text as a mask.
bool HasWord(const std::string& text, const std::vector<std::string>& words);

}  // namespace sorvelin::barlist
