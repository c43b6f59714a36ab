#ifndef ORVEX_ZYN_STANDIN_MEMBERSHIP_H_
#define ORVEX_ZYN_STANDIN_MEMBERSHIP_H_

#include <set>
#include <string>

#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/service.h"

namespace orvex {
namespace zyn {
namespace standin {

// Who is in which channel, and what arriving and leaving tells the others.
// Service mutex held for all of them.

// The client subscribes (message channel) or joins (stream channel): it gets
// the snapshots it asked for, the others a remote join of its user.
void Arrive(ServiceState& state, ZynClient* client, const ChannelKey& key,
            const MemberOptions& options);
// The client leaves the channel and its topics; the others see it go. No-op
// for a client that is not a member.
void Depart(ServiceState& state, ZynClient* client, const ChannelKey& key);
// Logout: the client leaves every channel, its locks expire, its waiting lock
// requests fail and its metadata subscriptions end.
void DepartAll(ServiceState& state, ZynClient* client);

bool IsMember(const ServiceState& state, ZynClient* client, const ChannelKey& key);
// The user ids of the channel's members, sorted.
std::set<std::string> PresentUsers(const ChannelState& channel);
bool IsPresent(const ChannelState& channel, const std::string& userId);

}  // namespace standin
}  // namespace zyn
}  // namespace orvex

#endif  // ORVEX_ZYN_STANDIN_MEMBERSHIP_H_
