/*
 * Tests the logging statements end to end. Macro words must map to the five severities, the prefix
 * must keep the library layout, and each statement form must yield one captured line. The tests
 * check that arguments are not evaluated below minloglevel and that nested statements stay whole.
 * They check that long and escaped lines are cut near 30000 bytes without splitting an escape, and
 * that control bytes and backslashes are escaped so outside text cannot start a line or reach the
 * terminal. They also check that the stderr prefix follows a fake clock.
 */
#include "media_server_library/logging/log.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "media_server_library/logging/log_capture.h"
#include "media_server_library/logging/log_prefix.h"
#include "media_server_library/logging/log_test_util.h"

namespace orvex {
namespace logging {
namespace {

// GLOG_LEVEL must give compile-time constants: Notice and Warn share severity 2, and Debug is 0,
// below Info.
static_assert(GLOG_LEVEL(Debug) == 0 && GLOG_LEVEL(Info) == 1 && GLOG_LEVEL(Warn) == 2 &&
                  GLOG_LEVEL(Notice) == 2 && GLOG_LEVEL(Error) == 3 && GLOG_LEVEL(Fatal) == 4,
              "statement words map to the five severities");
static_assert(FIX_SEVERTIY(Debug) == RDEBUG && FIX_SEVERTIY(Notice) == WARNING, "");
static_assert(NUM_SEVERITIES == 5 && kDebug == RDEBUG && kFatal == FATAL, "");

TEST(SeverityTest, NamesLettersAndColours) {
  const char* names[] = {"DEBUG", "INFO", "WARNING", "ERROR", "FATAL"};
  const GLogColor colours[] = {COLOR_DEFAULT, COLOR_DEFAULT, COLOR_YELLOW, COLOR_RED, COLOR_RED};
  for (int s = 0; s < NUM_SEVERITIES; ++s) {
    EXPECT_STREQ(LogSeverityNames[s], names[s]);
    EXPECT_EQ(SeverityToColor(s), colours[s]) << names[s];
  }
}

TEST(LogPrefixTest, MatchesTheLibraryLayout) {
  struct Case {
    LogSeverity severity;
    int usec;
    uint32_t tid;
    int line;
    const char* expected;
  };
  // tid 4194303 has seven digits and runs past the five columns with no padding, while 99999 fills
  // them exactly. usec always takes six digits.
  const std::vector<Case> cases = {
      {kDebug, 123456, 1234, 42, "D1214 14:03:07.123456  1234 file.cc:42] "},
      {kInfo, 5, 7, 1, "I1214 14:03:07.000005     7 file.cc:1] "},
      {kWarning, 999999, 12345, 100, "W1214 14:03:07.999999 12345 file.cc:100] "},
      {kError, 0, 4194303, 7, "E1214 14:03:07.000000 4194303 file.cc:7] "},
      {kFatal, 10, 99999, 65535, "F1214 14:03:07.000010 99999 file.cc:65535] "},
  };
  // tm_mon counts from 0, so 11 prints as month 12. The year is not part of the prefix.
  struct tm t = {};
  t.tm_mon = 11;
  t.tm_mday = 14;
  t.tm_hour = 14;
  t.tm_min = 3;
  t.tm_sec = 7;
  for (const Case& c : cases) {
    char out[128];
    // 7 is the length of "file.cc". The name is copied by length, not up to a NUL.
    size_t n = FormatLogPrefix(out, c.severity, t, c.usec, c.tid, "file.cc", 7, c.line);
    EXPECT_EQ(std::string(out, n), c.expected);
  }
  EXPECT_STREQ(ConstBasename("media_server_library/base/event_loop.cc"), "event_loop.cc");
  EXPECT_STREQ(ConstBasename("main.cc"), "main.cc");
}

// Members are built in order: flags are saved first and restored last, standard error is captured
// next, then lines. Destruction runs in reverse.
class LogStatementTest : public ::testing::Test {
 protected:
  gflags::FlagSaver flags_;
  testing::StderrCapture quiet_;
  ScopedLogCapture capture_;
};

int g_evaluated = 0;
int Evaluated() { return ++g_evaluated; }
bool Condition() {
  ++g_evaluated;
  return true;
}

TEST_F(LogStatementTest, BelowTheMinimumLevelNothingIsEvaluated) {
  FLAGS_minloglevel = kInfo;
  g_evaluated = 0;
  EXPECT_FALSE(LOG_IS_ON(Debug));
  EXPECT_TRUE(LOG_IS_ON(Info));
  // Every statement form must skip its arguments when the level is off. That includes the
  // condition of LOG_IF2 and both byte arguments of LOG2_BYTES.
  LOG2(Debug, "%d", Evaluated());
  DO_LOG2(Debug, "%d", Evaluated());
  LOG_FAST2(Debug, "%d", Evaluated());
  SAFE_LOG2(Debug) << Evaluated();
  LOG_IF2(Debug, Condition(), "%d", Evaluated());
  LOG2_BYTES(Debug, "x", static_cast<size_t>(Evaluated()), "%d", Evaluated());
  EXPECT_EQ(g_evaluated, 0);
  EXPECT_TRUE(capture_.Lines().empty());

  LOG2(Info, "%d", Evaluated());
  EXPECT_EQ(g_evaluated, 1);
  // Raising the minimum to Fatal turns Error off too, so the count stays at 1.
  FLAGS_minloglevel = kFatal;
  LOG2(Error, "%d", Evaluated());
  EXPECT_EQ(g_evaluated, 1);
}

TEST_F(LogStatementTest, EachStatementIsOneLineWithItsSeverityAndText) {
  FLAGS_minloglevel = kDebug;
  LOG2(Debug, "on packet receive %ld, %d", 5L, 6);
  LOG2(Info, "plain");
  // Notice and Warn both record as kWarning. A streamed double uses the default stream format, so
  // 2.5 stays "2.5".
  SAFE_LOG2(Notice) << "piece " << 7 << ' ' << 2.5;
  SAFE_LOG2(Warn) << std::hex << 255;
  SAFE_LOG2(Warn) << 255;  // the next statement starts with fresh stream state
  LOG_IF2(Error, false, "not written");
  LOG_IF2(Error, 1 + 1 == 2, "written %s", "once");
  const std::vector<CapturedLine> lines = capture_.Lines();
  const std::vector<std::pair<int, std::string>> expected = {
      {kDebug, "on packet receive 5, 6"}, {kInfo, "plain"},        {kWarning, "piece 7 2.5"},
      {kWarning, "ff"},                   {kWarning, "255"},       {kError, "written once"}};
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].severity, expected[i].first);
    EXPECT_EQ(lines[i].text, expected[i].second);
  }
}

