// SPDX-License-Identifier: ISC
#pragma once

#include "model/record_store.h"

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace quillmoor::model {

enum class Format { kGeneral, kTwoDecimals, kHexByte };

// How a raw number becomes an engineering value. Each kind is evaluated left to right in
// double precision exactly as the channel table writes it; a, b and c are its constants.
struct Conversion {
    enum class Kind {
        kRaw, // v
        kDiv, // v / a
        kDivMul, // v / a * b
        kMulDiv, // v * a / b
        kMulMulAdd, // v * a * b + c
        kMulAddAdd, // v * a + b + c
        kSignedSquare, // (v / 32767) * |v / 32767|
        kSignedSquareRate, // (v * 0.1 / 32767) * |v * 0.1 / 32767| * 180 / 3.1415926
        kThermistor, // NTC beta equation, beta 4100
        kThruster, // thruster sensor, constants A = a, B = b, C = c
    };
    Kind kind = Kind::kRaw;
    double a = 0, b = 0, c = 0;
};

// One row of the channel catalogue. `tab`, `row` and `column` place the channel on the panel's
// grid (three columns, from the left); all three are -1 for the Eb/N0 channel, which sits
// below the tabs. `key` is empty for channels that do not come from a telemetry block.
struct Channel {
    int number;
    int tab;
    int row;
    int column;
    std::string_view caption;
    std::string_view unit;
    std::string_view key;
    Store store;
    Conversion conversion;
    Format format;
};

// The captions of the channel tabs, indexed by a channel's `tab`.
inline constexpr std::array<std::string_view, 4> kChannelTabCaptions
    = {"DSLWP WOD #1", "DSLWP WOD #2", "V/U Transceiver 1", "JT4G beacons"};

// The 163 channels in channel order.
std::span<const Channel, kChannelCount> Catalogue();

// Number of telemetry-block keys: WOD channels 0..96 then transceiver channels 97..144.
inline constexpr int kFirstTransceiverChannel = 97;
inline constexpr int kKeyedChannelCount = 145;
inline constexpr int kEbN0Channel = 145;
inline constexpr int kFirstBeaconChannel = 146;

// The engineering value of raw number v, or nothing when the conversion has no defined result
// (logarithm of a non-positive ratio, negative root, division by zero, or a non-finite result).
std::optional<double> Convert(const Conversion& conversion, double v);

// The panel side of the caption/unit writer; the window implements it.
class CaptionSink {
public:
    virtual ~CaptionSink() = default;
    virtual void SetCaption(int channel, std::string_view caption) = 0;
    virtual void SetUnit(int channel, std::string_view unit) = 0;
};

// Writes every channel's caption (except 145, which the window names itself) and every
// non-empty unit onto the panel.
void ApplyCaptionsAndUnits(CaptionSink& sink);

} // namespace quillmoor::model
