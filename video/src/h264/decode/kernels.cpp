// The kernel tables: plain C++ first, then the SIMD levels the CPU has.

#include "h264/decode/kernels.hpp"

#include <cstring>

namespace plenk::video::h264::decode {

namespace {

void copy_lines(std::uint8_t* dst, std::size_t dst_stride, const std::uint8_t* src, std::size_t src_stride,
                std::size_t width, std::size_t lines) {
    for (std::size_t l = 0; l < lines; ++l) std::memcpy(dst + l * dst_stride, src + l * src_stride, width);
}

DecodeKernels build_plain() {
    DecodeKernels k;
    fill_plain_transform(k);
    fill_plain_inter(k);
    fill_plain_intra(k);
    fill_plain_deblock(k);
    k.stream_lines = copy_lines;
    return k;
}

bool cpu_has_sse2() { return __builtin_cpu_supports("sse2"); }
bool cpu_has_avx2() { return __builtin_cpu_supports("avx2"); }

const DecodeKernels* build_sse2() {
    if (!cpu_has_sse2()) return nullptr;
    static const DecodeKernels k = [] {
        DecodeKernels t = plain_kernels();
        fill_sse2(t);
        return t;
    }();
    return &k;
}

const DecodeKernels* build_avx2() {
    const DecodeKernels* base = sse2_kernels();
    if (!base || !cpu_has_avx2()) return nullptr;
    static const DecodeKernels k = [base] {
        DecodeKernels t = *base;
        fill_avx2(t);
        return t;
    }();
    return &k;
}

}  // namespace

const DecodeKernels& plain_kernels() {
    static const DecodeKernels k = build_plain();
    return k;
}

const DecodeKernels* sse2_kernels() { return build_sse2(); }
const DecodeKernels* avx2_kernels() { return build_avx2(); }

const DecodeKernels& select_kernels() {
    if (const auto* a = avx2_kernels()) return *a;
    if (const auto* s = sse2_kernels()) return *s;
    return plain_kernels();
}

}  // namespace plenk::video::h264::decode
