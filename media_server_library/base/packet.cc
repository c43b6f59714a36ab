/*
 * Marshall writes the server type and then the uri as two 16-bit pushes, Unmarshall pops them in
 * that order, and Pack marshals through the virtual call and then finishes the frame.
 */
#include "media_server_library/base/packet.h"

namespace orvex {
namespace base {

Packet::Packet(uint16_t uri) : Packet(0, uri) {}

Packet::Packet(uint16_t server_type, uint16_t uri) : server_type_(server_type), uri_(uri) {}

void Packet::Marshall(Packer* p) const {
  p->PushUint16(server_type_);
  p->PushUint16(uri_);
}

void Packet::Unmarshall(Unpacker* p) {
  server_type_ = p->PopUint16();
  uri_ = p->PopUint16();
}

void Packet::Pack(Packer* p) const {
  Marshall(p);
  p->Pack();
}

}  // namespace base
}  // namespace orvex