std::string LogsWhileFormatting() {
  LOG2(Info, "inner");
  return "outer";
}

TEST_F(LogStatementTest, StatementInsideAnotherStatementsArgumentsKeepsBothWhole) {
  FLAGS_minloglevel = kDebug;
  // The inner line is recorded first, because it completes while the outer stream is still open.
  // Neither line mixes into the other.
  SAFE_LOG2(Info) << "before " << LogsWhileFormatting() << " after";
  const std::vector<CapturedLine> lines = capture_.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "inner");
  EXPECT_EQ(lines[1].text, "before outer after");
}

// Both the printf path and the raw-bytes path stop a line between 29900 and 30000 characters, and
// only 'q's are kept.
TEST_F(LogStatementTest, OverlongLinesAreCutAtTheLibraryLimit) {
  FLAGS_minloglevel = kDebug;
  const std::string big(40000, 'q');
  LOG2(Info, "%s", big.c_str());
  LOG2_BYTES(Info, big.data(), big.size(), "q");
  const std::vector<CapturedLine> lines = capture_.Lines();
  ASSERT_EQ(lines.size(), 2u);
  for (const CapturedLine& line : lines) {
    EXPECT_LT(line.text.size(), 30000u);
    EXPECT_GT(line.text.size(), 29900u);
    EXPECT_EQ(line.text.find_first_not_of('q'), std::string::npos);
  }
}

