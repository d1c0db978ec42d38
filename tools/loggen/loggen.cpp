// SPDX-License-Identifier: ISC
// Writes a synthetic receiver log in the exact print formats of the DSLWP receiver: tracking
// lines, gain/ASM/Eb/N0 groups, TM frame headers, PDU hex dumps ending in 35 asterisks, WOD and
// transceiver telemetry blocks with their hexadecimal fields, and unrelated noise lines.
// Used for the sample log and for benchmark logs of any size.

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

// Each count is how many times that kind of block appears per round (main spreads them evenly over
// the round), and repeat is how many rounds are written. With the defaults, one round has six
// reception groups, three WOD and three transceiver blocks, two frames and ten noise entries.
struct Options {
    long wod = 3;
    long transceiver = 3;
    long ebn0 = 6;
    long frames = 2;
    long noise = 10;
    long repeat = 1;
    unsigned seed = 1;
    bool timestampLines = true;
    bool crlf = false;
};

// Wod prints one line per name here, in this order. Its value rule is chosen by testing the name,
// so renaming or adding a field can move it into a different value branch.
constexpr const char* kWodFields[] = {"seconds_since_epoch", "n_cmd_exe", "n_cmd_delay",
    "this_wdt_timeout_count", "that_wdt_timeout_count", "sta_reset_count", "stb_reset_count",
    "ss_reset_count", "is_reset_count", "pl_task_err_flag", "hsd_task_err_flag",
    "tc_wdt_timeout_period", "v_bus", "v_battery", "i_solar_panel", "i_load", "i_bus", "sw_flag_1",
    "sw_flag_2", "sw_flag_3", "sw_flag_4", "sta_q0", "sta_q1", "sta_q2", "sta_q3", "sta_flag",
    "stb_q0", "stb_q1", "stb_q2", "stb_q3", "stb_flag", "stc_q0", "stc_q1", "stc_q2", "stc_q3",
    "stc_flag", "ss_x", "ss_y", "ss_flag", "fwx_rate", "fwx_cmd", "fwy_rate", "fwy_cmd", "fwz_rate",
    "fwz_cmd", "gyro_x", "gyro_y", "gyro_z", "tank_pressure", "aocs_period", "error_q1", "error_q2",
    "error_q3", "error_w1", "error_w2", "error_w3", "usb_agc", "usb_rf_power", "usb_temp2",
    "usb_flag1", "usb_flag2", "usb_n_cmd", "usb_n_direct_cmd", "usb_n_inject_cmd",
    "usb_n_inject_cmd_err", "usb_n_sync", "t_pl", "t_hsd", "t_obc", "t_stb", "t_ss", "t_battery",
    "t_thrustor1a", "t_thrustor5a", "t_value1", "t_value5", "t_tube1", "t_tank", "heater_flag1",
    "heater_flag2", "heater_flag3", "heater_flag4", "heater_flag5", "uva_flag_rx", "uva_tx_gain",
    "uva_tx_modulation", "uva_fc_asm", "uva_snr_asm", "uva_rssi_asm", "uva_rssi_7021",
    "uvb_flag_rx", "uvb_tx_gain", "uvb_tx_modulation", "uvb_fc_asm", "uvb_snr_asm", "uvb_rssi_asm",
    "uvb_rssi_7021"};

// Writes every line straight to stdout. One random engine and one simulated clock are shared by
// all block writers, so the output depends on the seed and on the exact order of calls.
class Writer {
public:
    // Only a reference to the options is kept, so the Options object must outlive the Writer; in
    // main both live until the end of the function.
    Writer(const Options& options)
        : options_(options)
        , random_(options.seed)
    {
    }

    // The format attribute counts the implicit this as argument 1, hence 2 and 3. The line end is
    // appended here, so formats must not carry their own; with --crlf every line ends in CR LF.
    void Line(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        std::vfprintf(stdout, format, args);
        va_end(args);
        std::fputs(options_.crlf ? "\r\n" : "\n", stdout);
    }

    void Blank() { std::fputs(options_.crlf ? "\r\n" : "\n", stdout); }

    // Both ends are inclusive. Every draw advances the shared engine, so adding, removing or
    // reordering a call changes every later value for the same seed.
    int Uniform(int low, int high)
    {
        return std::uniform_int_distribution<int>(low, high)(random_);
    }
    // Draws from [low, high), using the same engine as Uniform.
    double Real(double low, double high)
    {
        return std::uniform_real_distribution<double>(low, high)(random_);
    }

