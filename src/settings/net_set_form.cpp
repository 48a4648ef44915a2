/*
 * Edits the connection directory in a dialog that works on copies held by its own widgets. The
 * constructor fills the tree from the directory; a group node then carries its record and cameras,
 * and a channel row carries its record's bytes. Selecting a node runs showGroup, which loads the
 * fields, and leaving it runs writeBackInto when FDirty is set, so edits reach the node before
 * another one is shown. The store is written when bt_OKClick walks the tree. showing_ and
 * renaming_ keep the dialog's own updates from being taken for edits.
 */
#include "settings/net_set_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <algorithm>
#include <functional>

#include "platform/gbk.h"
#include "platform/named.h"
#include "platform/osk.h"
#include "platform/rtsp/rtsp_source.h"

namespace {

using settings::TChannelRecord;
using settings::TGroupRecord;
using settings::TNetClientSet;
using settings::TPortSet;

// Has the same value as the role of the group record, without a clash: this one is used on rows of
// lv_PortList, the other on nodes of tv_GroupTree. The camera role below needs its own value
// because group nodes use both.
constexpr int kChannelRole = Qt::UserRole;
// On a channel row: the camera record's bytes (none for a DVR channel). On a group node: the
// cameras of its channel list, one entry (maybe empty) per channel, in the list's order.
constexpr int kCameraRole = Qt::UserRole + 1;
constexpr int kRowHeight = 22;

// The position in the list is the stored smoothness value, so both conversions below and the combo
// box index depend on this order.
const QStringList kSmoothnessTexts = {QStringLiteral("高"), QStringLiteral("一般"),
                                      QStringLiteral("低")};

// Dialog labels of the port fields, in the record's order.
const std::array<QString, TPortSet::kPortCount> kPortLabels = {
    QStringLiteral("视频传输："),         QStringLiteral("远程回放："),
    QStringLiteral("远程升级："),         QStringLiteral("分控端权限校验："),
    QStringLiteral("传送/接收文件："),    QStringLiteral("聊天室："),
    QStringLiteral("DS_D距阵远程控制："), QStringLiteral("Pelco232距阵远程控制："),
    QStringLiteral("远程回放："),         QStringLiteral("报警上传："),
    QStringLiteral("消息传送："),         QStringLiteral("语音广播：")};
// Must keep the same order as kPortLabels, since buildControls reads both with one index. The
// names complete the fields' object names.
const std::array<const char*, TPortSet::kPortCount> kPortFieldNames = {
    "TCPVideoServerPortBase",  "TCPRemotePlayServerPortBase",
    "TCPRemoteUpgradePort",    "TCPClientPowerCheckPort",
    "TCPSendFilePort",         "TCPChatRoomPort",
    "TCPDS_DCtrlPort",         "TCPPelco232CtrlPort",
    "UDPRemotePlayServerPort", "UDPMessageClientPort",
    "UDPMessageServerPort",    "UDPNetTalkPort"};

// The longest start of a text that fits a record field of maxBytes GBK bytes, never half a
// character, so the field shows exactly what will be stored.
QString cutToField(const QString& text, int maxBytes) {
  // Measured in GBK because the field's limit counts stored bytes: ten Chinese characters fill a
  // 20-byte name, although they take 30 bytes in UTF-8.
  const std::string gbk = platform::utf8ToGbk(text.toStdString());
  const std::string_view kept = platform::cutGbk(gbk, static_cast<std::size_t>(maxBytes));
  // Text that fits is returned as it came, so the caller's comparison finds no difference and does
  // not reset the field.
  if (kept.size() == gbk.size()) return text;
  return QString::fromStdString(platform::gbkToUtf8(kept));
}

// Reverse of smoothnessText; text that matches neither of the first two counts as 2.
int smoothnessOf(const QString& text) {
  if (text == kSmoothnessTexts[0]) return 0;
  if (text == kSmoothnessTexts[1]) return 1;
  return 2;
}

QString smoothnessText(int smoothness) {
  // The stored byte may exceed 2. A 7 is shown with the last text, and rowRecord then turns it
  // into 2.
  return kSmoothnessTexts[std::clamp(smoothness, 0, 2)];
}

}  // namespace

TNetSetForm::TNetSetForm(const settings::TNetClientSet& directory, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("NetSetForm"));
  setWindowTitle(QGuiApplication::applicationDisplayName() + QStringLiteral("    分控设置"));
  buildControls();
  tv_GroupTree->clear();
  // The root has to exist before FillGroupTree, which does nothing in a tree without a top-level
  // item. It carries no group record, and that is how the rest of the dialog tells it from a
  // group.
  auto* top = new QTreeWidgetItem(tv_GroupTree, QStringList{QStringLiteral("连接组")});
  top->setFlags(top->flags() & ~Qt::ItemIsEditable);
  directory.FillGroupTree(tv_GroupTree, false);
  // Needs the nodes and their channel lists, so it follows FillGroupTree.
  attachCameras(directory);
  // Group nodes may be renamed in place; the root may not.
  std::function<void(QTreeWidgetItem*)> editable = [&](QTreeWidgetItem* node) {
    for (int i = 0; i < node->childCount(); ++i) {
      node->child(i)->setFlags(node->child(i)->flags() | Qt::ItemIsEditable);
      editable(node->child(i));
    }
  };
  // Changing flags fires itemChanged, but tv_GroupTreeEdited returns because the node's text still
  // equals its record's name.
  editable(top);
  FCurrentGroupNode = top;
  tv_GroupTree->setCurrentItem(top);
  showGroup(top);
  FDirty = false;
}

