// Cameras: the simulated camera's list entry, pictures and barcodes on the host clock, the
// refusal of unknown ids, and the device formats' conversion to 4:2:0 pictures (JPEG
// through TurboJPEG's own encoder).

#include "../src/camera_sources.hpp"
#include "orvo_platform/audio_input.hpp"
#include "orvo_platform/camera.hpp"
#include "orvo_test_support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <turbojpeg.h>

namespace {

using namespace orvo::platform;
using orvo::test_support::ScopedEnv;

TEST(Cameras, SimulatedCameraExistsOnlyWhenSelected) {
    for (const char* value : {"0", "", "true", "11"}) {
        ScopedEnv env("ORVO_SIMULATED_DEVICES", value);
        for (const auto& c : list_cameras()) EXPECT_NE(c.id, kSimulatedCameraId) << value;
        EXPECT_FALSE(CameraStream::open(std::string(kSimulatedCameraId), [](auto) {}).has_value());
    }
    ScopedEnv env("ORVO_SIMULATED_DEVICES", "1");
    const auto all = list_cameras();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().id, "simulated:test-pattern");
    EXPECT_EQ(all.back().name, "Simulated camera (test pattern)");
    EXPECT_EQ(camera_access(), Access::granted);
    const auto unknown = CameraStream::open(std::string("no-such-camera"), [](auto) {});
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().kind, CameraOpenError::Kind::not_found);
}

TEST(Cameras, SimulatedPicturesCarryTheirFrameNumberAndHostTime) {
    ScopedEnv env("ORVO_SIMULATED_DEVICES", "1");
    std::mutex mutex;
    std::condition_variable done;
    std::vector<std::shared_ptr<const CameraPicture>> got;
    std::vector<std::int64_t> delivered_at;
    {
        auto stream = CameraStream::open(std::string(kSimulatedCameraId), [&](std::shared_ptr<const CameraPicture> p) {
            std::lock_guard lock(mutex);
            got.push_back(std::move(p));
            delivered_at.push_back(host_time_ns());
            done.notify_all();
        });
        ASSERT_TRUE(stream.has_value());
        EXPECT_TRUE((*stream)->host_clock());
        std::unique_lock lock(mutex);
        ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(5), [&] { return got.size() >= 10; }));
    }
    for (std::size_t i = 0; i < got.size(); ++i) {
        const CameraPicture& p = *got[i];
        ASSERT_EQ(p.width, 640u);
        ASSERT_EQ(p.height, 480u);
        EXPECT_EQ(p.duration_ns, 33'333'333);
        const auto stamp = read_pattern_stamp(p.y.data(), p.width, p.width, p.height);
        ASSERT_TRUE(stamp.has_value());
        EXPECT_EQ(stamp->frame, i);
        EXPECT_EQ(stamp->host_time_ns, p.host_time_ns);
        EXPECT_LE(p.host_time_ns, delivered_at[i]);
        if (i > 0) {
            EXPECT_GT(p.host_time_ns, got[i - 1]->host_time_ns);
        }
    }
    // The noise band changes from picture to picture; the still middle does not.
    const std::size_t noise = 420 * 640, still = 200 * 640;
    EXPECT_NE(std::vector(got[0]->y.begin() + noise, got[0]->y.begin() + noise + 640),
              std::vector(got[1]->y.begin() + noise, got[1]->y.begin() + noise + 640));
    EXPECT_EQ(std::vector(got[0]->y.begin() + still, got[0]->y.begin() + still + 640),
              std::vector(got[1]->y.begin() + still, got[1]->y.begin() + still + 640));
}

// A 6 x 4 picture with distinct samples everywhere.
CameraPicture reference() {
    CameraPicture p = CameraPicture::with_size(6, 4);
    for (std::size_t i = 0; i < p.y.size(); ++i) p.y[i] = static_cast<std::uint8_t>(20 + i * 7);
    for (std::size_t i = 0; i < p.u.size(); ++i) {
        p.u[i] = static_cast<std::uint8_t>(60 + i * 11);
        p.v[i] = static_cast<std::uint8_t>(200 - i * 9);
    }
    return p;
}

