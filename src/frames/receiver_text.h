// SPDX-License-Identifier: ISC
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace quillmoor::frames {

// The texts the receiver prints, byte for byte, so that a frame read from any container reaches
// the log parser exactly as the receiver's own log would have brought it. Every writer appends
// to `out`; lines end in LF, and a block title is preceded by an empty line.

using Bytes = std::span<const std::uint8_t>;

// The frame header block of a frame of 5 bytes or more, or the too-short error for fewer.
void WriteFrameHeader(Bytes frame, std::string& out);

// Everything the packet parser prints for one packet out of a virtual channel's KISS stream:
// the too-short error, or the packet header block and then the length error or the block of
// the packet's kind (nothing more for a kind the receiver does not know). Without `headers`
// the header block and the error lines are left out: no line of theirs holds a key of the
// channel table or any other text the log parser acts on, so they change no record.
void WritePacket(Bytes packet, std::string& out, bool headers = true);

// The hex dump of one PDU as the GNU Radio 3.7 debug block prints it (the form the log parser
// reads): the banner, "()", "pdu_length = N", "contents = ", the hex lines and 35 asterisks.
void WritePduDump(Bytes pdu, std::string& out);

// The line the log parser adds to the hexdump box for a dump of these bytes: the first 513 of
// them as upper-case pairs, each followed by a blank, then CR LF. (From a dump's text the
// parser captures only the first 256 bytes; image frames carry 218.)
inline constexpr std::size_t kHexdumpBytes = 513;
void WriteHexdumpLine(Bytes pdu, std::string& out);

// The gain in dB that a transceiver's AGC flag stands for; a flag the receiver has no entry
// for reads as 0, and `known` says so.
int AgcGain(std::uint8_t flag, bool* known = nullptr);

} // namespace quillmoor::frames