// Creates the controls with their start values first and connects the handlers that mark the
// dialog dirty last, so that the start values do not count as edits.
void TNetSetForm::buildControls() {
  auto button = [](QWidget* parent, const char* name, const QString& text, QRect geometry) {
    auto* b = ui::named<QPushButton>(QLatin1String(name), text, parent);
    b->setGeometry(geometry);
    // Return presses the dialog's default button, whichever button has the focus.
    b->setAutoDefault(false);
    return b;
  };
  auto label = [](QWidget* parent, const QString& text, QRect geometry) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(geometry);
    return l;
  };
  auto edit = [](QWidget* parent, const char* name, QRect geometry, int maxBytes) {
    auto* e = ui::named<QLineEdit>(QLatin1String(name), parent);
    e->setGeometry(geometry);
    // textEdited comes from the user's typing and not from setText, so putting the shortened text
    // back does not call this handler again.
    QObject::connect(e, &QLineEdit::textEdited, e, [e, maxBytes](const QString& text) {
      const QString cut = cutToField(text, maxBytes);
      if (cut != text) e->setText(cut);
    });
    return e;
  };

  // Left: the tool bar above the tree.
  tb_GroupTool = ui::named<QWidget>("tb_GroupTool", this);
  tb_GroupTool->setGeometry(8, 8, 210, 26);
  sb_AddTreeNode = button(tb_GroupTool, "sb_AddTreeNode", QStringLiteral("添加"), {0, 0, 68, 26});
  sb_ModTreeNode = button(tb_GroupTool, "sb_ModTreeNode", QStringLiteral("修改"), {71, 0, 68, 26});
  sb_DelTreeNode = button(tb_GroupTool, "sb_DelTreeNode", QStringLiteral("删除"), {142, 0, 68, 26});
  tv_GroupTree = ui::named<QTreeWidget>("tv_GroupTree", this);
  tv_GroupTree->setGeometry(8, 38, 210, 392);
  tv_GroupTree->setHeaderHidden(true);
  // Editing in place starts with the platform's edit key or a call of editItem; a double click
  // does not start it.
  tv_GroupTree->setEditTriggers(QAbstractItemView::EditKeyPressed);

  // Right: the selected group's server and login.
  pn_MainAddrPannel = ui::named<QWidget>("pn_MainAddrPannel", this);
  pn_MainAddrPannel->setGeometry(226, 8, 406, 56);
  label(pn_MainAddrPannel, QStringLiteral("主控地址："), {0, 2, 70, 22});
  // The limits 50, 10 and 10 are the field lengths in TGroupRecord. They have to change together,
  // or the field would show text that the record cuts.
  ed_MainAddr = edit(pn_MainAddrPannel, "ed_MainAddr", {72, 2, 334, 22}, 50);
  label(pn_MainAddrPannel, QStringLiteral("用户名："), {0, 32, 70, 22});
  ed_UserName = edit(pn_MainAddrPannel, "ed_UserName", {72, 32, 130, 22}, 10);
  label(pn_MainAddrPannel, QStringLiteral("密码："), {220, 32, 50, 22});
  ed_Password = edit(pn_MainAddrPannel, "ed_Password", {272, 32, 134, 22}, 10);
  ed_Password->setEchoMode(QLineEdit::Password);

  // The channel list with its tick boxes.
  lv_PortList = ui::named<QTreeWidget>("lv_PortList", this);
  lv_PortList->setGeometry(226, 70, 406, 222);
  lv_PortList->setRootIsDecorated(false);
  lv_PortList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lv_PortList->setHeaderLabels(
      {QStringLiteral("连接名称"), QStringLiteral("主控通道"), QStringLiteral("预览流畅度")});
  lv_PortList->header()->resizeSection(0, 200);
  lv_PortList->header()->resizeSection(1, 80);
  sb_AddPortItem = button(this, "sb_AddPortItem", QStringLiteral("添加"), {226, 298, 68, 26});
  sb_ModPortItem = button(this, "sb_ModPortItem", QStringLiteral("修改"), {298, 298, 68, 26});
  sb_DelPortItem = button(this, "sb_DelPortItem", QStringLiteral("删除"), {370, 298, 68, 26});
  bt_ModSocketPort =
      button(this, "bt_ModSocketPort", QStringLiteral("修改端口 >>"), {526, 298, 106, 26});

  // The channel editor.
  pn_ClientPortSetPannel = ui::named<QWidget>("pn_ClientPortSetPannel", this);
  pn_ClientPortSetPannel->setGeometry(226, 330, 406, 30);
  ed_PortName = edit(pn_ClientPortSetPannel, "ed_PortName", {0, 4, 150, 22}, 20);
  ed_PortName->setPlaceholderText(QStringLiteral("连接名称"));
  se_PortMainChannel = ui::named<QSpinBox>("se_PortMainChannel", pn_ClientPortSetPannel);
  se_PortMainChannel->setGeometry(154, 4, 48, 22);
  // Shown from 1 while the record counts from 0, so openEditor adds one and sb_PortSetOKClick
  // takes it off again.
  se_PortMainChannel->setRange(1, kMaxConnections);
  se_PortMainChannel->setValue(1);
  cb_PortLostBFrame = ui::named<QComboBox>("cb_PortLostBFrame", pn_ClientPortSetPannel);
  cb_PortLostBFrame->setGeometry(206, 4, 64, 22);
  cb_PortLostBFrame->addItems(kSmoothnessTexts);
  sb_PortSetOK =
      button(pn_ClientPortSetPannel, "sb_PortSetOK", QStringLiteral("确定"), {274, 2, 64, 26});
  sb_PortSetCancel =
      button(pn_ClientPortSetPannel, "sb_PortSetCancel", QStringLiteral("取消"), {342, 2, 64, 26});
  pn_ClientPortSetPannel->hide();

  // The camera fields, below the editor (over the note, which they hide while shown).
  pn_CameraPannel = ui::named<QWidget>("pn_CameraPannel", this);
  pn_CameraPannel->setGeometry(226, 360, 406, 44);
  cb_Camera = ui::named<QCheckBox>("cb_Camera", QStringLiteral("网络摄像机"), pn_CameraPannel);
  cb_Camera->setGeometry(0, 0, 96, 20);
  ed_CameraAddress = edit(pn_CameraPannel, "ed_CameraAddress", {100, 0, 306, 20},
                          settings::TCameraRecord::kAddressLength);
  ed_CameraAddress->setPlaceholderText(QStringLiteral("rtsp://地址:端口/路径"));
  ed_CameraUser = edit(pn_CameraPannel, "ed_CameraUser", {100, 22, 100, 20},
                       settings::TCameraRecord::kAccountLength);
  ed_CameraUser->setPlaceholderText(QStringLiteral("用户名"));
  ed_CameraPassword = edit(pn_CameraPannel, "ed_CameraPassword", {204, 22, 100, 20},
                           settings::TCameraRecord::kAccountLength);
  ed_CameraPassword->setPlaceholderText(QStringLiteral("密码"));
  ed_CameraPassword->setEchoMode(QLineEdit::Password);
  cb_CameraTransport = ui::named<QComboBox>("cb_CameraTransport", pn_CameraPannel);
  cb_CameraTransport->setGeometry(308, 22, 98, 20);
  cb_CameraTransport->addItems({QStringLiteral("TCP"), QStringLiteral("UDP")});
  connect(cb_Camera, &QCheckBox::toggled, this, [this] { updateCameraFields(); });
  pn_CameraPannel->hide();

  Label1 =
      ui::named<QLabel>("Label1",
                        QStringLiteral("（注：预览流畅度是指视频解压程度的参数，对CPU资源的耗用与预"
                                       "览流畅度成正比。）"),
                        this);
  Label1->setGeometry(226, 364, 406, 40);
  Label1->setWordWrap(true);

  // Bottom.
  im_Keyboor = ui::named<QToolButton>("im_Keyboor", this);
  im_Keyboor->setGeometry(226, 404, 40, 26);
  im_Keyboor->setText(QStringLiteral("⌨"));
  im_Keyboor->setToolTip(QStringLiteral("屏幕键盘"));
  bt_OK = button(this, "bt_OK", QStringLiteral("确定"), {480, 404, 74, 26});
  bt_Cancel = button(this, "bt_Cancel", QStringLiteral("取消"), {558, 404, 74, 26});
  bt_OK->setDefault(true);

  // The port panel, right of the dialog; shown by widening the dialog.
  baseWidth_ = 640;
  pn_SocketPortList = ui::named<QWidget>("pn_SocketPortList", this);
  pn_SocketPortList->setGeometry(baseWidth_, 8, 296, 422);
  // Counted apart from the port index: the hidden field takes no row, so the ports after it move
  // up and leave no gap.
  int row = 0;
  for (int i = 0; i < TPortSet::kPortCount; ++i) {
    auto* l = label(pn_SocketPortList, kPortLabels[static_cast<std::size_t>(i)],
                    {0, row * 28, 160, kRowHeight});
    auto* field = ui::named<QSpinBox>(
        QStringLiteral("se_Port_%1").arg(QLatin1String(kPortFieldNames[i])), pn_SocketPortList);
    field->setGeometry(164, row * 28, 96, kRowHeight);
    // Wider than any port, so that a mistyped number is seen and refused rather than clamped
    // silently.
    field->setRange(0, 1000000);
    field->setValue(TPortSet::kDefaults[static_cast<std::size_t>(i)]);
    se_Ports[static_cast<std::size_t>(i)] = field;
    // Remote playback has a port of each kind under one caption.
    if (i == TPortSet::TCPRemotePlayServerPortBase || i == TPortSet::UDPRemotePlayServerPort) {
      label(pn_SocketPortList,
            i == TPortSet::UDPRemotePlayServerPort ? QStringLiteral("UDP") : QStringLiteral("TCP"),
            {264, row * 28, 30, kRowHeight});
    }
    // Hidden, yet still in se_Ports, so its value is loaded, checked and written back like the
    // others.
    if (i == TPortSet::UDPMessageClientPort) {
      l->hide();
      field->hide();
    } else {
      ++row;
    }
  }
  lb_VideoPort_Info = ui::named<QLabel>("lb_VideoPort_Info", videoPortInfo(TPortSet::kDefaults[0]),
                                        pn_SocketPortList);
  lb_VideoPort_Info->setGeometry(0, row * 28 + 4, 270, kRowHeight);
  pn_SocketPortList->hide();
  setFixedSize(baseWidth_, 438);
  // Gives acceptPortFields something to fall back on before showGroup has loaded a group's own
  // ports.
  acceptedPorts_ = TPortSet::kDefaults;

  setTabOrderVisually();

  // Wiring.
  connect(sb_AddTreeNode, &QPushButton::clicked, this, &TNetSetForm::sb_AddTreeNodeClick);
  connect(sb_ModTreeNode, &QPushButton::clicked, this, &TNetSetForm::sb_ModTreeNodeClick);
  connect(sb_DelTreeNode, &QPushButton::clicked, this, &TNetSetForm::sb_DelTreeNodeClick);
  // Only the new item is passed on. The one being left is taken from FCurrentGroupNode, which the
  // dialog can clear before it deletes a node.
  connect(tv_GroupTree, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current) { tv_GroupTreeChange(current); });
  connect(tv_GroupTree, &QTreeWidget::itemChanged, this,
          [this](QTreeWidgetItem* node) { tv_GroupTreeEdited(node); });
  for (QLineEdit* e : {ed_MainAddr, ed_UserName, ed_Password}) {
    // textChanged fires for setText as well, so filling the fields in showGroup comes through here
    // and is held back by showing_.
    connect(e, &QLineEdit::textChanged, this, [this] { markDirty(); });
  }
  connect(lv_PortList, &QTreeWidget::itemChanged, this, [this] { markDirty(); });
  connect(lv_PortList, &QTreeWidget::itemDoubleClicked, this, [this] { sb_ModPortItemClick(); });
  connect(lv_PortList, &QTreeWidget::itemSelectionChanged, this, [this] { updateCommands(); });
  connect(sb_AddPortItem, &QPushButton::clicked, this, &TNetSetForm::sb_AddPortItemClick);
  connect(sb_ModPortItem, &QPushButton::clicked, this, &TNetSetForm::sb_ModPortItemClick);
  connect(sb_DelPortItem, &QPushButton::clicked, this, &TNetSetForm::sb_DelPortItemClick);
  connect(sb_PortSetOK, &QPushButton::clicked, this, &TNetSetForm::sb_PortSetOKClick);
  connect(sb_PortSetCancel, &QPushButton::clicked, this, &TNetSetForm::sb_PortSetCancelClick);
  connect(bt_ModSocketPort, &QPushButton::clicked, this, &TNetSetForm::bt_ModSocketPortClick);
  for (QSpinBox* field : se_Ports) {
    connect(field, &QSpinBox::valueChanged, this, [this] { markDirty(); });
    // The range check waits for the end of editing, so that a number is judged when it is complete
    // rather than at each key.
    connect(field, &QSpinBox::editingFinished, this, [this] { acceptPortFields(); });
  }
  connect(se_Ports[TPortSet::TCPVideoServerPortBase], &QSpinBox::valueChanged, this,
          [this](int base) { lb_VideoPort_Info->setText(videoPortInfo(base)); });
  connect(im_Keyboor, &QToolButton::clicked, this, &TNetSetForm::im_KeyboorClick);
  connect(bt_OK, &QPushButton::clicked, this, &TNetSetForm::bt_OKClick);
  connect(bt_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TNetSetForm::setTabOrderVisually() {
  // Left column top to bottom, then the right column top to bottom, then the bottom row and
  // the port panel at the far right.
  std::vector<QWidget*> order = {sb_AddTreeNode, sb_ModTreeNode,     sb_DelTreeNode,
                                 tv_GroupTree,   ed_MainAddr,        ed_UserName,
                                 ed_Password,    lv_PortList,        sb_AddPortItem,
                                 sb_ModPortItem, sb_DelPortItem,     bt_ModSocketPort,
                                 ed_PortName,    se_PortMainChannel, cb_PortLostBFrame,
                                 sb_PortSetOK,   sb_PortSetCancel,   im_Keyboor,
                                 bt_OK,          bt_Cancel};
  for (QSpinBox* field : se_Ports) order.push_back(field);
  im_Keyboor->setFocusPolicy(Qt::StrongFocus);
  for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

QString TNetSetForm::videoPortInfo(int base) {
  // Both ends count: a base of 5000 shows 5000 to 5049, which is 50 ports.
  return QStringLiteral("（将占用的端口共有：从%1到%2）").arg(base).arg(base + 49);
}

void TNetSetForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  root()->setExpanded(true);
  // The first control in the tab order that can take the focus.
  tv_GroupTree->setFocus(Qt::TabFocusReason);
}

QTreeWidgetItem* TNetSetForm::root() const {
  return tv_GroupTree->topLevelItem(0);
}

// Accepts null, so it can be asked about FCurrentGroupNode when no item is current.
bool TNetSetForm::isGroup(const QTreeWidgetItem* node) const {
  return node != nullptr && node != root() && TNetClientSet::groupOf(node).has_value();
}

void TNetSetForm::markDirty() {
  // While showGroup fills the controls, their change signals arrive here and must not count as
  // edits.
  if (!showing_) FDirty = true;
}

// Returns at once, before the operator has answered, so a caller that must not go on has to return
// by itself.
void TNetSetForm::notice(const QString& text) {
  // Window-modal and non-blocking: the dialog stays responsive behind it.
  auto* box = ui::named<QMessageBox>("notice", QMessageBox::Information, windowTitle(), text,
                                     QMessageBox::Ok, this);
  // The box outlives this call and is destroyed when it closes.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

// ---- The tree -------------------------------------------------------------------------------

void TNetSetForm::tv_GroupTreeChange(QTreeWidgetItem* current) {
  // Has to come before showGroup, which overwrites the fields that still hold the old node's
  // values. A refused port does not stop the change of node: the last accepted number is stored in
  // its place.
  if (FDirty && isGroup(FCurrentGroupNode)) writeBackInto(FCurrentGroupNode);
  FCurrentGroupNode = current;
  showGroup(current);
}

void TNetSetForm::tv_GroupTreeEdited(QTreeWidgetItem* node) {
  // Storing the record changes the node's data too, which comes back here.
  if (renaming_) return;
  std::optional<TGroupRecord> g = TNetClientSet::groupOf(node);
  // Storing any other part of the record also fires itemChanged. Equal texts show that it was no
  // rename.
  if (!g || node == root() || QString::fromStdString(g->name()) == node->text(0)) return;
  renaming_ = true;
  g->setName(node->text(0).toStdString());  // cut to the field, never half a character
  TNetClientSet::setGroupOf(node, *g);
  // The node shows what is stored.
  node->setText(0, QString::fromStdString(g->name()));
  renaming_ = false;
}

// Loads the controls from the node's record. For the root or null it blanks them and shows the
// default ports instead.
void TNetSetForm::showGroup(QTreeWidgetItem* node) {
  showing_ = true;
  lv_PortList->clear();
  const std::optional<TGroupRecord> g = isGroup(node) ? TNetClientSet::groupOf(node) : std::nullopt;
  // Entry i belongs to channel i of the group's list, and rows are added in that same order.
  const QVariantList cameras = g ? node->data(0, kCameraRole).toList() : QVariantList{};
  ed_MainAddr->setText(g ? QString::fromStdString(g->address()) : QString());
  ed_UserName->setText(g ? QString::fromStdString(g->userName()) : QString());
  ed_Password->setText(g ? QString::fromStdString(g->password()) : QString());
  TPortSet ports;
  if (g) {
    ports = g->ports();
    for (const TChannelRecord& c : g->ChannelList) addRow(c);
    // Both bounds are needed because a new group has no camera list yet. Rows beyond its end
    // simply stay without a camera.
    for (int i = 0; i < lv_PortList->topLevelItemCount() && i < cameras.size(); ++i) {
      lv_PortList->topLevelItem(i)->setData(0, kCameraRole, cameras[i]);
    }
    for (int i = 0; i < lv_PortList->topLevelItemCount(); ++i) {
      QTreeWidgetItem* row = lv_PortList->topLevelItem(i);
      // Reading the camera and setting it again adds the tool tip, and clears data that does not
      // have the size of a camera record.
      setRowCamera(row, rowCamera(row));
    }
  } else {
    settings::TArithmetic::SetDefaultPorts(ports);
  }
  for (int i = 0; i < TPortSet::kPortCount; ++i) {
    const int value = ports.port(static_cast<TPortSet::Port>(i));
    se_Ports[static_cast<std::size_t>(i)]->setValue(value);
    // The fallback moves along with the group, so a refused entry returns to this group's port and
    // not to that of the group shown before.
    acceptedPorts_[static_cast<std::size_t>(i)] = value;
  }
  lb_VideoPort_Info->setText(videoPortInfo(ports.port(TPortSet::TCPVideoServerPortBase)));
  showing_ = false;
  // Fields and node agree at this point, so leaving the node without an edit writes nothing back.
  FDirty = false;
  updateCommands();
}

// Overwrites a copy of the node's record with the controls' contents and stores the copy in the
// node. A node without a group has nothing to store and returns true. False means that a port was
// refused; the other values, and the last accepted ports, have been stored all the same.
bool TNetSetForm::writeBackInto(QTreeWidgetItem* node) {
  std::optional<TGroupRecord> g = TNetClientSet::groupOf(node);
  if (!g || node == root()) return true;
  // Comes first because it refreshes acceptedPorts_, which the loop below stores. A port whose
  // editing has not ended yet would otherwise be missed.
  const bool portsOk = acceptPortFields();
  g->setAddress(ed_MainAddr->text().trimmed().toStdString());
  g->setUserName(ed_UserName->text().trimmed().toStdString());
  g->setPassword(ed_Password->text().trimmed().toStdString());
  TPortSet ports = g->ports();  // the reserved words stay as they were
  for (int i = 0; i < TPortSet::kPortCount; ++i) {
    ports.setPort(static_cast<TPortSet::Port>(i), acceptedPorts_[static_cast<std::size_t>(i)]);
  }
  g->setPorts(ports);
  // Rebuilt from the rows, so deleted rows disappear and the list takes the order shown.
  g->ChannelList.clear();
  QVariantList cameras;
  for (int i = 0; i < lv_PortList->topLevelItemCount(); ++i) {
    TChannelRecord c = rowRecord(lv_PortList->topLevelItem(i));
    c.setGroupId(g->id());
    g->ChannelList.push_back(c);
    // An entry is added for rows without a camera too; leaving it out would shift later cameras to
    // the wrong channels.
    cameras.push_back(lv_PortList->topLevelItem(i)->data(0, kCameraRole));
  }
  TNetClientSet::setGroupOf(node, *g);
  node->setData(0, kCameraRole, cameras);
  FDirty = false;
  return portsOk;
}

// Checks each field and resets those out of range: with 8000 accepted, a typed 0 goes back to
// 8000. However many are refused, there is one notice, and the first of them gets the focus.
bool TNetSetForm::acceptPortFields() {
  // A value no socket can use goes back to the last one accepted, and the operator is told.
  QSpinBox* refused = nullptr;
  for (std::size_t i = 0; i < se_Ports.size(); ++i) {
    QSpinBox* field = se_Ports[i];
    if (field->value() >= 1 && field->value() <= kMaxPort) {
      acceptedPorts_[i] = field->value();
    } else if (refused == nullptr) {
      refused = field;
      field->setValue(acceptedPorts_[i]);
    } else {
      field->setValue(acceptedPorts_[i]);
    }
  }
  if (refused == nullptr) return true;
  notice(QStringLiteral("端口号必须在1到%1之间。").arg(kMaxPort));
  refused->setFocus();
  refused->selectAll();
  return false;
}

// Takes the highest Id in the tree plus one, so Ids 1, 2 and 5 give 6 and gaps are not filled. The
// tree is searched and not the directory, because groups added since the dialog opened exist only
// here.
std::int32_t TNetSetForm::freshGroupId() const {
  std::int32_t top = 0;
  std::function<void(const QTreeWidgetItem*)> walk = [&](const QTreeWidgetItem* node) {
    if (auto g = TNetClientSet::groupOf(node)) top = std::max(top, g->id());
    for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
  };
  walk(root());
  return top + 1;
}

void TNetSetForm::sb_AddTreeNodeClick() {
  QTreeWidgetItem* parent = tv_GroupTree->currentItem();
  if (parent == nullptr) return;
  // Done whatever FDirty says, and it clears FDirty, so the change of current item below finds
  // nothing left to write.
  if (isGroup(FCurrentGroupNode)) writeBackInto(FCurrentGroupNode);
  const std::int32_t id = freshGroupId();
  const QString name = cutToField(QStringLiteral("Group_%1").arg(id), 20);
  TGroupRecord g;
  g.setName(name.toStdString());
  TPortSet ports;
  settings::TArithmetic::SetDefaultPorts(ports);
  g.setPorts(ports);
  const std::optional<TGroupRecord> parentGroup = TNetClientSet::groupOf(parent);
  // The root carries no group, so a group added below it gets ParentId 0, which means top level.
  g.setParentId(parentGroup ? parentGroup->id() : 0);
  g.setId(id);
  auto* node = new QTreeWidgetItem(parent, QStringList{name});
  node->setFlags(node->flags() | Qt::ItemIsEditable);
  // The record must be in place before the node becomes current; showGroup would otherwise take it
  // for a node without a group and show blank fields.
  TNetClientSet::setGroupOf(node, g);
  parent->setExpanded(true);
  tv_GroupTree->setCurrentItem(node);
  tv_GroupTree->editItem(node);
}

void TNetSetForm::sb_ModTreeNodeClick() {
  QTreeWidgetItem* node = tv_GroupTree->currentItem();
  if (isGroup(node)) tv_GroupTree->editItem(node);
}

void TNetSetForm::sb_DelTreeNodeClick() {
  QTreeWidgetItem* node = tv_GroupTree->currentItem();
  if (!isGroup(node)) return;
  // The sub-groups and their channels live in the node's children and go with it.
  FDirty = false;
  FCurrentGroupNode = nullptr;
  delete node;
  // Takes whichever node the tree has made current, or null, which showGroup accepts.
  FCurrentGroupNode = tv_GroupTree->currentItem();
  showGroup(FCurrentGroupNode);
}

// ---- Channel connections --------------------------------------------------------------------

void TNetSetForm::showRow(QTreeWidgetItem* row, const TChannelRecord& record) {
  row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
  row->setCheckState(0, record.enabled() ? Qt::Checked : Qt::Unchecked);
  row->setText(0, QString::fromStdString(record.name()));
  // Channel 0 of the record is shown as 1, and rowRecord subtracts the one again.
  row->setText(1, QString::number(record.channelNo() + 1));
  row->setText(2, smoothnessText(record.smoothness()));
  // The whole record rides along, so its other bytes are stored again as they were.
  row->setData(
      0, kChannelRole,
      QByteArray(reinterpret_cast<const char*>(record.bytes().data()), TChannelRecord::kSize));
}

void TNetSetForm::addRow(const TChannelRecord& record) {
  showRow(new QTreeWidgetItem(lv_PortList), record);
}

// Starts from the stored bytes and lays the visible values over them: tick, name, channel number
// and smoothness. The other bytes, such as the server index, pass through unchanged.
TChannelRecord TNetSetForm::rowRecord(const QTreeWidgetItem* row) const {
  const QByteArray stored = row->data(0, kChannelRole).toByteArray();
  TChannelRecord c(platform::ConstBytes(reinterpret_cast<const std::uint8_t*>(stored.data()),
                                        static_cast<std::size_t>(stored.size())));
  c.setEnabled(row->checkState(0) == Qt::Checked);
  c.setName(row->text(0).toStdString());
  // Text that is not a number converts to 0, becomes -1 and is raised to 0.
  c.setChannelNo(std::clamp(row->text(1).toInt() - 1, 0, kMaxConnections - 1));
  c.setSmoothness(smoothnessOf(row->text(2)));
  return c;
}

std::optional<settings::TCameraRecord> TNetSetForm::rowCamera(const QTreeWidgetItem* row) {
  const QByteArray stored = row->data(0, kCameraRole).toByteArray();
  // The size tells whether there is a camera: a row without one yields an empty array.
  if (stored.size() != settings::TCameraRecord::kSize) return std::nullopt;
  return settings::TCameraRecord(
      platform::ConstBytes(reinterpret_cast<const std::uint8_t*>(stored.data()),
                           static_cast<std::size_t>(stored.size())));
}

// Keeps the row's camera data and its tool tip in step. Without a camera both are cleared, so a
// row that stops being one shows no old address.
void TNetSetForm::setRowCamera(QTreeWidgetItem* row,
                               const std::optional<settings::TCameraRecord>& c) {
  if (!c) {
    row->setData(0, kCameraRole, QVariant());
    row->setToolTip(0, QString());
    return;
  }
  row->setData(
      0, kCameraRole,
      QByteArray(reinterpret_cast<const char*>(c->bytes().data()), settings::TCameraRecord::kSize));
  // The address as shown never carries a password written into it.
  row->setToolTip(0, QStringLiteral("网络摄像机：") +
                         QString::fromStdString(platform::rtspAddressForDisplay(c->address())));
}

void TNetSetForm::attachCameras(const settings::TNetClientSet& directory) {
  std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* node) {
    for (int i = 0; i < node->childCount(); ++i) {
      QTreeWidgetItem* child = node->child(i);
      if (const auto g = TNetClientSet::groupOf(child)) {
        QVariantList cameras;
        for (const TChannelRecord& c : g->ChannelList) {
          // The tree's copies are renumbered; a listed channel still names the group it was
          // stored with by its server index.
          const auto k = static_cast<std::size_t>(c.serverIndex());
          // If a group was stored with Id 7 and is 1 in the tree, its cameras still say 7, so the
          // search uses the directory's Id. A server index outside the groups finds no camera.
          const settings::TCameraRecord* camera =
              c.serverIndex() >= 0 && k < directory.Groups.size()
                  ? directory.Cameras.Find(directory.Groups[k].id(), c.channelNo())
                  : nullptr;
          // An empty entry holds the place of a channel without a camera, which keeps entry j
          // beside channel j for showGroup and bt_OKClick.
          cameras.push_back(
              camera == nullptr
                  ? QVariant()
                  : QVariant(QByteArray(reinterpret_cast<const char*>(camera->bytes().data()),
                                        settings::TCameraRecord::kSize)));
        }
        child->setData(0, kCameraRole, cameras);
      }
      // Sub-groups are child nodes with lists of their own, so the walk goes down through them
      // too.
      walk(child);
    }
  };
  walk(root());
}

void TNetSetForm::updateCameraFields() {
  const bool on = cb_Camera->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{ed_CameraAddress, ed_CameraUser,
                                                    ed_CameraPassword, cb_CameraTransport}) {
    w->setEnabled(on);
  }
}

