// The kernel tables: plain C++ first, then the SIMD levels the CPU has.

#include "h264/decode/kernels.hpp"

namespace plenk::video::h264::decode {

namespace {

DecodeKernels build_plain() {
    DecodeKernels k;
    fill_plain_transform(k);
    fill_plain_inter(k);
    fill_plain_intra(k);
    fill_plain_deblock(k);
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
