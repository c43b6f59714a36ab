// The server's controller and event loop on a thread of the test process, a
// wire client session for it, and a second user played by an SDK client of
// the same process. The SDK stand-in keeps its service in the process, so a
// test sees what the server's client does and can act as another user. Last,
// the fixture of a test that starts with a wire client logged in.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include "IOrvexZynClient.h"
#include "media_server_qaf/zyn2_sdk_wrapper/e2e/test_client.h"
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/recording_handler.h"
#include "zyn2.pb.h"

namespace orvex {
namespace base {
class EventLoop;
}  // namespace base
namespace zyn_wrapper {
namespace e2e {

// Thread contract: Start, Stop and destruction on the test's thread; the
// controller and its loop live on the server's own thread.
class InProcessServer {
 public:
  InProcessServer() = default;
  ~InProcessServer() { Stop(); }
  InProcessServer(const InProcessServer&) = delete;
  InProcessServer& operator=(const InProcessServer&) = delete;

  // Forgets the stand-in's service, then listens on a free loopback port in
  // mode 1; false when no port could be listened on.
  bool Start();
  // Asks the controller to stop as SIGTERM would and waits for the thread.
  void Stop();
  uint16_t port() const { return port_; }

 private:
  struct Stopper;

  bool StartOn(uint16_t port);

  uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  // Lives on the server's thread while its loop runs; guarded by mu_.
  Stopper* stopper_ = nullptr;
};

// One client connection speaking the wire protocol, with the bookkeeping that
// tells answers from events. One thread only.
class WireSession {
 public:
  // `diagnostics` adds context (a server's stderr, say) to failure messages.
  explicit WireSession(std::function<std::string()> diagnostics = nullptr);

  bool Connect(uint16_t port);
  TestClient& client() { return client_; }

  // Sends a request and reads until its answer; events read on the way are
  // kept for TakeEvent.
  Header Call(int64_t seq_id, int32_t uri, const std::string& message = std::string());
  Header Call(int64_t seq_id, int32_t uri, const google::protobuf::Message& message);
  Header AnswerTo(int64_t seq_id, int32_t uri);
  // The first event of `uri`, from those read so far or else from the frames
  // to come. An event raised during a call may come before or after the
  // call's answer.
  Header TakeEvent(int32_t uri);
  // Events read so far and not taken.
  std::vector<Header>& events() { return events_; }

  // A login request for `user` of `app` carrying secrets that must never be
  // logged, and its answer.
  Header Login(int64_t seq_id, const std::string& user, const std::string& app = "app");
  // Logs in and takes the CONNECTING and CONNECTED state events that follow.
  void LoginOk(const std::string& user);

 private:
  std::string Context() const { return diagnostics_ ? "\n" + diagnostics_() : std::string(); }

  std::function<std::string()> diagnostics_;
  TestClient client_;
  std::vector<Header> events_;
};

// Another user of the stand-in's service: an SDK client of this process,
// initialized, logged in and its log-in callbacks forgotten. Thread contract:
// the test's thread; the handler records on the SDK's callback thread.
class SdkUser {
 public:
  explicit SdkUser(std::string id);
  ~SdkUser();
  SdkUser(const SdkUser&) = delete;
  SdkUser& operator=(const SdkUser&) = delete;

  // True when the log-in was accepted and reported connected.
  bool LoggedIn() const { return logged_in_; }
  const std::string& id() const { return id_; }
  orvex::zyn::IZynClient* client() { return client_; }
  orvex::zyn::sdk_test::RecordingHandler& handler() { return handler_; }

  // Waits until every callback caused so far has arrived (a where-now result
  // follows them), then forgets them all.
  bool Settle();

 private:
  std::string id_;
  orvex::zyn::sdk_test::RecordingHandler handler_;
  orvex::zyn::IZynClient* client_ = nullptr;
  bool logged_in_ = false;
};

// The in-process server with a wire client logged in as "alice". Thread
// contract: the test's thread.
class WireClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    ASSERT_TRUE(alice_.Connect(server_.port()));
    alice_.LoginOk("alice");
  }

  InProcessServer server_;
  WireSession alice_;
};

}  // namespace e2e
}  // namespace zyn_wrapper
}  // namespace orvex
