#include "h264/decode/kernels.hpp"
namespace plenk::video::h264::decode {
void fill_sse2(DecodeKernels&) {}
}
