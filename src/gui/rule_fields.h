#pragma once
// Fields the exclude and quick-check dialogs share: a check box with a size and its unit, a check
// box with a date, and the check list of extension masks.
#include <QDate>
#include <QString>
#include <vector>

#include "app/datetime.h"
#include "ui/mask_list.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGridLayout;
class QListWidget;
class QSpinBox;
class QWidget;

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

// Adds the row's widgets to the grid at row; they belong to parent.
TSizeRow AddSizeRow(QGridLayout* grid, int row, const QString& caption, QWidget* parent);
TDateRow AddDateRow(QGridLayout* grid, int row, const QString& caption, QWidget* parent);

// Days since 1899-12-30 and back; the time of day is dropped.
QDate DayToQDate(TDateTime value);
TDateTime QDateToDay(const QDate& date);

// Shows the masks with their ticks (the list's items are user-checkable).
void ShowMasks(QListWidget* list, const std::vector<ui::TCheckedMask>& masks);
// Takes the ticks back from the list into masks (same order).
void TakeTicks(const QListWidget* list, std::vector<ui::TCheckedMask>& masks);

}  // namespace sorvelin::gui
