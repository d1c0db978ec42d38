// SPDX-License-Identifier: ISC
#include "present/display.h"

#include "base/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quillmoor::present {
namespace {

constexpr int kGeneralDigits = 15;

// to_chars is locale-independent (the window sets the process locale, and printf would
// then follow it); the separator is put in afterwards.
std::string ToChars(double value, std::chars_format format, int precision, char separator)
{
    // The fixed form of the largest double has 309 digits before the point.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
    std::string text(buffer, result.ptr);
    std::replace(text.begin(), text.end(), '.', separator);
    return text;
}

std::string General(double value, char separator)
{
    if (value == 0)
        return "0"; // also for -0
    std::string text = ToChars(value, std::chars_format::general, kGeneralDigits, separator);
    std::replace(text.begin(), text.end(), 'e', 'E');
    return text;
}

std::string TwoDecimals(double value, char separator)
{
    std::string text = ToChars(value, std::chars_format::fixed, 2, separator);
    // A small negative value rounds to zero; it shows without a sign.
    const auto zero = [separator](char c) { return c == '0' || c == separator; };
    if (text.front() == '-' && std::all_of(text.begin() + 1, text.end(), zero))
        text.erase(0, 1);
    return text;
}

std::string HexByteText(double value)
{
    const double rounded = base::RoundHalfEven(value);
    if (!(rounded >= 0 && rounded <= 255))
        return std::string(kHexByteOutOfRangeText);
    return "0x" + base::HexByte(static_cast<std::uint8_t>(rounded));
}

// Record 0 exists in every store (it is never opened, so it reads 0 with an empty time stamp).
bool HoldsRecord(std::int64_t position)
{
    return position >= 0 && static_cast<std::uint64_t>(position) <= model::kStoreCapacity;
}

} // namespace

std::string FormatValue(double value, model::Format format, char decimalSeparator)
{
    if (!std::isfinite(value))
        return std::string(kNoValueText);
    switch (format) {
    case model::Format::kGeneral:
        return General(value, decimalSeparator);
    case model::Format::kTwoDecimals:
        return TwoDecimals(value, decimalSeparator);
    case model::Format::kHexByte:
        return HexByteText(value);
    }
    return std::string(kNoValueText);
}

std::string PanelText(
    const model::Model& model, int channel, std::int64_t position, char decimalSeparator)
{
    if (channel < 0 || channel >= model::kChannelCount || !HoldsRecord(position))
        return std::string(kNoValueText);
    const double* value = model.Value(channel, position);
    if (!value)
        return std::string(kNoValueText);
    return FormatValue(
        *value, model::Catalogue()[static_cast<std::size_t>(channel)].format, decimalSeparator);
}

std::string TimestampText(const model::Model& model, std::int64_t position)
{
    if (!HoldsRecord(position))
        return {};
    const std::string* timestamp = model.Timestamp(model::Store::kEbN0, position);
    return timestamp ? *timestamp : std::string();
}

} // namespace quillmoor::present
