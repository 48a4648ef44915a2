#pragma once

#include <QDialog>
#include <QString>
#include <optional>

#include "settings/net_client_set.h"

class QPushButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

// F_ElectronMapSet: the association picker. A modal dialog over a copy of the map tree that
// returns the chosen node and, for a camera or a detector, the channel record named like it.
// Made for one association and destroyed afterwards. UI thread.
class TElectronMapSetForm : public QDialog {
  Q_OBJECT

 public:
  enum Mode { kLeaderMode = 0, kVidiconMode = 1, kDetectorMode = 2 };

  // mapRoot: the map tree's root, copied whole. directory: the channel records looked up by
  // name (null: no node can be tied to a channel).
  TElectronMapSetForm(int mode, const QTreeWidgetItem* mapRoot,
                      const settings::TNetClientSet* directory, QWidget* parent = nullptr);

  int Mode() const { return mode_; }
  // "确定": accepts the selected node unless the mode refuses it (the dialog stays open).
  void bt_OKClick();

  // Whether the node can be chosen in this mode; for cameras and detectors the root, a node
  // with children and a text that names no channel record are refused. The last record of
  // that name in stored order goes to *channel.
  static bool Acceptable(int mode, const QTreeWidgetItem* node,
                         const settings::TNetClientSet* directory,
                         settings::TChannelRecord* channel = nullptr);

  // After acceptance.
  QString ChosenText;
  std::optional<settings::TChannelRecord> ChosenChannel;
  // The spin value 1..16 (detector mode; 1 otherwise).
  int DetectorNumber() const;

  QTreeWidget* tv_MapTree = nullptr;
  QSpinBox* se_DetectorNo = nullptr;  // detector mode only
  QPushButton* bt_OK = nullptr;
  QPushButton* bt_Cancel = nullptr;

 private:
  int mode_;
  const settings::TNetClientSet* directory_;
};
