// SPDX-License-Identifier: ISC
#include "frames/receiver_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <string_view>

namespace quillmoor::frames {
namespace {

// Lower-case digits for %x and for WritePduDump's bytes; WriteHexdumpLine uses its own upper-case
// table.
constexpr char kLowerHexDigits[] = "0123456789abcdef";

// Big-endian 16-bit read at `at`: bytes 01 2C give 300. The caller keeps at + 1 inside the span.
std::uint32_t Be16(Bytes b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at] << 8 | b[at + 1]);
}

// Big-endian 32-bit read; each byte is widened to uint32 before its shift, so the top byte cannot
// land in the sign bit of an int.
std::uint32_t Be32(Bytes b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16
        | static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// One "name = value" line at a time, in the receiver's printf forms.
class Lines {
public:
    // Lines only appends to `out`, which the caller owns and which must outlive it.
    explicit Lines(std::string& out)
        : out_(out)
    {
    }

    // A newline, the title and a newline: after a line that already ended, this leaves an empty
    // line above the title.
    void Title(std::string_view title)
    {
        out_ += '\n';
        out_ += title;
        out_ += '\n';
    }
    void Raw(std::string_view text) { out_ += text; }

    // "name = "
    void Name(std::string_view name)
    {
        out_ += name;
        out_ += " = ";
    }
    // %d
    void Decimal(std::int64_t value)
    {
        // Any int64 has at most 19 digits and a sign, so 24 characters always hold it and to_chars
        // cannot run out of room.
        char text[24];
        const auto end = std::to_chars(text, text + sizeof text, value).ptr;
        Append(text, end);
    }
    // %x of an unsigned int: at least `digits` digits, lower case
    void Hex(std::uint32_t value, int digits)
    {
        // A uint32 has at most eight hex digits, and the widest `digits` asked for here is 8.
        char text[8];
        Append(text, HexTo(text, value, digits));
    }
    // %f of a float handed to printf: six decimals of the float's exact value
    void Fixed(float value)
    {
        char text[kLongestValue];
        Append(text, FixedTo(text, value));
    }
    void End() { out_ += '\n'; }

    void DecimalLine(std::string_view name, std::int64_t value)
    {
        Line(name, [value](char* at) { return std::to_chars(at, at + 24, value).ptr; });
    }
    // name = 0x%02x (or 0x%x with one digit)
    void HexLine(std::string_view name, std::uint32_t value, int digits = 2)
    {
        // Value 5 with digits 2 gives "name = 0x05"; with digits 1 a single bit prints as "0x1".
        Line(name, [value, digits](char* at) {
            *at++ = '0';
            *at++ = 'x';
            return HexTo(at, value, digits);
        });
    }
    // name = %02x
    void BareHexLine(std::string_view name, std::uint32_t value)
    {
        Line(name, [value](char* at) { return HexTo(at, value, 2); });
    }
    void FixedLine(std::string_view name, float value)
    {
        Line(name, [value](char* at) { return FixedTo(at, value); });
    }
    // name = "…" with the bytes as they are
    void QuotedLine(std::string_view name, Bytes bytes)
    {
        Name(name);
        out_ += '"';
        // The bytes are copied unchanged, so a zero byte or any non-ASCII byte lands in the text
        // as it is.
        out_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        out_ += '"';
        End();
    }

private:
    // The longest value text: a float's %f (39 digits, a sign and six decimals).
    static constexpr std::size_t kLongestValue = 64;
    // Names up to this length are put together in Line's stack buffer; longer ones take the slower
    // path of appending in parts.
    static constexpr std::size_t kLongestName = 48;

    // The characters [begin, end) appended by count (the iterator pair form goes the longer way
    // of a replace).
    void Append(const char* begin, const char* end)
    {
        out_.append(begin, static_cast<std::size_t>(end - begin));
    }

    static char* HexTo(char* at, std::uint32_t value, int digits)
    {
        // Counts the value's hex digits, at least one so that zero prints as "0"; 0x1A3 has three.
        int count = 1;
        for (std::uint32_t rest = value >> 4; rest != 0; rest >>= 4)
            ++count;
        // Padding only widens, as %02x does: 0x5 with digits 2 becomes "05", while 0x1A3 stays
        // "1a3".
        count = std::max(count, digits);
        // Digits are written from the last position back, one low nibble per step, so the leading
        // positions get the padding zeros.
        for (int i = count - 1; i >= 0; --i, value >>= 4)
            at[i] = kLowerHexDigits[value & 0xF];
        return at + count;
    }
    // %f of a float, exactly as printf rounds it (half to even on the exact value). A float is
    // m·2^e with m below 2^24, so its millionths m·10^6 / 2^-e fit 64-bit integers for every
    // float below 2^39, which is every value a body's scaling makes; larger ones, infinities
    // and NaN take the general way.
    static char* FixedTo(char* at, float value)
    {
        const auto bits = std::bit_cast<std::uint32_t>(value);
        const std::uint32_t biased = bits >> 23 & 0xFF;
        // Value = mantissa · 2^exponent with an integer mantissa; subnormals (biased 0) have no
        // implicit bit and the fixed exponent -149.
        const int exponent = biased == 0 ? -149 : static_cast<int>(biased) - 150;
        // An exponent above 15 means a value of 2^39 or more; those, infinities and NaN (biased
        // 255) are printed from the widened double, which holds the float exactly.
        if (biased == 0xFF || exponent > 15)
            return std::to_chars(
                at, at + kLongestValue, static_cast<double>(value), std::chars_format::fixed, 6)
                .ptr;
        const std::uint64_t mantissa = (bits & 0x7FFFFF) | (biased == 0 ? 0 : 0x800000);
        std::uint64_t millionths = 0;
        if (exponent >= 0) {
            // A mantissa below 2^24 shifted by at most 15 is below 2^39, and times 10^6 stays
            // below 2^59, so nothing overflows and an integer value needs no rounding.
            millionths = (mantissa << exponent) * 1000000;
        } else if (const int shift = -exponent; shift < 45) {
            // Below 2^44, so from a shift of 45 on the value is under half a millionth.
            const std::uint64_t scaled = mantissa * 1000000;
            // Truncated millionths; `rest` is the dropped part and `half` is half a unit, so the
            // test below rounds half to even. 0.5f is mantissa 2^23 with exponent -24: scaled >>
            // 24 is 500000, rest 0, giving "0.500000".
            millionths = scaled >> shift;
            const std::uint64_t rest = scaled & ((std::uint64_t {1} << shift) - 1);
            const std::uint64_t half = std::uint64_t {1} << (shift - 1);
            if (rest > half || (rest == half && (millionths & 1) != 0))
                ++millionths;
        }
        // The sign comes from the bit, so -0.0f and tiny negatives that round to zero print
        // "-0.000000", as printf does.
        if (bits >> 31)
            *at++ = '-';
        at = std::to_chars(at, at + 24, millionths / 1000000).ptr;
        *at++ = '.';
        std::uint64_t fraction = millionths % 1000000;
        // The six fraction digits are filled right to left and keep their leading zeros: 42
        // millionths gives ".000042".
        for (int i = 5; i >= 0; --i, fraction /= 10)
            at[i] = static_cast<char>('0' + fraction % 10);
        return at + 6;
    }

    // One whole "name = value" line, put together in place and appended at once: a WOD block is
    // 97 such lines, and one append for a line costs a fraction of one for each of its parts.
    // `writeValue(char* at)` writes the value's text at `at` and returns its end.
    template <typename WriteValue> void Line(std::string_view name, WriteValue writeValue)
    {
        // 48 + 3 + 64 + 1 = 116 bytes: the longest short name, " = ", the longest value and the
        // newline.
        char text[kLongestName + 3 + kLongestValue + 1];
        // A name too long for the buffer is appended in parts; the value alone still fits the
        // buffer.
        if (name.size() > kLongestName) {
            Name(name);
            Append(text, writeValue(text));
            End();
            return;
        }
        std::memcpy(text, name.data(), name.size());
        char* at = text + name.size();
        std::memcpy(at, " = ", 3);
        // writeValue returns the end of its text, where the newline goes before the single append.
        at = writeValue(at + 3);
        *at++ = '\n';
        Append(text, at);
    }

    std::string& out_;
};

// How one field of a fixed table is printed.
enum class Print : std::uint8_t {
    kHex8, // u8, "0x%02x"
    kHexBare8, // u8, "%02x"
    kU8, // u8, "%d"
    kS8, // s8, "%d"
    kU16, // BE u16, "%d"
    // The four bytes are read big-endian and cast to int32, so FF FF FF FF prints -1.
    kS32, // BE u32 as int, "%d"
};

// One table row: the printed name, the byte offset in the packet body and the print form; every
// offset is below 193, so a byte holds it.
struct Field {
    std::string_view name;
    std::uint8_t offset;
    Print print;
};

// Reads one field and prints one line; bounds rest on WriteBlock's length checks, which must cover
// offset + 1 for kU16 and offset + 3 for kS32.
void WriteField(Lines& lines, Bytes body, const Field& field)
{
    const std::size_t at = field.offset;
    switch (field.print) {
    case Print::kHex8:
        lines.HexLine(field.name, body[at]);
        return;
    case Print::kHexBare8:
        lines.BareHexLine(field.name, body[at]);
        return;
    case Print::kU8:
        lines.DecimalLine(field.name, body[at]);
        return;
    case Print::kS8:
        // The byte is read as signed: 0xF6 prints -10.
        lines.DecimalLine(field.name, static_cast<std::int8_t>(body[at]));
        return;
    case Print::kU16:
        lines.DecimalLine(field.name, Be16(body, at));
        return;
    case Print::kS32:
        lines.DecimalLine(field.name, static_cast<std::int32_t>(Be32(body, at)));
        return;
    }
}

using enum Print;

// The WOD body (193 bytes, packed), in print order; fws_rate, fws_cmd, uva_flag_tx and
// uvb_flag_tx are in the body but never printed.
constexpr std::array<Field, 97> kWodFields = {{
    {"seconds_since_epoch", 0, kS32},
    {"n_cmd_exe", 4, kU8},
    {"n_cmd_delay", 5, kU8},
    {"this_wdt_timeout_count", 6, kU8},
    {"that_wdt_timeout_count", 7, kU8},
    {"sta_reset_count", 8, kU8},
    {"stb_reset_count", 9, kU8},
    {"ss_reset_count", 10, kU8},
    {"is_reset_count", 11, kU8},
    {"pl_task_err_flag", 12, kU8},
    {"hsd_task_err_flag", 13, kU8},
    {"tc_wdt_timeout_period", 14, kU8},
    {"v_bus", 15, kU16},
    {"v_battery", 17, kU16},
    {"i_solar_panel", 19, kU16},
    {"i_load", 21, kU16},
    {"i_bus", 23, kU16},
    {"sw_flag_1", 25, kHexBare8},
    {"sw_flag_2", 26, kHexBare8},
    {"sw_flag_3", 27, kHexBare8},
    {"sw_flag_4", 28, kHexBare8},
    {"sta_q0", 29, kS32},
    {"sta_q1", 33, kS32},
    {"sta_q2", 37, kS32},
    {"sta_q3", 41, kS32},
    {"sta_flag", 45, kU8},
    {"stb_q0", 46, kS32},
    {"stb_q1", 50, kS32},
    {"stb_q2", 54, kS32},
    {"stb_q3", 58, kS32},
    {"stb_flag", 62, kU8},
    {"stc_q0", 63, kS32},
    {"stc_q1", 67, kS32},
    {"stc_q2", 71, kS32},
    {"stc_q3", 75, kS32},
    {"stc_flag", 79, kU8},
    {"ss_x", 80, kS32},
    {"ss_y", 84, kS32},
    {"ss_flag", 88, kU8},
    {"fwx_rate", 89, kU16},
    {"fwx_cmd", 91, kU16},
    {"fwy_rate", 93, kU16},
    {"fwy_cmd", 95, kU16},
    {"fwz_rate", 97, kU16},
    {"fwz_cmd", 99, kU16},
    {"gyro_x", 105, kS32},
    {"gyro_y", 109, kS32},
    {"gyro_z", 113, kS32},
    {"tank_pressure", 117, kU16},
    {"aocs_period", 119, kU8},
    {"error_q1", 120, kU16},
    {"error_q2", 122, kU16},
    {"error_q3", 124, kU16},
    {"error_w1", 126, kU16},
    {"error_w2", 128, kU16},
    {"error_w3", 130, kU16},
    {"usb_agc", 132, kU8},
    {"usb_rf_power", 133, kU8},
    {"usb_temp2", 134, kU8},
    {"usb_flag1", 135, kU8},
    {"usb_flag2", 136, kU8},
    {"usb_n_cmd", 137, kU8},
    {"usb_n_direct_cmd", 138, kU8},
    {"usb_n_inject_cmd", 139, kU8},
    {"usb_n_inject_cmd_err", 140, kU8},
    {"usb_n_sync", 141, kU8},
    {"t_pl", 142, kU16},
    {"t_hsd", 144, kU16},
    {"t_obc", 146, kU16},
    {"t_stb", 148, kU16},
    {"t_ss", 150, kU16},
    {"t_battery", 152, kU16},
    {"t_thrustor1a", 154, kU16},
    {"t_thrustor5a", 156, kU16},
    {"t_value1", 158, kU16},
    {"t_value5", 160, kU16},
    {"t_tube1", 162, kU16},
    {"t_tank", 164, kU16},
    {"heater_flag1", 166, kU8},
    {"heater_flag2", 167, kU8},
    {"heater_flag3", 168, kU8},
    {"heater_flag4", 169, kU8},
    {"heater_flag5", 170, kU8},
    {"uva_flag_rx", 171, kU8},
    {"uva_tx_gain", 172, kU8},
    {"uva_tx_modulation", 173, kU8},
    {"uva_fc_asm", 175, kU16},
    {"uva_snr_asm", 177, kU16},
    {"uva_rssi_asm", 179, kU16},
    {"uva_rssi_7021", 181, kU8},
    {"uvb_flag_rx", 182, kU8},
    {"uvb_tx_gain", 183, kU8},
    {"uvb_tx_modulation", 184, kU8},
    {"uvb_fc_asm", 186, kU16},
    {"uvb_snr_asm", 188, kU16},
    {"uvb_rssi_asm", 190, kU16},
    {"uvb_rssi_7021", 192, kU8},
}};

// The transceiver telemetry fields up to cmd_rf_last_rx (offsets 0..27), all single bytes; the
// four bus readings at 8..11 are scaled and printed apart.
constexpr std::array<Field, 28> kTransceiverHead = {{
    {"config", 0, kHex8},
    {"flag_rx", 1, kHex8},
    {"tx_gain", 2, kHex8},
    {"tx_modulation", 3, kHex8},
    {"flag_tx", 4, kHex8},
    {"flag_7021", 5, kHex8},
    {"n_cmd_buf", 6, kHex8},
    {"n_cmd_dropped", 7, kHex8},
    {"i_bus_rx", 8, kU8},
    {"u_bus_rx", 9, kU8},
    {"i_bus_tx", 10, kU8},
    {"u_bus_tx", 11, kU8},
    {"t_pa", 12, kS8},
    {"t_tx7021", 13, kS8},
    {"n_jt4_tx", 14, kU8},
    {"n_ham_rx", 15, kU8},
    {"n_422_tx", 16, kU8},
    {"n_422_rx", 17, kU8},
    {"n_422_rx_pkg_err", 18, kU8},
    {"n_422_rx_exe_err", 19, kU8},
    {"cmd_422_last_rx", 20, kHex8},
    {"n_rf_tx", 21, kU8},
    {"n_rf_tx_dropped", 22, kU8},
    {"n_rf_rx", 23, kU8},
    {"n_rf_rx_pkg_err", 24, kU8},
    {"n_rf_rx_exe_err", 25, kU8},
    {"n_rf_rx_fec_err", 26, kU8},
    {"cmd_rf_last_rx", 27, kHex8},
}};

// The transceiver fields from cam_mode (48) to n_dma_overflow (59).
constexpr std::array<Field, 10> kTransceiverCamera = {{
    {"cam_mode", 48, kHex8},
    {"cam_task_flag", 49, kHex8},
    {"cam_err_flag", 50, kHex8},
    {"cam_pic_len", 51, kU8}, // three bytes, printed apart
    {"cam_memory_id", 54, kU8},
    {"jt4_task_flag", 55, kHex8},
    {"n_reset", 56, kU8},
    {"flag_reset", 57, kHex8},
    {"flag_sys", 58, kHex8},
    {"n_dma_overflow", 59, kU8},
}};

// Printed in this order as one hex byte each, over the nine bytes of a camera config body.
constexpr std::array<std::string_view, 9> kCameraConfigNames = {"size", "brightness", "contrast",
    "sharpness", "exposure", "compressing", "colour", "config", "id"};

// The receiver keeps its AGC gains in a table by flag; flags without an entry have none.
constexpr std::array<std::int8_t, 11> kAgcGains = {43, 33, 26, -1, 29, 19, 12, -1, 17, 7, 0};

// Prints the 72-byte body in order: the head table with its scaled and sign-extended exceptions,
// bytes 30 to 41 worked out here, the time at 44, the camera table, the runtime and the message.
// Bytes 28, 29, 42 and 43 are not printed.
void WriteTransceiverTelemetry(Lines& lines, Bytes body)
{
    for (const Field& field : kTransceiverHead) {
        switch (field.offset) {
        case 8:
        case 10:
            // The raw byte is scaled as a float and printed with %f: a raw 10 at offset 8 prints
            // 32.000000.
            lines.FixedLine(field.name, static_cast<float>(body[field.offset]) * 3.2f);
            break;
        case 9:
        case 11:
            lines.FixedLine(field.name, static_cast<float>(body[field.offset]) * 0.16f);
            break;
        case 13: // the sign-extended byte printed with %x
            // Sign extension before %x: 0xF6 becomes 0xFFFFFFF6 and prints "0xfffffff6", while a
            // byte below 0x80 prints with two digits.
            lines.HexLine(field.name,
                static_cast<std::uint32_t>(
                    static_cast<std::int32_t>(static_cast<std::int8_t>(body[field.offset]))));
            break;
        default:
            WriteField(lines, body, field);
        }
    }
    lines.DecimalLine("byte_corr", static_cast<std::int8_t>(body[30]));
    lines.DecimalLine("n_cmd", body[31]);

    // The gain for flag_agc at byte 41 is added to each rssi value below; a flag without an entry
    // adds 0.
    const float gain = static_cast<float>(AgcGain(body[41]));
    const auto rssi
        = [&](std::uint32_t raw) { return (-174.0f + static_cast<float>(raw) / 10.0f) + gain; };
    lines.FixedLine("fc_asm",
        static_cast<float>(static_cast<std::int16_t>(Be16(body, 32))) / 32768.0f * 3.1416f);
    lines.FixedLine("snr_asm", static_cast<float>(Be16(body, 34)) / 256.0f);
    lines.FixedLine("rssi_asm", rssi(Be16(body, 36)));
    lines.FixedLine("rssi_channel", rssi(Be16(body, 38)));
    lines.Name("rssi_7021");
    // rssi_7021 prints the scaled value and then the raw byte in parentheses, so it is built from
    // parts rather than through Line.
    lines.Fixed((-140.0f + static_cast<float>(body[40]) * 0.5f) + gain);
    lines.Raw(" (");
    lines.Decimal(body[40]);
    lines.Raw(")\n");
    lines.Name("flag_agc");
    lines.Raw("0x");
    lines.Hex(body[41], 2);
    lines.Raw(" (");
    // flag_agc likewise prints the flag in hex and its gain: flag 4 gives "0x04 (29)".
    lines.Decimal(AgcGain(body[41]));
    lines.Raw(")\n");
    lines.DecimalLine("seconds_since_epoch", static_cast<std::int32_t>(Be32(body, 44)));
    for (const Field& field : kTransceiverCamera) {
        if (field.offset == 51)
            lines.DecimalLine(field.name, body[51] << 16 | body[52] << 8 | body[53]);
        else
            WriteField(lines, body, field);
    }
    // The unsigned word at 60 is converted to float before it is scaled.
    lines.FixedLine("runtime", static_cast<float>(Be32(body, 60)) * 0.004f);
    // Bytes 64 to 71, the last eight of the 72-byte body, are quoted as they are.
    lines.QuotedLine("message", body.subspan(64, 8));
}

// Prints the 40-byte config body in field order; the last read, the crc word at 36, ends at byte
// 39.
void WriteTransceiverConfig(Lines& lines, Bytes body)
{
    lines.DecimalLine("dem_clk_divide", body[0]);
    lines.DecimalLine("tx_frequency_deviation", body[1]);
    lines.DecimalLine("tx_gain", body[2]);
    lines.HexLine("turbo_rate", body[3]);
    lines.HexLine("precoder_en", body[4]);
    lines.DecimalLine("preamble_len", body[5]);
    lines.DecimalLine("trailer_len", body[6]);
    lines.DecimalLine("rx_freq", body[7]);
    // The word at 8 holds a float's bits, big-endian; memcpy moves them into a float without
    // aliasing the integer, and FixedLine prints that float.
    const std::uint32_t bits = Be32(body, 8);
    float threshold;
    static_assert(sizeof threshold == sizeof bits);
    std::memcpy(&threshold, &bits, sizeof threshold);
    lines.FixedLine("snr_threshold", threshold);
    lines.HexLine("gmsk_beacon_en", body[12]);
    lines.HexLine("jt4_beacon_en", body[13]);
    lines.DecimalLine("interval_beacon", body[14]);
    lines.DecimalLine("interval_vc0_timeout", body[15]);
    lines.QuotedLine("message_hk", body.subspan(16, 8));
    lines.QuotedLine("callsign", body.subspan(24, 5));
    lines.HexLine("open_camera_en", body[29]);
    lines.HexLine("repeater_en", body[30]);
    lines.HexLine("take_picture_at_power_on", body[31]);
    // Eight digits, so leading zeros of the 32-bit words show.
    lines.HexLine("rx7021_r9", Be32(body, 32), 8);
    lines.HexLine("crc", Be32(body, 36), 8);
}

// The block of a packet whose length is right and whose application type is 0.
void WriteBlock(Lines& lines, Bytes packet, std::uint32_t nid, std::uint32_t dataLength);

} // namespace

