// SPDX-License-Identifier: ISC
// The image decoder's speed, run by hand (Qt-free):
//   ssdv_bench images DIR [RUNS]   decode every *.ssdv of DIR, all in one run, RUNS times
//   ssdv_bench log LOG [RUNS]      parse LOG as the CLI does, then assemble and decode the
//                                  frames it captured; the two timed in turn, RUNS times
// Prints medians; `log` also the ratio of the images' part to the parse.
#include "bench_util.h"
#include "cli/cli.h"
#include "export/frame_images.h"
#include "ssdv/assembler.h"
#include "ssdv/decoder.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace quillmoor;

namespace {

// Processor seconds of this process: unlike the wall clock, it does not count the time other
// programs on a shared machine hold the cores.
double CpuNow()
{
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

int Images(const fs::path& folder, int runs)
{
    std::vector<std::string> files;
    std::size_t records = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".ssdv") {
            files.push_back(ReadFile(entry.path()));
            records += files.back().size() / ssdv::kPacketSize;
        }
    }
    std::vector<double> times, cpu;
    std::size_t bytes = 0;
    for (int run = 0; run < runs; ++run) {
        bytes = 0;
        const double start = bench::Now();
        const double cpuStart = CpuNow();
        for (const std::string& file : files)
            bytes += ssdv::DecodePacketFile(file).size();
        cpu.push_back(CpuNow() - cpuStart);
        times.push_back(bench::Now() - start);
    }
    std::printf("decode %zu files (%zu records, %zu JPEG bytes): median %.1f ms wall, %.1f ms "
                "processor of %d runs (target < 100 ms)\n",
        files.size(), records, bytes, 1000 * bench::Median(times), 1000 * bench::Median(cpu), runs);

    // The same packets as one capture: every record a frame of the assembler.
    times.clear();
    std::size_t images = 0;
    for (int run = 0; run < runs; ++run) {
        const double start = bench::Now();
        ssdv::ImageAssembler assembler;
        for (const std::string& file : files) {
            for (std::size_t at = 0; at + ssdv::kPacketSize <= file.size(); at += ssdv::kPacketSize)
                assembler.Add(std::string_view(file).substr(at, ssdv::kPacketSize));
        }
        images = assembler.ImageCount();
        for (std::size_t image = 0; image < images; ++image)
            bytes += assembler.Decode(image).size();
        times.push_back(bench::Now() - start);
    }
    std::printf("assemble the same records as frames and decode %zu images: median %.1f ms\n",
        images, 1000 * bench::Median(times));
    return 0;
}

int Log(const std::string& log, int runs)
{
    cli::CliOptions options;
    options.command = "images";
    options.logs = {log};
    std::vector<double> parse, images;
    std::size_t frames = 0, valid = 0, pictures = 0, jpegBytes = 0;
    for (int run = 0; run < runs; ++run) {
        cli::CliSession session;
        std::ostringstream err;
        double start = bench::Now();
        if (!cli::Ingest(options, session, err)) {
            std::fprintf(stderr, "%s", err.str().c_str());
            return 1;
        }
        parse.push_back(bench::Now() - start);

        start = bench::Now();
        const ssdv::ImageAssembler assembler = exports::AssembleFrames(session.model.captures);
        std::size_t bytes = 0;
        for (std::size_t image = 0; image < assembler.ImageCount(); ++image)
            bytes += assembler.Decode(image).size();
        images.push_back(bench::Now() - start);
        jpegBytes = bytes;
        frames = assembler.Frames();
        valid = assembler.ValidFrames();
        pictures = assembler.ImageCount();
    }
    const double parseMedian = bench::Median(parse);
    const double imagesMedian = bench::Median(images);
    std::printf("parse: median %.3f s of %d runs\n", parseMedian, runs);
    std::printf(
        "assemble and decode %zu frames (%zu valid, %zu images, %zu JPEG bytes): median %.3f s\n",
        frames, valid, pictures, jpegBytes, imagesMedian);
    std::printf("images / parse: %.1f %% (target < 20 %%)\n", 100 * imagesMedian / parseMedian);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int runs = args.size() > 2 ? std::stoi(args[2]) : 5;
    if (args.size() >= 2 && args[0] == "images")
        return Images(args[1], runs);
    if (args.size() >= 2 && args[0] == "log")
        return Log(args[1], runs);
    std::fprintf(stderr, "usage: ssdv_bench images DIR [RUNS] | log LOG [RUNS]\n");
    return 2;
}
