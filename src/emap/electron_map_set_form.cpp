/*
 * Lets the operator pick the tree node a marker is tied to. The constructor clones the tree and
 * adds the controls the mode needs; the OK button and a double click both run bt_OKClick, which
 * puts the current node to the static Acceptable. A refused node leaves the dialog open without a
 * message, while an accepted one fills the Chosen fields before the dialog closes.
 */
#include "emap/electron_map_set_form.h"
#include "platform/named.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

TElectronMapSetForm::TElectronMapSetForm(int mode, const QTreeWidgetItem* mapRoot,
                                         const settings::TNetClientSet* directory, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      mode_(mode),
      directory_(directory) {
  setObjectName(QStringLiteral("TElectronMapSetForm"));
  setWindowTitle(QGuiApplication::applicationDisplayName() + QStringLiteral("    设置电子地图"));
  setModal(true);
  resize(260, 380);
  auto* layout = new QVBoxLayout(this);
  tv_MapTree = ui::named<QTreeWidget>("tv_MapTree", this);
  tv_MapTree->setHeaderHidden(true);
  tv_MapTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  if (mapRoot != nullptr) {
    // The widget owns the clone and deletes it with the dialog, so the caller's tree stays
    // untouched. With a null root the tree stays empty, no item is current and OK does nothing.
    tv_MapTree->addTopLevelItem(mapRoot->clone());
    tv_MapTree->expandAll();
    tv_MapTree->setCurrentItem(tv_MapTree->topLevelItem(0));
  }
  layout->addWidget(tv_MapTree, 1);
  if (mode_ == kDetectorMode) {
    auto* row = new QHBoxLayout();
    auto* label = new QLabel(QStringLiteral("探头号："), this);
    se_DetectorNo = ui::named<QSpinBox>("se_DetectorNo", this);
    se_DetectorNo->setRange(1, 16);
    se_DetectorNo->setValue(1);
    label->setBuddy(se_DetectorNo);
    row->addWidget(label);
    row->addWidget(se_DetectorNo);
    row->addStretch();
    layout->addLayout(row);
  }
  auto* buttons = new QHBoxLayout();
  bt_OK = ui::named<QPushButton>("bt_OK", QStringLiteral("确定"), this);
  bt_OK->setDefault(true);
  bt_Cancel = ui::named<QPushButton>("bt_Cancel", QStringLiteral("取消"), this);
  // Push buttons in a dialog are auto-default, so Enter with the focus here would cancel; switched
  // off, Enter still goes to bt_OK.
  bt_Cancel->setAutoDefault(false);
  buttons->addStretch();
  buttons->addWidget(bt_OK);
  buttons->addWidget(bt_Cancel);
  layout->addLayout(buttons);

  connect(bt_OK, &QPushButton::clicked, this, &TElectronMapSetForm::bt_OKClick);
  connect(bt_Cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(tv_MapTree, &QTreeWidget::itemDoubleClicked, this, [this] { bt_OKClick(); });

  QWidget* previous = tv_MapTree;
  // se_DetectorNo is null outside detector mode; skipping it links the tree straight to bt_OK.
  for (QWidget* w : std::initializer_list<QWidget*>{se_DetectorNo, bt_OK, bt_Cancel}) {
    if (w == nullptr) continue;
    setTabOrder(previous, w);
    previous = w;
  }
  tv_MapTree->setFocus();
}

bool TElectronMapSetForm::Acceptable(int mode, const QTreeWidgetItem* node,
                                     const settings::TNetClientSet* directory,
                                     settings::TChannelRecord* channel) {
  if (node == nullptr) return false;
  if (mode == kLeaderMode) return true;
  // A group without children passes this test, and is then refused unless a channel record bears
  // its text.
  if (node->parent() == nullptr || node->childCount() > 0 || directory == nullptr) return false;
  const std::string text = node->text(0).toStdString();
  const settings::TChannelRecord* found = nullptr;
  for (const settings::TChannelRecord& r : directory->Channels) {
    // No break, so a later duplicate wins: of records A, B, A the third is taken for "A".
    if (r.name() == text) found = &r;
  }
  if (found == nullptr) return false;
  if (channel != nullptr) *channel = *found;
  return true;
}

void TElectronMapSetForm::bt_OKClick() {
  const QTreeWidgetItem* node = tv_MapTree->currentItem();
  settings::TChannelRecord channel;
  if (!Acceptable(mode_, node, directory_, &channel)) return;
  ChosenText = node->text(0);
  // In leader mode Acceptable returns before it writes the channel, so ChosenChannel stays empty
  // rather than holding a blank record.
  if (mode_ != kLeaderMode) ChosenChannel = channel;
  accept();
}

int TElectronMapSetForm::DetectorNumber() const {
  return se_DetectorNo != nullptr ? se_DetectorNo->value() : 1;
}
