// SPDX-License-Identifier: ISC
#pragma once

// A second, plain reading of what the receiver prints for a run of frames, written from the
// printf formats the receiver uses, to hold the decoder against. It keeps one packet decoder
// per virtual channel, whatever spacecraft id a frame claims, as the receiver does.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace quillmoor::frames::plain {

using Frame = std::vector<std::uint8_t>;

// Appends one printf-formatted piece to out by way of a fixed 512-byte buffer, appending the
// length vsnprintf reports; each caller formats only a few short lines per call.
inline void Printf(std::string& out, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    const int size = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    out.append(text, static_cast<std::size_t>(size));
}

// Reads two bytes as a big-endian unsigned value: 0x01 0x02 gives 258.
inline unsigned U16(const std::uint8_t* p)
{
    return static_cast<unsigned>(p[0] << 8 | p[1]);
}
// Reads four bytes big-endian, widening each byte to 32 bits before its shift so the top byte's
// shift stays unsigned: 0x00 0x00 0x01 0x00 gives 256.
inline std::uint32_t U32(const std::uint8_t* p)
{
    return std::uint32_t {p[0]} << 24 | std::uint32_t {p[1]} << 16 | std::uint32_t {p[2]} << 8
        | p[3];
}

// Maps the flag_agc byte to the amount added to every RSSI line of the transceiver telemetry; any
// flag not listed, such as 3 or 7, gives 0, so those lines then carry no correction.
inline float Gain(std::uint8_t flag)
{
    switch (flag) {
    case 0:
        return 43;
    case 1:
        return 33;
    case 2:
        return 26;
    case 4:
        return 29;
    case 5:
        return 19;
    case 6:
        return 12;
    case 8:
        return 17;
    case 9:
        return 7;
    default:
        return 0;
    }
}

