#include "media_server_qaf/zyn2_sdk_wrapper/zyn-wrapper.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "media_server_library/base/time_util.h"
#include "media_server_library/logging/log.h"
#include "media_server_qaf/zyn2_sdk_wrapper/protocol.h"
#include "media_server_qaf/zyn2_sdk_wrapper/util.h"

namespace orvex {
namespace zyn_wrapper {

namespace {

// The controller SigHandler acts on.
ZynWrapperController* rw = nullptr;

constexpr int64_t kMaxIdleMs = 4999;
constexpr uint32_t kIdleCheckIntervalMs = 1000;
constexpr uint32_t kLoopbackAddress = 0x7F000001;

// The client sees the magnitude of a refusal code.
int32_t ErrorCodeForClient(int ret) {
  int64_t magnitude = std::llabs(static_cast<int64_t>(ret));
  return static_cast<int32_t>(std::min<int64_t>(magnitude, std::numeric_limits<int32_t>::max()));
}

// Events carry seqId 0 and an event uri; everything else answers a request.
bool IsEvent(const Header& h) { return h.seqid() == 0 && IsEventUri(h.uri()); }

// What the client gets in place of an answer too large for one frame.
Header TooLargeAnswer(const Header& answer) {
  Header refusal;
  refusal.set_seqid(answer.seqid());
  refusal.set_uri(answer.uri());
  refusal.set_errcode(ErrorCodeForClient(kRefusedByBridge));
  refusal.set_ack(true);
  return refusal;
}

}  // namespace

ZynWrapperController::ZynWrapperController(base::EventLoop* loop, uint16_t port, int mode)
    : loop_(loop),
      port_(port),
      server_(std::make_unique<network::TcpServer>(loop, static_cast<network::TcpServerCallback*>(this),
                                                   network::TcpConnection::kVerbose)),
      lastConnected_(base::TickInMilliSeconds()),
      mode_(mode),
      relay_(loop->GetEventBase(), this) {
  if (mode_ == 1) {
    timer_ = std::make_unique<base::RepeatedTimer>(loop_, kIdleCheckIntervalMs, &ZynWrapperController::checkIdle,
                                                   this);
  }
  rw = this;
  // Taken on the loop, between other callbacks, never in the signal's context.
  sigterm_event_ = evsignal_new(loop_->GetEventBase(), SIGTERM, &ZynWrapperController::OnSignalEvent, nullptr);
  if (sigterm_event_ == nullptr || event_add(sigterm_event_, nullptr) != 0) {
    LOG2(Error, "fail to register sig term handler");
  }
}

ZynWrapperController::~ZynWrapperController() {
  orvex_zyn_.reset();
  if (cur_conn_ != nullptr) {
    cur_conn_->CloseAndDestroy();
    cur_conn_ = nullptr;
  }
  server_.reset();
  if (sigterm_event_ != nullptr) {
    event_del(sigterm_event_);
    event_free(sigterm_event_);
  }
  if (rw == this) rw = nullptr;
}

bool ZynWrapperController::Start() {
  const uint32_t address = mode_ == 1 ? kLoopbackAddress : 0;
  if (!server_->ListenOn(port_, address, -1)) {
    LOG2(Error, "fail to listen port %d", port_);
    return false;
  }
  return true;
}

void ZynWrapperController::Stop() {
  loop_->Stop(false);
  orvex_zyn_.reset();
}

void ZynWrapperController::SigHandler(int) {
  LOG2(Info, "receive sig term signal, stop zyn wrapper");
  if (rw != nullptr) rw->Stop();
}

void ZynWrapperController::OnSignalEvent(evutil_socket_t sig, short, void*) { SigHandler(static_cast<int>(sig)); }

void ZynWrapperController::checkIdle() {
  if (cur_conn_ != nullptr) return;
  if (base::TickInMilliSeconds() - lastConnected_ > kMaxIdleMs) {
    LOG2(Error, "too many time no connection, stop server");
    Stop();
  }
}

void ZynWrapperController::OnConnectionAccepted(network::TcpConnection* conn) {
  if (orvex_zyn_) {
    LOG2(Warn, "zyn client already exist");
    conn->CloseAndDestroy();
    return;
  }
  LOG2(Info, "tcp connection accept, create orvex zyn client");
  ++term_;
  cur_conn_ = conn;
  orvex_zyn_ = std::make_shared<OrvexZyn>(loop_, this, term_, &relay_);
  orvex_zyn_->Init();
  conn->RegisterCallback(this);
}

void ZynWrapperController::OnError(network::TcpConnection* conn, int) {
  if (conn != cur_conn_) {
    LOG2(Warn, "not current connection, ignore it");
    return;
  }
  cur_conn_ = nullptr;
  lastConnected_ = base::TickInMilliSeconds();
  LOG2(Info, "connection close, destroy orvex zyn client");
  orvex_zyn_.reset();
  conn->CloseAndDestroy();
}

void ZynWrapperController::OnPacketReceived(network::TcpConnection* conn, base::Unpacker* pkr, uint16_t, uint16_t) {
  if (conn != cur_conn_) {
    LOG2(Warn, "not current connection, ignore it");
    return;
  }
  if (!orvex_zyn_) {
    LOG2(Error, "zyn client not found, reject request");
    return;
  }
  CommonReq req;
  // A body too short for its string throws; the transport reports it as an
  // error of the connection, which closes it.
  req.Unmarshall(pkr);
  std::pair<Header, bool> parsed = MsgToHeader(req.msg);
  if (!parsed.second) {
    LOG2(Error, "message unmarshal error");
    return;
  }
  Header& header = parsed.first;
  LOG2(Debug, "on packet receive %ld, %d", header.seqid(), header.uri());
  const int ret = orvex_zyn_->ReceivePacket(header);
  if (ret == 0) return;
  // The request's own Header goes back, so seqId, uri, connIndex and unknown
  // fields stay as the client sent them.
  header.set_errcode(ErrorCodeForClient(ret));
  header.set_ack(true);
  header.clear_message();
  OnResponse(term_, std::move(header));
}

void ZynWrapperController::OnResponse(uint64_t term, Header h) {
  if (term != term_) {
    LOG2(Warn, "term not match, ignore it");
    return;
  }
  if (cur_conn_ == nullptr) return;
  CommonResp resp;
  std::string bytes;
  h.SerializeToString(&bytes);
  resp.msg = std::move(bytes);
  // The encoding may hold zero bytes, which "%s" would stop at.
  LOG2_BYTES(Debug, resp.msg.data(), resp.msg.size(),
             "on response seqid : %ld, uri: %d, errorCode: %d, ack : %d, msg : ", h.seqid(), h.uri(), h.errcode(),
             h.ack() ? 1 : 0);
  try {
    cur_conn_->SendPacket(resp);
  } catch (const std::overflow_error& e) {
    LOG2(Error, "drop response seqid : %ld, uri : %d, %zu bytes too large to send: %s", h.seqid(), h.uri(),
         resp.msg.size(), e.what());
    // A lost event is only a gap, but a client waits for ever for a lost
    // answer: it gets a short refusal in its place, which always fits.
    if (!IsEvent(h)) OnResponse(term, TooLargeAnswer(h));
  }
}

void ZynWrapperController::OnInnerError(uint64_t, int err) {
  LOG2(Error, "zyn client error happened : %d, should stop my self", err);
  Stop();
}

}  // namespace zyn_wrapper
}  // namespace orvex