// Returns true with camera empty when the box is not ticked, and true with a filled record when
// the input is accepted. It returns false after a notice, with the focus on the field to correct.
// The group Id stays 0 here; bt_OKClick sets it when saving.
bool TNetSetForm::cameraFromEditor(std::optional<settings::TCameraRecord>& camera, int channelNo,
                                   const QTreeWidgetItem* editedRow) {
  camera.reset();
  if (!cb_Camera->isChecked()) return true;
  const QString address = ed_CameraAddress->text().trimmed();
  if (!address.startsWith(QStringLiteral("rtsp://"), Qt::CaseInsensitive) || address.size() <= 7) {
    notice(QStringLiteral("请输入网络摄像机的 rtsp:// 地址。"));
    ed_CameraAddress->setFocus();
    return false;
  }
  // A camera is found by its group and channel number: no other connection of the group may
  // share the number.
  for (int i = 0; i < lv_PortList->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = lv_PortList->topLevelItem(i);
    // The edited row is left out so that it does not clash with its own number. When adding,
    // editedRow is null and the number is compared with each row.
    if (row != editedRow && rowRecord(row).channelNo() == channelNo) {
      notice(QStringLiteral("本组已有该通道号的连接，网络摄像机的通道号不能重复。"));
      se_PortMainChannel->setFocus();
      return false;
    }
  }
  settings::TCameraRecord r;
  r.setChannelNo(channelNo);
  r.setAddress(address.toStdString());
  r.setUserName(ed_CameraUser->text().trimmed().toStdString());
  // Not trimmed, unlike the address and the user name, so spaces at either end are stored as
  // typed.
  r.setPassword(ed_CameraPassword->text().toStdString());
  r.setUdp(cb_CameraTransport->currentIndex() == 1);
  camera = r;
  return true;
}

