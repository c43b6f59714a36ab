// Cost of packing and unpacking answer frames, next to a plain copy of the
// same bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "media_server_library/base/packer.h"
#include "media_server_library/base/unpacker.h"
#include "media_server_qaf/zyn2_sdk_wrapper/protocol.h"
#include "zyn2.pb.h"

namespace orvex {
namespace zyn_wrapper {
namespace {

// An answer whose Header.message has `size` bytes.
CommonResp Answer(size_t size) {
  Header h;
  h.set_seqid(123456789);
  h.set_uri(UriMessagePublish);
  h.set_ack(true);
  h.set_message(std::string(size, 'm'));
  CommonResp resp;
  resp.msg = h.SerializeAsString();
  return resp;
}

std::string FrameOf(const CommonResp& resp) {
  base::Packer p(base::Packer::kDefaultSize);
  resp.Pack(&p);
  return std::string(p.Buffer(), p.Length());
}

// As the send path does: a packer with the default size hint per frame.
void BM_PackCommonResp(benchmark::State& state) {
  const CommonResp resp = Answer(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    base::Packer p(base::Packer::kDefaultSize);
    resp.Pack(&p);
    benchmark::DoNotOptimize(p.Buffer());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FrameOf(resp).size());
}

// As the receive path does: peek at server type and uri, rewind, unmarshal.
void BM_UnpackCommonResp(benchmark::State& state) {
  const std::string frame = FrameOf(Answer(static_cast<size_t>(state.range(0))));
  for (auto _ : state) {
    base::Unpacker u(frame.data(), static_cast<uint32_t>(frame.size()), false, true);
    benchmark::DoNotOptimize(u.PopUint16());
    benchmark::DoNotOptimize(u.PopUint16());
    u.Rewind();
    CommonResp resp;
    resp.Unmarshall(&u);
    benchmark::DoNotOptimize(resp.msg.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * frame.size());
}

void BM_PackAndUnpackCommonResp(benchmark::State& state) {
  const CommonResp out = Answer(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    base::Packer p(base::Packer::kDefaultSize);
    out.Pack(&p);
    base::Unpacker u(p.Buffer(), p.Length(), false, true);
    CommonResp in;
    in.Unmarshall(&u);
    benchmark::DoNotOptimize(in.msg.data());
    benchmark::ClobberMemory();
  }
}

// The whole answer path: serialize the Header, then pack it.
void BM_SerializeAndPackHeader(benchmark::State& state) {
  Header h;
  h.set_seqid(123456789);
  h.set_uri(UriMessagePublish);
  h.set_ack(true);
  h.set_message(std::string(static_cast<size_t>(state.range(0)), 'm'));
  for (auto _ : state) {
    CommonResp resp;
    h.SerializeToString(&resp.msg);
    base::Packer p(base::Packer::kDefaultSize);
    resp.Pack(&p);
    benchmark::DoNotOptimize(p.Buffer());
    benchmark::ClobberMemory();
  }
}

// The reference: one copy of a frame's bytes into a buffer that exists.
void BM_MemcpyFrame(benchmark::State& state) {
  const std::string frame = FrameOf(Answer(static_cast<size_t>(state.range(0))));
  std::vector<char> dest(frame.size());
  for (auto _ : state) {
    std::memcpy(dest.data(), frame.data(), frame.size());
    benchmark::DoNotOptimize(dest.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * frame.size());
}

// 40 KiB + 512 B: with a body of whole pages the packer's buffer lands a few
// bytes past the source modulo 4 KiB, where a forward copy stalls on address
// aliasing; the odd size shows the same copy without that stall.
#define FRAME_SIZES Arg(0)->Arg(1024)->Arg(40 * 1024)->Arg(40 * 1024 + 512)

BENCHMARK(BM_MemcpyFrame)->FRAME_SIZES;
BENCHMARK(BM_PackCommonResp)->FRAME_SIZES;
BENCHMARK(BM_UnpackCommonResp)->FRAME_SIZES;
BENCHMARK(BM_PackAndUnpackCommonResp)->FRAME_SIZES;
BENCHMARK(BM_SerializeAndPackHeader)->FRAME_SIZES;

}  // namespace
}  // namespace zyn_wrapper
}  // namespace orvex

BENCHMARK_MAIN();
