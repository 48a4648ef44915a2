// The form at other sizes than its default: the bars keep their layout, the grid takes the
// room, F11 and Escape switch the full-screen grid, notices reach the status line, and pop-ups
// go where they hide no panel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <map>

#include "host/colour_knob.h"
#include "host/kestrova_form.h"
#include "host/pop_up_place.h"
#include "host/skin.h"
#include "host/skin_image.h"
#include "platform/messages.h"
#include "ptz/yuntai.h"
#include "remote/net_chat_form.h"
#include "settings/arithmetic.h"
#include "settings/net_client_set.h"
#include "settings/settings_globals.h"
#include "settings/system_info.h"
#include "tests/support/form_over_sim.h"
#include "tests/support/test_support.h"
#include "view/page_tour.h"
#include "view/preview.h"
#include "view/preview_set.h"
#include "view/skin_palette.h"

namespace {

QRect cellOf(const settings::TRect& area, int n, int index) {
  std::vector<settings::TRect> rects(static_cast<std::size_t>(n));
  settings::TArithmetic::GetSplitRects(area, n, rects);
  const auto& r = rects[static_cast<std::size_t>(index)];
  return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
}

// Where a real key goes: the focus widget of the active window, else the window itself.
void typeKey(QWidget* window, Qt::Key key) {
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window;
  QTest::keyClick(target, key);
}

using FormLayout = testsupport::FormOverSim;

TEST_F(FormLayout, AResizedFormKeepsItsBarsAndGivesTheGridTheRoom) {
  TKestrovaIE_ZK& form = *form_;
  std::map<QString, QRect> before;
  for (QWidget* w : form.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (w->objectName().startsWith(QLatin1String("im_")) ||
        w->objectName().startsWith(QLatin1String("lb_"))) {
      before[w->objectName()] = w->geometry();
    }
  }
  ASSERT_NE(gYunTai, nullptr);
  const QPoint pad = gYunTai->Pad->pos();
  form.resize(1600, 1000);
  QCoreApplication::processEvents();
  const int dx = 1600 - 896;
  const int dy = 1000 - 644;
  EXPECT_EQ(form.im_FaceImage->geometry(), QRect(0, 0, 1600, 1000));
  EXPECT_EQ(form.im_FaceImage->picture().size(), QSize(1600, 1000));
  // The bottom bar moves down, the side bar right; nothing changes its size.
  EXPECT_EQ(form.im_SystemSet->geometry(), before["im_SystemSet"].translated(0, dy));
  EXPECT_EQ(form.lb_Time->geometry(), before["lb_Time"].translated(0, dy));
  EXPECT_EQ(form.im_PreviewBar->geometry(), before["im_PreviewBar"].translated(dx, 0));
  EXPECT_EQ(form.im_YTCover->geometry(), before["im_YTCover"].translated(dx, 0));
  EXPECT_EQ(gYunTai->Pad->pos(), pad + QPoint(dx, 0)) << "the pan/tilt pad stays under its cover";
  const settings::TRect area{13, 12, 770 + dx, 571 + dy};
  EXPECT_EQ(gPreview->NormalArea(), area);
  EXPECT_EQ(gPreview->Record(3).Panel->geometry(), cellOf(area, 4, 3));
  EXPECT_EQ(gPreview->Record(1).Indicator->x(), 810 + dx);

  // The colour knobs stand on the moved track and still drag along it.
  form.im_PreviewParaBarClick();
  TColorValues c;
  c.Brightness = 255;
  gPreviewSet->SetColors(0, c);
  platform::sendMessage(&form, TKestrovaIE_ZK::kPanelSelected, 0, 0);
  const int zero = colour_knob::zeroLeft(form.im_Bright->width()) + dx;
  EXPECT_EQ(form.im_Bright->x(), zero + colour_knob::kTrackLength);
  {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(900, 100), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.im_Bright, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), QPointF(400, 100), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.im_Bright, &move);
  }
  EXPECT_EQ(form.im_Bright->x(), zero);
  EXPECT_EQ(gPreviewSet->Colors(0).Brightness, 0);

  // Back at the default size everything is where the skin puts it.
  form.im_PreviewBarClick();
  form.resize(896, 644);
  QCoreApplication::processEvents();
  for (const auto& [name, geometry] : before) {
    if (name.startsWith(QLatin1String("im_Bright")) || name == QLatin1String("im_PreviewParaBar")) {
      continue;  // the colour page moves these itself
    }
    const QWidget* w = form.findChild<QWidget*>(name);
    EXPECT_EQ(w->geometry(), geometry) << name.toStdString();
  }
  EXPECT_EQ(gPreview->NormalArea(), TPreview::kNormalArea);
  // Never smaller than the skin.
  EXPECT_EQ(form.minimumSize(), QSize(896, 644));
}

