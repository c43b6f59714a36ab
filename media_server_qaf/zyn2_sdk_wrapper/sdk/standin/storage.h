#ifndef ORVEX_ZYN_STANDIN_STORAGE_H_
#define ORVEX_ZYN_STANDIN_STORAGE_H_

#include "IOrvexZynStorage.h"
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/service.h"

namespace orvex {
namespace zyn {
namespace standin {

class ZynClient;

// Channel and user metadata of one client. Every accepted change raises the
// store's major revision by 1 and each written item's revision by 1 (1 for a
// new item). Any thread.
class ZynStorage final : public IZynStorage {
 public:
  // How a change treats the store.
  enum class Change { kSet, kUpdate, kRemove };

  // client_ is a raw pointer, so the client must outlive this storage.
  explicit ZynStorage(ZynClient* client) : client_(client) {}
  ~ZynStorage() override = default;

  // Returns nullptr until the client is initialized; the caller frees the container with
  // release().
  IMetadata* createMetadata() override;
  // A nonzero return is a synchronous refusal. A return of 0 means the result arrives in the
  // matching callback under requestId.
  int setChannelMetadata(const char* channelName, ZYN_CHANNEL_TYPE channelType,
                         const IMetadata* data, const MetadataOptions& options,
                         const char* lockName, uint64_t& requestId) override;
  int updateChannelMetadata(const char* channelName, ZYN_CHANNEL_TYPE channelType,
                            const IMetadata* data, const MetadataOptions& options,
                            const char* lockName, uint64_t& requestId) override;
  int removeChannelMetadata(const char* channelName, ZYN_CHANNEL_TYPE channelType,
                            const IMetadata* data, const MetadataOptions& options,
                            const char* lockName, uint64_t& requestId) override;
  int getChannelMetadata(const char* channelName, ZYN_CHANNEL_TYPE channelType,
                         uint64_t& requestId) override;
  int setUserMetadata(const char* userId, const IMetadata* data, const MetadataOptions& options,
                      uint64_t& requestId) override;
  int updateUserMetadata(const char* userId, const IMetadata* data, const MetadataOptions& options,
                         uint64_t& requestId) override;
  int removeUserMetadata(const char* userId, const IMetadata* data, const MetadataOptions& options,
                         uint64_t& requestId) override;
  int getUserMetadata(const char* userId, uint64_t& requestId) override;
  int subscribeUserMetadata(const char* userId, uint64_t& requestId) override;
  // The one call here with neither a request id nor a result callback.
  int unsubscribeUserMetadata(const char* userId) override;

 private:
  // Common body of the channel set, update and remove calls, with the choice made by change.
  int ChangeChannel(Change change, const char* channelName, ZYN_CHANNEL_TYPE channelType,
                    const IMetadata* data, const MetadataOptions& options, const char* lockName,
                    uint64_t& requestId);
  int ChangeUser(Change change, const char* userId, const IMetadata* data,
                 const MetadataOptions& options, uint64_t& requestId);

  ZynClient* const client_;
};

}  // namespace standin
}  // namespace zyn
}  // namespace orvex

#endif  // ORVEX_ZYN_STANDIN_STORAGE_H_
