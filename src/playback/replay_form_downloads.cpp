/*
 * Saves one ticked remote file to disk. A click picks the row and the target path and starts a
 * fetch thread, whose messages then move the progress bar and at last end the operation. While
 * download_ is set no second transfer starts, and the listed size and the path stay in the form
 * for the closing message.
 */
#include "playback/replay_form.h"

#include <QProgressBar>
#include <algorithm>

#include "platform/file.h"
#include "playback/file_list_model.h"
#include "playback/replay_form_parts.h"

// Downloading one listed file ("备份所选") to a file the operator chose.
namespace playback {
namespace {

using namespace replay_parts;

const char* const kEndedShortText =
    "服务器在列表所示大小之前结束了文件：已保存%1 KB（%2字节），列表为%3 KB。";

}  // namespace

void TReplayForm::BackupClick() {
  int row = -1;
  // The first ticked row wins and every tick is cleared, even if the operator then cancels the
  // save dialog; with rows 2 and 5 ticked, row 2 is fetched.
  for (int i = 0; i < fileModel_->rowCount(); ++i) {
    if (fileModel_->ticked(i) && row < 0) row = i;
    fileModel_->setTicked(i, false);
  }
  if (row < 0) return;
  const std::int64_t size = fileModel_->sizeBytes(row);
  const std::string remoteName = fileModel_->remoteName(row);
  bool firstFilter = true;
  QString path = chooseSaveFile(firstFilter);
  if (path.trimmed().isEmpty()) return;
  if (firstFilter && !path.trimmed().endsWith(QStringLiteral(".mpg")))
    path += QStringLiteral(".mpg");
  // Must come before the open, which truncates: picking the file of a running download would empty
  // it.
  if (download_) return;
  setStatus(7, T("Downloading"));
  platform::LogFile file =
      platform::LogFile::open(path.toStdString(), platform::LogFile::Mode::kCreateTruncate);
  if (!file.isOpen()) {
    setStatus(7, QString());
    return;
  }
  ProgressBar_Download->setRange(0,
                                 static_cast<int>(std::min<std::int64_t>(size / 1024, INT32_MAX)));
  ProgressBar_Download->setValue(0);
  // Remembered so that finishDownload takes back the extra height only if it was added here.
  grownForDownload_ = !isMaximized() && !isMinimized() && !fullScreen_;
  ProgressBar_Download->show();
  if (grownForDownload_) resize(width(), height() + ProgressBar_Download->sizeHint().height() + 1);
  download_ = makeFetch(msg::kDownloadEvent);
  TClientCommThread& t = download_->thread;
  t.stream.remoteName = remoteName;
  t.targetFile = std::move(file);
  t.expectedBytes = size;
  downloadListedBytes_ = size;
  downloadPath_ = path;
  // Last, since the thread works from the name, file and size set above.
  t.start();
}

void TReplayForm::finishDownload() {
  download_.reset();
  ProgressBar_Download->hide();
  if (grownForDownload_) resize(width(), height() - ProgressBar_Download->sizeHint().height() - 1);
  grownForDownload_ = false;
  setStatus(7, netNote_);
}

void TReplayForm::downloadEvent(qintptr wParam, qintptr lParam) {
  if (lParam >= 0) {
    ProgressBar_Download->setValue(static_cast<int>(std::min<qintptr>(wParam / 1024, INT32_MAX)));
    return;
  }
  // Has to precede finishDownload, which lets go of the operation passed here.
  if (download_ && lParam == kFetchFailed) noteWaitEnd(*download_);
  finishDownload();
  if (lParam != kFetchEnded) {
    say(T("Download recorder files failure") + T("!"));
    return;
  }
  QString text = T("Finish downloading recorder files") + T(".");
  // The server's close is the end of the file, also before the listed size (which is whole
  // kilobytes, so a little short is no news): the operator learns what was kept.
  const std::int64_t written = wParam;
  // Rounding up forgives a shortfall within the last kilobyte: for 10240 listed bytes, 9300
  // written count as 10 KB and pass, while 9216 count as 9 and add the note.
  if ((written + 1023) / 1024 < downloadListedBytes_ / 1024) {
    text += QStringLiteral("\n") + QString::fromUtf8(kEndedShortText)
                                       .arg(written / 1024)
                                       .arg(written)
                                       .arg(downloadListedBytes_ / 1024);
  }
  text += QStringLiteral("\n") + QStringLiteral("保存到 %1").arg(downloadPath_);
  say(text, true);
}

}  // namespace playback