TEST(CameraFormats, YuyvAveragesChromaPairsAndNv12Deinterleaves) {
    const CameraPicture want = reference();
    // YUYV with a padded stride: each chroma row of 4:2:0 repeated on two rows, so the mean is itself.
    const std::size_t stride = 6 * 2 + 4;
    std::vector<std::uint8_t> yuyv(stride * 4, 0xEE);
    for (std::uint32_t r = 0; r < 4; ++r) {
        for (std::uint32_t c = 0; c < 6; ++c) yuyv[r * stride + c * 2] = want.y[r * 6 + c];
        for (std::uint32_t c = 0; c < 3; ++c) {
            yuyv[r * stride + c * 4 + 1] = want.u[(r / 2) * 3 + c];
            yuyv[r * stride + c * 4 + 3] = want.v[(r / 2) * 3 + c];
        }
    }
    CameraPicture got = CameraPicture::with_size(6, 4);
    ASSERT_TRUE(orvo::platform::camera_detail::yuyv_to_picture(yuyv, stride, got));
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.u, want.u);
    EXPECT_EQ(got.v, want.v);
    EXPECT_FALSE(orvo::platform::camera_detail::yuyv_to_picture(std::span(yuyv).first(stride * 3), stride, got));

    std::vector<std::uint8_t> nv12(8 * 4 + 8 * 2, 0xEE);
    for (std::uint32_t r = 0; r < 4; ++r) std::copy_n(&want.y[r * 6], 6, &nv12[r * 8]);
    for (std::uint32_t r = 0; r < 2; ++r) {
        for (std::uint32_t c = 0; c < 3; ++c) {
            nv12[32 + r * 8 + c * 2] = want.u[r * 3 + c];
            nv12[32 + r * 8 + c * 2 + 1] = want.v[r * 3 + c];
        }
    }
    CameraPicture got12 = CameraPicture::with_size(6, 4);
    ASSERT_TRUE(orvo::platform::camera_detail::nv12_to_picture(nv12, 8, got12));
    EXPECT_EQ(got12.y, want.y);
    EXPECT_EQ(got12.u, want.u);
    EXPECT_EQ(got12.v, want.v);
}

TEST(CameraFormats, JpegOfAnySubsamplingBecomesTheSamePicture) {
    // A smooth 64 x 48 picture survives JPEG at quality 100 within a few codes.
    CameraPicture want = CameraPicture::with_size(64, 48);
    for (std::uint32_t r = 0; r < 48; ++r) {
        for (std::uint32_t c = 0; c < 64; ++c) want.y[r * 64 + c] = static_cast<std::uint8_t>(40 + c * 2 + r);
    }
    for (std::uint32_t r = 0; r < 24; ++r) {
        for (std::uint32_t c = 0; c < 32; ++c) {
            want.u[r * 32 + c] = static_cast<std::uint8_t>(90 + c);
            want.v[r * 32 + c] = static_cast<std::uint8_t>(170 - r);
        }
    }
    for (int subsamp : {TJSAMP_420, TJSAMP_422, TJSAMP_444}) {
        SCOPED_TRACE(subsamp);
        // Chroma planes at the subsampling's size, repeating the 4:2:0 samples.
        const int cw = tjPlaneWidth(1, 64, subsamp), ch = tjPlaneHeight(1, 48, subsamp);
        std::vector<std::uint8_t> u(std::size_t(cw) * ch), v(u.size());
        for (int r = 0; r < ch; ++r) {
            for (int c = 0; c < cw; ++c) {
                u[r * cw + c] = want.u[(r * 24 / ch) * 32 + c * 32 / cw];
                v[r * cw + c] = want.v[(r * 24 / ch) * 32 + c * 32 / cw];
            }
        }
        const std::uint8_t* planes[3] = {want.y.data(), u.data(), v.data()};
        int strides[3] = {64, cw, cw};
        tjhandle h = tjInitCompress();
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        ASSERT_EQ(tjCompressFromYUVPlanes(h, planes, 64, strides, 48, subsamp, &jpeg, &size, 100, 0), 0);
        CameraPicture got = CameraPicture::with_size(64, 48);
        const bool ok = orvo::platform::camera_detail::jpeg_to_picture(std::span(jpeg, size), got);
        CameraPicture wrong_size = CameraPicture::with_size(32, 48);
        EXPECT_FALSE(orvo::platform::camera_detail::jpeg_to_picture(std::span(jpeg, size), wrong_size));
        tjFree(jpeg);
        tjDestroy(h);
        ASSERT_TRUE(ok);
        for (std::size_t i = 0; i < want.y.size(); ++i) ASSERT_NEAR(got.y[i], want.y[i], 3) << i;
        for (std::size_t i = 0; i < want.u.size(); ++i) {
            ASSERT_NEAR(got.u[i], want.u[i], 3) << i;
            ASSERT_NEAR(got.v[i], want.v[i], 3) << i;
        }
    }
}

}  // namespace