// Prints the 72-byte transceiver telemetry body at fixed byte offsets in the receiver's order;
// bytes 28, 29, 42 and 43 are never printed.
inline void Transceiver(std::string& out, const std::uint8_t* b)
{
    const char* hexNames[] = {"config", "flag_rx", "tx_gain", "tx_modulation", "flag_tx",
        "flag_7021", "n_cmd_buf", "n_cmd_dropped"};
    for (int i = 0; i < 8; ++i)
        Printf(out, "%s = 0x%02x\n", hexNames[i], b[i]);
    // Each scaled value is built in a float one step at a time so the rounding stays in single
    // precision: byte 8 of 100 prints 320.000000.
    float f = b[8];
    f = f * 3.2f;
    Printf(out, "i_bus_rx = %f\n", f);
    f = b[9];
    f = f * 0.16f;
    Printf(out, "u_bus_rx = %f\n", f);
    f = b[10];
    f = f * 3.2f;
    Printf(out, "i_bus_tx = %f\n", f);
    f = b[11];
    f = f * 0.16f;
    Printf(out, "u_bus_tx = %f\n", f);
    // A signed byte: 0xff prints -1.
    Printf(out, "t_pa = %d\n", static_cast<int>(static_cast<std::int8_t>(b[12])));
    // Sign-extended before the hex format, so bytes of 0x80 and above print as eight hex digits,
    // for example 0xff as 0xffffffff.
    Printf(out, "t_tx7021 = 0x%02x\n", static_cast<int>(static_cast<std::int8_t>(b[13])));
    const char* counts[]
        = {"n_jt4_tx", "n_ham_rx", "n_422_tx", "n_422_rx", "n_422_rx_pkg_err", "n_422_rx_exe_err"};
    for (int i = 0; i < 6; ++i)
        Printf(out, "%s = %d\n", counts[i], b[14 + i]);
    Printf(out, "cmd_422_last_rx = 0x%02x\n", b[20]);
    const char* rf[] = {"n_rf_tx", "n_rf_tx_dropped", "n_rf_rx", "n_rf_rx_pkg_err",
        "n_rf_rx_exe_err", "n_rf_rx_fec_err"};
    for (int i = 0; i < 6; ++i)
        Printf(out, "%s = %d\n", rf[i], b[21 + i]);
    Printf(out, "cmd_rf_last_rx = 0x%02x\n", b[27]);
    Printf(out, "byte_corr = %d\n", static_cast<int>(static_cast<std::int8_t>(b[30])));
    Printf(out, "n_cmd = %d\n", b[31]);
    // Taken from flag_agc at byte 41 before the three RSSI lines below, which all add it.
    const float gain = Gain(b[41]);
    // A signed 16-bit value scaled so 32768 spans 3.1416: 0x4000 gives 16384 / 32768 * 3.1416 =
    // 1.570800.
    float v = static_cast<std::int16_t>(U16(b + 32));
    v = v / 32768.0f;
    v = v * 3.1416f;
    Printf(out, "fc_asm = %f\n", v);
    // An unsigned value in 1/256 steps: 0x0280 gives 640 / 256 = 2.500000.
    v = U16(b + 34);
    v = v / 256.0f;
    Printf(out, "snr_asm = %f\n", v);
    // Both fields share one formula, tenths above -174 plus the gain: a raw 1000 with flag 0 gives
    // -174 + 100 + 43 = -31.000000.
    for (const auto& [name, at] : {std::pair {"rssi_asm", 36}, std::pair {"rssi_channel", 38}}) {
        v = U16(b + at);
        v = v / 10.0f;
        v = -174.0f + v;
        v = v + gain;
        Printf(out, "%s = %f\n", name, v);
    }
    // Half-steps above -140 plus the gain, followed by the raw byte: 60 with flag 1 gives -140 +
    // 30 + 33 = -77.000000 (60).
    v = b[40];
    v = v * 0.5f;
    v = -140.0f + v;
    v = v + gain;
    Printf(out, "rssi_7021 = %f (%d)\n", v, b[40]);
    // The gain is shown after the flag as a whole number, 0 for flags with no entry.
    Printf(out, "flag_agc = 0x%02x (%d)\n", b[41], static_cast<int>(gain));
    Printf(out, "seconds_since_epoch = %d\n", static_cast<std::int32_t>(U32(b + 44)));
    Printf(out, "cam_mode = 0x%02x\ncam_task_flag = 0x%02x\ncam_err_flag = 0x%02x\n", b[48], b[49],
        b[50]);
    // A 24-bit big-endian length from bytes 51 to 53.
    Printf(out, "cam_pic_len = %d\n", b[51] * 65536 + b[52] * 256 + b[53]);
    Printf(out, "cam_memory_id = %d\njt4_task_flag = 0x%02x\nn_reset = %d\n", b[54], b[55], b[56]);
    Printf(
        out, "flag_reset = 0x%02x\nflag_sys = 0x%02x\nn_dma_overflow = %d\n", b[57], b[58], b[59]);
    // The count is converted to float before scaling, so values above 2^24 are rounded first; 250
    // gives 1.000000.
    v = static_cast<float>(U32(b + 60));
    v = v * 0.004f;
    Printf(out, "runtime = %f\n", v);
    out += "message = \"";
    // The eight message bytes are copied raw, zero bytes included, between the quotes.
    out.append(reinterpret_cast<const char*>(b + 64), 8);
    out += "\"\n";
}