void TNetSetForm::sb_AddPortItemClick() {
  if (!isGroup(FCurrentGroupNode)) return;
  // Tested before the editor opens, so nothing is typed in vain. Changing a row does not raise the
  // number of rows and needs no such test.
  if (lv_PortList->topLevelItemCount() >= kMaxConnections) {
    notice(QStringLiteral("对不起！每组最多只能设49个连接。"));
    return;
  }
  openEditor(true);
}

void TNetSetForm::sb_ModPortItemClick() {
  // With extended selection the current row can be unselected, for example after a Ctrl click, so
  // having a current row is not enough.
  if (!isGroup(FCurrentGroupNode) || lv_PortList->currentItem() == nullptr ||
      !lv_PortList->currentItem()->isSelected()) {
    return;
  }
  openEditor(false);
}

void TNetSetForm::sb_DelPortItemClick() {
  const QList<QTreeWidgetItem*> rows = lv_PortList->selectedItems();
  if (rows.isEmpty()) return;
  // Deleting an item takes it out of the list widget. The loop runs over the separate list of
  // pointers, which that does not disturb.
  qDeleteAll(rows);
  // Removing rows does not fire itemChanged, so the edit has to be noted by hand.
  FDirty = true;
  updateCommands();
}

// Fills the editor from the selected row. When adding, that row serves as a pattern for name,
// number and smoothness, but its camera is not copied.
void TNetSetForm::openEditor(bool addMode) {
  editorAdds_ = addMode;
  QTreeWidgetItem* row = lv_PortList->currentItem();
  if (row != nullptr && row->isSelected()) {
    const TChannelRecord c = rowRecord(row);
    ed_PortName->setText(QString::fromStdString(c.name()));
    se_PortMainChannel->setValue(c.channelNo() + 1);
    cb_PortLostBFrame->setCurrentIndex(std::clamp(c.smoothness(), 0, 2));
  } else {
    ed_PortName->clear();
    se_PortMainChannel->setValue(1);
    cb_PortLostBFrame->setCurrentIndex(0);
  }
  const std::optional<settings::TCameraRecord> camera =
      !addMode && row != nullptr && row->isSelected() ? rowCamera(row) : std::nullopt;
  cb_Camera->setChecked(camera.has_value());
  ed_CameraAddress->setText(camera ? QString::fromStdString(camera->address()) : QString());
  ed_CameraUser->setText(camera ? QString::fromStdString(camera->userName()) : QString());
  ed_CameraPassword->setText(camera ? QString::fromStdString(camera->password()) : QString());
  cb_CameraTransport->setCurrentIndex(camera && camera->udp() ? 1 : 0);
  // Called directly because setChecked fires no toggled signal when the box already has that
  // state.
  updateCameraFields();
  // Shown before setEditing, since updateCommands asks this panel's visibility whether an edit is
  // running.
  pn_ClientPortSetPannel->show();
  pn_CameraPannel->show();
  Label1->hide();
  setEditing(true);
  ed_PortName->setFocus();
  ed_PortName->selectAll();
}

