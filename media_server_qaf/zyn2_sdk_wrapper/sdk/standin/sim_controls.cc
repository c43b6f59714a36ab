/*
 * Turns the "sim." keys of a JSON parameter text into a ParameterUpdate, all or nothing. It also
 * keeps the refuse and result rules that SimRules merges from successive updates. Keys without the
 * prefix are ignored, and any malformed sim key rejects the whole text, leaving the caller's
 * update untouched.
 */
#include "media_server_qaf/zyn2_sdk_wrapper/sdk/standin/sim_controls.h"

#include <limits>

#include <nlohmann/json.hpp>

namespace orvex {
namespace zyn {
namespace standin {
namespace {

using Json = nlohmann::json;

// nlohmann stores non-negative integers as unsigned, so those are range-checked first; reading a
// huge unsigned value as int64_t would wrap. 3000000000 and 1.5 are both rejected.
bool IsInt(const Json& value) {
  if (value.is_number_unsigned()) {
    return value.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int>::max());
  }
  if (!value.is_number_integer()) return false;
  int64_t number = value.get<int64_t>();
  return number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max();
}

// Looks the call up in kCalls and reads the chosen flag through the member pointer. An unknown
// name gives false.
bool Takes(const std::string& name, bool SimCall::*control) {
  for (const SimCall& call : kCalls) {
    if (name == call.name) return call.*control;
  }
  return false;
}

// A rule for a call the stand-in does not have, or on which the control
// cannot act, would never act, while the test that set it believes it does.
bool ParseRules(const Json& value, bool SimCall::*control, std::map<std::string, int>* rules) {
  if (!value.is_object()) return false;
  for (const auto& entry : value.items()) {
    // One bad entry rejects the whole object. Entries already written are dropped, because
    // ParseParameters copies its result out only on success.
    if (!Takes(entry.key(), control) || !IsInt(entry.value())) return false;
    (*rules)[entry.key()] = entry.value().get<int>();
  }
  return true;
}

bool ParseControl(const std::string& key, const Json& value, ParameterUpdate* update) {
  if (key == "sim.refuse") return ParseRules(value, &SimCall::refusable, &update->refuse);
  if (key == "sim.result") return ParseRules(value, &SimCall::reportsResult, &update->result);
  if (key == "sim.delay_ms") {
    // Must fit an int and be non-negative; 0 is accepted.
    if (!IsInt(value) || value.get<int>() < 0) return false;
    update->hasDelay = true;
    update->delayMs = value.get<int>();
    return true;
  }
  if (key == "sim.emit") {
    if (!value.is_string()) return false;
    update->emit = value.get<std::string>();
    // The string is stored before it is checked, but a name other than these two still fails the
    // whole parse.
    return update->emit == "tokenPrivilegeWillExpire" || update->emit == "connectionStateChange";
  }
  if (key == "sim.channel") {
    if (!value.is_string()) return false;
    update->hasChannel = true;
    update->channel = value.get<std::string>();
    return true;
  }
  if (key == "sim.reset") {
    if (!value.is_boolean()) return false;
    // false is accepted too and just sets reset to false.
    update->reset = value.get<bool>();
    return true;
  }
  // An unknown "sim." key is an error rather than being ignored.
  return false;
}

}  // namespace

bool ParseParameters(const char* text, ParameterUpdate* update) {
  if (text == nullptr) return false;
  // With exceptions off, malformed JSON yields a discarded value instead of throwing.
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return false;
  ParameterUpdate result;
  for (const auto& entry : parsed.items()) {
    // A key shorter than four characters, such as "sim", compares unequal and is skipped.
    if (entry.key().compare(0, 4, "sim.") != 0) continue;
    if (!ParseControl(entry.key(), entry.value(), &result)) return false;
  }
  *update = std::move(result);
  return true;
}

void SimRules::Apply(const ParameterUpdate& update) {
  // Only the refuse and result rules persist here; the delay, emit, channel and reset fields are
  // left for the caller.
  Merge(update.refuse, &refuse_);
  Merge(update.result, &result_);
}

void SimRules::Clear() {
  refuse_.clear();
  result_.clear();
}

int SimRules::Find(const std::map<std::string, int>& rules, const std::string& method) {
  auto it = rules.find(method);
  // 0 means no rule, the same as a call never mentioned.
  return it == rules.end() ? 0 : it->second;
}

void SimRules::Merge(const std::map<std::string, int>& update, std::map<std::string, int>* rules) {
  for (const auto& rule : update) {
    // A 0 value removes the call's rule, so a later update of {"name":0} undoes an earlier one.
    if (rule.second == 0) {
      rules->erase(rule.first);
    } else {
      (*rules)[rule.first] = rule.second;
    }
  }
}

}  // namespace standin
}  // namespace zyn
}  // namespace orvex
