// The frame dumps of the README against the real server binary: the request
// dumps go to the server as they stand, and what it sends back must be the
// README's answer dumps byte for byte. The tables that spell the dumps out,
// the large-value example of the frame format and the example log line are
// checked as well, so that the README's examples cannot drift from the server.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media_server_library/base/packer.h"
#include "media_server_qaf/zyn2_sdk_wrapper/e2e/server_process.h"
#include "media_server_qaf/zyn2_sdk_wrapper/e2e/test_client.h"
#include "media_server_qaf/zyn2_sdk_wrapper/protocol.h"
#include "zyn2.pb.h"

namespace orvex {
namespace zyn_wrapper {
namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 10s;

std::string ReadReadme() {
  std::ifstream in(ZYN2_README, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// "1a 00 fe" -> the three bytes.
std::string HexBytes(const std::string& hex) {
  std::string bytes;
  std::istringstream in(hex);
  std::string pair;
  while (in >> pair) bytes.push_back(static_cast<char>(std::stoi(pair, nullptr, 16)));
  return bytes;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char pair[4];
  for (unsigned char c : bytes) {
    std::snprintf(pair, sizeof(pair), out.empty() ? "%02x" : " %02x", c);
    out += pair;
  }
  return out;
}

// The 2-or-3-byte number of the frame format at `pos`; `used` is 0 when the
// bytes end first.
uint32_t VarLength(const std::string& s, size_t pos, size_t* used) {
  *used = 0;
  if (s.size() < pos + 2) return 0;
  const uint32_t word = static_cast<uint8_t>(s[pos]) | static_cast<uint8_t>(s[pos + 1]) << 8;
  if ((word & 0x8000) == 0) {
    *used = 2;
    return word;
  }
  if (s.size() < pos + 3) return 0;
  *used = 3;
  return static_cast<uint32_t>(static_cast<uint8_t>(s[pos + 2])) << 15 | (word & 0x7FFF);
}

// The packet uri of a frame, and where the bytes after it start.
uint16_t PacketUri(const std::string& frame, size_t* after) {
  size_t prefix = 0;
  VarLength(frame, 0, &prefix);
  *after = prefix + 4;
  if (prefix == 0 || frame.size() < *after) return 0;
  return static_cast<uint16_t>(static_cast<uint8_t>(frame[prefix + 2]) | static_cast<uint8_t>(frame[prefix + 3]) << 8);
}

// A run of dump lines (four spaces, then bytes as two lower-case hex digits
// one space apart), one frame a line, and the cells of the body rows of the
// table that follows it, if one does.
struct DumpBlock {
  size_t line = 0;
  std::vector<std::string> frames;
  std::vector<std::vector<std::string>> rows;
};

std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::istringstream in(row);
  std::string cell;
  std::getline(in, cell, '|');  // before the first bar
  while (std::getline(in, cell, '|')) {
    const size_t first = cell.find_first_not_of(' ');
    const size_t last = cell.find_last_not_of(' ');
    cells.push_back(first == std::string::npos ? std::string() : cell.substr(first, last - first + 1));
  }
  if (!cells.empty() && cells.back().empty()) cells.pop_back();  // after the last bar
  return cells;
}

std::vector<DumpBlock> DumpBlocks(const std::vector<std::string>& lines) {
  static const std::regex kDump("    ([0-9a-f]{2}( [0-9a-f]{2})*)");
  std::vector<DumpBlock> blocks;
  std::smatch m;
  for (size_t i = 0; i < lines.size();) {
    if (!std::regex_match(lines[i], m, kDump)) {
      ++i;
      continue;
    }
    DumpBlock block;
    block.line = i + 1;
    for (; i < lines.size() && std::regex_match(lines[i], m, kDump); ++i) block.frames.push_back(HexBytes(m[1]));
    size_t t = i;
    while (t < lines.size() && lines[t].empty()) ++t;
    // Title row and separator row first.
    for (size_t r = t; r < lines.size() && lines[r].rfind("|", 0) == 0; ++r) {
      if (r >= t + 2) block.rows.push_back(Cells(lines[r]));
    }
    blocks.push_back(std::move(block));
  }
  return blocks;
}

// The request frames of the dumps, in order, as one run of bytes.
std::string RequestBytes(const std::vector<DumpBlock>& blocks) {
  std::string requests;
  for (const DumpBlock& block : blocks) {
    for (const std::string& frame : block.frames) {
      size_t after = 0;
      if (PacketUri(frame, &after) == kCommonReqUri) requests += frame;
    }
  }
  return requests;
}

// The number of answer and event frames of the dumps.
size_t AnswerCount(const std::vector<DumpBlock>& blocks) {
  size_t count = 0;
  for (const DumpBlock& block : blocks) {
    for (const std::string& frame : block.frames) {
      size_t after = 0;
      if (PacketUri(frame, &after) == kCommonRespUri) ++count;
    }
  }
  return count;
}

// What identifies a log line: its severity letter, its source file and line
// ("zyn-wrapper.cc:157"), and its message.
struct LogLine {
  std::string severity;
  std::string place;
  std::string message;
};

std::string Describe(const LogLine& line) { return line.severity + " " + line.place + "] " + line.message; }

// The log lines in `text`, each matched by `format`, whose groups 1 to 3
// are the severity, the place and the message.
std::vector<LogLine> LogLines(const std::string& text, const std::regex& format) {
  std::vector<LogLine> found;
  for (std::sregex_iterator it(text.begin(), text.end(), format), end; it != end; ++it) {
    found.push_back(LogLine{(*it)[1], (*it)[2], (*it)[3]});
  }
  return found;
}

// The hex groups in backticks of a table cell, in order.
std::vector<std::string> HexGroups(const std::string& cell) {
  static const std::regex kGroup("`([0-9a-f]{2}( [0-9a-f]{2})*)`");
  std::vector<std::string> groups;
  for (std::sregex_iterator it(cell.begin(), cell.end(), kGroup), end; it != end; ++it) {
    groups.push_back(HexBytes((*it)[1]));
  }
  return groups;
}

class ReadmeFramesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string readme = ReadReadme();
    ASSERT_FALSE(readme.empty()) << "cannot read " << ZYN2_README;
    lines_ = Lines(readme);
    blocks_ = DumpBlocks(lines_);
    ASSERT_FALSE(blocks_.empty()) << "no frame dump in " << ZYN2_README;
  }

