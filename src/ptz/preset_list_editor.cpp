/*
 * Builds one list box with its inline row editor and keeps the list on screen in step with the
 * record behind rows_. Rows are matched by index alone, so list and record must hold the same
 * entries in the same order. User changes go to the record at once through the callbacks, while
 * filling_ keeps changes made by the code from being written back as if the user had made them.
 * The add and edit tools open the editor, and OK or cancelEdit closes it and calls closed_.
 */
#include "ptz/preset_list_editor.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/named.h"
#include "ptz/speed_dome_record.h"

namespace {

QToolButton* tool(QWidget* parent, const QString& name, const QString& text) {
  auto* b = ui::named<QToolButton>(name, parent);
  b->setText(text);
  return b;
}

}  // namespace

PresetListEditor::PresetListEditor(QWidget* parent, const Columns& c, Rows rows,
                                   std::function<void()> closed)
    : QGroupBox(c.title, parent), rows_(std::move(rows)), closed_(std::move(closed)) {
  setObjectName(QStringLiteral("gb_") + c.kind);
  auto* column = new QVBoxLayout(this);
  auto* tools = new QHBoxLayout();
  start_ =
      ui::named<QCheckBox>(QStringLiteral("cb_%1Start").arg(c.kind), QStringLiteral("Start"), this);
  add_ = tool(this, QStringLiteral("tb_%1Add").arg(c.kind), QStringLiteral("+"));
  remove_ = tool(this, QStringLiteral("tb_%1Delete").arg(c.kind), QStringLiteral("-"));
  edit_ = tool(this, QStringLiteral("tb_%1Edit").arg(c.kind), QStringLiteral("..."));
  tools->addWidget(start_);
  tools->addStretch();
  for (QToolButton* t : {add_, remove_, edit_}) {
    // Tool buttons take focus by Tab only; this lets a click focus them too.
    t->setFocusPolicy(Qt::StrongFocus);
    tools->addWidget(t);
  }
  column->addLayout(tools);

  list_ = ui::named<QTreeWidget>(QStringLiteral("lv_") + c.kind, this);
  list_->setRootIsDecorated(false);
  list_->setColumnCount(2);
  list_->setHeaderLabels({QStringLiteral("Pre-position"), c.valueCaption});
  list_->header()->setSectionResizeMode(QHeaderView::Stretch);
  column->addWidget(list_);

  editor_ = ui::named<QFrame>(QStringLiteral("pn_%1Edit").arg(c.kind), this);
  editor_->setFrameShape(QFrame::StyledPanel);
  auto* row = new QHBoxLayout(editor_);
  preset_ = ui::named<QSpinBox>(QStringLiteral("se_%1Preset").arg(c.kind), editor_);
  preset_->setRange(0, TSpeedDomeRecord::kMaxPreset);
  value_ = ui::named<QSpinBox>(QStringLiteral("se_") + c.kind + c.valueName, editor_);
  value_->setRange(0, c.valueMax);
  ok_ =
      ui::named<QPushButton>(QStringLiteral("bt_%1OK").arg(c.kind), QStringLiteral("OK"), editor_);
  cancel_ = ui::named<QPushButton>(QStringLiteral("bt_%1Cancel").arg(c.kind),
                                   QStringLiteral("Cancel"), editor_);
  // The element type is spelled out because the four pointers differ in type and none could be
  // deduced.
  for (QWidget* w : std::initializer_list<QWidget*>{preset_, value_, ok_, cancel_}) {
    row->addWidget(w);
  }
  // Push buttons in a dialog are auto-default, so Enter could press one merely for having focus;
  // openEditor makes OK the default explicitly.
  ok_->setAutoDefault(false);
  cancel_->setAutoDefault(false);
  column->addWidget(editor_);
  editor_->hide();

  connect(start_, &QCheckBox::toggled, this, [this](bool on) {
    if (!filling_) rows_.setOn(on);
  });
  connect(list_, &QTreeWidget::itemChanged, this, [this] { checksChanged(); });
  connect(add_, &QToolButton::clicked, this, [this] { openEditor(true); });
  connect(edit_, &QToolButton::clicked, this, [this] { openEditor(false); });
  connect(remove_, &QToolButton::clicked, this, [this] { deleteRow(); });
  connect(ok_, &QPushButton::clicked, this, [this] { editorOK(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { cancelEdit(); });
}

// Makes an unattached item that the caller must add to the list, which then owns it. A check box
// appears only once a check state is set, so lists without the enabled callback show none.
QTreeWidgetItem* PresetListEditor::item(int row) const {
  const auto [preset, value] = rows_.at(row);
  auto* item = new QTreeWidgetItem({QString::number(preset), QString::number(value)});
  if (rows_.enabled) {
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, rows_.enabled(row) ? Qt::Checked : Qt::Unchecked);
  }
  return item;
}

// setChecked emits toggled when the new record's switch differs from the last one shown; filling_
// stops that from reaching setOn.
void PresetListEditor::load() {
  filling_ = true;
  start_->setChecked(rows_.on());
  list_->clear();
  for (int i = 0; i < rows_.count(); ++i) list_->addTopLevelItem(item(i));
  editor_->hide();
  filling_ = false;
}

// The result tells the caller whether the request was used up by closing the editor, so that a
// form can stay open on it.
bool PresetListEditor::cancelEdit() {
  if (!editor_->isVisible()) return false;
  editor_->hide();
  closed_();
  return true;
}

// Writes the state of every row, not just the changed one, because the signal is connected without
// its item. This relies on list and record having equal order.
void PresetListEditor::checksChanged() {
  if (filling_ || !rows_.setEnabled) return;
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    rows_.setEnabled(i, list_->topLevelItem(i)->checkState(0) == Qt::Checked);
  }
}

void PresetListEditor::openEditor(bool adding) {
  QTreeWidgetItem* current = list_->currentItem();
  const int row = current != nullptr ? list_->indexOfTopLevelItem(current) : -1;
  // Editing needs a current row; adding works without one and starts from 0 and 0.
  if (!adding && row < 0) return;
  editRow_ = adding ? -1 : row;
  const auto [preset, value] = adding ? std::pair(0, 0) : rows_.at(row);
  preset_->setValue(preset);
  value_->setValue(value);
  editor_->show();
  ok_->setDefault(true);
  preset_->setFocus();
}

void PresetListEditor::editorOK() {
  const int preset = preset_->value();
  const int value = value_->value();
  filling_ = true;
  if (editRow_ < 0) {
    // A full list gives -1, and then no item appears though the editor still closes. The item goes
    // to the end of the list, so add has to append to the record as well.
    if (const int at = rows_.add(preset, value); at >= 0) list_->addTopLevelItem(item(at));
  } else if (QTreeWidgetItem* edited = list_->topLevelItem(editRow_)) {
    // The two setText calls below emit itemChanged, which filling_ keeps away from checksChanged.
    rows_.edit(editRow_, preset, value);
    edited->setText(0, QString::number(preset));
    edited->setText(1, QString::number(value));
  }
  filling_ = false;
  editor_->hide();
  closed_();
}

void PresetListEditor::deleteRow() {
  QTreeWidgetItem* current = list_->currentItem();
  const int row = current != nullptr ? list_->indexOfTopLevelItem(current) : -1;
  if (row < 0) return;
  rows_.remove(row);
  filling_ = true;
  // takeTopLevelItem hands ownership back, so the item must be deleted here.
  delete list_->takeTopLevelItem(row);
  filling_ = false;
}
