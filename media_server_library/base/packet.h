// Base class of every message that travels as one frame.
#pragma once

#include <cstdint>

#include "media_server_library/base/packer.h"
#include "media_server_library/base/unpacker.h"

namespace orvex {
namespace base {

// A 16-bit server type and a 16-bit uri in front of the body. A subclass
// overrides Marshall and Unmarshall, calls the base version first and then
// pushes or pops its body; it inherits Pack.
// Thread contract: one thread at a time.
class Packet {
 public:
  // Server type 0.
  explicit Packet(uint16_t uri);
  Packet(uint16_t server_type, uint16_t uri);
  virtual ~Packet() = default;

  virtual void Marshall(Packer* p) const;
  virtual void Unmarshall(Unpacker* p);
  // Marshall (through the virtual table) and then finish the frame.
  virtual void Pack(Packer* p) const;

  uint16_t ServerType() const { return server_type_; }
  uint16_t Uri() const { return uri_; }

 protected:
  uint16_t server_type_;
  uint16_t uri_;
};

}  // namespace base
}  // namespace orvex
