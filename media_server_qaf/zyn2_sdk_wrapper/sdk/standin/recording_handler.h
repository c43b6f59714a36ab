/*
 * Records each event-handler callback of the SDK as a flat Record and lets test threads wait on,
 * and read, what arrived. Every callback turns its arguments into a Record through layered
 * helpers: WithChannel, then Result, ChannelResult and LockResult, each adding fields. Array
 * arguments are flattened into strings by Users, Items, Describe and Locks. Add appends the Record
 * under mutex_, wakes every waiter on changed_, then runs the optional hook outside the lock.
 * Readers get copies of records_, and the WaitFor family re-checks a predicate under the same
 * mutex until it holds or 20 seconds pass.
 */
#ifndef ORVEX_ZYN_STANDIN_RECORDING_HANDLER_H_
#define ORVEX_ZYN_STANDIN_RECORDING_HANDLER_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "IOrvexZynClient.h"

namespace orvex {
namespace zyn {
namespace sdk_test {

// One callback as the tests read it. Fields a callback does not have stay
// empty or 0.
struct Record {
  Record() = default;
  explicit Record(std::string recordName) : name(std::move(recordName)) {}

  std::string name;  // the callback's name, e.g. "onPublishResult"
  uint64_t requestId = 0;
  int64_t code = 0;    // error code, connection state or event type
  int64_t detail = 0;  // reason, major revision, count or channel type
  bool nullChannel = false;
  std::string channel;
  std::string user;   // user id, publisher or storage target
  std::string topic;
  std::string text;   // payload, meta, lock name or next page
  std::vector<std::string> list;   // "key=value#rev", "user{k=v}", "lock/owner/ttl", ...
  std::vector<std::string> extra;  // failed users, item authors, snapshot users
};

// An event handler that records every callback and lets a test wait for a
// condition on what it recorded. Callbacks: the SDK's thread; the rest: any.
class RecordingHandler : public IZynEventHandler {
 public:
  using Predicate = std::function<bool(const std::vector<Record>&)>;