  std::vector<std::string> lines_;
  std::vector<DumpBlock> blocks_;
};

// The README's dumps form one exchange: its requests in order, then every
// frame the server sent back, in the order it sent them.
TEST_F(ReadmeFramesTest, AnswerDumpsAreWhatTheServerSendsForTheRequestDumps) {
  std::string requests;
  std::vector<std::string> answers;
  for (const DumpBlock& block : blocks_) {
    for (const std::string& frame : block.frames) {
      size_t after = 0;
      const uint16_t uri = PacketUri(frame, &after);
      size_t prefix = 0;
      EXPECT_EQ(VarLength(frame, 0, &prefix), frame.size())
          << "README line " << block.line << ": the frame length does not count the dump: " << Hex(frame);
      size_t used = 0;
      const uint32_t msg_length = VarLength(frame, after, &used);
      EXPECT_EQ(msg_length, frame.size() - after - used)
          << "README line " << block.line << ": the msg length does not count the rest of the dump: " << Hex(frame);
      if (uri == kCommonReqUri) {
        requests += frame;
      } else {
        EXPECT_EQ(uri, kCommonRespUri) << "README line " << block.line << ": " << Hex(frame);
        answers.push_back(frame);
      }
    }
  }
  ASSERT_FALSE(requests.empty()) << "no request dump in the README";
  ASSERT_FALSE(answers.empty()) << "no answer dump in the README";

  ListeningServer server = StartOnFreePort({"--mode", "1"}, kWait);
  ASSERT_NE(server.port, 0) << server.process->Stderr();
  TestClient conn;
  ASSERT_TRUE(conn.Connect("127.0.0.1", server.port));
  ASSERT_TRUE(conn.SendRaw(requests));
  for (size_t i = 0; i < answers.size(); ++i) {
    const std::optional<Frame> got = conn.ReadFrame(kWait);
    ASSERT_TRUE(got.has_value()) << "the server sent no frame " << i + 1 << "; the README shows " << Hex(answers[i]);
    // The server writes the shortest length prefix, as EncodeFrame does.
    EXPECT_EQ(Hex(EncodeFrame(got->server_type, got->uri, got->body)), Hex(answers[i]))
        << "frame " << i + 1 << " differs from the README's dump";
  }

  // A result answer comes through the same queue as the frames above, after
  // them: the server sent no frame that the README leaves out.
  MessageSubReq fence;
  fence.set_channel("readme-fence");
  constexpr int64_t kFenceSeqId = 1000;
  ASSERT_TRUE(conn.SendRequest(kFenceSeqId, UriMessageSubscribe, fence.SerializeAsString()));
  const std::optional<Header> h = conn.ReadHeader(kWait);
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->seqid(), kFenceSeqId) << "a frame the README does not show: " << h->ShortDebugString();
  EXPECT_EQ(h->uri(), UriMessageSubscribe);
}

