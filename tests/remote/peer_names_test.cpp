// What peers send becomes what the operator sees and what lands on disk: chat messages cut and
// broken for the conversation, offered file names made safe and free.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/gbk.h"
#include "remote/chat_text.h"
#include "remote/send_and_receive_file_form.h"

namespace {

// Gives the GBK bytes a peer would put on the wire for the text. The size is passed on explicitly,
// so the array's length comes from the conversion and not from a search for a terminating zero.
QByteArray gbk(const QString& text) {
  const std::string bytes = platform::utf8ToGbk(text.toStdString());
  return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A chat message is a header line followed by at least one text line. The header ends in CR LF as
// well, so that ending alone proves nothing: "hello\r\n" is a single finished line, counts as the
// header, and must give false.
TEST(ChatText, AMessageMayEndOnlyAfterATextLineEndedByCrLf) {
  struct Case {
    QByteArray bytes;
    bool mayEnd;
  };
  for (const Case& c : {
           Case{"(2027-01-01 10:00:00)   DVR\r\nhello\r\n", true},
           Case{"(2027-01-01 10:00:00)   DVR\r\nhel", false},        // paused in the text line
           Case{"(2027-01-01 10:00:00)   DVR\r\n", false},           // paused after the header
           Case{"(2027-01-01 10:00:00)   DV", false},                // paused in the header
           Case{"(2027-01-01 10:00:00)   DVR\r\na\r\nb\r\n", true},  // more lines
           Case{"hello\r\n", false},
           Case{"", false},
       }) {
    SCOPED_TRACE(c.bytes.toStdString());
    EXPECT_EQ(remote::chatMessageMayEnd(c.bytes), c.mayEnd);
  }
}

TEST(ChatText, ALongMessageIsCutOnACharacterWithAMarkAndItsLinesAreBroken) {
  // The rows probe the cut around 8192 bytes. A keptBytes of -1 marks a message that has to come
  // through whole, with no mark after it.
  struct Case {
    const char* name;
    QByteArray bytes;
    qsizetype keptBytes;  // of the message, before the mark; -1: not cut
  };
  // 8191 ASCII bytes then a two-byte character: that character would straddle the limit.
  const QByteArray straddling = QByteArray(8191, 'a') + gbk(QStringLiteral("中文"));
  // Since 8192 is even, the cut falls between two characters here and 4096 of them stay. The
  // straddling row, 8195 bytes long, has to back up by one byte to 8191 instead.
  const QByteArray chinese = gbk(QString(5000, QChar(0x4E2D)));  // 10000 bytes
  for (const Case& c : {
           Case{"short", "(t)   DVR\r\nhi\r\n", -1},
           Case{"exactly the limit", QByteArray(remote::kShownMessageBytes, 'b'), -1},
           Case{"character straddling the limit", straddling, 8191},
           Case{"two-byte characters", chinese, 8192},
           Case{"64 KiB on one line", QByteArray(64 * 1024, 'c'), 8192},
       }) {
    SCOPED_TRACE(c.name);
    // The prefix goes in front of the message and is broken into lines along with it, so the
    // length check below covers it too.
    const QStringList lines = remote::chatDisplayLines(QStringLiteral("[From：x]    "), c.bytes);
    for (const QString& line : lines) EXPECT_LE(line.size(), remote::kShownLineChars);
    // Joining the lines without a separator undoes the breaking. This works for the rows that are
    // cut because their messages hold no line breaks of their own.
    QString shown = lines.join(QString());
    ASSERT_TRUE(shown.startsWith(QStringLiteral("[From：x]    ")));
    shown.remove(0, QStringLiteral("[From：x]    ").size());
    // The mark gives the number of bytes left out: 8195 - 8191 = 4 for the straddling row, 10000 -
    // 8192 = 1808 for the Chinese one. The max only keeps -1 out of the sum for rows that are not
    // cut.
    const QString mark = QStringLiteral("……（消息过长，以下 %1 字节未显示）")
                             .arg(c.bytes.size() - std::max<qsizetype>(c.keptBytes, 0));
    if (c.keptBytes < 0) {
      EXPECT_FALSE(shown.contains(QStringLiteral("消息过长")));
      continue;
    }
    ASSERT_TRUE(shown.endsWith(mark)) << shown.right(60).toStdString();
    shown.chop(mark.size());
    // What is shown is the message's start, whole characters only.
    EXPECT_EQ(gbk(shown), c.bytes.left(c.keptBytes));
  }
}

TEST(ChatText, LinesOfOurOwnAreBrokenButNeverInsideACharacter) {
  // A character outside the basic plane falls on the break.
  const QString text = QString(remote::kShownLineChars - 1, QLatin1Char('x')) +
                       QString::fromUcs4(U"\U0001F600") + QStringLiteral("\r\nnext\r\n");
  // The emoji takes two UTF-16 units, and only the first would still fit on the line, so the break
  // moves in front of the pair. The CR LF at the end of the text adds no empty fourth line.
  const QStringList lines = remote::chatDisplayLines(text);
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0], QString(remote::kShownLineChars - 1, QLatin1Char('x')));
  EXPECT_EQ(lines[1], QString::fromUcs4(U"\U0001F600"));
  EXPECT_EQ(lines[2], QStringLiteral("next"));
}

