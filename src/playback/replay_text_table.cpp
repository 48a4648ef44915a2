/*
 * Turns the player's English interface texts into Chinese and tells how many pixels wide a Chinese
 * text is, both from one fixed table of rows. Each row pairs an English key with its Chinese text
 * and two widths. TranslateText searches the English column and TextPixelWidth the Chinese one, so
 * a caller translates first and then measures the result. Both scan from the top, take the first
 * exact match and have a fallback for texts not in the table, so neither reports a failure. The
 * only shared state is the constant table.
 */
#include "playback/replay_text_table.h"

namespace playback {

// Hands out the table by reference, so no call copies the rows. The array is a function-local
// static: it is initialised once, even if several threads arrive together, and the reference stays
// valid until the program's statics are destroyed.
const std::array<ReplayTextRow, ReplayTextTable::kRows>& ReplayTextTable::rows() {
  // The trailing numbers are array indexes, so a row inserted in the middle shifts those after it;
  // the lookups below go by text and don't depend on position. More rows than kRows fail to
  // compile, while fewer leave value-initialised rows at the end without an error. English strings
  // are keys as well as texts, so a change in spelling here must be matched wherever that text is
  // passed in. Keys ending in ":1" exist to select a second, spaced-out Chinese form: "End Time:"
  // gives "结束时间：" but "End Time:1" gives "结 束 时 间：".
  static const std::array<ReplayTextRow, kRows> kTable{{
      {",", "，", 12, 7},                                                         // 0
      {".", "。", 12, 7},                                                         // 1
      {"!", "！", 12, 7},                                                         // 2
      {";", "；", 12, 7},                                                         // 3
      {":", "：", 12, 7},                                                         // 4
      {"?", "？", 12, 7},                                                         // 5
      {"Sunday", "星期日", 39, 42},                                               // 6
      {"Monday", "星期一", 39, 42},                                               // 7
      {"Tuesday", "星期二", 39, 49},                                              // 8
      {"Wednesday", "星期三", 39, 63},                                            // 9
      {"Thursday", "星期四", 39, 56},                                             // 10
      {"Friday", "星期五", 39, 42},                                               // 11
      {"Saturday", "星期六", 39, 56},                                             // 12
      {"OK", "确定", 26, 14},                                                     // 13
      {"Cancel", "取消", 26, 42},                                                 // 14
      {"Warning", "警告", 26, 42},                                                // 15
      {"Information", "信息", 26, 77},                                            // 16
      {"Select all", "全选", 26, 70},                                             // 17
      {"Clear all", "全清", 26, 63},                                              // 18
      {"Data Backup", "数据备份", 52, 77},                                        // 19
      {"Disk label:", "备份到：", 52, 77},                                        // 20
      {"Usable Disk(KB):", "剩余空间(KB)：", 89, 102},                            // 21
      {"Need Disk(KB):", "需要空间(KB)：", 89, 91},                               // 22
      {"Usable Space is not Full", "空间不足", 52, 168},                          // 23
      {"Playback record of Local", "回放本地录象", 78, 168},                      // 24
      {"Playback record of Remote", "回放远程录象", 78, 174},                     // 25
      {"Play", "播放", 26, 28},                                                   // 26
      {"Pause", "暂停", 26, 35},                                                  // 27
      {"Stop selected channel", "结束当前播放", 78, 147},                         // 28
      {"Stop all channels", "结束全部播放", 78, 119},                             // 29
      {"Beginning", "到文件头", 52, 63},                                          // 30
      {"End", "到文件尾", 52, 21},                                                // 31
      {"Rewind Frame", "单帧退", 39, 84},                                         // 32
      {"Forward frame", "单帧进", 39, 91},                                        // 33
      {"Slow Motion", "慢速播放", 52, 77},                                        // 34
      {"Fast Forward", "快速播放", 52, 84},                                       // 35
      {"Capture Image", "抓图", 26, 91},                                          // 36
      {"Begin Video Cut", "设置剪辑起点", 78, 105},                               // 37
      {"End Video Cut", "设置剪辑终点", 78, 91},                                  // 38
      {"Export video selection", "视频剪辑", 52, 154},                            // 39
      {"Clear selection", "清除剪辑设置", 78, 105},                               // 40
      {"Switch sound", "声音开关", 52, 84},                                       // 41
      {"Adjust volume", "音量调节", 52, 91},                                      // 42
      {"Hide/show list", "隐藏/显示列表，按右键可恢愎", 175, 98},                 // 43
      {"Full screen", "全屏，按右键恢愎", 104, 77},                               // 44
      {"Backup", "备份所选", 52, 42},                                             // 45
      {"Exit", "退出播放器", 65, 28},                                             // 46
      {"File type:", "录象类型：", 65, 77},                                       // 47
      {"Manual", "普通录像", 52, 42},                                             // 48
      {"Schedule", "定时录像", 52, 56},                                           // 49
      {"Motion", "移动侦测", 52, 42},                                             // 50
      {"Alarm", "报警录像", 52, 35},                                              // 51
      {"Alarm/Motion", "动测|报警", 58, 84},                                      // 52
      {"Alarm&Motion", "动测&报警", 58, 84},                                      // 53
      {"Command", "命令触发", 52, 49},                                            // 54
      {"Preview Image", "预览抓帧", 52, 78},                                      // 55
      {"Replay Image", "回放抓帧", 52, 72},                                       // 56
      {"Channel list:", "通道列表：", 65, 91},                                    // 57
      {"Beginning Time:", "开始时间：", 65, 105},                                 // 58
      {"End Time:", "结束时间：", 65, 63},                                        // 59
      {"Channel list:1", "通 道 列 表：", 78, 91},                                // 60
      {"File type:1", "录 象 类 型：", 78, 77},                                   // 61
      {"Beginning Time:1", "开 始 时 间：", 78, 105},                             // 62
      {"End Time:1", "结 束 时 间：", 78, 63},                                    // 63
      {"Channel", "通道", 26, 49},                                                // 64
      {"Beginning Time", "开始时间", 52, 98},                                     // 65
      {"End Time", "结束时间", 52, 56},                                           // 66
      {"File type", "录象类型", 52, 63},                                          // 67
      {"File Size(KB)", "文件大小(KB)", 52, 91},                                  // 68
      {"The length of time(s)", "时长(s)", 52, 147},                              // 69
      {"IP Address:", "服务器地址：", 78, 77},                                    // 70
      {"Port:", "服务器端口：", 78, 35},                                          // 71
      {"User Name:", "用  户  名：", 78, 70},                                     // 72
      {"Password:", "密      码：", 78, 63},                                      // 73
      {"Connect", "连接", 26, 49},                                                // 74
      {"Search", "搜索录象", 48, 42},                                             // 75
      {"Play File", "播放文件", 52, 63},                                          // 76
      {"Play Rempote File", "播放远程文件", 78, 102},                             // 77
      {"Played Time", "播放时间", 52, 66},                                        // 78
      {"Played Frame", "播放帧数", 52, 72},                                       // 79
      {"1X Play", "常速", 52, 49},                                                // 80
      {"X Fast", "倍快速", 52, 49},                                               // 81
      {"X Slow", "倍慢速", 52, 49},                                               // 82
      {"Cutting", "正在剪辑", 52, 49},                                            // 83
      {"Failed", "失败", 26, 42},                                                 // 84
      {"Cannot create directory", "生成目录失败", 78, 161},                       // 85
      {"Finish cutting recorder file", "视频剪辑完成", 78, 196},                  // 86
      {"Cut recorder file failure", "视频剪辑失败", 78, 175},                     // 87
      {"Downloading", "正在下载", 52, 66},                                        // 88
      {"Finish downloading recorder files", "下载录象文件完成", 104, 231},        // 89
      {"Download recorder files failure", "下载录象文件失败", 104, 217},          // 90
      {"Save File Name", "保存文件名", 65, 84},                                   // 91
      {"Please Check Connect Parameter", "请检查输入的连接参数", 130, 180},       // 92
      {"Connecting, Please wait...", "正在连接服务器，请稍候......", 168, 175},   // 93
      {"Connect server failure", "连接服务器失败", 91, 164},                      // 94
      {"No useable channel", "服务器没有录象通道", 117, 126},                     // 95
      {"Searching, Please wait...", "正在搜索录象文件，请稍候......", 195, 175},  // 96
      {"Find Record File Failed", "搜索录象文件失败", 104, 161},                  // 97
      {"Communicate Failed", "与服务器通讯失败", 104, 128},                       // 98
      {"Recv Data End From Server", "从服务器接收数据完成", 130, 150},            // 99
  }};
  return kTable;
}

// Matches the whole text, with case and inner spaces significant: "Play" gives "播放", but "play"
// finds no row. The punctuation rows therefore apply only when the text is that single mark; a
// comma inside a longer text is not replaced, and a sentence is not translated word by word.
QString TranslateText(const QString& english) {
  // Blanks at either end would defeat the exact comparison, so they are removed first: " Pause "
  // is looked up as "Pause". They are not put back, so a caller that needs padding must add it to
  // the result.
  const QString key = english.trimmed();
  // The first match ends the search, so a second row with the same English key further down would
  // never be reached. The Chinese bytes are decoded as UTF-8, which requires the literals above to
  // be compiled as UTF-8.
  for (const ReplayTextRow& row : ReplayTextTable::rows()) {
    if (key == QLatin1String(row.english)) return QString::fromUtf8(row.chinese);
  }
  // An unknown text comes back in English, but trimmed: " Foo " returns "Foo". Empty or all-blank
  // input returns an empty string, since no row has an empty key.
  return key;
}

// Expects the text exactly as TranslateText returns it. Nothing is trimmed here, so one extra
// blank misses the row and leads to the estimate at the end.
int TextPixelWidth(const QString& chinese) {
  // Only the Chinese column is compared, so an English text misses even when it is a key in the
  // table. Each row tested is decoded to a QString again, and a miss decodes the whole table,
  // which matters if this is called in a tight loop.
  for (const ReplayTextRow& row : ReplayTextTable::rows()) {
    if (chinese == QString::fromUtf8(row.chinese)) return row.chineseWidth;
  }
  // Estimates 7 pixels for each UTF-16 unit, so "Foo" gives 21 and an empty text 0. An English key
  // gets this estimate too, not a width from its row: "Warning" gives 7 * 7 = 49, although its row
  // holds 26 and 42.
  return 7 * static_cast<int>(chinese.size());
}

}  // namespace playback