// A flag past the table, or at a -1 entry, returns 0 and sets *known false: flag 3 gives 0 and
// false, flag 4 gives 29 and true. `known` may be null.
int AgcGain(std::uint8_t flag, bool* known)
{
    const int gain = flag < kAgcGains.size() ? kAgcGains[flag] : -1;
    if (known)
        *known = gain >= 0;
    return gain >= 0 ? gain : 0;
}

void WriteFrameHeader(Bytes frame, std::string& out)
{
    Lines lines(out);
    // The header reads bytes 0 to 4, so a shorter frame gets only the error title.
    if (frame.size() < 5) {
        lines.Title("**** TM Frame Error: Too short PDU");
        return;
    }
    lines.Title("**** TM Frame Header");
    // Bytes 0x41 0x23 give version 1 (top two bits), spacecraft id 0x12 (low six bits of byte 0, 1
    // << 4, then top nibble of byte 1, 2), virtual channel 1 and spare 1.
    lines.HexLine("version_number", frame[0] >> 6, 1);
    lines.HexLine(
        "spacecraft_id", static_cast<std::uint32_t>((frame[0] & 0x3F) << 4 | frame[1] >> 4), 1);
    lines.HexLine("virtual_channel_id", (frame[1] >> 1) & 7, 1);
    lines.HexLine("spare", frame[1] & 1, 1);
    lines.DecimalLine("master_frame_count", frame[2]);
    lines.DecimalLine("virtual_channel_frame_count", frame[3]);
    lines.DecimalLine("first_header_pointer", frame[4]);
}

