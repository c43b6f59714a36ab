#ifndef ORVEX_ZYN_STANDIN_SDK_FIXTURE_H_
#define ORVEX_ZYN_STANDIN_SDK_FIXTURE_H_

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IOrvexZynClient.h"
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/recording_handler.h"

namespace orvex {
namespace zyn {
namespace sdk_test {

// One client of a test with the handler that records its callbacks.
struct User {
  std::string id;
  RecordingHandler handler;
  IZynClient* client = nullptr;
};

// Starts every test on a forgotten service and releases its clients at the
// end, before their handlers go.
class SdkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    User& resetter = Initialized("resetter");
    ASSERT_EQ(0, resetter.client->setParameters(R"({"sim.reset": true})"));
    Release(resetter);
  }

  void TearDown() override {
    for (auto& user : users_) Release(*user);
  }

  static ZynConfig Config(const User& user, const char* appId = "app") {
    ZynConfig config;
    config.appId = appId;
    config.userId = user.id.c_str();
    config.eventHandler = const_cast<RecordingHandler*>(&user.handler);
    return config;
  }

  // A new client, not initialized.
  User& Fresh(const std::string& id) {
    users_.push_back(std::unique_ptr<User>(new User));
    users_.back()->id = id;
    users_.back()->client = createOrvexZynClient();
    return *users_.back();
  }

  User& Initialized(const std::string& id, const char* appId = "app") {
    User& user = Fresh(id);
    EXPECT_EQ(0, user.client->initialize(Config(user, appId)));
    return user;
  }

  // A client logged in as id, its log-in callbacks awaited and forgotten.
  User& LoggedIn(const std::string& id) {
    User& user = Initialized(id);
    EXPECT_EQ(0, user.client->login("token"));
    EXPECT_TRUE(user.handler.WaitFor([](const std::vector<Record>& records) {
      return !records.empty() && records.back().name == "onConnectionStateChange" &&
             records.back().code == ZYN_CONNECTION_STATE_CONNECTED;
    }));
    user.handler.Clear();
    return user;
  }

  static void Release(User& user) {
    if (user.client == nullptr) return;
    EXPECT_EQ(0, user.client->release());
    user.client = nullptr;
  }

  // Waits until every callback caused so far for the logged-in user has
  // arrived, then forgets them all.
  static void Settle(User& user) {
    Sync(user);
    user.handler.Clear();
  }

  // Waits until every callback caused so far for the logged-in user has
  // arrived; a whereNow result follows them.
  static void Sync(User& user) {
    uint64_t probe = 0;
    ASSERT_EQ(0, user.client->getPresence()->whereNow(user.id.c_str(), probe));
    ASSERT_TRUE(user.handler.WaitForId(probe));
  }

  // Subscribes to a message channel and waits for the result.
  static void Subscribe(User& user, const char* channel, SubscribeOptions options = SubscribeOptions()) {
    uint64_t id = 0;
    ASSERT_EQ(0, user.client->subscribe(channel, options, id));
    ASSERT_TRUE(user.handler.WaitForId(id));
  }

  // A stream channel the user joined, its result awaited; the client frees it.
  static IStreamChannel* Join(User& user, const char* channel,
                              JoinChannelOptions options = JoinChannelOptions()) {
    IStreamChannel* joined = user.client->createStreamChannel(channel);
    uint64_t id = 0;
    EXPECT_EQ(0, joined->join(options, id));
    EXPECT_TRUE(user.handler.WaitForId(id));
    return joined;
  }

  // The texts of the user's records of one callback, in order.
  static std::vector<std::string> Texts(const User& user, const std::string& callback) {
    std::vector<std::string> texts;
    for (const Record& record : user.handler.Named(callback)) texts.push_back(record.text);
    return texts;
  }

 private:
  std::vector<std::unique_ptr<User>> users_;
};

}  // namespace sdk_test
}  // namespace zyn
}  // namespace orvex

#endif  // ORVEX_ZYN_STANDIN_SDK_FIXTURE_H_