// The table after a dump names its bytes: its hex groups, in order, are the
// dump, and the lengths it states are the ones the bytes hold.
TEST_F(ReadmeFramesTest, TablesAfterTheDumpsSpellOutTheirBytes) {
  static const std::regex kLengthMeaning("(frame|msg) length (\\d+)\\b.*");
  static const std::regex kFrameRow("(\\d+) \\((\\d+) bytes\\)");
  static const std::regex kMsgLength("`([0-9a-f]{2}( [0-9a-f]{2})*)` msg length (\\d+)");
  size_t tables = 0;
  for (const DumpBlock& block : blocks_) {
    if (block.rows.empty()) continue;
    ++tables;
    SCOPED_TRACE("the table after README line " + std::to_string(block.line));
    std::smatch m;
    if (block.frames.size() == 1) {
      // One row per field: its bytes, then what they mean.
      std::string bytes;
      for (const auto& row : block.rows) {
        ASSERT_GE(row.size(), 2u);
        const std::vector<std::string> groups = HexGroups(row[0]);
        ASSERT_EQ(groups.size(), 1u) << row[0];
        bytes += groups[0];
        if (std::regex_match(row[1], m, kLengthMeaning)) {
          size_t used = 0;
          EXPECT_EQ(VarLength(groups[0], 0, &used), std::stoul(m[2])) << row[1];
          EXPECT_EQ(used, groups[0].size()) << row[0];
        }
      }
      EXPECT_EQ(Hex(bytes), Hex(block.frames[0]));
      continue;
    }
    // One row per frame: its number and size, then its bytes after the packet uri.
    ASSERT_EQ(block.rows.size(), block.frames.size());
    for (const auto& row : block.rows) {
      ASSERT_GE(row.size(), 2u);
      ASSERT_TRUE(std::regex_match(row[0], m, kFrameRow)) << row[0];
      const size_t index = std::stoul(m[1]);
      ASSERT_TRUE(index >= 1 && index <= block.frames.size()) << row[0];
      const std::string& frame = block.frames[index - 1];
      EXPECT_EQ(frame.size(), std::stoul(m[2])) << row[0];
      size_t after = 0;
      PacketUri(frame, &after);
      std::string bytes;
      for (const std::string& group : HexGroups(row[1])) bytes += group;
      EXPECT_EQ(Hex(bytes), Hex(frame.substr(after))) << row[1];
      ASSERT_TRUE(std::regex_search(row[1], m, kMsgLength)) << row[1];
      const std::string length = HexBytes(m[1]);
      size_t used = 0;
      EXPECT_EQ(VarLength(length, 0, &used), std::stoul(m[3])) << row[1];
      EXPECT_EQ(used, length.size()) << row[1];
    }
  }
  EXPECT_GT(tables, 0u) << "no table follows a dump";
}

