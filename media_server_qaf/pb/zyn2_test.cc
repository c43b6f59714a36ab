/*
 * Checks the compiled zyn2 schema through protobuf reflection, and checks its wire behaviour
 * against bytes built by hand. Varint, VarintField and LengthField write tags and values directly,
 * so the expected bytes never come from the serializer under test. NewMessage turns a message name
 * into a fresh instance, which lets the table-driven cases name their types as strings.
 * RuntimeLogCapture replaces the protobuf log handler while it lives and gathers ERROR lines in a
 * function-static vector. The UTF-8 test clears that vector before each parse or serialize and
 * then counts the lines. Each test builds its own messages and shares no state with the others.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include "zyn2.pb.h"

namespace orvex {
namespace zyn_wrapper {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;
using google::protobuf::MessageFactory;

// Hand-built wire bytes, so the tests do not depend on the serializer they check.
std::string Varint(uint64_t v) {
  // Base-128 little-endian groups: each byte carries seven low bits, with the high bit set while
  // more bytes follow. For example, 300 gives 0xAC (44 | 0x80) and then 0x02 (300 >> 7).
  std::string out;
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
  return out;
}

std::string VarintField(int number, uint64_t v) {
  // The tag is the field number shifted left by three, with wire type 0 (varint) in the low bits,
  // so field 3 gives the tag byte 0x18.
  return Varint(static_cast<uint64_t>(number) << 3) + Varint(v);
}

std::string LengthField(int number, const std::string& payload) {
  // Wire type 2 (length-delimited) is the tag, then the byte count as a varint, then the raw
  // payload, so LengthField(1, "ch") is 0x0A 0x02 'c' 'h'.
  return Varint((static_cast<uint64_t>(number) << 3) | 2) + Varint(payload.size()) + payload;
}

// Collects what the protobuf runtime logs while it is alive.
class RuntimeLogCapture {
 public:
  // Keeps the previous handler so the destructor can put it back; nested captures restore in
  // reverse order.
  RuntimeLogCapture() { previous_ = google::protobuf::SetLogHandler(&RuntimeLogCapture::Record); }
  ~RuntimeLogCapture() {
    google::protobuf::SetLogHandler(previous_);
    // Clearing the shared vector keeps captured lines from leaking into later tests.
    lines().clear();
  }
  // A function-local static, because Record is a plain function pointer with no object through
  // which to reach a member.
  static std::vector<std::string>& lines() {
    static std::vector<std::string> captured;
    return captured;
  }

 private:
  static void Record(google::protobuf::LogLevel level, const char*, int, const std::string& text) {
    // Only ERROR lines are kept, so the counts in the UTF-8 test ignore warnings and info.
    if (level == google::protobuf::LOGLEVEL_ERROR) lines().push_back(text);
  }
  google::protobuf::LogHandler* previous_;
};

// Every lookup by name searches the file that defines Header.
const FileDescriptor* SchemaFile() { return Header::descriptor()->file(); }

std::unique_ptr<Message> NewMessage(const std::string& name) {
  const Descriptor* d = SchemaFile()->FindMessageTypeByName(name);
  // Returns null for an unknown name; every caller asserts on it before use.
  if (d == nullptr) return nullptr;
  // GetPrototype yields the factory-owned default instance, and New() makes a separate heap
  // instance that the unique_ptr owns.
  return std::unique_ptr<Message>(MessageFactory::generated_factory()->GetPrototype(d)->New());
}

TEST(Zyn2SchemaTest, FileShape) {
  const FileDescriptor* file = SchemaFile();
  EXPECT_EQ("orvex.zyn_wrapper", file->package());
  EXPECT_EQ(FileDescriptor::SYNTAX_PROTO3, file->syntax());
  EXPECT_EQ(57, file->message_type_count());
  EXPECT_EQ(3, file->enum_type_count());
  EXPECT_EQ(0, file->dependency_count());
  EXPECT_EQ(0, file->service_count());
  for (int i = 0; i < file->message_type_count(); ++i) {
    // With no nested types, every message is top level, so FindMessageTypeByName on the file
    // reaches all of them.
    EXPECT_EQ(0, file->message_type(i)->nested_type_count()) << file->message_type(i)->name();
  }
  // LogoutReq declares no fields, so anything parsed into it is unknown; the unknown-field test
  // relies on this.
  EXPECT_EQ(nullptr, LogoutReq::descriptor()->FindFieldByNumber(1));
  EXPECT_EQ(0, LogoutReq::descriptor()->field_count());
}

TEST(Zyn2SchemaTest, EnumValues) {
  struct Case {
    const char* value;
    int number;
  } cases[] = {
      {"Msg", 0},           {"Stream", 1},         {"TopicEventSnapshot", 0},
      {"TopicEventJoin", 1}, {"TopicEventLeave", 2}, {"SET", 0},
      {"UPDATE", 1},        {"REMOVE", 2},
  };
  // Values are looked up by bare name on the file, which works because enum values share the scope
  // of their enum, not the enum's own.
  for (const auto& c : cases) {
    const auto* v = SchemaFile()->FindEnumValueByName(c.value);
    ASSERT_NE(nullptr, v) << c.value;
    EXPECT_EQ(c.number, v->number()) << c.value;
  }
}

// Fields whose number or type does not follow the obvious pattern of its neighbours.
TEST(Zyn2SchemaTest, FieldNumbersAndTypesWhereASlipIsLikely) {
  struct Case {
    const char* message;
    const char* field;
    int number;
    FieldDescriptor::Type type;
    bool repeated;
  } cases[] = {
      {"Header", "connIndex", 3, FieldDescriptor::TYPE_UINT64, false},
      {"Header", "message", 4, FieldDescriptor::TYPE_BYTES, false},
      {"Header", "errCode", 6, FieldDescriptor::TYPE_INT32, false},
      {"LoginReq", "areaCode", 3, FieldDescriptor::TYPE_UINT32, false},
      {"LoginReq", "presenceTimeout", 4, FieldDescriptor::TYPE_UINT32, false},
      {"LoginReq", "encryptSalt", 15, FieldDescriptor::TYPE_BYTES, false},
      {"LoginReq", "encryptKey", 14, FieldDescriptor::TYPE_STRING, false},
      {"LoginReq", "params", 16, FieldDescriptor::TYPE_STRING, false},
      {"MessageEvent", "message", 4, FieldDescriptor::TYPE_BYTES, false},
      {"MessageEvent", "sendTs", 5, FieldDescriptor::TYPE_INT64, false},
      {"StreamMessageReq", "message", 5, FieldDescriptor::TYPE_BYTES, false},
      {"StreamMessageEvent", "message", 4, FieldDescriptor::TYPE_BYTES, false},
      {"StreamMessageEvent", "topic", 5, FieldDescriptor::TYPE_STRING, false},
      {"StreamMessageEvent", "publisher", 6, FieldDescriptor::TYPE_STRING, false},
      {"StreamTopicEvent", "type", 1, FieldDescriptor::TYPE_INT32, false},
      {"StreamTopicEvent", "infos", 4, FieldDescriptor::TYPE_MESSAGE, true},
      {"StreamSubTopicResp", "failed", 4, FieldDescriptor::TYPE_STRING, true},
      {"StorageChannelReq", "opType", 3, FieldDescriptor::TYPE_ENUM, false},
      {"StorageChannelReq", "recordUid", 8, FieldDescriptor::TYPE_BOOL, false},
      {"StorageChannelEvent", "items", 4, FieldDescriptor::TYPE_MESSAGE, true},
      {"StorageChannelEvent", "majorRev", 5, FieldDescriptor::TYPE_INT64, false},
      {"StorageUserReq", "opType", 2, FieldDescriptor::TYPE_ENUM, false},
      {"PresenceWhereNowResp", "channels", 3, FieldDescriptor::TYPE_MESSAGE, true},
      {"PresenceEvent", "snapshot", 9, FieldDescriptor::TYPE_MESSAGE, true},
      {"MetadataItem", "updateTs", 5, FieldDescriptor::TYPE_INT64, false},
      {"LockDetail", "ttl", 3, FieldDescriptor::TYPE_INT32, false},
      {"LockRevokeReq", "owner", 4, FieldDescriptor::TYPE_STRING, false},
  };
  // ASSERT rather than EXPECT on the lookups, because the lines after them dereference the
  // results.
  for (const auto& c : cases) {
    const Descriptor* d = SchemaFile()->FindMessageTypeByName(c.message);
    ASSERT_NE(nullptr, d) << c.message;
    const FieldDescriptor* f = d->FindFieldByName(c.field);
    ASSERT_NE(nullptr, f) << c.message << "." << c.field;
    EXPECT_EQ(c.number, f->number()) << c.message << "." << c.field;
    EXPECT_EQ(c.type, f->type()) << c.message << "." << c.field;
    EXPECT_EQ(c.repeated, f->is_repeated()) << c.message << "." << c.field;
  }
  // These numbers are gaps in the schema; the unknown-field test fills exactly these gaps.
  EXPECT_EQ(nullptr, StorageChannelEvent::descriptor()->FindFieldByNumber(3));
  EXPECT_EQ(nullptr, PresenceWhereNowResp::descriptor()->FindFieldByNumber(2));
  // Pins the enum type itself, not only that the field is some enum.
  EXPECT_EQ(MetadataOpType_descriptor(),
            StorageChannelReq::descriptor()->FindFieldByName("opType")->enum_type());
}

// Empty input is a valid encoding of any message, and proto3 does not serialize default scalar
// values, so each size must come out as 0.
TEST(Zyn2SchemaTest, EmptyInputParsesIntoEveryMessageWithDefaults) {
  const FileDescriptor* file = SchemaFile();
  for (int i = 0; i < file->message_type_count(); ++i) {
    const std::string name = file->message_type(i)->name();
    auto msg = NewMessage(name);
    ASSERT_TRUE(msg) << name;
    EXPECT_TRUE(msg->ParseFromString("")) << name;
    EXPECT_EQ(0u, msg->ByteSizeLong()) << name;
  }
}

// Bytes for undeclared numbers must be kept on parse and written back, not dropped.
TEST(Zyn2SchemaTest, UndeclaredFieldsSurviveParseAndSerialize) {
  struct Case {
    const char* message;
    std::string known;
    std::string unknown;
  } cases[] = {
      {"StorageChannelEvent", LengthField(1, "ch") + VarintField(5, 9), LengthField(3, "gap")},
      {"PresenceWhereNowResp", LengthField(1, "u"), VarintField(2, 77)},
      {"LogoutReq", "", VarintField(1, 1) + LengthField(20, std::string("\0\xff", 2))},
      {"Header", VarintField(1, 5) + VarintField(3, 12), VarintField(99, 4)},
  };
  for (const auto& c : cases) {
    auto msg = NewMessage(c.message);
    ASSERT_TRUE(msg) << c.message;
    // Each case puts its known fields in ascending number order, ahead of the unknown ones, so the
    // expected output below is simply the input.
    ASSERT_TRUE(msg->ParseFromString(c.known + c.unknown)) << c.message;
    EXPECT_FALSE(msg->GetReflection()->GetUnknownFields(*msg).empty()) << c.message;
    // The serializer writes declared fields first, then the kept ones as they came.
    EXPECT_EQ(c.known + c.unknown, msg->SerializeAsString()) << c.message;
  }

  // Here the unknown field 3 sits between declared fields 1 and 5, and the declared value after it
  // must still be read.
  StorageChannelEvent ev;
  ASSERT_TRUE(ev.ParseFromString(LengthField(1, "ch") + LengthField(3, "gap") + VarintField(5, 9)));
  EXPECT_EQ("ch", ev.channel());
  EXPECT_EQ(9, ev.majorrev());
}

// Proto3 enums are open, so values outside the declared set (7, -1, the int32 extremes) are kept
// as plain integers.
TEST(Zyn2SchemaTest, EnumFieldTakesAnyInt32) {
  struct Case {
    int32_t value;
  } cases[] = {{0}, {2}, {7}, {-1}, {INT32_MAX}, {INT32_MIN}};
  for (const auto& c : cases) {
    // Negative int32 values travel as ten-byte sign-extended varints.
    const uint64_t raw = static_cast<uint64_t>(static_cast<int64_t>(c.value));
    StorageChannelReq channel_req;
    ASSERT_TRUE(channel_req.ParseFromString(LengthField(1, "c") + VarintField(3, raw))) << c.value;
    // For -1 the raw value is 0xFFFFFFFFFFFFFFFF, and narrowing it back to int32 gives -1 again.
    EXPECT_EQ(c.value, static_cast<int32_t>(channel_req.optype())) << c.value;
    StorageChannelReq channel_back;
    // A second parse of the re-serialized message shows that the out-of-range value survives
    // writing as well as reading.
    ASSERT_TRUE(channel_back.ParseFromString(channel_req.SerializeAsString()));
    EXPECT_EQ(c.value, static_cast<int32_t>(channel_back.optype())) << c.value;

    StorageUserReq user_req;
    // StorageUserReq carries opType at field 2, so the same raw value is checked through a second
    // message.
    ASSERT_TRUE(user_req.ParseFromString(VarintField(2, raw))) << c.value;
    EXPECT_EQ(c.value, static_cast<int32_t>(user_req.optype())) << c.value;
  }
}

// Proto3 string fields refuse invalid UTF-8 on parse and log one ERROR naming the field, while
// bytes fields take any bytes silently.
TEST(Zyn2SchemaTest, InvalidUtf8FailsStringFieldsButPassesBytesFields) {
  const std::string bad_values[] = {
      std::string("\xff\xfe", 2),
      std::string("\xc0\x80", 2),          // overlong NUL
      std::string("\xed\xa0\x80", 3),      // surrogate half
      std::string("ab\xe2\x82", 4),        // cut multi-byte sequence
      std::string("\x80", 1),              // lone continuation byte
  };
  struct Field {
    const char* message;
    int number;
    bool is_string;
  } fields[] = {
      {"MessagePublishReq", 1, true},  {"MessagePublishReq", 4, false},
      {"StreamMessageReq", 2, true},   {"StreamMessageReq", 5, false},
      {"MessageEvent", 2, true},       {"MessageEvent", 4, false},
      {"LoginReq", 14, true},          {"LoginReq", 15, false},
      {"StreamSubTopicReq", 3, true},  {"Header", 4, false},
  };
  // The capture stays active for the whole test, and its lines are cleared before each parse or
  // serialize they are counted after.
  RuntimeLogCapture capture;
  for (const auto& bad : bad_values) {
    for (const auto& f : fields) {
      auto msg = NewMessage(f.message);
      ASSERT_TRUE(msg) << f.message;
      RuntimeLogCapture::lines().clear();
      // The parse must fail exactly when the field is a string field.
      EXPECT_EQ(!f.is_string, msg->ParseFromString(LengthField(f.number, bad)))
          << f.message << " field " << f.number;
      if (f.is_string) {
        const std::string field_name =
            msg->GetDescriptor()->FindFieldByNumber(f.number)->full_name();
        // Exactly one ERROR line, and it must contain the field's full name
        // (package.Message.field).
        ASSERT_EQ(1u, RuntimeLogCapture::lines().size()) << f.message;
        EXPECT_NE(std::string::npos, RuntimeLogCapture::lines()[0].find(field_name))
            << RuntimeLogCapture::lines()[0];
      } else {
        EXPECT_TRUE(RuntimeLogCapture::lines().empty()) << f.message;
      }
    }
    // A nested string field fails the whole outer message.
    StorageChannelReq req;
    // Field 4 carries an embedded message whose field 1 gets the bad bytes, and the failure must
    // reach the outer parse.
    EXPECT_FALSE(req.ParseFromString(LengthField(4, LengthField(1, bad))));

    // Writing is not refused: the bytes go out as they are, with an ERROR line.
    MessageUnsubReq unsub;
    unsub.set_channel(bad);
    std::string out;
    RuntimeLogCapture::lines().clear();
    // Serialization reports success, and the output matches the hand-built bytes exactly.
    EXPECT_TRUE(unsub.SerializeToString(&out));
    EXPECT_EQ(LengthField(1, bad), out);
    EXPECT_EQ(1u, RuntimeLogCapture::lines().size());
  }
}

TEST(Zyn2SchemaTest, BinaryPayloadRoundTripsUnchanged) {
  // The explicit length keeps the embedded NULs that a C-string constructor would cut off.
  std::string payload("\0\x01\xff\x00zz\x80", 7);
  // Adds every byte value from 0 to 255 after the fixed prefix.
  for (int i = 0; i < 256; ++i) payload.push_back(static_cast<char>(i));

  MessagePublishReq pub;
  pub.set_channel("c");
  pub.set_message(payload);
  MessagePublishReq pub_back;
  ASSERT_TRUE(pub_back.ParseFromString(pub.SerializeAsString()));
  EXPECT_EQ(payload, pub_back.message());

  StreamMessageReq stream;
  stream.set_message(payload);
  StreamMessageReq stream_back;
  ASSERT_TRUE(stream_back.ParseFromString(stream.SerializeAsString()));
  EXPECT_EQ(payload, stream_back.message());
}

TEST(Zyn2SchemaTest, RepeatedFieldsKeepOrder) {
  // Values of the repeated field 3 are split by a channel field, and they must still come out in
  // wire order, not sorted.
  StreamSubTopicReq req;
  ASSERT_TRUE(req.ParseFromString(LengthField(3, "z") + LengthField(1, "ch") + LengthField(3, "a") +
                                  LengthField(3, "m")));
  ASSERT_EQ(3, req.userids_size());
  EXPECT_EQ("z", req.userids(0));
  EXPECT_EQ("a", req.userids(1));
  EXPECT_EQ("m", req.userids(2));

  StreamSubTopicReq back;
  // The round trip must keep the same order.
  ASSERT_TRUE(back.ParseFromString(req.SerializeAsString()));
  EXPECT_EQ(std::vector<std::string>(req.userids().begin(), req.userids().end()),
            std::vector<std::string>(back.userids().begin(), back.userids().end()));

  // Repeated fields that never appear parse as empty, not as an error.
  PresenceEvent empty;
  ASSERT_TRUE(empty.ParseFromString(LengthField(1, "ch")));
  EXPECT_EQ(0, empty.joined_size());
  EXPECT_EQ(0, empty.snapshot_size());
}

// Each case ends before a value it has announced, so each parse must fail.
TEST(Zyn2SchemaTest, TruncatedInputFailsTheParse) {
  const std::string cases[] = {
      LengthField(1, "channel").substr(0, 4),
      std::string("\x08", 1),  // tag without its varint
      std::string("\x0a\x05", 2),
  };
  for (const auto& wire : cases) {
    MessageSubReq req;
    EXPECT_FALSE(req.ParseFromString(wire));
  }
}

}  // namespace
}  // namespace zyn_wrapper
}  // namespace orvex