// Walks the WOD body through the table below, keeping a running byte offset that each entry moves
// on by its size.
inline void Wod(std::string& out, const std::uint8_t* b)
{
    // name, size in bytes (0 = not printed), 'h' for bare hex, 's' for signed
    struct Item {
        const char* name;
        // A negative size marks bytes that are skipped: -2 moves the offset on by 2 and prints
        // nothing.
        int size;
        // Only 'h' is checked below; every 4-byte field prints as a signed 32-bit value by its
        // size alone.
        char form;
    };
    static const Item items[] = {{"seconds_since_epoch", 4, 's'}, {"n_cmd_exe", 1, 0},
        {"n_cmd_delay", 1, 0}, {"this_wdt_timeout_count", 1, 0}, {"that_wdt_timeout_count", 1, 0},
        {"sta_reset_count", 1, 0}, {"stb_reset_count", 1, 0}, {"ss_reset_count", 1, 0},
        {"is_reset_count", 1, 0}, {"pl_task_err_flag", 1, 0}, {"hsd_task_err_flag", 1, 0},
        {"tc_wdt_timeout_period", 1, 0}, {"v_bus", 2, 0}, {"v_battery", 2, 0},
        {"i_solar_panel", 2, 0}, {"i_load", 2, 0}, {"i_bus", 2, 0}, {"sw_flag_1", 1, 'h'},
        {"sw_flag_2", 1, 'h'}, {"sw_flag_3", 1, 'h'}, {"sw_flag_4", 1, 'h'}, {"sta_q0", 4, 's'},
        {"sta_q1", 4, 's'}, {"sta_q2", 4, 's'}, {"sta_q3", 4, 's'}, {"sta_flag", 1, 0},
        {"stb_q0", 4, 's'}, {"stb_q1", 4, 's'}, {"stb_q2", 4, 's'}, {"stb_q3", 4, 's'},
        {"stb_flag", 1, 0}, {"stc_q0", 4, 's'}, {"stc_q1", 4, 's'}, {"stc_q2", 4, 's'},
        {"stc_q3", 4, 's'}, {"stc_flag", 1, 0}, {"ss_x", 4, 's'}, {"ss_y", 4, 's'},
        {"ss_flag", 1, 0}, {"fwx_rate", 2, 0}, {"fwx_cmd", 2, 0}, {"fwy_rate", 2, 0},
        {"fwy_cmd", 2, 0}, {"fwz_rate", 2, 0}, {"fwz_cmd", 2, 0}, {"fws_rate", -2, 0},
        {"fws_cmd", -2, 0}, {"gyro_x", 4, 's'}, {"gyro_y", 4, 's'}, {"gyro_z", 4, 's'},
        {"tank_pressure", 2, 0}, {"aocs_period", 1, 0}, {"error_q1", 2, 0}, {"error_q2", 2, 0},
        {"error_q3", 2, 0}, {"error_w1", 2, 0}, {"error_w2", 2, 0}, {"error_w3", 2, 0},
        {"usb_agc", 1, 0}, {"usb_rf_power", 1, 0}, {"usb_temp2", 1, 0}, {"usb_flag1", 1, 0},
        {"usb_flag2", 1, 0}, {"usb_n_cmd", 1, 0}, {"usb_n_direct_cmd", 1, 0},
        {"usb_n_inject_cmd", 1, 0}, {"usb_n_inject_cmd_err", 1, 0}, {"usb_n_sync", 1, 0},
        {"t_pl", 2, 0}, {"t_hsd", 2, 0}, {"t_obc", 2, 0}, {"t_stb", 2, 0}, {"t_ss", 2, 0},
        {"t_battery", 2, 0}, {"t_thrustor1a", 2, 0}, {"t_thrustor5a", 2, 0}, {"t_value1", 2, 0},
        {"t_value5", 2, 0}, {"t_tube1", 2, 0}, {"t_tank", 2, 0}, {"heater_flag1", 1, 0},
        {"heater_flag2", 1, 0}, {"heater_flag3", 1, 0}, {"heater_flag4", 1, 0},
        {"heater_flag5", 1, 0}, {"uva_flag_rx", 1, 0}, {"uva_tx_gain", 1, 0},
        {"uva_tx_modulation", 1, 0}, {"uva_flag_tx", -1, 0}, {"uva_fc_asm", 2, 0},
        {"uva_snr_asm", 2, 0}, {"uva_rssi_asm", 2, 0}, {"uva_rssi_7021", 1, 0},
        {"uvb_flag_rx", 1, 0}, {"uvb_tx_gain", 1, 0}, {"uvb_tx_modulation", 1, 0},
        {"uvb_flag_tx", -1, 0}, {"uvb_fc_asm", 2, 0}, {"uvb_snr_asm", 2, 0}, {"uvb_rssi_asm", 2, 0},
        {"uvb_rssi_7021", 1, 0}};
    int at = 0;
    for (const Item& item : items) {
        if (item.size < 0) {
            at -= item.size;
            continue;
        }
        // 'h' fields print one byte as two bare hex digits, without 0x.
        if (item.form == 'h')
            Printf(out, "%s = %02x\n", item.name, b[at]);
        else if (item.size == 4)
            Printf(out, "%s = %d\n", item.name, static_cast<std::int32_t>(U32(b + at)));
        else if (item.size == 2)
            Printf(out, "%s = %d\n", item.name, U16(b + at));
        else
            Printf(out, "%s = %d\n", item.name, b[at]);
        at += item.size;
    }
}

