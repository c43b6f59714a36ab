#ifndef ORVEX_ZYN_STANDIN_SIM_CONTROLS_H_
#define ORVEX_ZYN_STANDIN_SIM_CONTROLS_H_

#include <map>
#include <string>

namespace orvex {
namespace zyn {
namespace standin {

// The test controls of one setParameters text: keys beginning with "sim."
//   "sim.refuse":   {"<method>": code}  the method returns code and does nothing (0 removes)
//   "sim.result":   {"<method>": code}  the method is accepted, does nothing and its result
//                                       callback reports code (0 removes)
//   "sim.delay_ms": n                   later callbacks of the client arrive n ms late
//   "sim.emit":     "tokenPrivilegeWillExpire" | "connectionStateChange"
//   "sim.channel":  "<name>"            the channel of the emitted event
//   "sim.reset":    true                forget the whole service state
// Every other key is ignored.
struct ParameterUpdate {
  std::map<std::string, int> refuse;
  std::map<std::string, int> result;
  bool hasDelay = false;
  int delayMs = 0;
  std::string emit;
  bool hasChannel = false;
  std::string channel;
  bool reset = false;
};

// Any thread. Parses a JSON object. False for malformed JSON, a text that is not an
// object, an unknown "sim." key or a control of the wrong kind.
bool ParseParameters(const char* text, ParameterUpdate* update);

// The refuse and result rules of one client. Service mutex held.
class SimRules {
 public:
  // The code a call of the method is refused with, 0 for none.
  int RefusalFor(const std::string& method) const { return Find(refuse_, method); }
  // The code the accepted call's result reports instead of its effect, 0 for none.
  int ResultFor(const std::string& method) const { return Find(result_, method); }
  void Apply(const ParameterUpdate& update);
  void Clear();

 private:
  static int Find(const std::map<std::string, int>& rules, const std::string& method);
  static void Merge(const std::map<std::string, int>& update, std::map<std::string, int>* rules);

  std::map<std::string, int> refuse_;
  std::map<std::string, int> result_;
};

}  // namespace standin
}  // namespace zyn
}  // namespace orvex

#endif  // ORVEX_ZYN_STANDIN_SIM_CONTROLS_H_