void WritePacket(Bytes packet, std::string& out, bool headers)
{
    Lines lines(out);
    // The header needs six bytes; without headers a short packet prints nothing.
    if (packet.size() < 6) {
        if (headers)
            lines.Title("**** TM Packet Too Short!");
        return;
    }
    const std::uint32_t applicationType = packet[0] & 7;
    const std::uint32_t nid = packet[1];
    const std::uint32_t dataLength = Be16(packet, 4);
    // Without headers only a matching block is written, never a header or mismatch title.
    if (!headers) {
        // A packet is dataLength + 7 bytes long, so dataLength 72 needs 79 bytes and leaves a
        // 72-byte body from offset 7.
        if (packet.size() == dataLength + 7 && applicationType == 0)
            WriteBlock(lines, packet, nid, dataLength);
        return;
    }
    lines.Title("**** TM Packet Header");
    lines.HexLine("version_number", packet[0] >> 5);
    lines.HexLine("flag_type", (packet[0] >> 4) & 1);
    lines.HexLine("slave_header_flag", (packet[0] >> 3) & 1);
    lines.HexLine("application_type", applicationType);
    lines.HexLine("nid", nid);
    lines.HexLine("group_flag", packet[2] >> 6);
    // A 14-bit count: the low six bits of byte 2, then byte 3.
    lines.DecimalLine("source_sequence_count", (packet[2] & 0x3F) << 8 | packet[3]);
    lines.DecimalLine("packet_data_len", dataLength);
    if (packet.size() != dataLength + 7) {
        lines.Title("**** Packet Length Do Not Match!!!");
        return;
    }
    // Only application type 0 has its block printed.
    if (applicationType != 0)
        return;
    WriteBlock(lines, packet, nid, dataLength);
}