TEST_F(LogStatementTest, OutsideBytesCannotEndTheLineOrReachTheTerminal) {
  FLAGS_minloglevel = kDebug;
  testing::StderrCapture err;
  using std::string_literals::operator""s;
  // The text holds a newline followed by a forged prefix, an ESC-led terminal sequence and a zero
  // byte. The s suffix keeps the bytes after the zero.
  const std::string user = "u\nE1214 10:00:00.000000  1 x.cc:1] forged\x1b[2J\x00!"s;
  LOG2(Debug, "login user %s", user.c_str());
  SAFE_LOG2(Info) << "payload " << user;
  SAFE_LOG2(Info) << "own newline\n";
  // A newline becomes the text "\n" and ESC becomes "\x1b". Through %s the string stops at its
  // zero byte, while the stream keeps "\x00!".
  const std::string escaped = "u\\nE1214 10:00:00.000000  1 x.cc:1] forged\\x1b[2J";
  const std::vector<CapturedLine> lines = capture_.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "login user " + escaped);
  EXPECT_EQ(lines[1].text, "payload " + escaped + "\\x00!");
  EXPECT_EQ(lines[2].text, "own newline\\n");
  // From the first line on: the one-time notice before start-up may precede it.
  const std::string all = err.Text();
  // After that point, exactly three newlines must appear, one per statement and none from the
  // text, with no raw ESC.
  const std::string text = all.substr(all.rfind('\n', all.find("login user")) + 1);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
}

TEST_F(LogStatementTest, ABackslashIsDoubledSoThatNoTextPassesForAnEscape) {
  FLAGS_minloglevel = kDebug;
  LOG2(Info, "path %s", "C:\\new");
  SAFE_LOG2(Info) << "sent \\n and \n!";
  const std::vector<CapturedLine> lines = capture_.Lines();
  ASSERT_EQ(lines.size(), 2u);
  // "C:\new" in the source holds one backslash, which is logged as two. The expected literal
  // spells those two as four.
  EXPECT_EQ(lines[0].text, "path C:\\\\new");
  EXPECT_EQ(lines[1].text, "sent \\\\n and \\n!");
}

TEST_F(LogStatementTest, EscapedLinesAreCutAtTheLibraryLimitBetweenEscapes) {
  FLAGS_minloglevel = kDebug;
  testing::StderrCapture err;
  const std::string many_tabs(20000, '\t');
  LOG2(Info, "%s", many_tabs.c_str());
  // Raw bytes behind the format: escapes of four bytes.
  const std::string many_zeros(20000, '\0');
  LOG2_BYTES(Info, many_zeros.data(), many_zeros.size(), "zeros ");
  const std::vector<CapturedLine> lines = capture_.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_GT(lines[0].text.size(), 29900u);
  // 20000 tabs escape to 40000 characters, so the line must be cut. An odd length would mean half
  // of a "\t" was kept.
  EXPECT_EQ(lines[0].text.size() % 2, 0u) << "an escape was cut";
  EXPECT_GT(lines[1].text.size(), 29900u);
  // The 6 characters of "zeros " are not escaped, and the rest must be whole four-character "\x00"
  // escapes.
  EXPECT_EQ((lines[1].text.size() - 6) % 4, 0u) << "an escape was cut";
  const std::string text = err.Text();
  for (const char* message : {"\\t\\t", "zeros \\x00"}) {
    const size_t at = text.find(std::string("] ") + message);
    ASSERT_NE(at, std::string::npos) << message;
    const size_t before = text.rfind('\n', at);
    const size_t start = before == std::string::npos ? 0 : before + 1;
    const size_t end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos) << message;
    // The whole written line, prefix and newline included, stays within 30000 bytes.
    EXPECT_LE(end + 1 - start, 30000u) << message;
  }
  EXPECT_EQ(text.back(), '\n');
}