// Prints the 40-byte transceiver configuration body at fixed offsets, ending with two 32-bit words
// in bytes 32 to 39.
inline void Config(std::string& out, const std::uint8_t* b)
{
    Printf(
        out, "dem_clk_divide = %d\ntx_frequency_deviation = %d\ntx_gain = %d\n", b[0], b[1], b[2]);
    Printf(out, "turbo_rate = 0x%02x\nprecoder_en = 0x%02x\n", b[3], b[4]);
    Printf(out, "preamble_len = %d\ntrailer_len = %d\nrx_freq = %d\n", b[5], b[6], b[7]);
    // Bytes 8 to 11 hold a big-endian float: the bits are assembled as an integer and copied into
    // a float, so 0x40 0x20 0x00 0x00 prints 2.500000.
    const std::uint32_t bits = U32(b + 8);
    float threshold;
    std::memcpy(&threshold, &bits, 4);
    Printf(out, "snr_threshold = %f\n", threshold);
    Printf(out, "gmsk_beacon_en = 0x%02x\njt4_beacon_en = 0x%02x\n", b[12], b[13]);
    Printf(out, "interval_beacon = %d\ninterval_vc0_timeout = %d\n", b[14], b[15]);
    // The housekeeping message takes 8 raw bytes and the call sign 5, both copied as they are
    // between quotes.
    out += "message_hk = \"";
    out.append(reinterpret_cast<const char*>(b + 16), 8);
    out += "\"\ncallsign = \"";
    out.append(reinterpret_cast<const char*>(b + 24), 5);
    out += "\"\n";
    Printf(out,
        "open_camera_en = 0x%02x\nrepeater_en = 0x%02x\ntake_picture_at_power_on = 0x%02x\n", b[29],
        b[30], b[31]);
    Printf(out, "rx7021_r9 = 0x%08x\ncrc = 0x%08x\n", U32(b + 32), U32(b + 36));
}

