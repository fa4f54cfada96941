#include "lzw.hpp"

#include <array>
#include <memory>

namespace plenk::gif {
namespace {

constexpr std::uint32_t kMaxCodes = 4096;  // 12-bit codes
constexpr std::uint32_t kTableSize = 8192;  // hash slots, twice the codes

// Least-significant-bit-first code packing into 255-byte sub-blocks.
class CodeWriter {
public:
    explicit CodeWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    void put(std::uint32_t code, unsigned width) {
        bits_ |= static_cast<std::uint64_t>(code) << count_;
        count_ += width;
        while (count_ >= 8) {
            byte(static_cast<std::uint8_t>(bits_));
            bits_ >>= 8;
            count_ -= 8;
        }
    }

    void finish() {
        if (count_ > 0) byte(static_cast<std::uint8_t>(bits_));
        bits_ = 0;
        count_ = 0;
        flush_block();
        out_.push_back(0);
    }

private:
    void byte(std::uint8_t b) {
        block_[fill_++] = b;
        if (fill_ == 255) flush_block();
    }
    void flush_block() {
        if (fill_ == 0) return;
        out_.push_back(static_cast<std::uint8_t>(fill_));
        out_.insert(out_.end(), block_.begin(), block_.begin() + fill_);
        fill_ = 0;
    }

    std::vector<std::uint8_t>& out_;
    std::uint64_t bits_ = 0;
    unsigned count_ = 0;
    std::array<std::uint8_t, 255> block_{};
    unsigned fill_ = 0;
};

// The string table: (prefix code, next index) -> code, by open addressing.
// A generation number empties it in one step at every clear code.
class StringTable {
public:
    StringTable() { slots_.fill(Slot{}); }

    void clear() { ++generation_; }

    // The slot of key: filled with its code, or empty where it belongs.
    std::uint32_t locate(std::uint32_t key) const {
        std::uint32_t s = (key * 2654435761u) >> 19;  // 13 bits
        while (slots_[s].generation == generation_ && slots_[s].key != key) s = (s + 1) & (kTableSize - 1);
        return s;
    }
    bool filled(std::uint32_t slot) const { return slots_[slot].generation == generation_; }
    std::uint16_t code(std::uint32_t slot) const { return slots_[slot].code; }
    void fill(std::uint32_t slot, std::uint32_t key, std::uint16_t code) {
        slots_[slot] = Slot{key, generation_, code};
    }

private:
    struct Slot {
        std::uint32_t key = 0;
        std::uint32_t generation = 0;
        std::uint16_t code = 0;
    };
    std::array<Slot, kTableSize> slots_;
    std::uint32_t generation_ = 1;
};

}  // namespace

void lzw_compress(std::span<const std::uint8_t> indices, std::uint8_t min_code_size, std::vector<std::uint8_t>& out) {
    out.push_back(min_code_size);
    CodeWriter writer(out);
    const std::uint32_t clear = 1u << min_code_size;
    const std::uint32_t end = clear + 1;
    unsigned width = min_code_size + 1u;
    std::uint32_t next = clear + 2;
    auto table = std::make_unique_for_overwrite<StringTable>();
    *table = StringTable{};

    writer.put(clear, width);
    if (!indices.empty()) {
        std::uint32_t prefix = indices[0];
        for (std::size_t i = 1; i < indices.size(); ++i) {
            const std::uint8_t c = indices[i];
            const std::uint32_t key = prefix << 8 | c;
            const std::uint32_t slot = table->locate(key);
            if (table->filled(slot)) {
                prefix = table->code(slot);
                continue;
            }
            writer.put(prefix, width);
            if (next < kMaxCodes) {
                table->fill(slot, key, static_cast<std::uint16_t>(next));
                ++next;
                // The decoder adds its entry one code later, so the width grows
                // once the code just assigned no longer fits the current width.
                if (next > (1u << width) && width < 12) ++width;
            } else {
                writer.put(clear, width);
                table->clear();
                width = min_code_size + 1u;
                next = clear + 2;
            }
            prefix = c;
        }
        writer.put(prefix, width);
        // The decoder counts one more code for the one just written.
        if (next < kMaxCodes && next >= (1u << width) && width < 12) ++width;
    }
    writer.put(end, width);
    writer.finish();
}

}  // namespace plenk::gif
