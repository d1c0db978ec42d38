// SPDX-License-Identifier: ISC
#include "base/files.h"
#include "cli/cli.h"
#include "cli/json.h"
#include "export/frame_export.h"
#include "export/frame_images.h"
#include "ingest/log_file.h"
#include "ssdv/assembler.h"
#include "ssdv/decoder.h"

#include <cstdio>
#include <ostream>
#include <set>

namespace quillmoor::cli {
namespace {

// Whether `text` is well-formed UTF-8 (a path as the system gave it).
bool IsUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1
            : (lead >> 5) == 0x6               ? 2
            : (lead >> 4) == 0xE               ? 3
            : (lead >> 3) == 0x1E              ? 4
                                               : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2)
                return false;
        }
        i += length;
    }
    return true;
}

// A path as a JSON string: as it is when it is UTF-8, else its bytes read as Latin-1.
void AppendJsonPath(std::string& line, const std::string& path)
{
    if (!IsUtf8(path)) {
        AppendJsonString(line, path);
        return;
    }
    line += '"';
    for (const char c : path) {
        if (c == '"' || c == '\\') {
            line += '\\';
            line += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
            line += escaped;
        } else {
            line += c;
        }
    }
    line += '"';
}

// Writes the pictures into one folder: "img_NNN.jpg" after the image id, and a second picture
// of an id already written in this run gets "_2", "_3", ... rather than replacing it.
class ImageWriter {
public:
    ImageWriter(std::string folder, std::ostream& out, std::ostream& err)
        : folder_(std::move(folder))
        , out_(out)
        , err_(err)
    {
    }

    bool Write(const ssdv::ImageSummary& summary, const std::string& jpeg)
    {
        char stem[16];
        std::snprintf(stem, sizeof stem, "img_%03u", static_cast<unsigned>(summary.imageId));
        std::string name = std::string(stem) + ".jpg";
        for (int copy = 2; written_.count(name); ++copy)
            name = std::string(stem) + "_" + std::to_string(copy) + ".jpg";
        const std::string path = exports::ExportFilePath(folder_, name);
        std::string error;
        if (!base::WriteFileReplacing(path, jpeg, &error)) {
            err_ << "quillmoor-cli: cannot write " << path << ": " << error << '\n';
            return false;
        }
        written_.insert(name);
        std::string line = "{\"image\": " + std::to_string(summary.imageId) + ", \"file\": ";
        AppendJsonPath(line, path);
        line += ", \"packets\": " + std::to_string(summary.packets);
        line += ", \"first_packet\": " + std::to_string(summary.firstPacket);
        line += ", \"last_packet\": " + std::to_string(summary.lastPacket);
        line += ", \"missing\": " + std::to_string(summary.missing);
        line += ", \"bytes\": " + std::to_string(jpeg.size()) + "}\n";
        out_ << line;
        return true;
    }

    std::size_t Count() const { return written_.size(); }

private:
    std::string folder_;
    std::ostream& out_;
    std::ostream& err_;
    std::set<std::string> written_;
};

} // namespace

// Assembles the frames captured from the logs into pictures, then decodes each packet file on
// its own, writing one JPEG per image. Files that cannot be read or written are reported and
// make the exit status 1; the rest is still done.
int RunImages(const CliOptions& options, std::ostream& out, std::ostream& err)
{
    CliSession session;
    bool ok = Ingest(options, session, err);
    ImageWriter writer(options.outDir.value_or(""), out, err);

    const ssdv::ImageAssembler assembler = exports::AssembleFrames(session.model.captures);
    std::size_t frames = assembler.Frames();
    std::size_t valid = assembler.ValidFrames();
    for (std::size_t image = 0; image < assembler.ImageCount(); ++image)
        ok = writer.Write(assembler.Summary(image), assembler.Decode(image)) && ok;

    for (const std::string& file : options.ssdvFiles) {
        std::string bytes, error;
        if (!base::ReadWholeInput(file, bytes, &error)) {
            err << "quillmoor-cli: cannot read " << file << ": " << error << '\n';
            ok = false;
            continue;
        }
        const std::string records = ssdv::CompletePacketFile(bytes);
        frames += (bytes.size() + ssdv::kPacketSize - 1) / ssdv::kPacketSize;
        const std::optional<ssdv::ImageSummary> summary = ssdv::SummarisePackets(records);
        if (!summary) {
            err << "quillmoor-cli: no valid packets in " << file << '\n';
            continue;
        }
        valid += summary->records;
        ok = writer.Write(*summary, ssdv::DecodePacketFile(bytes)) && ok;
    }

    out << "{\"frames\": " << frames << ", \"valid\": " << valid
        << ", \"images\": " << writer.Count() << "}\n";
    out.flush();
    return ok ? 0 : 1;
}

} // namespace quillmoor::cli
