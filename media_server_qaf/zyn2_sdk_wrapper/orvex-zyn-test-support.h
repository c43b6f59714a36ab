// Test support for the bridge object: access to its private state, a
// controller side that records what it receives, a harness that puts a
// bridge object on a real event loop over a mock SDK client, and the fixture
// the bridge's test files share.
// Thread contract: the harness, the fixture and the peer on the test's main
// thread, which also runs the loop; the recording callback on the loop thread.
#pragma once

#include <event2/event.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "media_server_library/base/event_loop.h"
#include "media_server_library/logging/log_capture.h"
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn-error-relay.h"
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn-test-messages.h"
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn.h"
#include "media_server_qaf/zyn2_sdk_wrapper/zyn_sdk_mock.h"

namespace orvex {
namespace zyn_wrapper {

// Reaches into a bridge object for what only its handlers change.
class OrvexZynTestPeer {
 public:
  static void SetLoggedIn(OrvexZyn& z, bool logged_in) { z.log_in_ = logged_in; }
  static bool LoggedIn(const OrvexZyn& z) { return z.log_in_; }
  static int64_t LoginIndex(const OrvexZyn& z) { return z.login_index_.load(); }
  static orvex::zyn::IZynStorage* Storage(const OrvexZyn& z) { return z.zyn_storage_; }
  static orvex::zyn::IZynPresence* Presence(const OrvexZyn& z) { return z.zyn_presence_; }
  static orvex::zyn::IZynLock* Lock(const OrvexZyn& z) { return z.zyn_lock_; }

  static void StorePendingRequest(OrvexZyn& z, uint64_t request_id, Header request) {
    z.storePendingRequest(request_id, std::move(request));
  }
  static void QueueImmediateAnswer(OrvexZyn& z, const Header& request,
                                   const google::protobuf::Message* response = nullptr) {
    z.queueImmediateAnswer(request, response);
  }
  static const Header* PendingRequest(const OrvexZyn& z, uint64_t request_id) {
    auto it = z.id_map_.find(request_id);
    return it == z.id_map_.end() ? nullptr : &it->second;
  }
  static size_t PendingCount(const OrvexZyn& z) { return z.id_map_.size(); }

  static void AddChannel(OrvexZyn& z, const std::string& name, int64_t join_seq_id,
                         orvex::zyn::IStreamChannel* channel) {
    z.channels_[name] = StreamChannelEntry{ChannelPair(join_seq_id, channel), 0};
  }
  static bool HasChannel(const OrvexZyn& z, const std::string& name) { return z.channels_.count(name) != 0; }
  static size_t ChannelCount(const OrvexZyn& z) { return z.channels_.size(); }
  // The table entry for `name` as stored; {-1, null} when there is none.
  static ChannelPair Channel(const OrvexZyn& z, const std::string& name) {
    auto it = z.channels_.find(name);
    return it == z.channels_.end() ? ChannelPair(-1, nullptr) : it->second.pair;
  }

  // What a login would have fetched from the client; null plays a client
  // that gave no such interface.
  static void SetStorage(OrvexZyn& z, orvex::zyn::IZynStorage* storage) { z.zyn_storage_ = storage; }
  static void SetPresence(OrvexZyn& z, orvex::zyn::IZynPresence* presence) { z.zyn_presence_ = presence; }
  static void SetLock(OrvexZyn& z, orvex::zyn::IZynLock* lock) { z.zyn_lock_ = lock; }
};

namespace zyn_test {

// A request envelope as the client sends it.
inline Header Request(int64_t seq_id, int32_t uri, const std::string& message = std::string()) {
  Header h;
  h.set_seqid(seq_id);
  h.set_uri(uri);
  h.set_message(message);
  return h;
}

// True when a captured line of `severity` reads exactly `text`.
inline bool HasLine(const logging::ScopedLogCapture& capture, int severity, const std::string& text) {
  for (const auto& line : capture.Lines()) {
    if (line.severity == severity && line.text == text) return true;
  }
  return false;
}

// The controller's side: keeps every answer and inner error with the thread
// that delivered it. `on_response` runs after each answer is recorded.
class RecordingRequestCallback : public ZynRequestCallBack {
 public:
  struct Response {
    uint64_t term;
    Header header;
    std::thread::id thread;
  };
  struct InnerError {
    uint64_t term;
    int err;
    std::thread::id thread;
  };

