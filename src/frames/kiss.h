// SPDX-License-Identifier: ISC
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quillmoor::frames {

inline constexpr std::uint8_t kFend = 0xC0;
inline constexpr std::uint8_t kFesc = 0xDB;
inline constexpr std::uint8_t kTfend = 0xDC;
inline constexpr std::uint8_t kTfesc = 0xDD;

// The receiver's packet decoder for one virtual channel's stream, byte for byte as it behaves:
// a FEND hands over what was gathered (nothing when empty); an escape followed by anything but
// TFEND or TFESC empties the packet and consumes that byte, a FEND too. It lives as long as the
// stream: a packet may begin in one frame and end in a later one, an escape pair may straddle
// two frames. The receiver's buffer holds 1024 bytes and overruns on the next; here such a
// packet is dropped and everything up to the next FEND ignored, which loses nothing a valid
// packet could have brought, since every valid packet follows a FEND.
class PacketKiss {
public:
    static constexpr std::size_t kMaxPacket = 1024;

    // Feeds bytes; `onPacket(std::span<const std::uint8_t>)` gets every packet completed.
    template <typename OnPacket> void Feed(std::span<const std::uint8_t> bytes, OnPacket&& onPacket)
    {
        const std::uint8_t* at = bytes.data();
        const std::uint8_t* const end = at + bytes.size();
        while (at != end) {
            // The bytes up to the next FEND or escape go in at once.
            if (!overrun_ && !escaping_) {
                const std::uint8_t* run = at;
                while (run != end && *run != kFend && *run != kFesc)
                    ++run;
                if (run != at) {
                    const std::size_t room = kMaxPacket - packet_.size();
                    const std::size_t count = static_cast<std::size_t>(run - at);
                    packet_.insert(packet_.end(), at, at + std::min(count, room));
                    if (count > room) {
                        overrun_ = true;
                        packet_.clear();
                    }
                    at = run;
                    continue;
                }
            }
            const std::uint8_t byte = *at++;
            if (overrun_) {
                if (byte == kFend) {
                    overrun_ = false;
                    escaping_ = false;
                    packet_.clear();
                }
                continue;
            }
            if (escaping_) {
                escaping_ = false;
                if (byte == kTfend)
                    Append(kFend);
                else if (byte == kTfesc)
                    Append(kFesc);
                else
                    packet_.clear();
            } else if (byte == kFend) {
                if (!packet_.empty()) {
                    onPacket(std::span<const std::uint8_t>(packet_));
                    packet_.clear();
                }
            } else if (byte == kFesc) {
                escaping_ = true;
            } else {
                Append(byte);
            }
        }
    }

    // Bytes gathered of the packet in hand.
    std::size_t Pending() const { return packet_.size(); }

private:
    void Append(std::uint8_t byte)
    {
        if (packet_.size() == kMaxPacket) {
            overrun_ = true;
            packet_.clear();
            return;
        }
        packet_.push_back(byte);
    }

    std::vector<std::uint8_t> packet_;
    bool escaping_ = false;
    bool overrun_ = false;
};

// Splits a container's KISS byte stream (one whole frame per KISS frame) into frames, as the
// bytes come in any pieces. An escape followed by anything but TFEND or TFESC drops only the
// escape. A frame longer than `maxFrame` is dropped whole and counted; the stream goes on at
// the next FEND, so memory stays bounded whatever the bytes.
class FrameKiss {
public:
    static constexpr std::size_t kDefaultMaxFrame = 4096;

    explicit FrameKiss(std::size_t maxFrame = kDefaultMaxFrame)
        : maxFrame_(maxFrame)
    {
    }

    // `onFrame(std::span<const std::uint8_t> frame, std::uint64_t start)` gets every non-empty
    // frame and the stream offset of its first byte (after its FEND).
    template <typename OnFrame> void Feed(std::span<const std::uint8_t> bytes, OnFrame&& onFrame)
    {
        for (const std::uint8_t byte : bytes) {
            const std::uint64_t at = offset_++;
            if (byte == kFend) {
                if (!frame_.empty() && !overlong_)
                    onFrame(std::span<const std::uint8_t>(frame_), start_);
                frame_.clear();
                overlong_ = false;
                escaping_ = false;
                start_ = at + 1;
                continue;
            }
            if (overlong_)
                continue;
            std::uint8_t value = byte;
            if (escaping_) {
                escaping_ = false;
                value = byte == kTfend ? kFend : byte == kTfesc ? kFesc : byte;
            } else if (byte == kFesc) {
                escaping_ = true;
                continue;
            }
            if (frame_.size() == maxFrame_) {
                overlong_ = true;
                ++dropped_;
                frame_.clear();
                continue;
            }
            frame_.push_back(value);
        }
    }

    // Counts bytes that were not fed (skipped before the stream's first frame), so that the
    // offsets given stay those of the stream.
    void Skip(std::uint64_t count)
    {
        offset_ += count;
        if (frame_.empty())
            start_ = offset_;
    }

    // Frames dropped for their length so far.
    std::uint64_t dropped() const { return dropped_; }
    // Bytes of an unfinished frame held at the end of what was fed.
    std::size_t Pending() const { return frame_.size(); }
    std::uint64_t offset() const { return offset_; }
    std::size_t maxFrame() const { return maxFrame_; }

private:
    std::size_t maxFrame_;
    std::vector<std::uint8_t> frame_;
    std::uint64_t offset_ = 0;
    std::uint64_t start_ = 0;
    std::uint64_t dropped_ = 0;
    bool escaping_ = false;
    bool overlong_ = false;
};

} // namespace quillmoor::frames