// Both kinds of slash end a folder, control characters including 0x7f become underscores, and a
// name that is empty or just dots becomes "_". A leading dot before other text is kept.
TEST(FileOfferName, TheOfferedNameLosesFoldersAndControlsAndFitsTwoHundredBytes) {
  struct Case {
    QString offered;
    QString safe;
  };
  const QString longStem(300, QLatin1Char('n'));
  // The limit counts UTF-8 bytes and the extension survives the cut. Here 65 characters make 195
  // bytes, 199 with ".mpg"; one more character would make 202.
  const QString longChinese(100, QChar(0x5F55));  // 300 bytes of UTF-8
  for (const Case& c : {
           Case{QStringLiteral("a.txt"), QStringLiteral("a.txt")},
           Case{QStringLiteral("../../etc/evil"), QStringLiteral("evil")},
           Case{QStringLiteral("C:\\Users\\op\\录像.mpg"), QStringLiteral("录像.mpg")},
           Case{QStringLiteral("x\ny\tz\x7f.bin"), QStringLiteral("x_y_z_.bin")},
           Case{QStringLiteral(".."), QStringLiteral("_")},
           Case{QStringLiteral("dir/"), QStringLiteral("_")},
           Case{QStringLiteral("."), QStringLiteral("_")},
           Case{QStringLiteral(".hidden"), QStringLiteral(".hidden")},
           Case{longStem + QStringLiteral(".mpg"), QString(196, QLatin1Char('n')) + ".mpg"},
           Case{longChinese + QStringLiteral(".mpg"), QString(65, QChar(0x5F55)) + ".mpg"},
       }) {
    SCOPED_TRACE(c.offered.toStdString());
    const QString safe = TFileOffer::safeName(c.offered);
    EXPECT_EQ(safe, c.safe);
    EXPECT_LE(safe.toUtf8().size(), TFileOffer::kMaxNameBytes);
  }
}

TEST(FileOfferName, ATakenNameGetsTheFirstFreeNumber) {
  QTemporaryDir dir;
  const QDir folder(dir.path());
  struct Case {
    QString name;
    QStringList existing;
    QString free;
  };
  // With ".mpg" this stem fills the 200 bytes exactly. The suffix " (2)" needs four more, so the
  // stem shrinks to 192: 192 + 4 + 4 = 200.
  const QString longStem(196, QLatin1Char('n'));
  // Numbering starts at 2 and goes in front of the extension. The leading dot of ".hidden" does
  // not begin an extension, so there the number goes at the end.
  for (const Case& c : {
           Case{QStringLiteral("a.txt"), {}, QStringLiteral("a.txt")},
           Case{QStringLiteral("a.txt"), {QStringLiteral("a.txt")}, QStringLiteral("a (2).txt")},
           Case{QStringLiteral("a.txt"),
                {QStringLiteral("a.txt"), QStringLiteral("a (2).txt")},
                QStringLiteral("a (3).txt")},
           Case{QStringLiteral("noext"), {QStringLiteral("noext")}, QStringLiteral("noext (2)")},
           Case{QStringLiteral(".hidden"),
                {QStringLiteral(".hidden")},
                QStringLiteral(".hidden (2)")},
           // The number still fits in 200 bytes: the stem gives way.
           Case{longStem + ".mpg", {longStem + ".mpg"}, longStem.left(192) + " (2).mpg"},
       }) {
    SCOPED_TRACE(c.name.toStdString());
    for (const QString& name : c.existing) {
      QFile f(folder.filePath(name));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(TFileOffer::freePath(dir.path(), c.name), folder.filePath(c.free));
    // The rows share one folder, so each removes its files; a leftover "a.txt" would change the
    // answer for a later row.
    for (const QString& name : c.existing) QFile::remove(folder.filePath(name));
  }
  // A dangling link is a taken name too: the file would be made where it points.
  ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("nowhere")),
                          folder.filePath(QStringLiteral("l.bin"))));
  // An existence test that follows links reports this name as free, because the target is missing.
  // The link itself has to count.
  EXPECT_EQ(TFileOffer::freePath(dir.path(), QStringLiteral("l.bin")),
            folder.filePath(QStringLiteral("l (2).bin")));
}

}  // namespace
