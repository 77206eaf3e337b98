#pragma once
// Widgets the exclude and quick-check dialogs share: the size, date and file-name rows over the
// controllers' rule fields, and the check list of extension masks.
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QLineEdit>
#include <QSpinBox>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "app/datetime.h"
#include "ui/dialog_lists.h"
#include "ui/rule_fields.h"

class QGridLayout;
class QListWidget;

namespace sorvelin::gui {

struct TSizeRow {
  QCheckBox* box;
  QSpinBox* size;   // 0 to 2147483647
  QComboBox* unit;  // "Bytes", "KBytes", "MBytes"
};
struct TDateRow {
  QCheckBox* box;
  QDateEdit* date;
};
// Size smaller, size bigger, older, newer, then the file-name box above its words field.
struct TRuleRows {
  TSizeRow smaller, bigger;
  TDateRow older, newer;
  QCheckBox* file_names;
  QLineEdit* words;  // named "FileNameWords"
};

// The rows in the grid from its row 0 on, with the dialog's captions; they belong to parent.
// The words field takes the row after the file-name box.
TRuleRows AddRuleRows(QGridLayout* grid, QWidget* parent, const QString& smaller,
                      const QString& bigger, const QString& older, const QString& newer,
                      const QString& file_names);

// Days since 1899-12-30 and back; the time of day is dropped.
QDate DayToQDate(TDateTime value);
TDateTime QDateToDay(const QDate& date);

// Shows the masks with their ticks (the list's items are user-checkable).
void ShowMasks(QListWidget* list, const std::vector<ui::TCheckedMask>& masks);
// Takes the ticks back from the list into masks (same order).
void TakeTicks(const QListWidget* list, std::vector<ui::TCheckedMask>& masks);

// Each field enabled while its box is ticked.
template <class Size>
void EnableRules(const TRuleRows& rows, const ui::TRuleFields<Size>& rules) {
  rows.smaller.size->setEnabled(rules.SmallerFieldsEnabled());
  rows.smaller.unit->setEnabled(rules.SmallerFieldsEnabled());
  rows.bigger.size->setEnabled(rules.BiggerFieldsEnabled());
  rows.bigger.unit->setEnabled(rules.BiggerFieldsEnabled());
  rows.older.date->setEnabled(rules.OlderFieldEnabled());
  rows.newer.date->setEnabled(rules.NewerFieldEnabled());
  rows.words->setEnabled(rules.WordsEnabled());
}

// Shows the fields' values and the words, then sends every later change to the fields at once
// (the words to words); after a box changes, boxes_changed runs.
template <class Size>
void BindRules(QObject* context, const TRuleRows& rows, ui::TRuleFields<Size>& rules,
               std::string& words, std::function<void()> boxes_changed) {
  rows.smaller.box->setChecked(rules.Smaller());
  rows.smaller.size->setValue(static_cast<int>(rules.SmallerSize()));
  rows.smaller.unit->setCurrentIndex(rules.SmallerUnit());
  rows.bigger.box->setChecked(rules.Bigger());
  rows.bigger.size->setValue(static_cast<int>(rules.BiggerSize()));
  rows.bigger.unit->setCurrentIndex(rules.BiggerUnit());
  rows.older.box->setChecked(rules.Older());
  rows.older.date->setDate(DayToQDate(rules.OlderDate()));
  rows.newer.box->setChecked(rules.Newer());
  rows.newer.date->setDate(DayToQDate(rules.NewerDate()));
  rows.file_names->setChecked(rules.FileNames());
  rows.words->setText(QString::fromStdString(words));

  using Fields = ui::TRuleFields<Size>;
  auto* r = &rules;
  auto box = [&](QCheckBox* check, void (Fields::*set)(bool)) {
    QObject::connect(check, &QCheckBox::toggled, context, [r, set, boxes_changed](bool on) {
      (r->*set)(on);
      boxes_changed();
    });
  };
  box(rows.smaller.box, &Fields::SetSmaller);
  box(rows.bigger.box, &Fields::SetBigger);
  box(rows.older.box, &Fields::SetOlder);
  box(rows.newer.box, &Fields::SetNewer);
  box(rows.file_names, &Fields::SetFileNames);
  QObject::connect(rows.smaller.size, &QSpinBox::valueChanged, context,
                   [r](int v) { r->SetSmallerSize(v); });
  QObject::connect(rows.bigger.size, &QSpinBox::valueChanged, context,
                   [r](int v) { r->SetBiggerSize(v); });
  QObject::connect(rows.smaller.unit, &QComboBox::currentIndexChanged, context,
                   [r](int i) { r->SetSmallerUnit(i); });
  QObject::connect(rows.bigger.unit, &QComboBox::currentIndexChanged, context,
                   [r](int i) { r->SetBiggerUnit(i); });
  QObject::connect(rows.older.date, &QDateEdit::dateChanged, context,
                   [r](const QDate& d) { r->SetOlderDate(QDateToDay(d)); });
  QObject::connect(rows.newer.date, &QDateEdit::dateChanged, context,
                   [r](const QDate& d) { r->SetNewerDate(QDateToDay(d)); });
  std::string* w = &words;
  QObject::connect(rows.words, &QLineEdit::textChanged, context,
                   [w](const QString& text) { *w = text.toStdString(); });
}

}  // namespace sorvelin::gui