  void OnResponse(uint64_t term, Header h) override {
    responses.push_back({term, std::move(h), std::this_thread::get_id()});
    if (on_response) on_response();
  }
  void OnInnerError(uint64_t term, int err) override {
    inner_errors.push_back({term, err, std::this_thread::get_id()});
    if (on_inner_error) on_inner_error();
  }

  std::vector<Response> responses;
  std::vector<InnerError> inner_errors;
  std::function<void()> on_response;
  std::function<void()> on_inner_error;
};

// A bridge object of term 1 on a real event loop, over a NiceMock client
// that accepts logout and release. The loop runs only in Drain, on the
// calling thread.
class BridgeHarness {
 public:
  static constexpr uint64_t kTerm = 1;

  BridgeHarness()
      : relay_(loop_.GetEventBase(), &callback_),
        bridge_(std::make_shared<OrvexZyn>(&loop_, &callback_, kTerm, &relay_, &client_)) {
    bridge_->Init();
  }
  ~BridgeHarness() { bridge_.reset(); }
  BridgeHarness(const BridgeHarness&) = delete;
  BridgeHarness& operator=(const BridgeHarness&) = delete;

  // Runs the loop without blocking until it has nothing more to do now.
  void Drain() {
    for (int i = 0; i < 3; ++i) event_base_loop(loop_.GetEventBase(), EVLOOP_NONBLOCK);
  }

  base::EventLoop& loop() { return loop_; }
  OrvexZyn& bridge() { return *bridge_; }
  std::shared_ptr<OrvexZyn>& bridge_ptr() { return bridge_; }
  ::testing::NiceMock<MockZynClient>& client() { return client_; }
  RecordingRequestCallback& callback() { return callback_; }

 private:
  base::EventLoop loop_;
  RecordingRequestCallback callback_;
  InnerErrorRelay relay_;
  ::testing::NiceMock<MockZynClient> client_;
  std::shared_ptr<OrvexZyn> bridge_;
};

// A bridge object over BridgeHarness, logged in unless the fixture says
// otherwise, with every log line captured from before it was built.
class BridgeTest : public ::testing::Test {
 protected:
  explicit BridgeTest(bool logged_in = true) { OrvexZynTestPeer::SetLoggedIn(bridge(), logged_in); }

  OrvexZyn& bridge() { return h_.bridge(); }
  ::testing::NiceMock<MockZynClient>& client() { return h_.client(); }
  std::vector<RecordingRequestCallback::Response>& responses() { return h_.callback().responses; }

  // Plays the SDK's callback thread, then lets the loop deliver.
  template <typename F>
  void FromSdkThread(F f) {
    std::thread sdk(f);
    sdk.join();
    h_.Drain();
  }

  // The one answer delivered so far, which must be `uri` for `seq_id`.
  const Header& OnlyAnswer(int32_t uri, int64_t seq_id) {
    h_.Drain();
    EXPECT_EQ(responses().size(), 1u);
    const Header& answer = responses().at(0).header;
    EXPECT_EQ(answer.uri(), uri);
    EXPECT_EQ(answer.seqid(), seq_id);
    EXPECT_TRUE(answer.ack());
    return answer;
  }
  // The same for a result of code `err` whose request is no longer pending.
  const Header& OnlyAnswer(int32_t uri, int64_t seq_id, int32_t err) {
    const Header& answer = OnlyAnswer(uri, seq_id);
    EXPECT_EQ(answer.errcode(), err);
    EXPECT_EQ(OrvexZynTestPeer::PendingCount(bridge()), 0u);
    return answer;
  }

  logging::ScopedLogCapture capture_;
  BridgeHarness h_;
};

// The names the bridge's test files share; each brings them in with
// `using namespace zyn_test::names;`.
namespace names {
namespace zyn = ::orvex::zyn;
using ::testing::_;
using ::testing::DoAll;
using ::testing::InSequence;
using ::testing::Invoke;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::SetArgReferee;
using ::testing::StrEq;
using ::testing::StrictMock;
using logging::kDebug;
using logging::kError;
using logging::kWarning;
using Peer = OrvexZynTestPeer;
using zyn_test::BridgeHarness;
using zyn_test::HasLine;
using zyn_test::MockMetadata;
using zyn_test::MockStreamChannel;
using zyn_test::MockZynLock;
using zyn_test::MockZynPresence;
using zyn_test::MockZynStorage;
using zyn_test::Parsed;
using zyn_test::RecordingRequestCallback;
using zyn_test::Request;
}  // namespace names

}  // namespace zyn_test
}  // namespace zyn_wrapper
}  // namespace orvex