namespace {

// WritePacket has checked that the body is exactly dataLength bytes, and each branch checks
// dataLength before it reads, which keeps every table offset inside the body. A packet matching no
// branch prints nothing.
void WriteBlock(Lines& lines, Bytes packet, std::uint32_t nid, std::uint32_t dataLength)
{
    const std::uint8_t protocol = packet[6];
    const Bytes body = packet.subspan(7);
    const bool transceiver = nid == 0x0E || nid == 0x0F;
    const bool otherSatellite = nid == 0xA0 || nid == 0xA6 || nid == 0xA7;
    // nid 0x0E prints unit "0" and 0x0F unit "1"; the text is used only in the transceiver
    // branches.
    const std::string_view unit = nid == 0x0E ? "0" : "1";
    if (transceiver && protocol == 0 && dataLength == 72) {
        lines.Raw("\n**** DSLWP V/U Transceiver ");
        lines.Raw(unit);
        lines.Raw(" Telemetry\n");
        WriteTransceiverTelemetry(lines, body);
    } else if (transceiver && protocol == 1 && dataLength == 9) {
        lines.Raw("\n**** DSLWP V/U Transceiver ");
        lines.Raw(unit);
        lines.Raw(" Camera Config\n");
        for (std::size_t i = 0; i < kCameraConfigNames.size(); ++i)
            lines.HexLine(kCameraConfigNames[i], body[i]);
    } else if (transceiver && protocol == 4 && dataLength == 40) {
        lines.Raw("\n**** DSLWP V/U Transceiver ");
        lines.Raw(unit);
        lines.Raw(" Config\n");
        WriteTransceiverConfig(lines, body);
    } else if (nid == 0xAC && protocol == 0 && dataLength == 193) {
        lines.Title("**** DSLWP WOD");
        for (const Field& field : kWodFields)
            WriteField(lines, body, field);
    } else if (nid == 0xA0 && protocol == 0 && dataLength == 100) {
        // Another satellite's telemetry: its title only, its body is no concern of ours.
        lines.Title("**** Tanrus-1 V/U Transceiver Telemetry 0");
    } else if ((nid == 0xA6 || nid == 0xA7) && protocol == 0 && dataLength == 100) {
        lines.Title("**** OBT V/U Transceiver Telemetry 0");
    } else if (otherSatellite && protocol == 1 && dataLength == 84) {
        lines.Title("**** SDAR Config Packet");
    } else if (otherSatellite && protocol == 2) {
        lines.Title("**** SDAR FRAM Packet");
        lines.Raw("contents =\n");
        for (const std::uint8_t byte : body) {
            lines.Raw("0x");
            lines.Hex(byte, 2);
            lines.Raw(", ");
        }
        lines.End();
        lines.Raw("****************\n");
    }
}

} // namespace

