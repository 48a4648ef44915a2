#include "worklog/work_log_event_names.h"

// Shown on screen and printed; the same codes name the events in records from servers.
const std::array<std::string_view, kWorkLogEventCount> WorkLogEventNames = {
    "启动系统",                          // 0: system started
    "登录系统",                          // 1: logged in
    "锁定系统",                          // 2: system locked
    "退出系统",                          // 3: system exited
    "关闭Windows",                       // 4: Windows shut down
    "重启Windows",                       // 5: Windows restarted
    "进入通用设置",                      // 6: entered general settings
    "退出并保存通用设置",                // 7: left general settings, saved
    "退出不保存通用设置",                // 8: left general settings, not saved
    "进入副控设置",                      // 9: entered client settings
    "退出并保存副控设置",                // 10: left client settings, saved
    "退出不保存副控设置",                // 11: left client settings, not saved
    "开始预览",                          // 12: live view started
    "停止预览",                          // 13: live view stopped
    "预览失败",                          // 14: live view failed
    "开始录像",                          // 15: recording started
    "停止录像",                          // 16: recording stopped
    "录像失败",                          // 17: recording failed
    "打开报警侦测",                      // 18: alarm detection switched on
    "开始视频丢失报警",                  // 19: video-loss alarm began
    "开始视频移动报警",                  // 20: motion alarm began
    "开始探头报警",                      // 21: sensor alarm began
    "停止报警",                          // 22: alarm stopped
    "打开自动工作",                      // 23: automatic operation switched on
    "关闭自动工作",                      // 24: automatic operation switched off
    "控制摄像机",                        // 25: camera controlled
    "进入本地回放",                      // 26: entered local playback
    "退出本地回放",                      // 27: left local playback
    "进入远程回放",                      // 28: entered remote playback
    "退出远程回放",                      // 29: left remote playback
    "进入远程控制",                      // 30: entered remote control
    "退出远程控制",                      // 31: left remote control
    "预览抓帧",                          // 32: snapshot taken from live view
    "回放抓帧",                          // 33: snapshot taken from playback
    "进入日志管理",                      // 34: entered log management
    "退出日志管理",                      // 35: left log management
    "打开声音监听",                      // 36: audio monitoring switched on
    "关闭声音监听",                      // 37: audio monitoring switched off
    "进入用户管理",                      // 38: entered user management
    "退出并保存用户管理",                // 39: left user management, saved
    "退出不保存用户管理",                // 40: left user management, not saved
    "进入语音广播",                      // 41: entered voice broadcast
    "退出语音广播",                      // 42: left voice broadcast
    "进入矩阵控制",                      // 43: entered matrix control
    "退出矩阵控制",                      // 44: left matrix control
    "进入聊天室",                        // 45: entered chat room
    "退出聊天室",                        // 46: left chat room
    "进入视频切换",                      // 47: entered video cycling setup
    "退出并开始视频切换",                // 48: left video cycling setup, cycling started
    "退出不开始视频切换",                // 49: left video cycling setup, cycling not started
    "进入网络巡更",                      // 50: entered network patrol
    "退出网络巡更",                      // 51: left network patrol
    "开始网络巡更",                      // 52: network patrol started
    "停止网络巡更",                      // 53: network patrol stopped
    "查看远程连接信息",                  // 54: viewed remote connection information
    "退出查看客户连接",                  // 55: left the client connection view
    "查看本地磁盘状况",                  // 56: viewed local disk status
    "查看远程磁盘状况",                  // 57: viewed remote disk status
    "进入报警输出控制",                  // 58: entered alarm-output control
    "退出报警输出控制",                  // 59: left alarm-output control
    "进入电子地图",                      // 60: entered electronic map
    "退出电子地图",                      // 61: left electronic map
    "锁定云台",                          // 62: PTZ locked
    "解锁云台",                          // 63: PTZ unlocked
    "连接失败",                          // 64: connection failed
    "通信失败",                          // 65: communication failed
    "验证失败，客户自动关闭连接",        // 66: verification failed, client closed the connection
    "客户申请连接，验证失败，拒绝连接",  // 67: client asked to connect, verification failed,
                                         // refused
    "客户申请连接，验证成功，允许连接",  // 68: client asked to connect, verified, allowed
    "客户连接终止",                      // 69: client connection ended
    "查看远程报警信息",                  // 70: viewed remote alarm information
    "盘满，开始清盘",                    // 71: disk full, clearing started
    "在本地设置里，按了<应用>按钮",      // 72: the Apply button was pressed in the local settings
    "开始检测磁盘",                      // 73: disk check started
    "未知",                              // 74: unknown
};

QString workLogEventName(int code) {
  if (code < 0 || code >= kWorkLogEventCount) return {};
  const std::string_view name = WorkLogEventNames[static_cast<std::size_t>(code)];
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}
