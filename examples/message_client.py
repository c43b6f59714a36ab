#!/usr/bin/python3
"""Example client: logs in, subscribes to a message channel, publishes on it,
receives its own message back as an event and logs out.

Build first (it generates the module zyn2_pb2 from zyn2.proto), then, from the
repository root:
    PYTHONPATH=build/python examples/message_client.py --host 127.0.0.1 --port 4001
Exits 0 when every step worked, else 1 with the reason on standard error
(2 for a bad command line).
"""
import argparse
import socket
import struct
import sys
import time

try:
    from google.protobuf.message import DecodeError
    import zyn2_pb2 as pb
except ImportError as error:
    sys.exit(f"cannot import the wire schema ({error}): build the project, set PYTHONPATH=build/python "
             "and use a Python with protobuf (Debian: /usr/bin/python3 with python3-protobuf)")

COMMON_REQ = 4094  # packet uri of every request frame
SUBSCRIBE, PUBLISH, MESSAGE_EVENT, LOGIN, LOGOUT = 0, 2, 3, 100, 101
WAIT_S = 10
USER, CHANNEL = "example-user", "example-channel"


class Failure(Exception):
    pass


def encode_length(n):
    # 2 bytes up to 32767; above, bits 0-14 with the top bit set, then bits 15-22.
    return struct.pack("<H", n) if n <= 0x7FFF else struct.pack("<HB", (n & 0x7FFF) | 0x8000, n >> 15)


def decode_length(data, pos):
    (word,) = struct.unpack_from("<H", data, pos)
    if word & 0x8000 == 0:
        return word, pos + 2
    return (data[pos + 2] << 15) | (word & 0x7FFF), pos + 3


def request_frame(header):
    msg = header.SerializeToString()
    # The length of msg counts only the Header's bytes; the frame's total length counts
    # its own prefix too, which takes 2 bytes for totals up to 32767 and 3 above.
    content = struct.pack("<HH", 0, COMMON_REQ) + encode_length(len(msg)) + msg
    total = len(content) + 2 if len(content) + 2 <= 0x7FFF else len(content) + 3
    return encode_length(total) + content


class Connection:
    def __init__(self, host, port):
        self.sock = socket.create_connection((host, port), timeout=WAIT_S)
        self.data, self.seq, self.events = b"", 0, []

    def _fill(self, size, deadline):
        while len(self.data) < size:
            self.sock.settimeout(max(deadline - time.monotonic(), 0.001))
            chunk = self.sock.recv(65536)
            if not chunk:
                raise Failure("the server closed the connection")
            self.data += chunk

    def _next_header(self, deadline):
        self._fill(6, deadline)  # the smallest frame
        total, pos = decode_length(self.data, 0)
        if total < 6:
            raise Failure(f"bad frame length {total}")
        self._fill(total, deadline)
        body, self.data = self.data[pos + 4:total], self.data[total:]  # skip server type and uri
        size, start = decode_length(body, 0)
        if start + size != len(body):
            raise Failure("an answer frame does not hold one string")
        return pb.Header.FromString(body[start:start + size])

    def call(self, uri, request, what):
        """Sends a request and returns its answer; events that come first are kept."""
        self.seq += 1
        self.sock.sendall(request_frame(pb.Header(seqId=self.seq, uri=uri, message=request.SerializeToString())))
        deadline = time.monotonic() + WAIT_S
        while True:
            header = self._next_header(deadline)
            if header.seqId == self.seq and header.uri == uri:  # answers and events interleave
                if header.errCode != 0:
                    raise Failure(f"{what} failed with errCode {header.errCode}")
                return header
            self.events.append(header)

    def event(self, uri):
        """The first event of `uri`, from those kept or else from the frames to come."""
        for i, header in enumerate(self.events):
            if header.uri == uri:
                return self.events.pop(i)
        deadline = time.monotonic() + WAIT_S
        while (header := self._next_header(deadline)).uri != uri:
            self.events.append(header)
        return header

def run(host, port):
    try:
        conn = Connection(host, port)
    except OSError as error:
        raise Failure(f"cannot connect to {host}:{port}: {error.strerror or error}")
    conn.call(LOGIN, pb.LoginReq(appId="example-app", userId=USER), "log in")
    print(f"logged in as {USER}")
    conn.call(SUBSCRIBE, pb.MessageSubReq(channel=CHANNEL, message=True), "subscribe")
    print(f"subscribed to {CHANNEL}")
    payload = b"hello from the example client"
    conn.call(PUBLISH, pb.MessagePublishReq(channel=CHANNEL, message=payload), "publish")
    print(f"published {len(payload)} bytes")
    received = pb.MessageEvent.FromString(conn.event(MESSAGE_EVENT).message)
    if (received.channel, received.publisher, received.message) != (CHANNEL, USER, payload):
        raise Failure(f"unexpected message event: {received}")
    print(f"received {received.message!r} from {received.publisher}")
    conn.call(LOGOUT, pb.LogoutReq(), "log out")
    print("logged out")
    conn.sock.close()


def port(text):
    # The resolver would take a larger number modulo 65536 and connect elsewhere.
    number = int(text)
    if not 0 <= number <= 65535:
        raise argparse.ArgumentTypeError(f"{text} is not a port (0-65535)")
    return number


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=port, default=4001)
    args = parser.parse_args()
    try:
        run(args.host, args.port)
    except socket.timeout:
        sys.exit(f"error: no answer from {args.host}:{args.port} within {WAIT_S} s")
    except (Failure, OSError) as error:
        sys.exit(f"error: {error}")
    except (DecodeError, struct.error, IndexError) as error:
        sys.exit(f"error: bad data from the server: {error!r}")


if __name__ == "__main__":
    main()
