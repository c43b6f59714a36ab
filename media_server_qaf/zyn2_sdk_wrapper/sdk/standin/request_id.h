#ifndef ORVEX_ZYN_STANDIN_REQUEST_ID_H_
#define ORVEX_ZYN_STANDIN_REQUEST_ID_H_

#include <cstdint>

namespace orvex {
namespace zyn {
namespace standin {

// The next request id of the process: 1, 2, 3, ... Any thread.
uint64_t NextRequestId();

}  // namespace standin
}  // namespace zyn
}  // namespace orvex

#endif  // ORVEX_ZYN_STANDIN_REQUEST_ID_H_