void WriteHexdumpLine(Bytes pdu, std::string& out)
{
    static constexpr char kUpper[] = "0123456789ABCDEF";
    // At most kHexdumpBytes bytes go on the line; a longer pdu is cut.
    const std::size_t size = std::min(pdu.size(), kHexdumpBytes);
    const std::size_t start = out.size();
    // The line is sized once, three characters per byte plus CR LF, and filled in place: bytes 0A
    // FF become "0A FF \r\n", and an empty pdu gives CR LF alone.
    out.resize(start + size * 3 + 2);
    char* at = out.data() + start;
    for (std::size_t i = 0; i < size; ++i, at += 3) {
        at[0] = kUpper[pdu[i] >> 4];
        at[1] = kUpper[pdu[i] & 0xF];
        at[2] = ' ';
    }
    at[0] = '\r';
    at[1] = '\n';
}

void WritePduDump(Bytes pdu, std::string& out)
{
    // The banner, "()" line and "pdu_length = N" line, with no text after the number, that
    // ReceiverDumpReader takes as a 3.7 dump.
    out += "* MESSAGE DEBUG PRINT PDU VERBOSE *\n()\npdu_length = ";
    Lines lines(out);
    lines.Decimal(static_cast<std::int64_t>(pdu.size()));
    out += "\ncontents = \n";
    for (std::size_t at = 0; at < pdu.size(); at += 16) {
        // Each line starts with its offset in four hex digits: the second line starts "0010: ".
        lines.Hex(static_cast<std::uint32_t>(at), 4);
        out += ": ";
        // The last line may hold fewer than 16 bytes; every byte, the last one too, is followed by
        // a space.
        const std::size_t end = std::min(pdu.size(), at + 16);
        for (std::size_t i = at; i < end; ++i) {
            out += kLowerHexDigits[pdu[i] >> 4];
            out += kLowerHexDigits[pdu[i] & 0xF];
            out += ' ';
        }
        out += '\n';
    }
    out += "***********************************\n";
}

} // namespace quillmoor::frames