// The example with large values is what the server's codec writes.
TEST_F(ReadmeFramesTest, LargeValueExampleIsWhatTheCodecWrites) {
  static const std::regex kExample(
      "a `Header` of (\\d+) bytes has the msg length `([0-9a-f ]+)`, and its frame of (\\d+) bytes starts "
      "with `([0-9a-f ]+)`");
  std::string text;
  for (const std::string& line : lines_) text += line + ' ';
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, kExample)) << "the README has no example with large values";
  CommonReq req;
  req.msg.assign(std::stoul(m[1]), 'x');
  base::Packer packer(base::Packer::kDefaultSize);
  req.Pack(&packer);
  const std::string frame(packer.Buffer(), packer.Length());
  EXPECT_EQ(frame.size(), std::stoul(m[3]));
  const std::string start = HexBytes(m[4]);
  EXPECT_EQ(Hex(frame.substr(0, start.size())), Hex(start));
  const std::string length = HexBytes(m[2]);
  size_t after = 0;
  PacketUri(frame, &after);
  EXPECT_EQ(Hex(frame.substr(after, length.size())), Hex(length));
}

// The example log line of the README is a line that the server writes,
// with the same severity, source file and line, and message: one of the lines
// it writes while it serves the README's requests.
TEST_F(ReadmeFramesTest, ExampleLogLineIsOneTheServerWrites) {
  // A log line in backticks: severity and date, time, thread, file:line] message.
  static const std::regex kExample(
      "`([DIWEF])\\d{4} \\d{2}:\\d{2}:\\d{2}\\.\\d{6} +\\d+ ([^ `\\]]+:\\d+)\\] ([^`]+)`");
  // A log line on standard error; other output may come before it on its line.
  static const std::regex kWritten("([DIWEF])\\d{4} [0-9:.]+ +\\d+ ([^ \\]]+:\\d+)\\] (.*)");
  std::string text;
  for (const std::string& line : lines_) text += line + ' ';
  const std::vector<LogLine> examples = LogLines(text, kExample);
  ASSERT_FALSE(examples.empty()) << "the README has no example log line";

  ListeningServer server = StartOnFreePort({"--mode", "1"}, kWait);
  ASSERT_NE(server.port, 0) << server.process->Stderr();
  TestClient conn;
  ASSERT_TRUE(conn.Connect("127.0.0.1", server.port));
  ASSERT_TRUE(conn.SendRaw(RequestBytes(blocks_)));
  // Every line about these frames is written before the frame is sent.
  for (size_t i = AnswerCount(blocks_); i > 0; --i) ASSERT_TRUE(conn.ReadFrame(kWait).has_value());
  // Once the server has ended, every line it wrote is on its standard error.
  server.process->Signal(SIGTERM);
  ASSERT_TRUE(server.process->WaitExit(kWait).has_value());
  std::vector<LogLine> written;
  for (const std::string& line : Lines(server.process->Stderr())) {
    for (LogLine& found : LogLines(line, kWritten)) written.push_back(std::move(found));
  }
  ASSERT_FALSE(written.empty()) << server.process->Stderr();

  for (const LogLine& example : examples) {
    bool found = false;
    std::string alike;  // lines with the example's message, to tell what drifted
    for (const LogLine& line : written) {
      found |= line.severity == example.severity && line.place == example.place && line.message == example.message;
      if (line.message == example.message) alike += "\n  " + Describe(line);
    }
    EXPECT_TRUE(found) << "the server writes no line " << Describe(example)
                       << (alike.empty() ? std::string(" nor any line with its message") : ", only:" + alike);
  }
}

}  // namespace
}  // namespace e2e
}  // namespace zyn_wrapper
}  // namespace orvex
