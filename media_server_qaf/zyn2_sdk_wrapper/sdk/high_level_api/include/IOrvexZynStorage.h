#ifndef I_ORVEX_ZYN_STORAGE_H_
#define I_ORVEX_ZYN_STORAGE_H_

#include <cstddef>
#include <cstdint>

#include "OrvexZynBase.h"

namespace orvex {
namespace zyn {

// One metadata entry. A revision above 0 in a request must match the stored
// one; 0 or below skips that check.
struct MetadataItem {
  const char* key;
  const char* value;
  const char* authorUserId;
  int64_t revision;
  int64_t updateTs;

  MetadataItem() : key(nullptr), value(nullptr), authorUserId(nullptr), revision(-1), updateTs(0) {}
};

// Whether a change records its time and its author on the items it writes.
struct MetadataOptions {
  bool recordTs;
  bool recordUserId;

  MetadataOptions() : recordTs(false), recordUserId(false) {}
};

// A metadata container: a major revision and items, one per key.
// A container from IZynStorage::createMetadata belongs to the caller until its
// release(); one handed to a callback belongs to the SDK and is valid only
// during that callback. A container is used by one thread at a time.
class IMetadata {
 public:
  // A major revision above 0 in a request must match the stored one.
  virtual void setMajorRevision(const int64_t revision) = 0;
  virtual int64_t getMajorRevision() const = 0;
  // Copies the item; an item with the key of an earlier one replaces it.
  // Returns 0, or ZYN_REFUSAL_INVALID_ARGUMENT for a null or empty key.
  virtual int setMetadataItem(const MetadataItem& item) = 0;
  // Points *items at the container's items and sets *size to their number.
  // Valid until the container is next changed or released.
  virtual void getMetadataItems(const MetadataItem** items, size_t* size) const = 0;
  // Removes every item and sets the major revision back to -1.
  virtual void clearMetadata() = 0;
  virtual void release() = 0;

 protected:
  virtual ~IMetadata() {}
};

// Channel and user metadata. Belongs to its client; any thread. Every call
// with a request id reports its result through the matching callback of
// IZynEventHandler, with that id. Channel calls take a lock name: empty for
// none, else the caller must hold that lock of the channel.
class IZynStorage {
 public:
  // A new empty container with major revision -1, or null when the client
  // was never initialized.
  virtual IMetadata* createMetadata() = 0;
  virtual int setChannelMetadata(const char* channelName, ZYN_CHANNEL_TYPE channelType,
                                 const IMetadata* data, const MetadataOptions& options,
                                 const char* lockName, uint64_t& requestId) = 0;
  virtual int updateChannelMetadata(const char* channelName, ZYN_CHANNEL_TYPE channelType,
                                    const IMetadata* data, const MetadataOptions& options,
                                    const char* lockName, uint64_t& requestId) = 0;
  // Removes the keys of data's items, or every item when data holds none.
  virtual int removeChannelMetadata(const char* channelName, ZYN_CHANNEL_TYPE channelType,
                                    const IMetadata* data, const MetadataOptions& options,
                                    const char* lockName, uint64_t& requestId) = 0;
  virtual int getChannelMetadata(const char* channelName, ZYN_CHANNEL_TYPE channelType,
                                 uint64_t& requestId) = 0;
  virtual int setUserMetadata(const char* userId, const IMetadata* data,
                              const MetadataOptions& options, uint64_t& requestId) = 0;
  virtual int updateUserMetadata(const char* userId, const IMetadata* data,
                                 const MetadataOptions& options, uint64_t& requestId) = 0;
  virtual int removeUserMetadata(const char* userId, const IMetadata* data,
                                 const MetadataOptions& options, uint64_t& requestId) = 0;
  virtual int getUserMetadata(const char* userId, uint64_t& requestId) = 0;
  virtual int subscribeUserMetadata(const char* userId, uint64_t& requestId) = 0;
  // No result callback.
  virtual int unsubscribeUserMetadata(const char* userId) = 0;

 protected:
  virtual ~IZynStorage() {}
};

}  // namespace zyn
}  // namespace orvex

#endif  // I_ORVEX_ZYN_STORAGE_H_
