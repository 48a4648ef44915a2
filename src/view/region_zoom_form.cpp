/*
 * Puts an enlarged part of one port's decoded picture into a small tool window and saves what that
 * window shows as a BMP. The decoder draws straight into the panel's handle, so the form must pair
 * each region it sets with a removal for the same port and handle; shown_ tells whether one is
 * outstanding. TRegionZoomWindow manages the form's lifetime: Start replaces the form and shows
 * the whole picture, and later ShowRegion calls choose a part of it.
 */
#include "view/region_zoom_form.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "view/video_surface.h"

namespace {

constexpr T15_RECT kWholePicture{0, 0, 352, 288};

}  // namespace

TRegionZoomForm::TRegionZoomForm(SnapshotTarget snapshotTarget, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint),
      snapshotTarget_(std::move(snapshotTarget)) {
  setObjectName(QStringLiteral("TRegionZoomForm"));
  setWindowTitle(QStringLiteral("局部放大"));
  setFixedSize(kWidth, kHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new QHBoxLayout();
  bar->setContentsMargins(2, 2, 2, 2);
  bt_Capture = new QToolButton(this);
  bt_Capture->setObjectName(QStringLiteral("bt_Capture"));
  bt_Capture->setText(QStringLiteral("抓帧"));
  bt_Close = new QToolButton(this);
  bt_Close->setObjectName(QStringLiteral("bt_Close"));
  bt_Close->setText(QStringLiteral("关闭"));
  lb_Saved = new QLabel(this);
  lb_Saved->setObjectName(QStringLiteral("lb_Saved"));
  lb_Saved->setTextInteractionFlags(Qt::TextSelectableByMouse);
  bar->addWidget(bt_Capture);
  bar->addWidget(bt_Close);
  bar->addWidget(lb_Saved, 1);
  layout->addLayout(bar);
  pn_ZoomPanel = new view::VideoSurface(this);
  pn_ZoomPanel->setObjectName(QStringLiteral("pn_ZoomPanel"));
  layout->addWidget(pn_ZoomPanel, 1);
  connect(bt_Capture, &QToolButton::clicked, this, [this] {
    const std::string file = CaptureFrame();
    const QString saved = QString::fromStdString(file);
    lb_Saved->setText(file.empty() ? QStringLiteral("抓帧失败：没有画面或不能写入")
                                   : QStringLiteral("已保存 %1").arg(saved));
    lb_Saved->setToolTip(saved);
  });
  connect(bt_Close, &QToolButton::clicked, this, &QWidget::close);
  // Escape closes it like its close button, as it does every other window.
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
          &QWidget::close);
  setTabOrder(bt_Capture, bt_Close);
}

// Covers deletion without a close event, as when the owner deletes its children. The panel is
// still alive here, since child widgets go only in the QWidget destructor, so its handle can still
// be passed.
TRegionZoomForm::~TRegionZoomForm() {
  RemoveRegion();
}

bool TRegionZoomForm::ShowRegion(int port, const T15_RECT& rect) {
  // Another port's region comes down while ZoomPort and ZoomRect still describe it. On the same
  // port the new rectangle is set directly; if that is refused, the fields keep the old one for
  // the later removal.
  if (shown_ && port != ZoomPort) RemoveRegion();
  if (!T15_SetDisplayRegion(port, 1, &rect, pn_ZoomPanel->handle(), 1)) return false;
  ZoomPort = port;
  ZoomRect = rect;
  shown_ = true;
  return true;
}

void TRegionZoomForm::RemoveRegion() {
  // closeEvent, TRegionZoomWindow::Close and the destructor may all call this for one region; only
  // the first call reaches the decoder.
  if (!shown_) return;
  T15_SetDisplayRegion(ZoomPort, 1, &ZoomRect, pn_ZoomPanel->handle(), 0);
  shown_ = false;
}

std::string TRegionZoomForm::CaptureFrame() {
  // From the zoom surface itself, not the screen: a window over this one must not end up in
  // the snapshot.
  const QImage picture = pn_ZoomPanel->currentPicture();
  if (picture.isNull() || ZoomPort < 0 || !snapshotTarget_) return {};
  const std::string file = snapshotTarget_(ZoomPort);
  if (file.empty()) return {};
  // A picture of another size is stretched without keeping its proportions, just as the panel
  // paints it, so the file always has the panel's size.
  const QImage frame =
      picture.size() == pn_ZoomPanel->size()
          ? picture
          : picture.scaled(pn_ZoomPanel->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return frame.save(QString::fromStdString(file), "BMP") ? file : std::string();
}

void TRegionZoomForm::closeEvent(QCloseEvent* event) {
  RemoveRegion();
  QWidget::closeEvent(event);
}

TRegionZoomWindow::TRegionZoomWindow(TRegionZoomForm::SnapshotTarget snapshotTarget, QWidget* owner)
    : snapshotTarget_(std::move(snapshotTarget)), owner_(owner) {}

TRegionZoomWindow::~TRegionZoomWindow() {
  Close();
}

void TRegionZoomWindow::Close() {
  if (form_.isNull()) return;
  form_->RemoveRegion();
  // Deleting the form also clears the QPointer, so IsVisible and ShowRegion then find no form.
  delete form_.data();
}

void TRegionZoomWindow::Start(int port) {
  Close();
  form_ = new TRegionZoomForm(snapshotTarget_, owner_);
  // Closing the window only hides the form; the object stays until the next Start or Close.
  form_->setAttribute(Qt::WA_DeleteOnClose, false);
  form_->ShowRegion(port, kWholePicture);
  form_->show();
  form_->raise();
}

bool TRegionZoomWindow::IsVisible() const {
  return !form_.isNull() && form_->isVisible();
}

void TRegionZoomWindow::ShowRegion(int port, const T15_RECT& rect) {
  if (form_.isNull()) return;
  form_->ShowRegion(port, rect);
}
