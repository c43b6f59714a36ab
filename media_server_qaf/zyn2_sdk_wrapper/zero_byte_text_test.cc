/*
 * Table test of TextFieldWithZeroByte. Each case builds a request with texts and byte payloads
 * placed to check the reported path. The path covers singular, repeated and nested fields, and it
 * is empty when no text holds a zero byte.
 */
#include "media_server_qaf/zyn2_sdk_wrapper/zero_byte_text.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/api.pb.h>
#include <gtest/gtest.h>

#include "zyn2.pb.h"

namespace orvex {
namespace zyn_wrapper {
namespace {

// The (pointer, length) constructor keeps the embedded zero. A plain literal would stop at it and
// leave only "a".
const std::string kZero("a\0b", 3);

TEST(TextFieldWithZeroByteTest, NamesTheFirstTextHoldingAZeroByteAndSkipsPayloads) {
  struct Case {
    const char* name;
    // Each case uses a factory because the cases build different message types behind the common
    // base class.
    std::function<std::unique_ptr<google::protobuf::Message>()> make;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"empty message", [] { return std::make_unique<MessagePublishReq>(); }, ""},
      {"texts without zero bytes",
       [] {
         auto m = std::make_unique<StreamSubTopicReq>();
         m->set_channel("c");
         m->add_userids("u1");
         return m;
       },
       ""},
      {"singular text",
       [] {
         auto m = std::make_unique<MessageSubReq>();
         m->set_channel(kZero);
         return m;
       },
       "channel"},
      {"zero byte last",
       [] {
         auto m = std::make_unique<LockSetReq>();
         m->set_channel("c");
         // The zero byte is the last character, which checks that the scan covers the whole size
         // rather than stopping at a terminator.
         m->set_lock(std::string("l\0", 2));
         return m;
       },
       "lock"},
      {"payload bytes pass",
       [] {
         auto m = std::make_unique<MessagePublishReq>();
         m->set_channel("c");
         // The message field is expected to pass with a zero byte, so only text fields are scanned
         // and payload bytes are not.
         m->set_message(kZero);
         return m;
       },
       ""},
      {"salt bytes pass, the token does not",
       [] {
         auto m = std::make_unique<LoginReq>();
         m->set_encryptsalt(kZero);
         // A token that is a single zero byte still counts, even though it looks empty to a
         // NUL-stopping reader.
         m->set_token(std::string(1, '\0'));
         return m;
       },
       "token"},
      {"element of a text list",
       [] {
         auto m = std::make_unique<StreamSubTopicReq>();
         m->add_userids("u1");
         // The match is in the second element, so the reported index is 1, not 0.
         m->add_userids(kZero);
         return m;
       },
       "userIds[1]"},
      {"text of a nested item",
       [] {
         auto m = std::make_unique<StorageUserReq>();
         m->set_userid("u");
         m->add_items()->set_key("k");
         // The zero byte sits in the second item's value, which gives the nested path
         // "items[1].value".
         m->add_items()->set_value(kZero);
         return m;
       },
       "items[1].value"},
      {"first of two in field order",
       [] {
         auto m = std::make_unique<PresenceSetStateReq>();
         // The item is set first but channel is expected. The walk follows field declaration
         // order, not the order in which fields were set.
         m->add_items()->set_value(kZero);
         m->set_channel(kZero);
         return m;
       },
       "channel"},
      // The wire has no single nested message yet; a message added later may.
      {"text of a single nested message",
       [] {
         // google.protobuf.Api has a singular message field, so this case reaches the non-repeated
         // message branch.
         auto m = std::make_unique<google::protobuf::Api>();
         m->set_name("api");
         m->mutable_source_context()->set_file_name(kZero);
         return m;
       },
       "source_context.file_name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TextFieldWithZeroByte(*c.make()), c.path);
  }
}

}  // namespace
}  // namespace zyn_wrapper
}  // namespace orvex
