#include "media_server_qaf/zyn2_sdk_wrapper/e2e/in_process_server.h"

#include <future>
#include <utility>

#include <gtest/gtest.h>

#include "media_server_library/base/event_loop.h"
#include "media_server_library/base/event_queue.h"
#include "media_server_qaf/zyn2_sdk_wrapper/zyn-wrapper.h"

namespace orvex {
namespace zyn_wrapper {
namespace e2e {

namespace zyn = ::orvex::zyn;
using namespace std::chrono_literals;

namespace {

// Bounds each wait for one frame; a read that yields nothing within it ends the wait with a test
// failure.
constexpr auto kWait = 10s;
constexpr int32_t kLogin = 100;
constexpr int32_t kConnectionState = 102;

// Logs an SDK client in and waits for CONNECTED; false when refused.
bool LogIn(zyn::IZynClient* client, zyn::sdk_test::RecordingHandler& handler) {
  if (client->login("token") != 0) return false;
  // Only the latest record counts, so a CONNECTED followed by any other callback keeps the wait
  // going.
  return handler.WaitFor([](const std::vector<zyn::sdk_test::Record>& records) {
    return !records.empty() && records.back().name == "onConnectionStateChange" &&
           records.back().code == zyn::ZYN_CONNECTION_STATE_CONNECTED;
  });
}

// A throwaway client under its own user id, used only to send the reset parameter and then
// released.
void ResetService() {
  zyn::sdk_test::RecordingHandler handler;
  zyn::IZynClient* client = createOrvexZynClient();
  zyn::ZynConfig config;
  config.appId = "app";
  config.userId = "service-resetter";
  config.eventHandler = &handler;
  EXPECT_EQ(client->initialize(config), 0);
  EXPECT_EQ(client->setParameters(R"({"sim.reset": true})"), 0);
  client->release();
}

}  // namespace

// The one way into the server's thread from outside: a queue whose consumer
// stops the controller.
struct InProcessServer::Stopper {
  Stopper(base::EventLoop* loop, ZynWrapperController* controller)
      : queue(loop->GetEventBase(), 1, [controller](bool) { controller->Stop(); }) {}
  base::EventQueue<bool> queue;
};

bool InProcessServer::Start() {
  ResetService();
  // ListenOnFreePort yields 0 when no port could be started on.
  return ListenOnFreePort([this](uint16_t port) { return StartOn(port); }) != 0;
}

bool InProcessServer::StartOn(uint16_t port) {
  std::promise<bool> started;
  std::future<bool> listening = started.get_future();
  // Capturing `started` by reference holds because StartOn blocks on its future before returning,
  // and each path sets the value exactly once.
  thread_ = std::thread([this, port, &started] {
    base::EventLoop loop;
    ZynWrapperController controller(&loop, port, 1);
    if (!controller.Start()) {
      started.set_value(false);
      return;
    }
    // Published before set_value(true), so a Stop made right after Start returns finds it.
    Stopper stopper(&loop, &controller);
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopper_ = &stopper;
    }
    started.set_value(true);
    loop.Run();
    // The loop may also end by itself (the idle stop): Stop must not push
    // into the queue once it is going.
    std::lock_guard<std::mutex> lock(mu_);
    stopper_ = nullptr;
  });
  if (!listening.get()) {
    // The thread has already returned after reporting failure; port_ keeps its earlier value.
    thread_.join();
    return false;
  }
  port_ = port;
  return true;
}

void InProcessServer::Stop() {
  // After a join the thread is no longer joinable, so a second Stop, or the destructor's, does
  // nothing.
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Null once the loop has ended by itself; then the join alone suffices.
    if (stopper_ != nullptr) stopper_->queue.Push(true);
  }
  thread_.join();
}

WireSession::WireSession(std::function<std::string()> diagnostics) : diagnostics_(std::move(diagnostics)) {}

bool WireSession::Connect(uint16_t port) { return client_.Connect("127.0.0.1", port); }

Header WireSession::Call(int64_t seq_id, int32_t uri, const std::string& message) {
  EXPECT_TRUE(client_.SendRequest(seq_id, uri, message));
  return AnswerTo(seq_id, uri);
}

Header WireSession::Call(int64_t seq_id, int32_t uri, const google::protobuf::Message& message) {
  return Call(seq_id, uri, message.SerializeAsString());
}

Header WireSession::AnswerTo(int64_t seq_id, int32_t uri) {
  // Any frame that is not this answer must be an event (seqid 0) and is buffered in order.
  while (auto h = client_.ReadHeader(kWait)) {
    EXPECT_TRUE(h->ack());
    if (h->seqid() == seq_id && h->uri() == uri) return *h;
    EXPECT_EQ(h->seqid(), 0) << "an answer to another request";
    events_.push_back(*h);
  }
  ADD_FAILURE() << "no answer to " << seq_id << " uri " << uri << Context();
  return Header();
}

Header WireSession::TakeEvent(int32_t uri) {
  // Buffered events are searched first, oldest first, and only the first match is removed.
  for (auto it = events_.begin(); it != events_.end(); ++it) {
    if (it->uri() != uri) continue;
    Header h = *it;
    events_.erase(it);
    return h;
  }
  while (auto h = client_.ReadHeader(kWait)) {
    EXPECT_TRUE(h->ack());
    EXPECT_EQ(h->seqid(), 0) << "an answer while waiting for event " << uri;
    EXPECT_EQ(h->errcode(), 0);
    if (h->uri() == uri) return *h;
    events_.push_back(*h);
  }
  ADD_FAILURE() << "no event " << uri << Context();
  return Header();
}

Header WireSession::Login(int64_t seq_id, const std::string& user, const std::string& app) {
  LoginReq req;
  req.set_appid(app);
  req.set_userid(user);
  // Each secret carries a marker a test can search the server's log for.
  req.set_token("tok-SECRET");
  req.set_proxypassword("pw-SECRET");
  req.set_encryptkey("key-SECRET");
  return Call(seq_id, kLogin, req);
}

void WireSession::LoginOk(const std::string& user) {
  ASSERT_EQ(Login(1, user).errcode(), 0);
  // CONNECTING for no reason, then CONNECTED on a successful login.
  const struct {
    int32_t state;
    int32_t reason;
  } expected[] = {{2, 0}, {3, 10001}};
  for (const auto& want : expected) {
    ConnectionStateChangeEvent e;
    ASSERT_TRUE(e.ParseFromString(TakeEvent(kConnectionState).message()));
    ASSERT_EQ(e.state(), want.state);
    ASSERT_EQ(e.reason(), want.reason);
    ASSERT_EQ(e.channel(), "");
  }
}

SdkUser::SdkUser(std::string id) : id_(std::move(id)), client_(createOrvexZynClient()) {
  zyn::ZynConfig config;
  config.appId = "app";
  // Points into id_, which lives as long as this SdkUser.
  config.userId = id_.c_str();
  config.eventHandler = &handler_;
  // Short-circuits: initialize is skipped for a null client and LogIn runs only after initialize
  // returns 0.
  logged_in_ = client_ != nullptr && client_->initialize(config) == 0 && LogIn(client_, handler_);
  // Drops the log-in callbacks so a test sees only those its own calls cause.
  handler_.Clear();
}

SdkUser::~SdkUser() {
  if (client_ != nullptr) client_->release();
}

bool SdkUser::Settle() {
  uint64_t probe = 0;
  // A refused probe or a result that never arrives makes Settle false and leaves the records
  // uncleared.
  if (client_->getPresence()->whereNow(id_.c_str(), probe) != 0) return false;
  if (!handler_.WaitForId(probe)) return false;
  handler_.Clear();
  return true;
}

}  // namespace e2e
}  // namespace zyn_wrapper
}  // namespace orvex