  // Waits until the predicate holds; false after a generous time limit.
  bool WaitFor(const Predicate& done) {
    // The predicate runs with mutex_ held, so it must inspect only the vector it is handed.
    // Calling Records, Named, ById or Names inside it would lock the non-recursive mutex again.
    std::unique_lock<std::mutex> lock(mutex_);
    // It checks the predicate once before sleeping, so a condition that already holds returns at
    // once. It re-checks after every notify and every spurious wakeup. The result is the
    // predicate's last value, so it is true even when the condition became true just as the time
    // ran out.
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return done(records_); });
  }
  // Waits for at least n records of the callback.
  bool WaitForCount(const std::string& name, size_t n) {
    // Capturing name and n by reference works because WaitFor does not return until the wait is
    // over.
    return WaitFor([&](const std::vector<Record>& records) { return Count(records, name) >= n; });
  }
  // Waits for the result of the request id.
  bool WaitForId(uint64_t requestId) {
    // Matches a record of any callback name. Callbacks that carry no request id store 0, so
    // WaitForId(0) holds as soon as, for example, an onLoginResult or onConnectionStateChange
    // record exists.
    return WaitFor([&](const std::vector<Record>& records) {
      for (const Record& record : records) {
        if (record.requestId == requestId) return true;
      }
      return false;
    });
  }
  std::vector<Record> Records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, so callers iterate without the lock, and later callbacks do not change what
    // they hold.
    return records_;
  }
  std::vector<Record> Named(const std::string& name) const {
    std::vector<Record> named;
    // One snapshot, filtered by name, keeping arrival order.
    for (const Record& record : Records()) {
      if (record.name == name) named.push_back(record);
    }
    return named;
  }
  // The one record of the request id; a record named "missing" when absent.
  Record ById(uint64_t requestId) const {
    // The first match wins if several records share the id, and 0 matches any record without a
    // request id.
    for (const Record& record : Records()) {
      if (record.requestId == requestId) return record;
    }
    // Every other field of the sentinel is left at its default, so its code reads 0.
    return Record{"missing"};
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const Record& record : Records()) names.push_back(record.name);
    return names;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Waiters are not notified. A pending WaitFor keeps waiting and now sees only records that
    // arrive after this call.
    records_.clear();
  }
  // Runs on the callback thread after each record is stored; set before use.
  void SetHook(std::function<void(const Record&)> hook) { hook_ = std::move(hook); }

  // Static, and it works on a given vector, so predicates can count inside WaitFor without taking
  // the lock again.
  static size_t Count(const std::vector<Record>& records, const std::string& name) {
    size_t count = 0;
    for (const Record& record : records) count += record.name == name ? 1 : 0;
    return count;
  }

  void onMessageEvent(const MessageEvent& event) override {
    Record record = WithChannel("onMessageEvent", event.channelName);
    record.code = event.messageType;
    record.detail = event.channelType;
    record.topic = Text(event.channelTopic);
    record.user = Text(event.publisher);
    // Copied by pointer and length rather than through Text, so embedded zero bytes are kept and
    // the payload is not cut at the first one.
    record.text.assign(event.message, event.messageLength);
    Add(std::move(record));
  }
  void onPresenceEvent(const PresenceEvent& event) override {
    Record record = WithChannel("onPresenceEvent", event.channelName);
    record.code = event.type;
    record.detail = event.channelType;
    record.user = Text(event.publisher);
    // A temporary UserState holding only the event's own state items, so the same Items formatter
    // produces the "key=value" strings.
    UserState own;
    own.states = event.stateItems;
    own.statesCount = event.stateItemCount;
    record.list = Items(own);
    for (size_t i = 0; i < event.snapshot.userCount; ++i) {
      // Each snapshot user becomes one entry such as "u1{a=1,b=2}", in snapshot order.
      record.extra.push_back(Describe(event.snapshot.userStateList[i]));
    }
    Add(std::move(record));
  }
  void onTopicEvent(const TopicEvent& event) override {
    Record record = WithChannel("onTopicEvent", event.channelName);
    record.code = event.type;
    record.user = Text(event.userId);
    for (size_t i = 0; i < event.topicInfoCount; ++i) {
      const TopicInfo& info = event.topicInfos[i];
      // Each topic becomes one list entry. Topic "t" with publishers u1 (meta m1) and u2 (meta m2)
      // gives "t:u1=m1,u2=m2"; a topic with no publishers gives "t:".
      std::string text = Text(info.topic) + ":";
      for (size_t j = 0; j < info.publisherCount; ++j) {
        text += (j ? "," : "") + Text(info.publishers[j].publisherUserId) + "=" +
                Text(info.publishers[j].publisherMeta);
      }
      record.list.push_back(text);
    }
    Add(std::move(record));
  }
  void onLockEvent(const LockEvent& event) override {
    Record record = WithChannel("onLockEvent", event.channelName);
    record.code = event.eventType;
    record.detail = event.channelType;
    // Locks yields an empty list when the detail pointer is null, whatever the count.
    record.list = Locks(event.lockDetailList, event.count);
    Add(std::move(record));
  }
  void onStorageEvent(const StorageEvent& event) override {
    Record record{"onStorageEvent"};
    record.code = event.eventType;
    // With no data, detail is -100 and list and extra stay empty, because Items is skipped on the
    // next line.
    record.detail = event.data ? event.data->getMajorRevision() : -100;
    record.user = Text(event.target);
    if (event.data) Items(*event.data, &record);
    Add(std::move(record));
  }
  void onJoinResult(const uint64_t requestId, const char* channelName, const char* userId,
                    ZYN_CHANNEL_ERROR_CODE errorCode) override {
    // Result puts the error code in code. A null channel or user becomes "", and only the channel
    // records its nullness, in nullChannel.
    Add(Result("onJoinResult", requestId, channelName, userId, errorCode));
  }
  void onLeaveResult(const uint64_t requestId, const char* channelName, const char* userId,
                     ZYN_CHANNEL_ERROR_CODE errorCode) override {
    Add(Result("onLeaveResult", requestId, channelName, userId, errorCode));
  }
  void onJoinTopicResult(const uint64_t requestId, const char* channelName, const char* userId,
                         const char* topic, const char* meta, ZYN_CHANNEL_ERROR_CODE errorCode) override {
    Record record = Result("onJoinTopicResult", requestId, channelName, userId, errorCode);
    record.topic = Text(topic);
    record.text = Text(meta);
    Add(std::move(record));
  }
  void onLeaveTopicResult(const uint64_t requestId, const char* channelName, const char* userId,
                          const char* topic, const char* meta, ZYN_CHANNEL_ERROR_CODE errorCode) override {
    Record record = Result("onLeaveTopicResult", requestId, channelName, userId, errorCode);
    record.topic = Text(topic);
    record.text = Text(meta);
    Add(std::move(record));
  }
  void onSubscribeTopicResult(const uint64_t requestId, const char* channelName,
                              const char* userId, const char* topic, UserList succeedUsers,
                              UserList failedUsers, ZYN_CHANNEL_ERROR_CODE errorCode) override {
    Record record = Result("onSubscribeTopicResult", requestId, channelName, userId, errorCode);
    record.topic = Text(topic);
    record.list = Users(succeedUsers);
    record.extra = Users(failedUsers);
    Add(std::move(record));
  }
  void onConnectionStateChange(const char* channelName, ZYN_CONNECTION_STATE state,
                               ZYN_CONNECTION_CHANGE_REASON reason) override {
    Record record = WithChannel("onConnectionStateChange", channelName);
    record.code = state;
    record.detail = reason;
    Add(std::move(record));
  }
  void onTokenPrivilegeWillExpire(const char* channelName) override {
    Add(WithChannel("onTokenPrivilegeWillExpire", channelName));
  }
  void onSubscribeResult(const uint64_t requestId, const char* channelName,
                         ZYN_CHANNEL_ERROR_CODE errorCode) override {
    // Passing nullptr as the user leaves user empty; the null channel argument, by contrast, is
    // distinguishable through nullChannel.
    Add(Result("onSubscribeResult", requestId, channelName, nullptr, errorCode));
  }
  void onPublishResult(const uint64_t requestId, ZYN_CHANNEL_ERROR_CODE errorCode) override {
    Add(Result("onPublishResult", requestId, nullptr, nullptr, errorCode));
  }
  void onLoginResult(ZYN_LOGIN_ERROR_CODE errorCode) override {
    // There is no request id for login, so the record keeps 0.
    Add(Result("onLoginResult", 0, nullptr, nullptr, errorCode));
  }
  void onSetChannelMetadataResult(const uint64_t requestId, const char* channelName,
                                  ZYN_CHANNEL_TYPE channelType, OPERATION_ERROR_CODE errorCode) override {
    Add(ChannelResult("onSetChannelMetadataResult", requestId, channelName, channelType, errorCode));
  }
  void onUpdateChannelMetadataResult(const uint64_t requestId, const char* channelName,
                                     ZYN_CHANNEL_TYPE channelType,
                                     OPERATION_ERROR_CODE errorCode) override {
    Add(ChannelResult("onUpdateChannelMetadataResult", requestId, channelName, channelType,
                      errorCode));
  }
  void onRemoveChannelMetadataResult(const uint64_t requestId, const char* channelName,
                                     ZYN_CHANNEL_TYPE channelType,
                                     OPERATION_ERROR_CODE errorCode) override {
    Add(ChannelResult("onRemoveChannelMetadataResult", requestId, channelName, channelType,
                      errorCode));
  }
  void onGetChannelMetadataResult(const uint64_t requestId, const char* channelName,
                                  ZYN_CHANNEL_TYPE channelType, const IMetadata& data,
                                  OPERATION_ERROR_CODE errorCode) override {
    Record record =
        ChannelResult("onGetChannelMetadataResult", requestId, channelName, channelType, errorCode);
    Items(data, &record);
    // detail already holds the channel type from ChannelResult, so the major revision goes into
    // text as decimal digits, e.g. "3".
    record.text = std::to_string(data.getMajorRevision());
    Add(std::move(record));
  }
  void onSetUserMetadataResult(const uint64_t requestId, const char* userId,
                               OPERATION_ERROR_CODE errorCode) override {
    Add(Result("onSetUserMetadataResult", requestId, nullptr, userId, errorCode));
  }
  void onUpdateUserMetadataResult(const uint64_t requestId, const char* userId,
                                  OPERATION_ERROR_CODE errorCode) override {
    Add(Result("onUpdateUserMetadataResult", requestId, nullptr, userId, errorCode));
  }
  void onRemoveUserMetadataResult(const uint64_t requestId, const char* userId,
                                  OPERATION_ERROR_CODE errorCode) override {
    Add(Result("onRemoveUserMetadataResult", requestId, nullptr, userId, errorCode));
  }
  void onGetUserMetadataResult(const uint64_t requestId, const char* userId, const IMetadata& data,
                               OPERATION_ERROR_CODE errorCode) override {
    Record record = Result("onGetUserMetadataResult", requestId, nullptr, userId, errorCode);
    Items(data, &record);
    record.text = std::to_string(data.getMajorRevision());
    Add(std::move(record));
  }
  void onSubscribeUserMetadataResult(const uint64_t requestId, const char* userId,
                                     OPERATION_ERROR_CODE errorCode) override {
    Add(Result("onSubscribeUserMetadataResult", requestId, nullptr, userId, errorCode));
  }
  void onSetLockResult(const uint64_t requestId, const char* channelName,
                       ZYN_CHANNEL_TYPE channelType, const char* lockName,
                       OPERATION_ERROR_CODE errorCode) override {
    Add(LockResult("onSetLockResult", requestId, channelName, channelType, lockName, errorCode));
  }
  void onRemoveLockResult(const uint64_t requestId, const char* channelName,
                          ZYN_CHANNEL_TYPE channelType, const char* lockName,
                          OPERATION_ERROR_CODE errorCode) override {
    Add(LockResult("onRemoveLockResult", requestId, channelName, channelType, lockName, errorCode));
  }
  void onReleaseLockResult(const uint64_t requestId, const char* channelName,
                           ZYN_CHANNEL_TYPE channelType, const char* lockName,
                           OPERATION_ERROR_CODE errorCode) override {
    Add(LockResult("onReleaseLockResult", requestId, channelName, channelType, lockName, errorCode));
  }
  void onAcquireLockResult(const uint64_t requestId, const char* channelName,
                           ZYN_CHANNEL_TYPE channelType, const char* lockName,
                           OPERATION_ERROR_CODE errorCode, const char* errorDetails) override {
    Record record =
        LockResult("onAcquireLockResult", requestId, channelName, channelType, lockName, errorCode);
    // errorDetails becomes the single entry of extra, and "(null)" when it is null.
    record.extra.push_back(Text(errorDetails));
    Add(std::move(record));
  }
  void onRevokeLockResult(const uint64_t requestId, const char* channelName,
                          ZYN_CHANNEL_TYPE channelType, const char* lockName,
                          OPERATION_ERROR_CODE errorCode) override {
    Add(LockResult("onRevokeLockResult", requestId, channelName, channelType, lockName, errorCode));
  }
  void onGetLocksResult(const uint64_t requestId, const char* channelName,
                        ZYN_CHANNEL_TYPE channelType, const LockDetail* lockDetailList,
                        const size_t count, OPERATION_ERROR_CODE errorCode) override {
    Record record = ChannelResult("onGetLocksResult", requestId, channelName, channelType, errorCode);
    record.list = Locks(lockDetailList, count);
    Add(std::move(record));
  }
  void onWhoNowResult(const uint64_t requestId, const UserState* userStateList, const size_t count,
                      const char* nextPage, OPERATION_ERROR_CODE errorCode) override {
    Record record = Result("onWhoNowResult", requestId, nullptr, nullptr, errorCode);
    // count is stored even when the list pointer is null; in that case list stays empty.
    record.detail = static_cast<int64_t>(count);
    // A null next page becomes "(null)", so it can be told apart from an empty page string "".
    record.text = nextPage ? nextPage : "(null)";
    if (userStateList) {
      for (size_t i = 0; i < count; ++i) record.list.push_back(Describe(userStateList[i]));
    }
    Add(std::move(record));
  }
  void onWhereNowResult(const uint64_t requestId, const ChannelInfo* channels, const size_t count,
                        OPERATION_ERROR_CODE errorCode) override {
    Record record = Result("onWhereNowResult", requestId, nullptr, nullptr, errorCode);
    for (size_t i = 0; i < count; ++i) {
      // Each entry is the numeric channel type, a colon, then the name.
      record.list.push_back(std::to_string(channels[i].channelType) + ":" +
                            Text(channels[i].channelName));
    }
    Add(std::move(record));
  }
  void onPresenceSetStateResult(const uint64_t requestId, OPERATION_ERROR_CODE errorCode) override {
    Add(Result("onPresenceSetStateResult", requestId, nullptr, nullptr, errorCode));
  }
  void onPresenceRemoveStateResult(const uint64_t requestId,
                                   OPERATION_ERROR_CODE errorCode) override {
    Add(Result("onPresenceRemoveStateResult", requestId, nullptr, nullptr, errorCode));
  }
  void onPresenceGetStateResult(const uint64_t requestId, const UserState& state,
                                OPERATION_ERROR_CODE errorCode) override {
    // A null userId becomes "" here through Result, not "(null)".
    Record record = Result("onPresenceGetStateResult", requestId, nullptr, state.userId, errorCode);
    record.list = Items(state);
    Add(std::move(record));
  }

 private:
  // Null becomes "(null)" so that assertions can tell a null argument from an empty one.
  // WithChannel and Result instead store "" and keep only the channel's nullness as a flag.
  static std::string Text(const char* text) { return text ? text : "(null)"; }

  static Record WithChannel(const char* name, const char* channel) {
    Record record{name};
    record.nullChannel = channel == nullptr;
    record.channel = channel ? channel : "";
    return record;
  }
  static Record Result(const char* name, uint64_t requestId, const char* channel, const char* user,
                       int64_t code) {
    // Each helper builds on the previous one: WithChannel sets name and channel, Result adds id,
    // code and user, ChannelResult adds the type as detail, and LockResult adds the lock name as
    // text.
    Record record = WithChannel(name, channel);
    record.requestId = requestId;
    record.code = code;
    record.user = user ? user : "";
    return record;
  }
  static Record ChannelResult(const char* name, uint64_t requestId, const char* channel,
                              ZYN_CHANNEL_TYPE type, int64_t code) {
    Record record = Result(name, requestId, channel, nullptr, code);
    record.detail = type;
    return record;
  }
  static Record LockResult(const char* name, uint64_t requestId, const char* channel,
                           ZYN_CHANNEL_TYPE type, const char* lockName, int64_t code) {
    Record record = ChannelResult(name, requestId, channel, type, code);
    record.text = Text(lockName);
    return record;
  }
  static std::vector<std::string> Users(const UserList& users) {
    std::vector<std::string> texts;
    for (size_t i = 0; i < users.userCount; ++i) texts.push_back(Text(users.users[i]));
    return texts;
  }
  static std::vector<std::string> Items(const UserState& state) {
    std::vector<std::string> items;
    for (size_t i = 0; i < state.statesCount; ++i) {
      items.push_back(Text(state.states[i].key) + "=" + Text(state.states[i].value));
    }
    return items;
  }
  static std::string Describe(const UserState& state) {
    std::string text = Text(state.userId) + "{";
    for (size_t i = 0; i < state.statesCount; ++i) {
      // User "u1" with items a=1 and b=2 gives "u1{a=1,b=2}"; a user with no items gives "u1{}".
      text += (i ? "," : "") + Text(state.states[i].key) + "=" + Text(state.states[i].value);
    }
    return text + "}";
  }
  static std::vector<std::string> Locks(const LockDetail* details, size_t count) {
    std::vector<std::string> locks;
    // A null list yields no entries. Each lock reads "name/owner/ttl", e.g. "L/u1/30".
    for (size_t i = 0; details && i < count; ++i) {
      locks.push_back(Text(details[i].lockName) + "/" + Text(details[i].owner) + "/" +
                      std::to_string(details[i].ttl));
    }
    return locks;
  }
  // Items as "key=value#revision", their authors (with "+ts" when timed) in extra.
  static void Items(const IMetadata& data, Record* record) {
    const MetadataItem* items = nullptr;
    size_t size = 0;
    // The metadata fills the pointer and size; a null pointer leaves both lists untouched.
    data.getMetadataItems(&items, &size);
    for (size_t i = 0; items && i < size; ++i) {
      record->list.push_back(Text(items[i].key) + "=" + Text(items[i].value) + "#" +
                             std::to_string(items[i].revision));
      // extra[i] belongs to the same item as list[i], e.g. "k=v#2" paired with "u1+ts". This
      // alignment only holds if nothing else has already been put into list or extra.
      record->extra.push_back(Text(items[i].authorUserId) + (items[i].updateTs > 0 ? "+ts" : ""));
    }
  }

  void Add(Record record) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A copy rather than a move, because the hook below still needs the record.
      records_.push_back(record);
    }
    // Notified after the lock is released, so woken waiters can take it at once and re-check their
    // predicates.
    changed_.notify_all();
    // Runs outside the lock, so the hook may call Records or Clear without deadlocking.
    if (hook_) hook_(record);
  }

  // mutable so that the const readers can lock it.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Record> records_;
  // Read by Add on the callback thread without the mutex, which is why SetHook must come before
  // callbacks start.
  std::function<void(const Record&)> hook_;
};

}  // namespace sdk_test
}  // namespace zyn
}  // namespace orvex

#endif  // ORVEX_ZYN_STANDIN_RECORDING_HANDLER_H_
