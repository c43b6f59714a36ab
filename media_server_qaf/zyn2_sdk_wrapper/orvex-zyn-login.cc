// The bridge object's requests that manage the SDK client as a whole: log in,
// log out, renew a token, set SDK parameters; and their callbacks.
#include "media_server_qaf/zyn2_sdk_wrapper/orvex-zyn.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "media_server_library/logging/log.h"
#include "media_server_qaf/zyn2_sdk_wrapper/protocol.h"

namespace orvex {
namespace zyn_wrapper {

namespace {

namespace zyn = ::orvex::zyn;

constexpr size_t kSaltSize = sizeof(zyn::ZynEncryptionConfig{}.encryptionSalt);

// The client's configuration from a login request. Texts point into `req`,
// so the config is valid only while `req` lives; a text the client left out
// is an empty text, never null. A zero number keeps the SDK's default.
zyn::ZynConfig ConfigFromLogin(const LoginReq& req, zyn::IZynEventHandler* handler) {
  zyn::ZynConfig config;
  config.appId = req.appid().c_str();
  config.userId = req.userid().c_str();
  if (req.areacode() != 0) config.areaCode = req.areacode();
  if (req.presencetimeout() != 0) config.presenceTimeout = req.presencetimeout();
  config.eventHandler = handler;

  config.logConfig.filePath = req.logpath().c_str();
  if (req.logsize() != 0) config.logConfig.fileSizeInKB = static_cast<uint32_t>(req.logsize());
  if (req.loglevel() != 0) config.logConfig.level = static_cast<orvex::commons::LOG_LEVEL>(req.loglevel());

  config.proxyConfig.server = req.proxyserver().c_str();
  config.proxyConfig.port = static_cast<uint16_t>(static_cast<uint32_t>(req.proxyport()) & 0xFFFFu);
  config.proxyConfig.account = req.proxyaccount().c_str();
  config.proxyConfig.password = req.proxypassword().c_str();

  config.encryptionConfig.encryptionMode = static_cast<zyn::ZYN_ENCRYPTION_MODE>(req.encryptmode());
  config.encryptionConfig.encryptionKey = req.encryptkey().c_str();
  // A salt that does not fit is not cut short: the SDK gets none.
  const std::string& salt = req.encryptsalt();
  if (salt.size() <= kSaltSize) std::copy(salt.begin(), salt.end(), config.encryptionConfig.encryptionSalt);
  return config;
}

}  // namespace

int OrvexZyn::login(Header header) {
  LoginReq req;
  if (!parseRequest(header, req, "fail to parse login request")) return kRefusedByBridge;
  // Never the token, the proxy password, the encryption key or the salt.
  LOG2(Debug, "log in req %s %s %s %d %d", req.userid().c_str(), req.appid().c_str(), req.logpath().c_str(),
       req.logsize(), req.loglevel());

  // Neither refusal stops the login: the SDK's answer to the login call
  // tells the client. The code is kept for the operator.
  const zyn::ZynConfig config = ConfigFromLogin(req, this);
  const int init_ret = zyn_client_->initialize(config);
  LOG_IF2(Warn, init_ret != 0, "zyn client refused initialize of log in : %d", init_ret);
  // initialize logs a logged-in client out first, and a refused one leaves it
  // logged out: either way the user is in no stream channel any more.
  releaseStreamChannels("log in");
  if (!req.params().empty()) {
    const int params_ret = zyn_client_->setParameters(req.params().c_str());
    LOG_IF2(Warn, params_ret != 0, "zyn client refused parameters of log in : %d", params_ret);
  }

  // The result may arrive on an SDK thread before login() returns.
  login_index_.store(header.seqid());
  const int ret = zyn_client_->login(req.token().c_str());
  if (ret != 0) return ret;

  log_in_ = true;
  zyn_storage_ = zyn_client_->getStorage();
  zyn_presence_ = zyn_client_->getPresence();
  zyn_lock_ = zyn_client_->getLock();
  LOG_IF2(Error, zyn_storage_ == nullptr, "zyn client gives no storage after log in");
  LOG_IF2(Error, zyn_presence_ == nullptr, "zyn client gives no presence after log in");
  LOG_IF2(Error, zyn_lock_ == nullptr, "zyn client gives no lock after log in");
  return 0;
}

int OrvexZyn::logout(Header header) {
  const int ret = zyn_client_->logout();
  if (ret != 0) return ret;
  log_in_ = false;
  releaseStreamChannels("log out");
  queueImmediateAnswer(header);
  return 0;
}

int OrvexZyn::renewToken(Header header) {
  RenewTokenReq req;
  if (!parseRequest(header, req, "fail to parse renew token request")) return kRefusedByBridge;
  int ret = 0;
  if (req.channel().empty()) {
    ret = zyn_client_->renewToken(req.token().c_str());
  } else {
    zyn::IStreamChannel* channel = getStreamChannel(req.channel(), false).second;
    if (channel == nullptr) {
      LOG2(Error, "channel not found when renew token");
      return kStreamChannelNotOpen;
    }
    LOG2(Debug, "renew channel token %s", req.channel().c_str());
    ret = channel->renewToken(req.token().c_str());
  }
  if (ret == 0) queueImmediateAnswer(header);
  return ret;
}

int OrvexZyn::setParam(Header header) {
  SetParamsReq req;
  if (!parseRequest(header, req, "fail to parse set param request")) return kRefusedByBridge;
  const int ret = zyn_client_->setParameters(req.params().c_str());
  if (ret == 0) queueImmediateAnswer(header);
  return ret;
}

void OrvexZyn::onLoginResult(zyn::ZYN_LOGIN_ERROR_CODE errorCode) {
  commonResp(errorCode, login_index_.load(), UriLogin);
}

void OrvexZyn::onConnectionStateChange(const char* channelName, zyn::ZYN_CONNECTION_STATE state,
                                       zyn::ZYN_CONNECTION_CHANGE_REASON reason) {
  ConnectionStateChangeEvent event;
  event.set_state(state);
  event.set_reason(reason);
  event.set_channel(sdkText(channelName));
  pushEvent(UriConnectStateChange, event);
}

void OrvexZyn::onTokenPrivilegeWillExpire(const char* channelName) {
  TokenPrivilegeExpire event;
  event.set_channel(sdkText(channelName));
  pushEvent(UriTokenPrivilegeExpire, event);
}

}  // namespace zyn_wrapper
}  // namespace orvex