// Prints one packet handed over by the channel decoder: the 6-byte header, then a body only when
// the length field agrees, the application type is 0 and bytes 1 and 6 with the length pick a
// known layout.
inline void Packet(std::string& out, const std::vector<std::uint8_t>& p)
{
    // Fewer than 6 bytes cannot hold the header, whose length field sits in bytes 4 and 5.
    if (p.size() < 6) {
        out += "\n**** TM Packet Too Short!\n";
        return;
    }
    const unsigned length = U16(&p[4]);
    // The sequence count has 14 bits, the low six of byte 2 and then byte 3: 0x41 0x02 gives
    // group_flag 1 and count 258.
    Printf(out,
        "\n**** TM Packet Header\nversion_number = 0x%02x\nflag_type = 0x%02x\n"
        "slave_header_flag = 0x%02x\napplication_type = 0x%02x\nnid = 0x%02x\n"
        "group_flag = 0x%02x\nsource_sequence_count = %d\npacket_data_len = %d\n",
        p[0] >> 5, (p[0] >> 4) & 1, (p[0] >> 3) & 1, p[0] & 7, p[1], p[2] >> 6,
        (p[2] & 0x3f) * 256 + p[3], length);
    // The packet is its length field plus 7 bytes, so a length of 72 needs 79 bytes; any other
    // size stops after the header and the warning.
    if (p.size() != length + 7u) {
        out += "\n**** Packet Length Do Not Match!!!\n";
        return;
    }
    // Only application type 0 carries a printed body.
    if ((p[0] & 7) != 0)
        return;
    const std::uint8_t* body = p.data() + 7;
    // Byte 1 names the source, byte 6 the kind, and the length must match the layout exactly; 0x0e
    // and 0x0f print as transceiver 0 and 1.
    if ((p[1] == 0x0e || p[1] == 0x0f) && p[6] == 0 && length == 72) {
        Printf(out, "\n**** DSLWP V/U Transceiver %d Telemetry\n", p[1] - 0x0e);
        Transceiver(out, body);
    } else if ((p[1] == 0x0e || p[1] == 0x0f) && p[6] == 1 && length == 9) {
        Printf(out, "\n**** DSLWP V/U Transceiver %d Camera Config\n", p[1] - 0x0e);
        Printf(out,
            "size = 0x%02x\nbrightness = 0x%02x\ncontrast = 0x%02x\nsharpness = 0x%02x\n"
            "exposure = 0x%02x\ncompressing = 0x%02x\ncolour = 0x%02x\nconfig = 0x%02x\n"
            "id = 0x%02x\n",
            body[0], body[1], body[2], body[3], body[4], body[5], body[6], body[7], body[8]);
    } else if ((p[1] == 0x0e || p[1] == 0x0f) && p[6] == 4 && length == 40) {
        Printf(out, "\n**** DSLWP V/U Transceiver %d Config\n", p[1] - 0x0e);
        Config(out, body);
    } else if (p[1] == 0xac && p[6] == 0 && length == 193) {
        out += "\n**** DSLWP WOD\n";
        Wod(out, body);
    } else if (p[1] == 0xa0 && p[6] == 0 && length == 100) {
        // The packets of other satellites of the same makers: titles, and one raw dump.
        out += "\n**** Tanrus-1 V/U Transceiver Telemetry 0\n";
    } else if ((p[1] == 0xa6 || p[1] == 0xa7) && p[6] == 0 && length == 100) {
        out += "\n**** OBT V/U Transceiver Telemetry 0\n";
    } else if ((p[1] == 0xa0 || p[1] == 0xa6 || p[1] == 0xa7) && p[6] == 1 && length == 84) {
        // These sources' telemetry and config packets print only a title, with no fields.
        out += "\n**** SDAR Config Packet\n";
    } else if ((p[1] == 0xa0 || p[1] == 0xa6 || p[1] == 0xa7) && p[6] == 2) {
        // The FRAM dump accepts any length and prints every body byte as 0x.. followed by a comma
        // and a space.
        out += "\n**** SDAR FRAM Packet\ncontents =\n";
        for (unsigned i = 0; i < length; ++i)
            Printf(out, "0x%02x, ", body[i]);
        out += "\n****************\n";
    }
}

// The receiver's packet decoder for one channel.
struct Kiss {
    // Bytes of the packet being gathered, with framing removed and escapes undone; never more than
    // 1024.
    std::vector<std::uint8_t> buffer;
    // Set after 0xDB, so the next byte is read as an escape code.
    bool escape = false;
    // Set once a packet would pass 1024 bytes; every byte up to the next 0xC0 is then dropped.
    bool overrun = false;