void TNetSetForm::closeEditor() {
  pn_ClientPortSetPannel->hide();
  pn_CameraPannel->hide();
  Label1->show();
  // Comes after the panel is hidden, so that updateCommands sees the edit as ended, and before
  // setFocus, because a disabled list cannot take the focus.
  setEditing(false);
  lv_PortList->setFocus();
}

// Locks the rest of the dialog while a channel is edited, so the current group and row cannot
// change under the editor.
void TNetSetForm::setEditing(bool editing) {
  for (QWidget* w :
       std::initializer_list<QWidget*>{lv_PortList, pn_MainAddrPannel, tv_GroupTree, tb_GroupTool,
                                       bt_OK, bt_Cancel, bt_ModSocketPort, pn_SocketPortList}) {
    w->setEnabled(!editing);
  }
  // Moves the default button along, so Return confirms the channel during an edit and the whole
  // dialog otherwise.
  sb_PortSetOK->setDefault(editing);
  bt_OK->setDefault(!editing);
  // Must come last: leaving the edit enables the controls above without asking whether a group is
  // selected, and this call disables them again for the root.
  updateCommands();
}

void TNetSetForm::updateCommands() {
  const bool editing = pn_ClientPortSetPannel->isVisible();
  const bool group = isGroup(FCurrentGroupNode);
  const bool rowSelected = !lv_PortList->selectedItems().isEmpty();
  sb_ModTreeNode->setEnabled(group);
  sb_DelTreeNode->setEnabled(group);
  // Any current node will do, the root included, because that is where top-level groups are added.
  sb_AddTreeNode->setEnabled(tv_GroupTree->currentItem() != nullptr);
  // The right-hand controls belong to a group; with the root selected there is none.
  if (!editing) {
    // Left alone during an edit, when setEditing has disabled these controls; setting them here
    // would unlock them again.
    pn_MainAddrPannel->setEnabled(group);
    lv_PortList->setEnabled(group);
    pn_SocketPortList->setEnabled(group);
  }
  sb_AddPortItem->setEnabled(!editing && group);
  sb_ModPortItem->setEnabled(!editing && group && rowSelected);
  sb_DelPortItem->setEnabled(!editing && group && rowSelected);
}