TEST_F(FormLayout, F11ShowsTheGridAloneOnTheWholeScreenAndEscapeBringsTheWindowBack) {
  TKestrovaIE_ZK& form = *form_;
  typeKey(&form, Qt::Key_F11);
  ASSERT_TRUE(testsupport::waitUntil([&] { return form.isFullScreen(); }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(gPreview->InFullArea());
  EXPECT_EQ(gPreview->FullArea(), (settings::TRect{0, 0, form.width(), form.height()}));
  EXPECT_EQ(gPreview->Record(0).Panel->geometry(), cellOf(gPreview->FullArea(), 4, 0));
  EXPECT_FALSE(gPreview->FullAreaBackdrop->isHidden());

  typeKey(&form, Qt::Key_Escape);
  ASSERT_TRUE(testsupport::waitUntil([&] { return !form.isFullScreen(); }));
  EXPECT_FALSE(gPreview->InFullArea());
  EXPECT_TRUE(gPreview->FullAreaBackdrop->isHidden());
  // Escape does nothing in the window; a double-click leaves the full screen like Escape.
  typeKey(&form, Qt::Key_Escape);
  EXPECT_FALSE(gPreview->InFullArea());
  gPreview->ToggleFullArea();
  ASSERT_TRUE(testsupport::waitUntil([&] { return form.isFullScreen(); }));
  QTest::mouseDClick(gPreview->Record(2).Panel, Qt::LeftButton);
  ASSERT_TRUE(testsupport::waitUntil([&] { return !form.isFullScreen(); }));
  EXPECT_FALSE(gPreview->InFullArea());
}

TEST_F(FormLayout, ACommandThatCannotActSaysSoOnTheStatusLine) {
  EXPECT_TRUE(form_->statusText().isEmpty());
  EXPECT_FALSE(gPreview->ReassignPanel(10, gNetClientSet->Channels[0], {}, nullptr));
  EXPECT_TRUE(form_->statusText().contains(QStringLiteral("画面 11")))
      << form_->statusText().toStdString();
  EXPECT_FALSE(form_->lb_Status->isHidden());
}

TEST_F(FormLayout, TheChatRoomOpensWhereItHidesNoPanelAndComesBackWhereItWasMoved) {
  ASSERT_NE(gNetChatForm, nullptr);
  form_->N13Click();
  ASSERT_TRUE(gNetChatForm->isVisible());
  const QRect grid = QRect(form_->mapToGlobal(QPoint(13, 12)), QSize(757, 559));
  const QRect screen = form_->screen()->availableGeometry();
  const QRect chat = gNetChatForm->frameGeometry();
  if (screen.width() >= form_->frameGeometry().width() + chat.width()) {
    EXPECT_FALSE(chat.intersects(grid));
  } else {
    // No room beside the window (the offscreen screen is smaller than the form): over the
    // side bar, right edges together, kept on the screen.
    const int right =
        std::min(screen.right(), form_->mapToGlobal(QPoint(form_->width() - 1, 0)).x());
    EXPECT_LE(std::abs(chat.right() - right), 8) << chat.right();
  }
  gNetChatForm->move(40, 50);
  gNetChatForm->hide();
  form_->N13Click();
  EXPECT_EQ(gNetChatForm->pos(), QPoint(40, 50));
  gNetChatForm->hide();
}

TEST(PopUpPlace, BesideTheMainWindowWhereTheScreenHasRoomElseOverTheSideBar) {
  const QRect screen(0, 0, 1920, 1080);
  const QSize popUp(400, 300);
  struct Case {
    const char* where;
    QRect main;
    QSize popUp;
    QPoint expected;
  };
  const Case cases[] = {
      {"right", {0, 0, 896, 644}, popUp, {896, 0}},
      {"left", {1100, 100, 800, 600}, popUp, {700, 100}},
      {"below", {200, 0, 1600, 700}, popUp, {200, 700}},
      {"above", {200, 700, 1600, 380}, popUp, {200, 400}},
      // No side has room: over the side bar, right edges together, kept on the screen.
      {"side bar", {0, 0, 1920, 1080}, popUp, {1920 - 400, 0}},
      // Room only partly beside: a tall pop-up is pulled up to stay on the screen.
      {"right, clamped", {0, 900, 896, 180}, popUp, {896, 780}},
      // Wider than the room beside: at the screen's right edge, over the side bar and as
      // little of the grid as it can.
      {"wider than the room", {0, 0, 1600, 1000}, {780, 400}, {1920 - 780, 0}},
  };
  for (const Case& c : cases) {
    const QRect sideBar(c.main.right() - 126, c.main.top(), 127, c.main.height());
    EXPECT_EQ(pop_up_place::besideMainWindow(c.main, screen, c.popUp, sideBar), c.expected)
        << c.where;
  }
}

}  // namespace

namespace {

TEST_F(FormLayout, TheColourPagesWordsFitInFull) {
  form_->im_PreviewParaBarClick();
  const QString names[] = {QStringLiteral("亮度"), QStringLiteral("对比度"),
                           QStringLiteral("饱和度"), QStringLiteral("色调")};
  for (std::size_t i = 0; i < form_->lb_ColourNames.size(); ++i) {
    const QLabel* label = form_->lb_ColourNames[i];
    SCOPED_TRACE(names[i].toStdString());
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), names[i]);
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
    EXPECT_LE(label->fontMetrics().height(), label->height() + 2);
  }
  // The buttons' words, whole, inside the pictures they are drawn on.
  for (int pair : {13, 14, 15}) {
    const skin::PairCaption c = skin::pairCaption(pair);
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_GE(c.text.size(), 2);
    EXPECT_LE(QFontMetrics(skin::uiFont(c.pixelSize)).horizontalAdvance(c.text),
              skin::pairSize(pair).width() - 2);
  }
  form_->im_PreviewBarClick();
  EXPECT_TRUE(form_->lb_ColourNames[0]->isHidden());
}

}  // namespace

namespace {

TEST_F(FormLayout, PageKeysStepThePagesAndF9StartsAndStopsTheTour) {
  gPreview->SplitMenuClick(1);
  ASSERT_EQ(gPreview->PageCount(), 4);
  typeKey(form_.get(), Qt::Key_PageDown);
  EXPECT_EQ(gPreview->CurrentPage(), 1);
  EXPECT_TRUE(form_->statusText().startsWith(QStringLiteral("第 2/4 页")))
      << form_->statusText().toStdString();
  typeKey(form_.get(), Qt::Key_PageUp);
  typeKey(form_.get(), Qt::Key_PageUp);
  EXPECT_EQ(gPreview->CurrentPage(), 3);
  typeKey(form_.get(), Qt::Key_F9);
  EXPECT_TRUE(gPreview->Tour->Running());
  typeKey(form_.get(), Qt::Key_F9);
  EXPECT_FALSE(gPreview->Tour->Running());
}

}  // namespace