    // Decodes KISS framing byte by byte; the state lasts across calls, so a packet split over
    // several frames is joined, and it is printed when its closing 0xC0 arrives.
    void Feed(const std::uint8_t* data, std::size_t size, std::string& out)
    {
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint8_t c = data[i];
            // The 0xC0 that ends an overrun only resets the state; the dropped packet is never
            // printed.
            if (overrun) {
                if (c == 0xC0) {
                    overrun = false;
                    escape = false;
                    buffer.clear();
                }
                continue;
            }
            // -1 means this byte adds nothing to the packet.
            int append = -1;
            if (escape) {
                escape = false;
                // 0xDB 0xDC stands for 0xC0 and 0xDB 0xDD for 0xDB; any other byte after 0xDB
                // throws away the packet so far, and gathering goes on with the next byte.
                if (c == 0xDC)
                    append = 0xC0;
                else if (c == 0xDD)
                    append = 0xDB;
                else
                    buffer.clear();
            } else if (c == 0xC0) {
                // Back-to-back 0xC0 bytes give empty packets, which are not printed.
                if (!buffer.empty())
                    Packet(out, buffer);
                buffer.clear();
            } else if (c == 0xDB) {
                escape = true;
            } else {
                append = c;
            }
            if (append >= 0) {
                // The 1025th data byte trips the overrun instead of being appended.
                if (buffer.size() == 1024) {
                    overrun = true;
                    buffer.clear();
                } else {
                    buffer.push_back(static_cast<std::uint8_t>(append));
                }
            }
        }
    }
};

// The text of a run of frames; one instance per run.
struct Receiver {
    // One decoder per virtual channel number, made on first use, so channels 0 and 2 keep their
    // partial packets apart.
    std::map<int, Kiss> channels;

    // Prints a frame's 5-byte header, then dumps channel 1's data in hex or feeds channel 0's or
    // 2's data to that channel's decoder; every other channel prints only the header.
    void Frame(const std::vector<std::uint8_t>& f, std::string& out)
    {
        if (f.size() < 5) {
            out += "\n**** TM Frame Error: Too short PDU\n";
            return;
        }
        // The spacecraft id is the low six bits of byte 0 followed by the high four of byte 1:
        // 0x01 0x2a gives 0x12, with virtual channel (0x2a >> 1) & 7 = 5.
        const int id = (f[0] & 0x3f) * 16 + (f[1] >> 4);
        const int vc = (f[1] >> 1) & 7;
        Printf(out,
            "\n**** TM Frame Header\nversion_number = 0x%x\nspacecraft_id = 0x%x\n"
            "virtual_channel_id = 0x%x\nspare = 0x%x\nmaster_frame_count = %d\n"
            "virtual_channel_frame_count = %d\nfirst_header_pointer = %d\n",
            f[0] >> 6, id, vc, f[1] & 1, f[2], f[3], f[4]);
        if (vc == 1) {
            Printf(out, "* MESSAGE DEBUG PRINT PDU VERBOSE *\n()\npdu_length = %d\ncontents = \n",
                static_cast<int>(f.size() - 5));
            for (std::size_t i = 5; i < f.size(); ++i) {
                // Sixteen bytes per line, each line led by its offset in four hex digits; a
                // 20-byte PDU gives lines at 0000 and 0010, the second with four bytes, and an
                // empty one gives no line.
                if ((i - 5) % 16 == 0)
                    Printf(out, "%04x: ", static_cast<unsigned>(i - 5));
                Printf(out, "%02x ", f[i]);
                if ((i - 5) % 16 == 15 || i + 1 == f.size())
                    out += '\n';
            }
            out += "***********************************\n";
        } else if (vc == 0 || vc == 2) {
            // Everything from byte 5 on goes to the decoder, whatever first_header_pointer holds.
            channels[vc].Feed(f.data() + 5, f.size() - 5, out);
        }
    }
};

} // namespace quillmoor::frames::plain
