#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "platform/decoder/t15dec.h"
#include "view/preview.h"

class QToolButton;
namespace view {
class VideoSurface;
}

// The window that shows an enlarged region of one live channel: the decoder draws the chosen
// source rectangle of port ZoomPort straight into pn_ZoomPanel. Stays on top of the form; UI
// thread only.
class TRegionZoomForm : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 361;
  static constexpr int kHeight = 318;

  // Where "抓帧" saves: the snapshot's file (a real path) for a port, its folder already made,
  // or empty when there is no drive to save on.
  using SnapshotTarget = std::function<std::string(int port)>;

  TRegionZoomForm(SnapshotTarget snapshotTarget, QWidget* parent = nullptr);
  ~TRegionZoomForm() override;

  // Shows `rect` of port's picture (the 352 x 288 picture space), replacing the region shown
  // before (also one of another port).
  bool ShowRegion(int port, const T15_RECT& rect);
  // Removes the region last shown, exactly that one.
  void RemoveRegion();

  int ZoomPort = -1;
  T15_RECT ZoomRect{0, 0, 0, 0};

  // "抓帧": what the zoom panel shows, as a BMP file; the file written, or empty.
  std::string CaptureFrame();

  view::VideoSurface* pn_ZoomPanel = nullptr;
  QToolButton* bt_Capture = nullptr;
  QToolButton* bt_Close = nullptr;
  // After "抓帧": the file written, or that nothing could be saved.
  QLabel* lb_Saved = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  SnapshotTarget snapshotTarget_;
  bool shown_ = false;  // a region is set on ZoomPort for pn_ZoomPanel
};

// The grid's hand-off for region zoom: at most one window, made on "局部放大" and freed when a
// new one is made or it closes.
class TRegionZoomWindow : public TRegionZoom {
 public:
  TRegionZoomWindow(TRegionZoomForm::SnapshotTarget snapshotTarget, QWidget* owner);
  ~TRegionZoomWindow() override;

  void Start(int port) override;
  bool IsVisible() const override;
  void ShowRegion(int port, const T15_RECT& rect) override;

  TRegionZoomForm* Form() const { return form_.data(); }
  void Close();

 private:
  TRegionZoomForm::SnapshotTarget snapshotTarget_;
  QWidget* owner_;
  // The form is a child of the owner, which may free it first.
  QPointer<TRegionZoomForm> form_;
};
