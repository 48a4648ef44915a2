#pragma once

#include <QGroupBox>
#include <functional>
#include <tuple>
#include <utility>

class QCheckBox;
class QFrame;
class QPushButton;
class QSpinBox;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// One list box of the pre-position form: its "Start" switch, the add, delete and edit tools, a
// list of two columns (a pre-position and a second number) and the inline editor of a row. The
// form's cruise list and alarm list are two of these, over the record of the channel shown,
// which each reaches through its Rows. UI thread.
class PresetListEditor : public QGroupBox {
 public:
  // The list in the record of the channel shown.
  struct Rows {
    std::function<bool()> on;  // the "Start" switch
    std::function<void(bool on)> setOn;
    std::function<int()> count;
    std::function<std::pair<int, int>(int row)> at;  // the pre-position and the second number
    std::function<int(int preset, int value)> add;   // the new row, or -1 when the list is full
    std::function<void(int row, int preset, int value)> edit;
    std::function<void(int row)> remove;
    // Set for a list whose rows each have a check box that switches them on and off.
    std::function<bool(int row)> enabled;
    std::function<void(int row, bool on)> setEnabled;
  };
  struct Columns {
    QString title;
    QString kind;  // names the children: gb_<kind>, lv_<kind>, se_<kind>Preset, bt_<kind>OK, ...
    QString valueCaption;
    QString valueName;  // se_<kind><valueName>
    int valueMax = 0;
  };
  // closed runs whenever the inline editor closes, with or without a change.
  PresetListEditor(QWidget* parent, const Columns& columns, Rows rows,
                   std::function<void()> closed);

  // Shows the rows of the channel now shown, with the editor closed.
  void load();
  // Closes an open editor without a change; false when none was open.
  bool cancelEdit();

  // The children in the order the form's fields list them.
  auto widgets() {
    return std::tuple(static_cast<QGroupBox*>(this), start_, list_, add_, remove_, edit_, editor_,
                      preset_, value_, ok_, cancel_);
  }

 private:
  void openEditor(bool adding);
  void editorOK();
  void deleteRow();
  void checksChanged();
  QTreeWidgetItem* item(int row) const;

  Rows rows_;
  std::function<void()> closed_;
  QCheckBox* start_;
  QTreeWidget* list_;
  QToolButton* add_;
  QToolButton* remove_;
  QToolButton* edit_;
  QFrame* editor_;
  QSpinBox* preset_;
  QSpinBox* value_;
  QPushButton* ok_;
  QPushButton* cancel_;
  int editRow_ = -1;      // the row being edited; -1 while adding
  bool filling_ = false;  // the list is being rebuilt: its change signals mean nothing
};