// Every byte of a text reaches the line, the last one too, and the logger
// ends the line itself: the escaped message decodes back to the bytes.
TEST_F(LogStatementTest, EveryByteOfATextReachesTheLineAndDecodesBack) {
  FLAGS_minloglevel = kDebug;
  using std::string_literals::operator""s;
  // Texts ending in a zero byte, a newline, a backslash or a control byte check that the last byte
  // is kept and escaped, not taken as the end of the line.
  const std::vector<std::string> texts = {
      "abA\0TAIL"s, "zero at the end\0"s, "endsnl\n", "backslash at the end\\", "bell at the end\x07",
      "plain text",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(::testing::PrintToString(text));
    testing::StderrCapture err;
    ScopedLogCapture capture;
    // "%s" ends at a zero byte: such a text is streamed.
    if (text.find('\0') == std::string::npos) {
      LOG2(Info, "text %s", text.c_str());
    } else {
      SAFE_LOG2(Info) << "text " << text;
    }
    // The raw bytes follow the formatted "bytes 2: " and keep their zero bytes, so this path needs
    // no streaming.
    LOG2_BYTES(Info, text.data(), text.size(), "bytes %d: ", 2);
    const std::vector<CapturedLine> lines = capture.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(testing::Decoded(lines[0].text), "text " + text);
    EXPECT_EQ(testing::Decoded(lines[1].text), "bytes 2: " + text);
    // On standard error each message is followed by exactly one newline.
    const std::string written = err.Text();
    const size_t first = written.find("] " + lines[0].text + "\n");
    ASSERT_NE(first, std::string::npos) << written;
    const size_t second = written.find("] " + lines[1].text + "\n", first);
    ASSERT_NE(second, std::string::npos) << written;
    // The second line must end the output: its "] ", its text and one newline reach
    // written.size().
    EXPECT_EQ(second + 2 + lines[1].text.size() + 1, written.size()) << written;
    // Only two newlines appear from the first line on, so a text's own newline was escaped.
    EXPECT_EQ(std::count(written.begin() + first, written.end(), '\n'), 2) << written;
  }
}

TEST_F(LogStatementTest, BeforeStartUpLinesGoToStandardErrorWithThePrefix) {
  FLAGS_minloglevel = kDebug;
  testing::StderrCapture err;
  LOG2(Debug, "early %d", 1);
  SAFE_LOG2(Error) << "early " << 2;
  const std::string text = err.Text();
  // Matches the prefix after its letter: mmdd, the time with six-digit microseconds, a
  // space-padded thread id, then the file basename and line.
  const std::string prefix = "\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{6} +\\d+ log_test\\.cc:\\d+\\] ";
  EXPECT_TRUE(std::regex_search(
      text, std::regex("(^|\n)D" + prefix + "early 1\nE" + prefix + "early 2\n$")))
      << text;
}

// The prefix a thread reuses follows the clock into the next second, and a
// statement's file name and line are its own.
TEST_F(LogStatementTest, PrefixFollowsTheClockAcrossSecondsOnOneThread) {
  FLAGS_minloglevel = kDebug;
  // The fake clock starts at a fixed second. Advancing 999999 and then 2 microseconds moves from
  // .999999 into second + 1 at .000001.
  const time_t second = 1700000000;
  testing::FakeLogClock clock(second);
  clock.AdvanceMicros(999999);
  testing::StderrCapture err;
  LOG2(Debug, "first");
  const int first_line = __LINE__ - 1;
  clock.AdvanceMicros(2);
  LOG2(Info, "second");
  const int second_line = __LINE__ - 1;

  auto expected = [](char letter, time_t at, const char* usec, int line, const char* text) {
    struct tm tm_time;
    localtime_r(&at, &tm_time);
    char out[128];
    // Builds the expected line in the prefix layout. The thread id comes from gettid,
    // right-aligned in five columns, and the time from localtime_r.
    std::snprintf(out, sizeof(out), "%c%02d%02d %02d:%02d:%02d.%s %5ld log_test.cc:%d] %s\n",
                  letter, tm_time.tm_mon + 1, tm_time.tm_mday, tm_time.tm_hour, tm_time.tm_min,
                  tm_time.tm_sec, usec, static_cast<long>(syscall(SYS_gettid)), line, text);
    return std::string(out);
  };
  const std::string text = err.Text();
  // The two lines must appear back to back, the second with the next second's time and its own
  // line number, which shows the reused prefix was refreshed.
  EXPECT_NE(text.find(expected('D', second, "999999", first_line, "first") +
                      expected('I', second + 1, "000001", second_line, "second")),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace logging
}  // namespace orvex