void TNetSetForm::sb_PortSetOKClick() {
  TChannelRecord c;
  QTreeWidgetItem* row = lv_PortList->currentItem();
  // Starting from the row's own record keeps the bytes that the editor does not show.
  if (!editorAdds_ && row != nullptr) c = rowRecord(row);
  // A new channel starts enabled, while a changed one keeps the state of its tick box.
  c.setEnabled(editorAdds_ ? true : c.enabled());
  c.setName(cutToField(ed_PortName->text(), 20).toStdString());
  c.setChannelNo(se_PortMainChannel->value() - 1);
  c.setSmoothness(cb_PortLostBFrame->currentIndex());
  std::optional<settings::TCameraRecord> camera;
  // Checked before any row is touched, so a refusal leaves the list as it was and the editor open
  // for correction.
  if (!cameraFromEditor(camera, c.channelNo(), editorAdds_ ? nullptr : row)) return;
  if (editorAdds_ || row == nullptr) {
    addRow(c);
    // addRow appends, so the new row is the last one.
    QTreeWidgetItem* added = lv_PortList->topLevelItem(lv_PortList->topLevelItemCount() - 1);
    setRowCamera(added, camera);
    lv_PortList->setCurrentItem(added);
    lv_PortList->scrollToBottom();
  } else {
    showRow(row, c);
    setRowCamera(row, camera);
  }
  FDirty = true;
  closeEditor();
}

