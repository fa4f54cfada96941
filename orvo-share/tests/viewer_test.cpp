#include "orvo_share/viewer.hpp"

#include "orvo_encode/guide.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace orvo::share {
namespace {

std::size_t count(std::string_view text, std::string_view piece) {
    std::size_t n = 0;
    for (auto at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

TEST(ViewerHtml, ReplacesEachPlaceholderAsOftenAsItStands) {
    const std::string data = R"({"version":1,"title":"x"})";
    const std::string page = html(data);
    const std::string mark = encode::guide::brand_icon_uri();
    struct Case {
        std::string_view placeholder;
        std::string_view by;
        std::size_t times;
    } cases[] = {
        {"ORVOPLENK_MARK_URI", mark, 2},
        {"/*VIEWER_CSS*/", page_style(), 1},
        {"/*VIEWER_JS*/", page_script(), 1},
        {"REVIEW_DATA_B64", "eyJ2ZXJzaW9uIjoxLCJ0aXRsZSI6IngifQ==", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(count(page_skeleton(), c.placeholder), c.times) << c.placeholder;
        EXPECT_EQ(count(page, c.placeholder), 0u) << c.placeholder;
        EXPECT_EQ(count(page, c.by), c.times) << c.placeholder;
    }
    EXPECT_EQ(count(page_skeleton(), R"(data-session="off")"), 1u);
    EXPECT_EQ(count(page, R"(data-session="off")"), 1u);
    EXPECT_NE(page.find(R"(<link rel="icon" type="image/svg+xml" href=")" + mark + "\">"), std::string::npos);
}

TEST(ViewerHtml, DataElementDecodesToTheGivenBytes) {
    const orvo::test_support::TempDir dir;
    std::string every_byte;
    for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
    const std::string texts[] = {"", "{}", "Привіт </script> \"&<>", every_byte + every_byte};
    for (const auto& data : texts) {
        const std::string page = html(data);
        const std::string open = R"(<script type="application/octet-stream" id="data">)";
        const auto start = page.find(open);
        ASSERT_NE(start, std::string::npos);
        const auto end = page.find("</script>", start);
        dir.write("data.b64", page.substr(start + open.size(), end - start - open.size()));
        const auto decoded = orvo::test_support::run({"base64", "-d", dir.file("data.b64")});
        EXPECT_EQ(decoded.status, 0);
        EXPECT_EQ(decoded.out, data);
    }
}

}  // namespace
}  // namespace orvo::share