    // Only moves simulated time forward; main advances it by 37 seconds per step.
    void Clock(int seconds) { seconds_ += seconds; }
    // The time wraps at midnight while the printed date stays the same. For example, seconds_
    // 90061 becomes 3661 and prints 01:01:01.
    void TimeOfDay(char* out, std::size_t size) const
    {
        const long s = seconds_ % 86400;
        std::snprintf(out, size, "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    }

    void Tracking()
    {
        // 16 bytes holds the eight characters of HH:MM:SS and the terminator, because hours never
        // exceed 23 after the wrap.
        char time[16];
        TimeOfDay(time, sizeof time);
        Line("2018/10/10 %s, az = %.2f, el = %.2f, range = %f, rr = %f, rrr = %f, doppler = %.2f, "
             "doppler_rate = %.2f",
            time, Real(0, 360), Real(5, 80), Real(360000, 405000), Real(-1, 1), Real(-0.01, 0.01),
            Real(-1000, 1000), Real(-5, 5));
    }

    void TimestampLine()
    {
        char time[16];
        TimeOfDay(time, sizeof time);
        Line("2018-10-10 %s UTC", time);
    }

    // Writes one reception group: a gain change, the ASM time at the current clock, symbol,
    // frequency and phase settings, and an Eb/N0 value between 0.14 and 0.9.
    void Reception()
    {
        char time[16];
        TimeOfDay(time, sizeof time);
        Blank();
        Line("**** Set gain: %f -> %f", Real(1, 2), Real(9000, 12000));
        Blank();
        Line("**** ASM found at: %s", time);
        Line("Set sample_in_symbol: %d -> 0", Uniform(0, 15));
        Line("Set freq: %f -> %f", Real(-1, 1), Real(-1, 1));
        Line("Set phase: %f -> %f", Real(-3, 3), Real(-3, 3));
        Line("Estimated Eb/N0 = %f", Real(0.14, 0.9));
    }

    // The 218 payload bytes are random except the first five: the image id, the packet id as two
    // big-endian bytes, then 0x28 and 0x1e. For example, packetId 300 gives 01 2c.
    void Frame(int imageId, int packetId)
    {
        Blank();
        Line("**** TM Frame Header");
        Line("version_number = 0x3");
        Line("spacecraft_id = 0x392");
        Line("virtual_channel_id = 0x1");
        Line("spare = 0x0");
        Line("master_frame_count = %d", Uniform(0, 255));
        Line("virtual_channel_frame_count = %d", Uniform(0, 255));
        Line("first_header_pointer = 0");
        Line("* MESSAGE DEBUG PRINT PDU VERBOSE *");
        Line("()");
        Line("pdu_length = 218");
        Line("contents = ");
        unsigned char packet[218];
        for (unsigned char& byte : packet)
            byte = static_cast<unsigned char>(Uniform(0, 255));
        packet[0] = static_cast<unsigned char>(imageId);
        packet[1] = static_cast<unsigned char>(packetId >> 8);
        packet[2] = static_cast<unsigned char>(packetId);
        packet[3] = 0x28;
        packet[4] = 0x1e;
        // 218 bytes make 13 full rows of 16 plus one row of 10, so the last row starts at offset
        // 00d0.
        for (int offset = 0; offset < 218; offset += 16) {
            // The six-character offset prefix plus 16 groups of three characters is 54 characters,
            // which fits in 56 with the terminator.
            char text[16 * 3 + 8];
            int used = std::snprintf(text, sizeof text, "%04x: ", offset);
            for (int k = offset; k < offset + 16 && k < 218; ++k)
                used += std::snprintf(
                    text + used, sizeof text - static_cast<std::size_t>(used), "%02x ", packet[k]);
            Line("%s", text);
        }
        // The asterisk line closes the PDU dump.
        Line("***********************************");
    }

    // The first matching rule sets each field's value. t_ catches the temperatures but not tc_ or
    // tank_. sw_flag lines print two hex digits without 0x. Any other field gets (index*7 + name
    // length) % 256; for example, index 1 and n_cmd_exe (9 letters) gives 16.
    void Wod(long index)
    {
        Blank();
        Line("**** DSLWP WOD");
        for (const char* field : kWodFields) {
            long value = 0;
            if (!std::strcmp(field, "seconds_since_epoch"))
                value = 592444800 + seconds_;
            else if (!std::strcmp(field, "v_bus"))
                value = 2048 + Uniform(-40, 40);
            else if (!std::strcmp(field, "v_battery"))
                value = 2000 + Uniform(-30, 30);
            else if (!std::strncmp(field, "t_", 2))
                value = 683 + Uniform(-60, 60);
            else if (!std::strncmp(field, "error_", 6))
                value = Uniform(-32767, 32767);
            else if (!std::strncmp(field, "gyro", 4) || std::strstr(field, "_q"))
                value = Uniform(-2147483647, 2147483647);
            else if (!std::strncmp(field, "sw_flag", 7)) {
                Line("%s = %02x", field, Uniform(0, 255));
                continue;
            } else if (std::strstr(field, "rssi"))
                value = Uniform(300, 600);
            else
                value = (index * 7 + static_cast<long>(std::strlen(field))) % 256;
            Line("%s = %ld", field, value);
        }
    }

    // Fixed-format fields are printed as two-digit 0x hex. The counters grow with index, so later
    // blocks show higher counts.
    void Transceiver(long index)
    {
        Blank();
        Line("**** DSLWP V/U Transceiver 1 Telemetry");
        const char* hexFields[] = {"config", "flag_rx", "tx_gain", "tx_modulation", "flag_tx",
            "flag_7021", "n_cmd_buf", "n_cmd_dropped"};
        for (const char* field : hexFields)
            Line("%s = 0x%02x", field, Uniform(0, 255));
        Line("i_bus_rx = %f", Uniform(0, 255) * 3.2);
        Line("u_bus_rx = %f", Uniform(0, 255) * 0.16);
        Line("i_bus_tx = %f", Uniform(0, 255) * 3.2);
        Line("u_bus_tx = %f", Uniform(0, 255) * 0.16);
        Line("t_pa = %d", Uniform(-20, 60));
        Line("t_tx7021 = 0x%02x", static_cast<unsigned>(Uniform(-20, 60)));
        const char* counters[] = {
            "n_jt4_tx", "n_ham_rx", "n_422_tx", "n_422_rx", "n_422_rx_pkg_err", "n_422_rx_exe_err"};
        for (const char* field : counters)
            Line("%s = %ld", field, index * 3 + Uniform(0, 2));
        Line("cmd_422_last_rx = 0x%02x", Uniform(0, 255));
        Line("n_rf_tx = %ld", index * 5);
        Line("n_rf_tx_dropped = %d", Uniform(0, 3));
        Line("n_rf_rx = %ld", index * 2);
        Line("n_rf_rx_pkg_err = %d", Uniform(0, 3));
        Line("n_rf_rx_exe_err = %d", Uniform(0, 3));
        Line("n_rf_rx_fec_err = %d", Uniform(0, 3));
        Line("cmd_rf_last_rx = 0x%02x", Uniform(0, 255));
        Line("byte_corr = %d", Uniform(-5, 5));
        Line("n_cmd = %ld", index);
        Line("fc_asm = %f", Uniform(-32768, 32767) / 32768.0 * 3.1416);
        Line("snr_asm = %f", Uniform(0, 65535) / 256.0);
        // The raw draw of 300 to 900 becomes 30 to 90, so the printed value lies between -118 and
        // -58.
        Line("rssi_asm = %f", -174 + Uniform(300, 900) / 10.0 + 26);
        Line("rssi_channel = %f", -174 + Uniform(300, 900) / 10.0 + 26);
        const int raw7021 = Uniform(0, 255);
        // Prints both the converted value and the raw byte. Raw 0 gives -114 and raw 255 gives
        // 13.5.
        Line("rssi_7021 = %f (%d)", -140 + raw7021 * 0.5 + 26, raw7021);
        Line("flag_agc = 0x%02x (%d)", 2, 2);
        Line("seconds_since_epoch = %ld", 592444800 + seconds_);
        Line("cam_mode = 0x%02x", Uniform(0, 3));
        Line("cam_task_flag = 0x%02x", Uniform(0, 3));
        Line("cam_err_flag = 0x%02x", 0);
        Line("cam_pic_len = %d", Uniform(0, 60000));
        Line("cam_memory_id = %d", Uniform(0, 7));
        Line("jt4_task_flag = 0x%02x", Uniform(0, 1));
        Line("n_reset = %d", 3);
        Line("flag_reset = 0x%02x", 0);
        Line("flag_sys = 0x%02x", Uniform(0, 255));
        Line("n_dma_overflow = %d", 0);
        Line("runtime = %f", (seconds_ % 100000) * 1.0);
        // Alternates between the two texts by the parity of index.
        Line("message = \"%s\"", index % 2 ? "DSLWP-B " : "73 DE BJ");
    }

    // Writes one of four kinds of noise, each equally likely.
    void Noise()
    {
        switch (Uniform(0, 3)) {
        case 0:
            Blank();
            Line("**** TM Packet Too Short!");
            break;
        case 1:
            Blank();
            Line("**** Packet Length Do Not Match!!!");
            break;
        case 2:
            Blank();
            Line("**** TM Packet Header");
            Line("version_number = 0x02");
            Line("flag_type = 0x01");
            Line("source_sequence_count = %d", Uniform(0, 16383));
            Line("packet_data_len = %d", Uniform(0, 5000));
            break;
        default:
            Line("aUaUaU");
        }
    }

private:
    const Options& options_;
    // Seeded once from options.seed, so the same seed and the same options give the same log.
    std::mt19937 random_;
    // The clock starts at noon (43200 seconds).
    long seconds_ = 12 * 3600;
};

// The whole argument must be a decimal number of zero or more. Text such as 5x or -1 prints the
// message and exits with status 2.
long Number(const char* text)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!end || *end || value < 0) {
        std::fprintf(stderr, "loggen: not a count: %s\n", text);
        std::exit(2);
    }
    return value;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Consumes the following argument by advancing i, so the loop does not read it again as a
        // flag.
        const auto next = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "loggen: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        // When a flag is given more than once, the last value wins.
        if (arg == "--wod")
            options.wod = Number(next());
        else if (arg == "--transceiver")
            options.transceiver = Number(next());
        else if (arg == "--ebn0")
            options.ebn0 = Number(next());
        else if (arg == "--frames")
            options.frames = Number(next());
        else if (arg == "--noise")
            options.noise = Number(next());
        else if (arg == "--repeat")
            options.repeat = Number(next());
        else if (arg == "--seed")
            options.seed = static_cast<unsigned>(Number(next()));
        else if (arg == "--crlf")
            options.crlf = true;
        else if (arg == "--no-timestamp-lines")
            options.timestampLines = false;
        else {
            // Anything not recognised, including a help request, prints the usage and exits with 2
            // before any log output.
            std::fprintf(stderr,
                "usage: loggen [--wod N] [--transceiver N] [--ebn0 N] [--frames N] [--noise N]\n"
                "              [--repeat N] [--seed N] [--crlf] [--no-timestamp-lines]\n"
                "Writes a synthetic DSLWP receiver log to standard output; --repeat writes\n"
                "the whole mix N times (for large benchmark logs).\n");
            return 2;
        }
    }

    // The buffer is static so that it stays valid until stdout is flushed at exit. setvbuf must
    // come before the first write to the stream, which is why it is called here.
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    Writer out(options);
    out.Line("**** Program tracking");
    out.Line("Set home location in ECEF: -2660.999386, 3557.005227, 4561.768982");
    out.Blank();
    out.Line("**** Tracking start!");
    // The counters run across rounds, so WOD and transceiver indexes and frame packet ids keep
    // rising with --repeat.
    long wod = 0, transceiver = 0, frames = 0;
    for (long round = 0; round < options.repeat; ++round) {
        // Spread every kind of line evenly over the log, as a night's reception would.
        const long steps = std::max(
            {options.wod, options.transceiver, options.ebn0, options.frames, options.noise, 1L});
        for (long step = 0; step < steps; ++step) {
            // Fires exactly count times over steps steps, spread evenly. For example, count 3 over
            // 10 steps fires at steps 3, 6 and 9, a count equal to steps fires every step, and 0
            // never fires.
            const auto due
                = [&](long count) { return count * (step + 1) / steps > count * step / steps; };
            out.Clock(37);
            // A tracking line comes every eighth step, starting with step 0.
            if (step % 8 == 0)
                out.Tracking();
            if (due(options.ebn0))
                out.Reception();
            if (options.timestampLines)
                out.TimestampLine();
            // The image id is fixed at 220, and the packet id wraps at 65536 to fit its two bytes.
            if (due(options.frames))
                out.Frame(220, static_cast<int>(frames++ % 65536));
            // The pre-increment makes the first WOD index 1, and likewise for transceivers.
            if (due(options.wod))
                out.Wod(++wod);
            if (due(options.transceiver))
                out.Transceiver(++transceiver);
            if (due(options.noise))
                out.Noise();
        }
    }
    out.Line(">>> Done");
    // The exit status is 1 when the final flush of the buffered output fails.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
