#include "display_uuid.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <array>

namespace orvo::capture {

namespace {

// The namespace of display names and EDID blocks (8d6a5b63-6dbe-4782-9c6f-d65012c1e235).
constexpr std::array<std::uint8_t, 16> kNamespace{0x8d, 0x6a, 0x5b, 0x63, 0x6d, 0xbe, 0x47, 0x82,
                                                  0x9c, 0x6f, 0xd6, 0x50, 0x12, 0xc1, 0xe2, 0x35};

}  // namespace

std::string display_uuid(std::span<const std::uint8_t> name) {
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
    EVP_DigestUpdate(ctx, kNamespace.data(), kNamespace.size());
    EVP_DigestUpdate(ctx, name.data(), name.size());
    EVP_DigestFinal_ex(ctx, digest.data(), &length);
    EVP_MD_CTX_free(ctx);
    digest[6] = static_cast<std::uint8_t>((digest[6] & 0x0F) | 0x50);  // version 5
    digest[8] = static_cast<std::uint8_t>((digest[8] & 0x3F) | 0x80);  // the standard variant
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out += fmt::format("{:02X}", digest[i]);
    }
    return out;
}

}  // namespace orvo::capture
