/*
 * Lays out the rule widgets in a grid layout, converts between the controllers' day-number dates
 * and QDate, and fills and reads a check list of masks. AddRuleRows fills rows 0 to 5: two size
 * rows, two date rows, then the file-name box and its words field spanning all three columns.
 * ShowMasks and TakeTicks pair items with masks by position, so the list must still hold the masks
 * in the order ShowMasks put them.
 */
#include "gui/rule_fields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QListWidget>
#include <QSpinBox>
#include <cmath>

namespace sorvelin::gui {

namespace {

// Day 0 of TDateTime; both conversions count from it.
const QDate kDayZero(1899, 12, 30);

TSizeRow AddSizeRow(QGridLayout* grid, int row, const QString& caption, QWidget* parent) {
  TSizeRow r{new QCheckBox(caption, parent), new QSpinBox(parent), new QComboBox(parent)};
  // The spin box's top is the largest int.
  r.size->setRange(0, 2147483647);
  r.unit->addItems({"Bytes", "KBytes", "MBytes"});
  grid->addWidget(r.box, row, 0);
  grid->addWidget(r.size, row, 1);
  grid->addWidget(r.unit, row, 2);
  return r;
}

TDateRow AddDateRow(QGridLayout* grid, int row, const QString& caption, QWidget* parent) {
  TDateRow r{new QCheckBox(caption, parent), new QDateEdit(parent)};
  r.date->setCalendarPopup(true);
  grid->addWidget(r.box, row, 0);
  // The date spans the size and unit columns.
  grid->addWidget(r.date, row, 1, 1, 2);
  return r;
}

}  // namespace

TRuleRows AddRuleRows(QGridLayout* grid, QWidget* parent, const QString& smaller,
                      const QString& bigger, const QString& older, const QString& newer,
                      const QString& file_names) {
  TRuleRows rows{AddSizeRow(grid, 0, smaller, parent), AddSizeRow(grid, 1, bigger, parent),
                 AddDateRow(grid, 2, older, parent),   AddDateRow(grid, 3, newer, parent),
                 new QCheckBox(file_names, parent),    new QLineEdit(parent)};
  grid->addWidget(rows.file_names, 4, 0, 1, 3);
  rows.words->setObjectName("FileNameWords");
  grid->addWidget(rows.words, 5, 0, 1, 3);
  return rows;
}

QDate DayToQDate(TDateTime value) {
  // The whole part counts days, also before day 0 (the fraction is the time of day).
  return kDayZero.addDays(static_cast<qint64>(std::isfinite(value) ? std::trunc(value) : 0));
}

TDateTime QDateToDay(const QDate& date) {
  // The result is always a whole day number: 1900-01-01 gives 2.
  return static_cast<TDateTime>(kDayZero.daysTo(date));
}

void ShowMasks(QListWidget* list, const std::vector<ui::TCheckedMask>& masks) {
  // Signals are blocked while the list is rebuilt, so clearing and ticking reach no listeners.
  const QSignalBlocker blocker(list);
  list->clear();
  for (const auto& mask : masks) {
    auto* item = new QListWidgetItem(QString::fromStdString(mask.Mask), list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(mask.Checked ? Qt::Checked : Qt::Unchecked);
  }
}

void TakeTicks(const QListWidget* list, std::vector<ui::TCheckedMask>& masks) {
  // Stops at the shorter of list and masks; extra items or masks are left untouched.
  for (int row = 0; row < list->count() && row < static_cast<int>(masks.size()); ++row)
    masks[static_cast<size_t>(row)].Checked = list->item(row)->checkState() == Qt::Checked;
}

}  // namespace sorvelin::gui
