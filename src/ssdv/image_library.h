// SPDX-License-Identifier: ISC
#pragma once

#include "ssdv/assembler.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::ssdv {

// One picture a station has at hand: assembled from the captured frames, or the content of a
// packet file opened on its own.
struct LibraryImage {
    std::string source; // empty for the captured frames, else the packet file's path
    ImageSummary summary;
    std::string records; // its valid records in decoding order, as "Save Packets" writes them
};

// The pictures of the captured frames, followed by those of the packet files opened so far.
// The captured ones are replaced whenever the frames change; opened files stay.
class ImageLibrary {
public:
    // Replaces the pictures of the captured frames with the assembler's.
    void SetCaptured(const ImageAssembler& assembler);

    // Adds the picture of a packet file (218-byte records, the last one possibly short), decoded
    // on its own in file order. Returns false, adding nothing, when it holds no valid packet.
    bool AddPacketFile(std::string path, std::string_view bytes);

    const std::vector<LibraryImage>& images() const { return images_; }
    std::size_t capturedCount() const { return captured_; }

    // The JPEG of a picture.
    std::string Decode(std::size_t image) const;

private:
    std::vector<LibraryImage> images_;
    std::size_t captured_ = 0;
};

// The valid records of a packet file, in file order.
std::string ValidRecords(std::string_view bytes);

} // namespace quillmoor::ssdv
