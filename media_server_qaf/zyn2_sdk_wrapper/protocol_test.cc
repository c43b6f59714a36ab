/*
 * Packs CommonReq and CommonResp into frames, decodes them as the transport does, and checks that
 * msg round-trips byte for byte, including zero bytes. Fixed frames pin the exact bytes of a
 * packed answer and request, and show that decoding accepts any server type and uri. A frame cut
 * short must throw. MsgToHeader is checked to parse Headers, keep unknown fields, and report
 * failure on malformed input.
 */
#include "media_server_qaf/zyn2_sdk_wrapper/protocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "media_server_library/base/packer.h"
#include "media_server_library/base/unpacker.h"
#include "media_server_qaf/zyn2_sdk_wrapper/util.h"
#include "zyn2.pb.h"

namespace orvex {
namespace zyn_wrapper {
namespace {

using base::Packer;
using base::Unpacker;

std::string FrameOf(const base::Packet& packet) {
  Packer p(Packer::kDefaultSize);
  packet.Pack(&p);
  return std::string(p.Buffer(), p.Length());
}

// A Header with a negative seqid and a message holding zero bytes, used to check that binary msg
// content survives.
std::string HeaderBytes() {
  Header h;
  h.set_seqid(-5);
  h.set_uri(UriLogin);
  h.set_connindex(77);
  h.set_message(std::string("\0\x01\0\xFF", 4));
  h.set_ack(true);
  h.set_errcode(999);
  return h.SerializeAsString();
}

// Decodes as the transport does: the numbers of the packet header first, then
// the packet from the server type on.
template <typename P>
P Decode(const std::string& frame, uint16_t* server_type, uint16_t* uri) {
  Unpacker u(frame.data(), static_cast<uint32_t>(frame.size()), false, true);
  *server_type = u.PopUint16();
  *uri = u.PopUint16();
  // Rewinding after the peek lets Unmarshall read the server type and uri again itself.
  u.Rewind();
  P packet;
  packet.Unmarshall(&u);
  return packet;
}

template <typename P>
void ExpectRoundTrip(uint16_t packet_uri) {
  // The cases cover an empty msg, a single zero byte, embedded zeros, a real Header and 40000
  // bytes.
  const std::vector<std::string> messages = {
      "", std::string(1, '\0'), std::string("\0a\0b\0", 5), HeaderBytes(),
      std::string(40000, '\0'),
  };
  for (const std::string& msg : messages) {
    P out;
    out.msg = msg;
    const std::string frame = FrameOf(out);

    // The starting values differ from the expected ones (0 and packet_uri), so a decode that
    // writes nothing is caught.
    uint16_t server_type = 1;
    uint16_t uri = 0;
    const P in = Decode<P>(frame, &server_type, &uri);
    EXPECT_EQ(server_type, 0);
    EXPECT_EQ(uri, packet_uri);
    EXPECT_EQ(in.ServerType(), 0);
    EXPECT_EQ(in.Uri(), packet_uri);
    EXPECT_EQ(in.msg, msg) << msg.size() << " bytes";
  }
}

// The literal 4094, rather than UriCommonRequest, also pins the enum's value.
TEST(ProtocolTest, CommonReqRoundTripsBinaryMsg) { ExpectRoundTrip<CommonReq>(4094); }

TEST(ProtocolTest, CommonRespRoundTripsBinaryMsg) { ExpectRoundTrip<CommonResp>(4095); }

TEST(ProtocolTest, FrameBytesOfAnAnswer) {
  CommonResp resp;
  resp.msg = std::string("\x08\x00", 2);
  // Both frames are pinned byte for byte. The request, with an empty msg, is two bytes shorter
  // than the answer, whose msg holds two bytes.
  EXPECT_EQ(FrameOf(resp), std::string("\x0A\x00\x00\x00\xFF\x0F\x02\x00\x08\x00", 10));
  CommonReq req(5);
  EXPECT_EQ(req.ServerType(), 5);
  EXPECT_EQ(FrameOf(req), std::string("\x08\x00\x05\x00\xFE\x0F\x00\x00", 8));
}

// Unmarshall checks neither number, so server type 7 and uri 1 decode as a CommonReq.
TEST(ProtocolTest, AnyServerTypeAndUriDecodeAsCommonReq) {
  const std::string frame("\x0B\x00\x07\x00\x01\x00\x03\x00xyz", 11);
  uint16_t server_type = 0;
  uint16_t uri = 0;
  const CommonReq req = Decode<CommonReq>(frame, &server_type, &uri);
  EXPECT_EQ(server_type, 7);
  EXPECT_EQ(uri, 1);
  EXPECT_EQ(req.ServerType(), 7);
  EXPECT_EQ(req.Uri(), 1);
  EXPECT_EQ(req.msg, "xyz");
}

// The frame's msg claims more bytes than remain, and the unpacker throws std::underflow_error
// instead of reading past the end.
TEST(ProtocolTest, BodyShorterThanItsMsgUnderflows) {
  const std::string frame("\x0A\x00\x00\x00\xFE\x0F\x05\x00" "ab", 10);
  uint16_t server_type = 0;
  uint16_t uri = 0;
  EXPECT_THROW(Decode<CommonReq>(frame, &server_type, &uri), std::underflow_error);
}

// MsgToHeader returns a parsed Header and a success flag. An empty msg parses as a default Header,
// while truncated or malformed input reports false.
TEST(MsgToHeaderTest, ParsesOrReportsFailure) {
  struct Case {
    const char* name;
    std::string msg;
    bool ok;
  };
  const Case cases[] = {
      {"empty msg is a default Header", "", true},
      {"full Header", HeaderBytes(), true},
      {"unknown field kept", std::string("\x10\x05\xF8\x07\x2A", 5), true},
      {"truncated varint", std::string("\x08\xFF", 2), false},
      {"message longer than msg", std::string("\x22\x05\x00", 3), false},
      {"field number 0", std::string("\x00\x01", 2), false},
  };
  for (const Case& c : cases) {
    // The case name is printed on failure to tell the cases apart.
    EXPECT_EQ(MsgToHeader(c.msg).second, c.ok) << c.name;
  }

  const auto empty = MsgToHeader("");
  EXPECT_EQ(empty.first.uri(), 0);
  EXPECT_EQ(empty.first.seqid(), 0);
  EXPECT_TRUE(empty.first.message().empty());

  const auto full = MsgToHeader(HeaderBytes());
  EXPECT_EQ(full.first.seqid(), -5);
  EXPECT_EQ(full.first.uri(), 100);
  EXPECT_EQ(full.first.message(), std::string("\0\x01\0\xFF", 4));

  const auto unknown = MsgToHeader(std::string("\x10\x05\xF8\x07\x2A", 5));
  EXPECT_EQ(unknown.first.uri(), 5);
  // The unknown field is kept, so serializing again yields the input bytes unchanged.
  EXPECT_EQ(unknown.first.SerializeAsString(), std::string("\x10\x05\xF8\x07\x2A", 5));
}

}  // namespace
}  // namespace zyn_wrapper
}  // namespace orvex