void TNetSetForm::sb_PortSetCancelClick() {
  closeEditor();
}

// Escape and the window's close button both arrive here. With the editor open the first press
// closes just the editor, and the next one closes the dialog.
void TNetSetForm::reject() {
  if (pn_ClientPortSetPannel->isVisible()) {
    sb_PortSetCancelClick();
    return;
  }
  QDialog::reject();
}

// ---- Ports, keyboard, OK ----------------------------------------------------------------------

void TNetSetForm::bt_ModSocketPortClick() {
  const bool show = !pn_SocketPortList->isVisible();
  pn_SocketPortList->setVisible(show);
  // Opened, the dialog is 640 + 296 + 5 = 941 wide. The panel starts at x = 640, so at the closed
  // width it lies outside the window.
  setFixedWidth(show ? baseWidth_ + pn_SocketPortList->width() + 5 : baseWidth_);
  bt_ModSocketPort->setText(show ? QStringLiteral("<< 修改端口") : QStringLiteral("修改端口 >>"));
}

void TNetSetForm::im_KeyboorClick() {
  // An empty result is taken to mean that no keyboard was started.
  if (platform::startOnScreenKeyboard().isEmpty()) notice(platform::kNoOnScreenKeyboardText);
}

void TNetSetForm::bt_OKClick() {
  // A refused port keeps the dialog open with the field reset. The group has been written back by
  // then, so a second OK goes on to save with the accepted number.
  if (FDirty && isGroup(FCurrentGroupNode) && !writeBackInto(FCurrentGroupNode)) return;
  std::vector<TGroupRecord> groups;
  std::vector<TChannelRecord> channels;
  std::vector<settings::TCameraRecord> cameras;
  std::function<void(const QTreeWidgetItem*)> walk = [&](const QTreeWidgetItem* node) {
    for (int i = 0; i < node->childCount(); ++i) {
      const QTreeWidgetItem* child = node->child(i);
      if (auto g = TNetClientSet::groupOf(child)) {
        // A parent is appended before its sub-groups. This order becomes the stored order and so
        // the index in the server table after the next load.
        groups.push_back(*g);
        channels.insert(channels.end(), g->ChannelList.begin(), g->ChannelList.end());
        const QVariantList list = child->data(0, kCameraRole).toList();
        // Bounded by both lists, because a group whose fields were not written back may have fewer
        // camera entries than channels.
        for (std::size_t j = 0;
             j < g->ChannelList.size() && j < static_cast<std::size_t>(list.size()); ++j) {
          const QByteArray b = list[static_cast<qsizetype>(j)].toByteArray();
          if (b.size() != settings::TCameraRecord::kSize) continue;
          settings::TCameraRecord r(platform::ConstBytes(
              reinterpret_cast<const std::uint8_t*>(b.data()), static_cast<std::size_t>(b.size())));
          // Both key fields are taken from the group and channel beside the entry, not from the
          // old bytes. A camera loaded with group Id 7 is saved with 1 if that is its group's Id
          // now, so Find matches it after the next load.
          r.setGroupId(g->id());
          r.setChannelNo(g->ChannelList[j].channelNo());
          cameras.push_back(r);
        }
      }
      walk(child);
    }
  };
  walk(root());
  // Stops at the first list that fails. The dialog stays open with its data, and another OK writes
  // the three lists again from the start.
  if (TNetClientSet::SaveGroups(groups) != 0 || TNetClientSet::SaveChannels(channels) != 0 ||
      settings::TCameraSet::Save(cameras) != 0) {
    notice(QStringLiteral("保存连接设置失败！"));
    return;
  }
  accept();
}
