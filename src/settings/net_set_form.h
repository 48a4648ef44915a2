#pragma once

#include <QDialog>
#include <array>

#include "settings/arithmetic.h"
#include "settings/camera_set.h"
#include "settings/net_client_set.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// F_NetSetForm: the modal dialog in which the operator edits the connection directory: a tree of
// groups (a group with an address is a DVR server), each with its address, login, port set and
// up to 49 channel connections. Nothing reaches the store before OK, which writes the whole tree
// as "GroupInfo" and "ChannelInfo"; the caller then reloads the directory.
//
// Every tree node below the root carries a private copy of its group record and channel list
// (TNetClientSet::groupOf); the right-hand controls show the copy of FCurrentGroupNode and are
// written back into it before the selection moves, before a group is added and on OK.
class TNetSetForm : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kMaxConnections = settings::kMaxChannels;
  static constexpr int kMaxPort = 65535;

  TNetSetForm(const settings::TNetClientSet& directory, QWidget* parent = nullptr);

  // Escape and the window's close button cancel the channel editor first when it is open.
  void reject() override;

  // Left: the group tree and its tool bar.
  QWidget* tb_GroupTool = nullptr;
  QPushButton* sb_AddTreeNode = nullptr;
  QPushButton* sb_ModTreeNode = nullptr;
  QPushButton* sb_DelTreeNode = nullptr;
  QTreeWidget* tv_GroupTree = nullptr;
  // Right: the selected group.
  QWidget* pn_MainAddrPannel = nullptr;
  QLineEdit* ed_MainAddr = nullptr;
  QLineEdit* ed_UserName = nullptr;
  QLineEdit* ed_Password = nullptr;
  QTreeWidget* lv_PortList = nullptr;
  QPushButton* sb_AddPortItem = nullptr;
  QPushButton* sb_ModPortItem = nullptr;
  QPushButton* sb_DelPortItem = nullptr;
  QPushButton* bt_ModSocketPort = nullptr;
  // The channel editor, hidden until used.
  QWidget* pn_ClientPortSetPannel = nullptr;
  QLineEdit* ed_PortName = nullptr;
  QSpinBox* se_PortMainChannel = nullptr;
  QComboBox* cb_PortLostBFrame = nullptr;
  QPushButton* sb_PortSetOK = nullptr;
  QPushButton* sb_PortSetCancel = nullptr;
  // The channel editor's camera fields: a channel that is a standard IP camera is given by its
  // rtsp:// address, its account and the transport of its pictures (stored in "CameraInfo").
  QWidget* pn_CameraPannel = nullptr;
  QCheckBox* cb_Camera = nullptr;
  QLineEdit* ed_CameraAddress = nullptr;
  QLineEdit* ed_CameraUser = nullptr;
  QLineEdit* ed_CameraPassword = nullptr;
  QComboBox* cb_CameraTransport = nullptr;  // TCP, UDP
  // The port panel, hidden until bt_ModSocketPort is pressed: one field per TPortSet port, in
  // the record's order (se_Port_<field name>).
  QWidget* pn_SocketPortList = nullptr;
  std::array<QSpinBox*, settings::TPortSet::kPortCount> se_Ports{};
  QLabel* lb_VideoPort_Info = nullptr;
  QLabel* Label1 = nullptr;
  // Bottom.
  QToolButton* im_Keyboor = nullptr;
  QPushButton* bt_OK = nullptr;
  QPushButton* bt_Cancel = nullptr;

  // The node whose record the right-hand controls show (the root at start).
  QTreeWidgetItem* FCurrentGroupNode = nullptr;
  // Set by any change of the right-hand controls, the channel list or the port fields.
  bool FDirty = false;

  // Handlers (public so the host and tests can drive them like clicks).
  void sb_AddTreeNodeClick();
  void sb_ModTreeNodeClick();
  void sb_DelTreeNodeClick();
  void sb_AddPortItemClick();
  void sb_ModPortItemClick();
  void sb_DelPortItemClick();
  void sb_PortSetOKClick();
  void sb_PortSetCancelClick();
  void bt_ModSocketPortClick();
  void im_KeyboorClick();
  void bt_OKClick();

  // The video-port label's text for a base port.
  static QString videoPortInfo(int base);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void buildControls();
  void setTabOrderVisually();
  QTreeWidgetItem* root() const;
  bool isGroup(const QTreeWidgetItem* node) const;
  void tv_GroupTreeChange(QTreeWidgetItem* current);
  void tv_GroupTreeEdited(QTreeWidgetItem* node);
  void showGroup(QTreeWidgetItem* node);
  bool writeBackInto(QTreeWidgetItem* node);
  bool acceptPortFields();
  void openEditor(bool addMode);
  void closeEditor();
  void setEditing(bool editing);
  void updateCommands();
  void addRow(const settings::TChannelRecord& record);
  void showRow(QTreeWidgetItem* row, const settings::TChannelRecord& record);
  settings::TChannelRecord rowRecord(const QTreeWidgetItem* row) const;
  // A row's camera (null: a DVR channel); groupId and channelNo are filled on OK.
  static std::optional<settings::TCameraRecord> rowCamera(const QTreeWidgetItem* row);
  static void setRowCamera(QTreeWidgetItem* row, const std::optional<settings::TCameraRecord>& c);
  // Gives every group node the cameras of its channels, from the directory's list.
  void attachCameras(const settings::TNetClientSet& directory);
  // The camera fields as a record; false (with a notice) when they do not make one.
  bool cameraFromEditor(std::optional<settings::TCameraRecord>& camera, int channelNo,
                        const QTreeWidgetItem* editedRow);
  void updateCameraFields();
  std::int32_t freshGroupId() const;
  void notice(const QString& text);
  void markDirty();

  bool editorAdds_ = false;
  bool showing_ = false;
  bool renaming_ = false;  // the controls are being filled: changes are not the operator's
  int baseWidth_ = 0;
  std::array<int, settings::TPortSet::kPortCount> acceptedPorts_{};
};
