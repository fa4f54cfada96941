#pragma once
// The movie writer's view of a file descriptor that stays its owner's: positional
// reads and writes that retry interrupted calls and refuse short progress.

#include "plenk_media/mux.hpp"

namespace orvo::encode {

class FdFile final : public plenk::media::isobmff::mux::File {
public:
    explicit FdFile(int fd) : fd_(fd) {}

    std::expected<std::uint64_t, plenk::media::source::IoError> position() override;
    std::expected<void, plenk::media::source::IoError> seek(std::uint64_t offset) override;
    // A write that stores no byte fails with "failed to write whole buffer".
    std::expected<void, plenk::media::source::IoError> write_at(std::uint64_t offset,
                                                                std::span<const std::uint8_t> bytes) override;
    std::expected<void, plenk::media::source::IoError> read_at(std::uint64_t offset, std::span<std::uint8_t> buf) override;

private:
    int fd_;
};

}  // namespace orvo::encode
