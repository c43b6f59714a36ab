// Fuzz target: requests of arbitrary uri and message bytes into a logged-in
// bridge object over the SDK stand-in, with every SDK callback carried back
// through the result queue and answered as the controller answers.
//
// Input: a sequence of records, each a little-endian int32 uri, a
// little-endian uint16 length and that many message bytes (the last record
// takes what is left). Each input starts from a bridge object and SDK client
// logged in as one user, with no pending request, no stream channel and the
// stand-in's shared state and controls forgotten, so an input replays the same
// way on its own. A bridge object is kept for the next input only when the
// input left it in that state (a new one costs an SDK thread).
#include <event2/event.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "IOrvexZynClient.h"
#include "media_server_library/base/event_loop.h"
#include "media_server_library/base/packer.h"
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn-error-relay.h"
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn-test-support.h"
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn.h"
#include "media_server_qaf/zyn2_sdk_wrapper/protocol.h"

namespace orvex {
namespace zyn_wrapper {
namespace {

using zyn_test::Request;

constexpr uint64_t kTerm = 1;
// The stand-in's controls, steered by the harness only.
constexpr char kResetService[] = R"({"sim.reset":true})";
constexpr char kFenceChannel[] = "fuzz-fence";
constexpr char kFence[] = R"({"sim.emit":"tokenPrivilegeWillExpire","sim.channel":"fuzz-fence"})";
// The stand-in's callback delay only slows a run down; nothing of the server
// is behind it, so requests that ask for one are left out.
constexpr char kDelayControl[] = "delay_ms";
// Bound on the wait for the callbacks of one input.
constexpr int kFenceSeconds = 5;

struct Record {
  int32_t uri;
  std::string message;
};

// Cuts the next record off the front of the input; false when it is empty.
bool NextRecord(const uint8_t*& data, size_t& size, Record* record) {
  if (size < 6) return false;
  record->uri = static_cast<int32_t>(static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                                     static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24);
  size_t len = static_cast<size_t>(data[4]) | static_cast<size_t>(data[5]) << 8;
  data += 6;
  size -= 6;
  if (len > size) len = size;
  record->message.assign(reinterpret_cast<const char*>(data), len);
  data += len;
  size -= len;
  return true;
}

// The controller's side: frames every answer as the controller does and
// notes when the harness's fence event has come through.
// Thread contract: event-loop thread only.
class AnsweringCallback : public ZynRequestCallBack {
 public:
  void OnResponse(uint64_t, Header h) override {
    CommonResp resp;
    h.SerializeToString(&resp.msg);
    base::Packer packer(base::Packer::kDefaultSize);
    try {
      resp.Pack(&packer);
    } catch (const std::overflow_error&) {
      // The controller sends a short refusal in place of a frame this large.
    }
    if (h.uri() == UriTokenPrivilegeExpire) {
      TokenPrivilegeExpire event;
      fence_seen_ |= event.ParseFromString(h.message()) && event.channel() == kFenceChannel;
    }
  }
  void OnInnerError(uint64_t, int) override {}

  void ResetFence() { fence_seen_ = false; }
  bool fence_seen() const { return fence_seen_; }

 private:
  bool fence_seen_ = false;
};

// What lives as long as the process: the loop, the controller's side, the
// relay of inner errors and the bridge object kept between inputs.
struct Harness {
  base::EventLoop loop;
  AnsweringCallback callback;
  InnerErrorRelay relay{loop.GetEventBase(), &callback};
  orvex::zyn::IZynClient* client = nullptr;
  std::shared_ptr<OrvexZyn> bridge;
};

void DropBridge(Harness& h) {
  h.bridge.reset();
  h.client = nullptr;
  event_base_loop(h.loop.GetEventBase(), EVLOOP_NONBLOCK);
}

Harness& TheHarness();

// The kept bridge object's SDK client goes when the run ends, and with it its
// callback thread, before the leak check reads what live threads still hold.
void DropKeptBridge() { DropBridge(TheHarness()); }

Harness& TheHarness() {
  static Harness* harness = [] {
    std::atexit(&DropKeptBridge);
    return new Harness();
  }();
  return *harness;
}

std::string LoginMessage() {
  LoginReq login;
  login.set_appid("fuzz-app");
  login.set_userid("fuzz-user");
  login.set_token("fuzz-token");
  return login.SerializeAsString();
}

void OnFenceTimeout(evutil_socket_t, short, void* base) { event_base_loopbreak(static_cast<event_base*>(base)); }

// Runs the loop until the fence event has been answered, or for at most
// kFenceSeconds; the stand-in keeps callback order, so every callback caused
// before the fence has been answered by then. False when the time ran out.
bool AwaitFence(Harness& h) {
  event_base* base = h.loop.GetEventBase();
  event* timeout = evtimer_new(base, &OnFenceTimeout, base);
  const timeval limit{kFenceSeconds, 0};
  evtimer_add(timeout, &limit);
  while (!h.callback.fence_seen() && event_base_loop(base, EVLOOP_ONCE) == 0 && !event_base_got_break(base)) {
  }
  event_free(timeout);
  return h.callback.fence_seen();
}

bool IsDelayRequest(const Record& record) {
  return record.uri == UriSetParam && record.message.find(kDelayControl) != std::string::npos;
}

// A request that may change the client's identity or log-in state.
bool IsSessionRequest(int32_t uri) { return uri == UriLogin || uri == UriLogout; }

// A logged-in bridge object with the stand-in's state and controls forgotten.
void PrepareBridge(Harness& h) {
  if (h.bridge == nullptr) {
    h.client = createOrvexZynClient();
    h.bridge = std::make_shared<OrvexZyn>(&h.loop, &h.callback, kTerm, &h.relay, h.client);
    h.bridge->Init();
    if (h.bridge->ReceivePacket(Request(0, UriLogin, LoginMessage())) != 0) std::abort();
  }
  if (h.client->setParameters(kResetService) != 0) std::abort();
}

// Answers every request; true when the bridge object may serve the next input.
bool RunRecords(Harness& h, const uint8_t* data, size_t size) {
  bool reusable = true;
  Record record;
  for (int64_t seq_id = 1; NextRecord(data, size, &record); ++seq_id) {
    if (IsDelayRequest(record)) continue;
    reusable &= !IsSessionRequest(record.uri);
    Header request = Request(seq_id, record.uri, record.message);
    if (h.bridge->ReceivePacket(request) != 0) h.callback.OnResponse(kTerm, std::move(request));
    event_base_loop(h.loop.GetEventBase(), EVLOOP_NONBLOCK);
  }
  return reusable;
}

}  // namespace
}  // namespace zyn_wrapper
}  // namespace orvex

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvex::zyn_wrapper;
  Harness& h = TheHarness();
  PrepareBridge(h);
  bool reusable = RunRecords(h, data, size);
  h.callback.ResetFence();
  // A refused fence: the client is no longer initialized.
  reusable &= h.client->setParameters(kFence) == 0 && AwaitFence(h);
  reusable &= OrvexZynTestPeer::PendingCount(*h.bridge) == 0 && OrvexZynTestPeer::ChannelCount(*h.bridge) == 0;
  if (!reusable) DropBridge(h);
  return 0;
}
