// SPDX-License-Identifier: ISC
#include "model/catalogue.h"

#include <array>
#include <cmath>

namespace quillmoor::model {
namespace {

using K = Conversion::Kind;

// Used by every row whose value is stored as read, including the Eb/N0 and beacon rows; Convert
// passes the value through unchanged and fails only when it is infinite or NaN.
constexpr Conversion Raw()
{
    return {K::kRaw};
}
// Convert divides the read value by a. The watchdog period row uses a = 12, so a reading of 60
// becomes 5.00.
constexpr Conversion Div(double a)
{
    return {K::kDiv, a};
}
// Convert divides first and then multiplies: v / a * b. For the gyro rows (a = 2147483647, b =
// 400), a full-scale reading of 2147483647 gives 400 deg/s and half of it about 200. Dividing
// first keeps the large integer readings from growing before they are scaled down.
constexpr Conversion DivMul(double a, double b)
{
    return {K::kDivMul, a, b};
}
// Convert multiplies first, then divides: v * a / b. The USB rows use 5 and 256, so a reading of
// 128 gives 640 / 256 = 2.5.
constexpr Conversion MulDiv(double a, double b)
{
    return {K::kMulDiv, a, b};
}
// Convert computes v * a * b + c. For Bus Voltage (0.00244, 6.3894, -0.005), a reading of 1000
// gives 2.44 * 6.3894 - 0.005 ≈ 15.585, which shows as 15.59 with two decimals.
constexpr Conversion MulMulAdd(double a, double b, double c)
{
    return {K::kMulMulAdd, a, b, c};
}
// Unlike MulMulAdd, the second and third parameters are both added: v * a + b + c. For the RSSI
// asm rows (0.1, -174, 12), a reading of 500 gives 50 - 174 + 12 = -112 dBm.
constexpr Conversion MulAddAdd(double a, double b, double c)
{
    return {K::kMulAddAdd, a, b, c};
}
// Takes no parameters; Convert scales the reading by 32767 and squares it, keeping its sign, so
// -32767 gives -1.
constexpr Conversion SignedSquare()
{
    return {K::kSignedSquare};
}
// Takes no parameters; Convert also scales by 0.1 before the signed square and turns the result
// from radians into degrees.
constexpr Conversion SignedSquareRate()
{
    return {K::kSignedSquareRate};
}
// Takes no parameters. The constants of the thermistor formula are written inside Convert itself,
// so every thermistor row converts alike.
constexpr Conversion Thermistor()
{
    return {K::kThermistor};
}
// The three numbers become a, b and c of the thruster formula in Convert. Only these two
// constructors fill them, and their values differ, so rows 72 and 73 convert the same reading to
// different temperatures.
constexpr Conversion Thruster1a()
{
    return {K::kThruster, 4.77701, 5289.94338, 292525.18393};
}
// The 5a thruster's own a, b and c, read by the same kThruster branch of Convert as Thruster1a.
constexpr Conversion Thruster5a()
{
    return {K::kThruster, 5.117982, 5363.45805, 287640.6607};
}

// Beacon rows (146..162) carry Raw(): the beacon decoder computes their values from the
// message characters and fields itself. Row 145 is the Eb/N0 reading, stored as read.
constexpr std::array<Channel, kChannelCount> kChannels = {{
    {0, 0, 0, 0, "sec since epoch", "s", "seconds_since_epoch =", Store::kWod, Raw(),
        Format::kGeneral},
    {1, 0, 0, 1, "n cmd exe", "", "n_cmd_exe =", Store::kWod, Raw(), Format::kGeneral},
    {2, 0, 0, 2, "n cmd delay", "", "n_cmd_delay =", Store::kWod, Raw(), Format::kGeneral},
    {3, 0, 1, 2, "this wdt to count", "", "this_wdt_timeout_count =", Store::kWod, Raw(),
        Format::kGeneral},
    {4, 0, 1, 1, "that wdt to count", "", "that_wdt_timeout_count =", Store::kWod, Raw(),
        Format::kGeneral},
    {5, 0, 1, 0, "StarTracker A Reset", "", "sta_reset_count =", Store::kWod, Raw(),
        Format::kGeneral},
    {6, 0, 2, 2, "StarTracker B Reset", "", "stb_reset_count =", Store::kWod, Raw(),
        Format::kGeneral},
    {7, 0, 2, 1, "SunSensor Resets", "", "ss_reset_count =", Store::kWod, Raw(), Format::kGeneral},
    {8, 0, 2, 0, "IS Resets", "", "is_reset_count =", Store::kWod, Raw(), Format::kGeneral},
    {9, 0, 3, 2, "PL task err flag", "", "pl_task_err_flag =", Store::kWod, Raw(),
        Format::kGeneral},
    {10, 0, 3, 1, "HSDd task err flag", "", "hsd_task_err_flag =", Store::kWod, Raw(),
        Format::kGeneral},
    {11, 0, 3, 0, "tc wdt to period", "", "tc_wdt_timeout_period =", Store::kWod, Div(12),
        Format::kTwoDecimals},
    {12, 0, 4, 2, "Bus Voltage", "V", "v_bus =", Store::kWod, MulMulAdd(0.00244, 6.3894, -0.005),
        Format::kTwoDecimals},
    {13, 0, 4, 1, "Battery Volt", "V", "v_battery =", Store::kWod,
        MulMulAdd(0.00244, 6.3617, 0.0318), Format::kTwoDecimals},
    {14, 0, 4, 0, "Solacr Current", "A", "i_solar_panel =", Store::kWod,
        MulMulAdd(0.00244, 0.7171, 0.0768), Format::kTwoDecimals},
    {15, 0, 5, 2, "Load Current", "A", "i_load =", Store::kWod, MulMulAdd(0.00244, 1.1442, -0.5254),
        Format::kTwoDecimals},
    {16, 0, 5, 1, "Bus Current", "A", "i_bus =", Store::kWod, MulMulAdd(0.00244, 0.8814, -0.4347),
        Format::kTwoDecimals},
    {17, 0, 5, 0, "sw flag 1", "", "sw_flag_1 =", Store::kWod, Raw(), Format::kHexByte},
    {18, 0, 6, 2, "sw flag 2", "", "sw_flag_2 =", Store::kWod, Raw(), Format::kHexByte},
    {19, 0, 6, 1, "sw flag 3", "", "sw_flag_3 =", Store::kWod, Raw(), Format::kHexByte},
    {20, 0, 6, 0, "sw flag 4", "", "sw_flag_4 =", Store::kWod, Raw(), Format::kHexByte},
    {21, 0, 7, 2, "StarTracker A q0", "", "sta_q0 =", Store::kWod, Div(2147483647),
        Format::kTwoDecimals},
    {22, 0, 7, 1, "StarTracker A q1", "", "sta_q1 =", Store::kWod, Div(2147483647),
        Format::kTwoDecimals},
    {23, 0, 7, 0, "StarTracker A q2", "", "sta_q2 =", Store::kWod, Div(2147483647),
        Format::kTwoDecimals},
    {24, 0, 8, 2, "StarTracker A 3", "", "sta_q3 =", Store::kWod, Div(2147483647),
        Format::kTwoDecimals},
    {25, 0, 8, 1, "StarTracker A flag", "", "sta_flag =", Store::kWod, Raw(), Format::kGeneral},
    {26, 0, 8, 0, "StarTracker B q0", "", "stb_q0 =", Store::kWod, Div(2147483647),
        Format::kTwoDecimals},
    {27, 0, 9, 2, "StarTracker B q1", "", "stb_q1 =", Store::kWod, Div(2147483647),
        Format::kTwoDecimals},
    {28, 0, 9, 1, "StarTracker B q2", "", "stb_q2 =", Store::kWod, Div(2147483647),
        Format::kTwoDecimals},
    {29, 0, 9, 0, "StarTracker B q3", "", "stb_q3 =", Store::kWod, Div(2147483647),
        Format::kTwoDecimals},
    {30, 0, 10, 2, "StarTracker B flag", "", "stb_flag =", Store::kWod, Raw(), Format::kGeneral},
    {31, 0, 10, 1, "StarTracker C q0", "", "stc_q0 =", Store::kWod, Div(2147483647),
        Format::kTwoDecimals},
    {32, 0, 10, 0, "StarTracker C q1", "", "stc_q1 =", Store::kWod, Div(2147483647),
        Format::kTwoDecimals},
    {33, 0, 11, 2, "StarTracker C q2", "", "stc_q2 =", Store::kWod, Div(2147483647),
        Format::kTwoDecimals},
    {34, 0, 11, 1, "StarTracker C q3", "", "stc_q3 =", Store::kWod, Div(2147483647),
        Format::kTwoDecimals},
    {35, 0, 11, 0, "StarTracker C flag", "", "stc_flag =", Store::kWod, Raw(), Format::kGeneral},
    {36, 0, 12, 2, "Sun Sensor X", "", "ss_x =", Store::kWod, Raw(), Format::kGeneral},
    {37, 0, 12, 1, "Sun Sensor Y", "", "ss_y =", Store::kWod, Raw(), Format::kGeneral},
    {38, 0, 12, 0, "Sun Sensor  flag", "", "ss_flag =", Store::kWod, Raw(), Format::kGeneral},
    {39, 0, 13, 2, "FW Rate X", "rpm", "fwx_rate =", Store::kWod, Div(2), Format::kTwoDecimals},
    {40, 0, 13, 1, "FW Cmd X", "rpm", "fwx_cmd =", Store::kWod, Div(2), Format::kTwoDecimals},
    {41, 0, 13, 0, "FW Rate Y", "rpm", "fwy_rate =", Store::kWod, Div(2), Format::kTwoDecimals},
    {42, 0, 14, 2, "FW Cmd Y", "rpm", "fwy_cmd =", Store::kWod, Div(2), Format::kTwoDecimals},
    {43, 0, 14, 1, "FW Rate Z", "rpm", "fwz_rate =", Store::kWod, Div(2), Format::kTwoDecimals},
    {44, 0, 14, 0, "FW Cmd Z", "rpm", "fwz_cmd =", Store::kWod, Div(2), Format::kTwoDecimals},
    {45, 0, 15, 2, "Gyro X", "deg/s", "gyro_x =", Store::kWod, DivMul(2147483647, 400),
        Format::kTwoDecimals},
    {46, 0, 15, 1, "Gyro Y", "deg/s", "gyro_y =", Store::kWod, DivMul(2147483647, 400),
        Format::kTwoDecimals},
    {47, 0, 15, 0, "Gyro Z", "deg/s", "gyro_z =", Store::kWod, DivMul(2147483647, 400),
        Format::kTwoDecimals},
    {48, 1, 0, 2, "Tank Pressure", "mPa", "tank_pressure =", Store::kWod,
        MulMulAdd(0.00244, 0.6528, -0.033), Format::kTwoDecimals},
    {49, 1, 0, 1, "AOCS Period", "", "aocs_period =", Store::kWod, Raw(), Format::kGeneral},
    {50, 1, 0, 0, "Error q1", "", "error_q1 =", Store::kWod, SignedSquare(), Format::kTwoDecimals},
    {51, 1, 1, 2, "Error q2", "", "error_q2 =", Store::kWod, SignedSquare(), Format::kTwoDecimals},
    {52, 1, 1, 1, "Error q3", "", "error_q3 =", Store::kWod, SignedSquare(), Format::kTwoDecimals},
    {53, 1, 1, 0, "Error w1", "deg/s", "error_w1 =", Store::kWod, SignedSquareRate(),
        Format::kTwoDecimals},
    {54, 1, 2, 2, "Error w2", "deg/s", "error_w2 =", Store::kWod, SignedSquareRate(),
        Format::kTwoDecimals},
    {55, 1, 2, 1, "Error w3", "deg/s", "error_w3 =", Store::kWod, SignedSquareRate(),
        Format::kTwoDecimals},
    {56, 1, 2, 0, "USB ACG", "V", "usb_agc =", Store::kWod, MulDiv(5, 256), Format::kTwoDecimals},
    {57, 1, 3, 2, "USB RF Power", "W", "usb_rf_power =", Store::kWod, MulDiv(5, 256),
        Format::kTwoDecimals},
    {58, 1, 3, 1, "USB temp2", "C", "usb_temp2 =", Store::kWod, MulDiv(5, 256),
        Format::kTwoDecimals},
    {59, 1, 3, 0, "USB flag1", "", "usb_flag1 =", Store::kWod, Raw(), Format::kHexByte},
    {60, 1, 4, 2, "USB flag2", "", "usb_flag2 =", Store::kWod, Raw(), Format::kHexByte},
    {61, 1, 4, 1, "USB cmd Counts", "", "usb_n_cmd =", Store::kWod, Raw(), Format::kGeneral},
    {62, 1, 4, 0, "USB direct cmd", "", "usb_n_direct_cmd =", Store::kWod, Raw(), Format::kGeneral},
    {63, 1, 5, 2, "USB inject cmd", "", "usb_n_inject_cmd =", Store::kWod, Raw(), Format::kGeneral},
    {64, 1, 5, 1, "USB inj cmd Err", "", "usb_n_inject_cmd_err =", Store::kWod, Raw(),
        Format::kGeneral},
    {65, 1, 5, 0, "USB Sync Count", "", "usb_n_sync =", Store::kWod, Raw(), Format::kGeneral},
    {66, 1, 6, 2, "PL Temp", "C", "t_pl =", Store::kWod, Thermistor(), Format::kTwoDecimals},
    {67, 1, 6, 1, "HSD Temp", "C", "t_hsd =", Store::kWod, Thermistor(), Format::kTwoDecimals},
    {68, 1, 6, 0, "OBC Temp", "C", "t_obc =", Store::kWod, Thermistor(), Format::kTwoDecimals},
    {69, 1, 7, 2, "StarTracker B Temp", "C", "t_stb =", Store::kWod, Thermistor(),
        Format::kTwoDecimals},
    {70, 1, 7, 1, "SunSensor Temp", "C", "t_ss =", Store::kWod, Thermistor(), Format::kTwoDecimals},
    {71, 1, 7, 0, "Battery Temp", "C", "t_battery =", Store::kWod, Thermistor(),
        Format::kTwoDecimals},
    {72, 1, 8, 2, "Thrust 1a Temp", "C", "t_thrustor1a =", Store::kWod, Thruster1a(),
        Format::kTwoDecimals},
    {73, 1, 8, 1, "Thrust 5a Temp", "C", "t_thrustor5a =", Store::kWod, Thruster5a(),
        Format::kTwoDecimals},
    {74, 1, 8, 0, "Temp #1", "C", "t_value1 =", Store::kWod, Thermistor(), Format::kTwoDecimals},
    {75, 1, 9, 2, "Temp #5", "C", "t_value5 =", Store::kWod, Thermistor(), Format::kTwoDecimals},
    {76, 1, 9, 1, "Tube #1 Temp", "C", "t_tube1 =", Store::kWod, Thermistor(),
        Format::kTwoDecimals},
    {77, 1, 9, 0, "Tank Temp", "C", "t_tank =", Store::kWod, Thermistor(), Format::kTwoDecimals},
    {78, 1, 10, 2, "Heater flag 1", "", "heater_flag1 =", Store::kWod, Raw(), Format::kHexByte},
    {79, 1, 10, 1, "Heater flag 2", "", "heater_flag2 =", Store::kWod, Raw(), Format::kHexByte},
    {80, 1, 10, 0, "Heater flag 3", "", "heater_flag3 =", Store::kWod, Raw(), Format::kHexByte},
    {81, 1, 11, 2, "Heater flag 4", "", "heater_flag4 =", Store::kWod, Raw(), Format::kHexByte},
    {82, 1, 11, 1, "Heater flag 5", "", "heater_flag5 =", Store::kWod, Raw(), Format::kHexByte},
    {83, 1, 11, 0, "UVA RX flag", "", "uva_flag_rx =", Store::kWod, Raw(), Format::kHexByte},
    {84, 1, 12, 2, "UVA TX Gain", "", "uva_tx_gain =", Store::kWod, Raw(), Format::kGeneral},
    {85, 1, 12, 1, "UVA TXx Mod", "", "uva_tx_modulation =", Store::kWod, Raw(), Format::kGeneral},
    {86, 1, 12, 0, "UVA FC asm", "", "uva_fc_asm =", Store::kWod, DivMul(32768, 3.1416),
        Format::kTwoDecimals},
    {87, 1, 13, 2, "UVA S/N asm", "", "uva_snr_asm =", Store::kWod, Div(256), Format::kTwoDecimals},
    {88, 1, 13, 1, "UVA RSSI asm", "dBm", "uva_rssi_asm =", Store::kWod, MulAddAdd(0.1, -174, 12),
        Format::kTwoDecimals},
    {89, 1, 13, 0, "UVA RSSI 7021", "dBm", "uva_rssi_7021 =", Store::kWod, MulAddAdd(0.5, -140, 12),
        Format::kTwoDecimals},
    {90, 1, 14, 2, "UVB RX flag", "", "uvb_flag_rx =", Store::kWod, Raw(), Format::kHexByte},
    {91, 1, 14, 1, "UVB TX Gain", "", "uvb_tx_gain =", Store::kWod, Raw(), Format::kGeneral},
    {92, 1, 14, 0, "UVB TX Mod", "", "uvb_tx_modulation =", Store::kWod, Raw(), Format::kGeneral},
    {93, 1, 15, 2, "UVB FC asm", "", "uvb_fc_asm =", Store::kWod, DivMul(32768, 3.1416),
        Format::kHexByte},
    {94, 1, 15, 1, "UVB S/N asm", "", "uvb_snr_asm =", Store::kWod, Div(256), Format::kTwoDecimals},
    {95, 1, 15, 0, "UVB RSSI asm", "dBm", "uvb_rssi_asm =", Store::kWod, MulAddAdd(0.1, -174, 12),
        Format::kTwoDecimals},
    {96, 1, 16, 0, "UVB RSSI 7021", "dBm", "uvb_rssi_7021 =", Store::kWod, MulAddAdd(0.5, -140, 12),
        Format::kTwoDecimals},
    {97, 2, 0, 2, "config", "", "config =", Store::kTransceiver, Raw(), Format::kGeneral},
    {98, 2, 0, 1, "flag rx", "", "flag_rx =", Store::kTransceiver, Raw(), Format::kGeneral},
    {99, 2, 0, 0, "TX Gain", "", "tx_gain =", Store::kTransceiver, Raw(), Format::kGeneral},
    {100, 2, 1, 2, "TX Modulation", "", "tx_modulation =", Store::kTransceiver, Raw(),
        Format::kGeneral},
    {101, 2, 1, 1, "TX flag", "", "flag_tx =", Store::kTransceiver, Raw(), Format::kGeneral},
    {102, 2, 1, 0, "7021 flag", "", "flag_7021 =", Store::kTransceiver, Raw(), Format::kGeneral},
    {103, 2, 2, 2, "Cmd Buffer", "", "n_cmd_buf =", Store::kTransceiver, Raw(), Format::kGeneral},
    {104, 2, 2, 1, "Cmd dropped", "", "n_cmd_dropped =", Store::kTransceiver, Raw(),
        Format::kGeneral},
    {105, 2, 2, 0, "RX Bus Curr", "mA", "i_bus_rx =", Store::kTransceiver, Raw(),
        Format::kTwoDecimals},
    {106, 2, 3, 2, "RX Bus Volt", "V", "u_bus_rx =", Store::kTransceiver, Raw(),
        Format::kTwoDecimals},
    {107, 2, 3, 1, "TX Bus Curr", "mA", "i_bus_tx =", Store::kTransceiver, Raw(),
        Format::kTwoDecimals},
    {108, 2, 3, 0, "TX Bus Volt", "V", "u_bus_tx =", Store::kTransceiver, Raw(),
        Format::kTwoDecimals},
    {109, 2, 4, 2, "PA Temp", "C", "t_pa =", Store::kTransceiver, Raw(), Format::kTwoDecimals},
    {110, 2, 4, 1, "7021 TX Temp", "C", "t_tx7021 =", Store::kTransceiver, Raw(),
        Format::kTwoDecimals},
    {111, 2, 4, 0, "JT4 TX Counts", "", "n_jt4_tx =", Store::kTransceiver, Raw(), Format::kGeneral},
    {112, 2, 5, 2, "HAM RX Count", "", "n_ham_rx =", Store::kTransceiver, Raw(), Format::kGeneral},
    {113, 2, 5, 1, "422 TX Count", "", "n_422_tx =", Store::kTransceiver, Raw(), Format::kGeneral},
    {114, 2, 5, 0, "422 RX Count", "", "n_422_rx =", Store::kTransceiver, Raw(), Format::kGeneral},
    {115, 2, 6, 0, "422 RX Pkt Errors", "", "n_422_rx_pkg_err =", Store::kTransceiver, Raw(),
        Format::kGeneral},
    {116, 2, 6, 1, "422 RX Exec Errors", "", "n_422_rx_exe_err =", Store::kTransceiver, Raw(),
        Format::kGeneral},
    {117, 2, 6, 2, "422 last RX Cmd", "", "cmd_422_last_rx =", Store::kTransceiver, Raw(),
        Format::kGeneral},
    {118, 2, 7, 0, "RF TX Counts", "", "n_rf_tx =", Store::kTransceiver, Raw(), Format::kGeneral},
    {119, 2, 7, 1, "RF TX dropped", "", "n_rf_tx_dropped =", Store::kTransceiver, Raw(),
        Format::kGeneral},
    {120, 2, 7, 2, "RF RX Counts", "", "n_rf_rx =", Store::kTransceiver, Raw(), Format::kGeneral},
    {121, 2, 8, 0, "RF RX Pkt Errors", "", "n_rf_rx_pkg_err =", Store::kTransceiver, Raw(),
        Format::kGeneral},
    {122, 2, 8, 1, "RF RX Exec Errors", "", "n_rf_rx_exe_err =", Store::kTransceiver, Raw(),
        Format::kGeneral},
    {123, 2, 8, 2, "RF RX FEC Errors", "", "n_rf_rx_fec_err =", Store::kTransceiver, Raw(),
        Format::kGeneral},
    {124, 2, 9, 0, "last RX Cmd", "", "cmd_rf_last_rx =", Store::kTransceiver, Raw(),
        Format::kGeneral},
    {125, 2, 9, 1, "Byte corr", "", "byte_corr =", Store::kTransceiver, Raw(), Format::kGeneral},
    {126, 2, 9, 2, "Cmd Counts", "", "n_cmd =", Store::kTransceiver, Raw(), Format::kGeneral},
    {127, 2, 10, 0, "FC asm", "", "fc_asm =", Store::kTransceiver, Raw(), Format::kGeneral},
    {128, 2, 10, 1, "S/N asm", "", "snr_asm =", Store::kTransceiver, Raw(), Format::kGeneral},
    {129, 2, 10, 2, "RSSI asm", "dBm", "rssi_asm =", Store::kTransceiver, Raw(),
        Format::kTwoDecimals},
    {130, 2, 11, 0, "RSSI channel", "dBm", "rssi_channel =", Store::kTransceiver, Raw(),
        Format::kTwoDecimals},
    {131, 2, 11, 1, "RSSI 7021", "dBm", "rssi_7021 =", Store::kTransceiver, Raw(),
        Format::kTwoDecimals},
    {132, 2, 11, 2, "AGC Flag", "", "flag_agc =", Store::kTransceiver, Raw(), Format::kGeneral},
    {133, 2, 12, 0, "sec since epoch", "", "seconds_since_epoch =", Store::kTransceiver, Raw(),
        Format::kGeneral},
    {134, 2, 12, 1, "CAM Mode", "", "cam_mode =", Store::kTransceiver, Raw(), Format::kGeneral},
    {135, 2, 12, 2, "CAM task flag", "", "cam_task_flag =", Store::kTransceiver, Raw(),
        Format::kGeneral},
    {136, 2, 13, 0, "CAM err flag", "", "cam_err_flag =", Store::kTransceiver, Raw(),
        Format::kGeneral},
    {137, 2, 13, 1, "CAM pic len", "", "cam_pic_len =", Store::kTransceiver, Raw(),
        Format::kGeneral},
    {138, 2, 13, 2, "CAM memory id", "", "cam_memory_id =", Store::kTransceiver, Raw(),
        Format::kGeneral},
    {139, 2, 14, 0, "JT4 task flag", "", "jt4_task_flag =", Store::kTransceiver, Raw(),
        Format::kGeneral},
    {140, 2, 14, 1, "Reset Counts", "", "n_reset =", Store::kTransceiver, Raw(), Format::kGeneral},
    {141, 2, 14, 2, "Reset Flag", "", "flag_reset =", Store::kTransceiver, Raw(), Format::kGeneral},
    {142, 2, 15, 0, "SYS Flag", "", "flag_sys =", Store::kTransceiver, Raw(), Format::kGeneral},
    {143, 2, 15, 1, "DMA Overflows", "", "n_dma_overflow =", Store::kTransceiver, Raw(),
        Format::kGeneral},
    {144, 2, 15, 2, "Runtime", "s", "runtime =", Store::kTransceiver, Raw(), Format::kTwoDecimals},
    {145, -1, -1, -1, "Estimated Eb/N0", "", "", Store::kEbN0, Raw(), Format::kGeneral},
    {146, 3, 10, 0, "BIN", "", "", Store::kBeacon, Raw(), Format::kGeneral},
    {147, 3, 10, 1, "TX Gain", "", "", Store::kBeacon, Raw(), Format::kGeneral},
    {148, 3, 10, 2, "S/N Threshold", "", "", Store::kBeacon, Raw(), Format::kGeneral},
    {149, 3, 11, 0, "RSSI Cchannel", "dBm", "", Store::kBeacon, Raw(), Format::kGeneral},
    {150, 3, 11, 1, "RF RX Count", "", "", Store::kBeacon, Raw(), Format::kGeneral},
    {151, 3, 11, 2, "PA Temp", "C", "", Store::kBeacon, Raw(), Format::kGeneral},
    {152, 3, 12, 0, "TX Bus Current", "mA", "", Store::kBeacon, Raw(), Format::kGeneral},
    {153, 3, 12, 1, "Minutes %30", "", "", Store::kBeacon, Raw(), Format::kGeneral},
    {154, 3, 12, 2, "Precoder", "", "", Store::kBeacon, Raw(), Format::kGeneral},
    {155, 3, 13, 0, "Turbo rate", "", "", Store::kBeacon, Raw(), Format::kGeneral},
    {156, 3, 13, 1, "Baud rate", "", "", Store::kBeacon, Raw(), Format::kGeneral},
    {157, 3, 13, 2, "RX Frequency", "", "", Store::kBeacon, Raw(), Format::kGeneral},
    {158, 3, 15, 0, "Sync", "", "", Store::kBeacon, Raw(), Format::kGeneral},
    {159, 3, 15, 1, "dB", "", "", Store::kBeacon, Raw(), Format::kGeneral},
    {160, 3, 15, 2, "DT", "", "", Store::kBeacon, Raw(), Format::kGeneral},
    {161, 3, 16, 0, "DF", "", "", Store::kBeacon, Raw(), Format::kGeneral},
    {162, 3, 16, 1, "W", "", "", Store::kBeacon, Raw(), Format::kGeneral},
}};

// Is constexpr so that the static_assert below can run it at compile time. Code that indexes the
// table by a channel's number relies on row i having number i.
constexpr bool NumbersMatchPositions()
{
    // i is an int so it compares with the numbers stored in the rows without a sign mismatch; the
    // cast is needed only for indexing the array.
    for (int i = 0; i < kChannelCount; ++i) {
        if (kChannels[static_cast<std::size_t>(i)].number != i)
            return false;
    }
    return true;
}
// The array's length is kChannelCount by its type, so this pins that count at 163, rows 0 through
// 162. A change to the count must also change this line and the table.
static_assert(kChannels.size() == 163);
// Inserting, dropping or reordering a row shifts the rows after it and stops the build here,
// instead of giving wrong captions or conversions at run time.
static_assert(NumbersMatchPositions(), "every row sits at its channel number");

// The natural logarithm as the conversions define it: log(x) / log(e), with e written
// to 15 digits, which differs from log(x) only in the last bits.
double Ln(double x)
{
    // Both conversions that call this first check that x is positive and finite, so the logarithm
    // never sees zero, a negative number or NaN.
    return std::log(x) / std::log(2.71828182845905);
}

// Turns an infinite or NaN result into no value, so a conversion that overflows or divides by zero
// yields nothing and never a non-finite number.
std::optional<double> Finite(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

// The span covers the static table, so it stays valid for the whole program and its extent is
// fixed at kChannelCount.
std::span<const Channel, kChannelCount> Catalogue()
{
    return kChannels;
}

// Picks the formula by the conversion's kind and reads only the parameters that formula needs.
// Each branch ends in Finite or returns no value, so a caller gets either a finite number or
// nothing, never NaN or infinity.
std::optional<double> Convert(const Conversion& conversion, double v)
{
    const double a = conversion.a, b = conversion.b, c = conversion.c;
    switch (conversion.kind) {
    case K::kRaw:
        return Finite(v);
    case K::kDiv:
        return Finite(v / a);
    case K::kDivMul:
        return Finite(v / a * b);
    case K::kMulDiv:
        return Finite(v * a / b);
    case K::kMulMulAdd:
        return Finite(v * a * b + c);
    case K::kMulAddAdd:
        return Finite(v * a + b + c);
    // t is the reading as a fraction of 32767, squared with its sign kept. For example 16384 gives
    // t ≈ 0.5 and about 0.25, and -16384 gives about -0.25.
    case K::kSignedSquare: {
        const double t = v / 32767;
        return Finite(t * std::fabs(t));
    }
    // The same signed square after scaling by 0.1, then multiplied by 180 / 3.1415926 to give
    // degrees. A reading of 32767 gives t = 0.1, t² = 0.01, and about 0.573 deg/s.
    case K::kSignedSquareRate: {
        const double t = v * 0.1 / 32767;
        return Finite(t * std::fabs(t) * 180 / 3.1415926);
    }
    // The divisor reaches zero only for a reading near 25 / 0.0122 ≈ 2049.18. Readings are
    // doubles, so the case is guarded and returns no value rather than dividing by zero.
    case K::kThermistor: {
        const double divisor = 25 - 0.0122 * v;
        if (divisor == 0)
            return std::nullopt;
        // x is positive only for readings between 0 and about 2049.18. A zero, a negative reading
        // or a larger one makes x zero or negative, and NaN fails the comparison, so each of these
        // returns no value before the logarithm is taken.
        const double x = 0.0244 * v / divisor;
        if (!(x > 0) || !std::isfinite(x))
            return std::nullopt;
        // Example: a reading of 1024 gives divisor 12.5072 and x ≈ 1.9977, so ln x ≈ 0.6920 and
        // the denominator ≈ 4306.32. Then 1222415 / 4306.32 - 273.15 ≈ 10.7 C.
        const double denominator = 298.15 * Ln(x) + 4100;
        if (denominator == 0)
            return std::nullopt;
        return Finite(1222415 / denominator - 273.15);
    }
    // The thruster reading goes through the same divider shape as the thermistor, with other
    // constants. The divisor is zero near a reading of 5 / 0.00244 ≈ 2049.18, and that case
    // returns no value.
    case K::kThruster: {
        const double divisor = 5 - 0.00244 * v;
        if (divisor == 0)
            return std::nullopt;
        // As in the thermistor branch, only readings between 0 and about 2049.18 give a positive x
        // that the logarithm below can take.
        const double x = 24.4 * v / divisor;
        if (!(x > 0) || !std::isfinite(x))
            return std::nullopt;
        // The radicand is b² + 4c(-a - ln x). With Thruster1a's constants it stays non-negative
        // only while ln x ≤ b²/(4c) - a ≈ 23.92 - 4.78 ≈ 19.1, so x must be below about 2e8. A
        // negative result, or NaN, fails the comparison and returns no value.
        const double radicand = b * b + 4 * c * (-a - Ln(x));
        if (!(radicand >= 0))
            return std::nullopt;
        // The denominator is zero only when sqrt(radicand) equals b, which happens when ln x = -a.
        // That single point returns no value instead of dividing by zero.
        const double denominator = -b + std::sqrt(radicand);
        if (denominator == 0)
            return std::nullopt;
        return Finite(-c * 2 / denominator - 273.15);
    }
    }
    // Reached only for a kind that none of the cases above names.
    return std::nullopt;
}

// Two passes: the sink receives every caption before any unit, in channel order each time.
void ApplyCaptionsAndUnits(CaptionSink& sink)
{
    for (const Channel& channel : kChannels) {
        // The Eb/N0 row gets no caption call, so the sink keeps the caption it already has for
        // that channel.
        if (channel.number != kEbN0Channel)
            sink.SetCaption(channel.number, channel.caption);
    }
    for (const Channel& channel : kChannels) {
        // A row with an empty unit gets no SetUnit call, so the sink keeps whatever unit it
        // already has for that channel.
        if (!channel.unit.empty())
            sink.SetUnit(channel.number, channel.unit);
    }
}

} // namespace quillmoor::model
