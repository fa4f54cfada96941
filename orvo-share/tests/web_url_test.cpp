#include "orvo_share/page.hpp"

#include "orvo_test_support/node_script.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvo::share {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// An https address of exactly `bytes` bytes.
std::string address_of(std::size_t bytes) {
    const std::string head = "https://example.com/";
    return head + std::string(bytes - head.size(), 'a');
}

TEST(ResourceValidate, EdgeCases) {
    const std::string good = "https://example.com/";
    struct Case {
        std::string label, url;
        bool ok;
    } cases[] = {
        {repeat("ж", 80), good, true},
        {repeat("ж", 81), good, false},
        {repeat("a", 80), good, true},
        {repeat("a", 81), good, false},
        {"   ", good, false},
        {"", good, false},
        {" padded label ", good, true},
        {"tab\there", good, false},
        {"bell\x07", good, false},
        {"c1 \xc2\x85", good, false},
        {"Docs", address_of(2048), true},
        {"Docs", address_of(2049), false},
        {"Docs", "ftp://example.com/file", false},
        {"Docs", "mailto:someone@example.com", false},
        {"Docs", "https://user@example.com/", false},
        {"Docs", "https://user:secret@example.com/", false},
        {"Docs", "https://:secret@example.com/", false},
        {"Docs", "https://example.com/a b", false},
        {"Docs", "https://example.com/a\xc2\xa0" "b", false},
        {"Docs", "https://example.com/\t", false},
        {"Docs", "HTTPS://EXAMPLE.COM/Path", true},
        {"Docs", "http://example.com", true},
    };
    for (const auto& c : cases) {
        const auto r = Resource{c.label, c.url}.validate();
        EXPECT_EQ(r.has_value(), c.ok) << "label '" << c.label << "' url " << c.url.substr(0, 60) << " ("
                                       << c.url.size() << " bytes)";
        if (!r) {
            EXPECT_EQ(r.error().to_string(), "Invalid resource label or web address");
        }
    }
}

// Addresses without white space or control characters, on which our check must decide as
// node's URL parser does.
const std::vector<std::string> kAddresses = {
    "https://example.com/",
    "http://EXAMPLE.com:8080/a?b#c",
    "https://例子.测试/",
    "https://☃.net/",
    "https://👍.ws/",
    "https://ab--ç.com/",
    "https://-ç.com/",
    "https://xn--n3h.net/",
    "https://xn--zz.com/",
    "https://bücher.de/",
    "https://faß.de/",
    "https://ex%61mple.com/",
    "https://%65%78.com/",
    "https://%zz.com/",
    "https://a%20b.com/",
    "https://a%2fb.com/",
    "https://exa<mple.com/",
    "https://exa^mple.com/",
    "https://exa|mple.com/",
    "https://a_b.example/",
    "https://-leading.example/",
    "https://a..b/",
    "https://example.com./",
    "http://127.0.0.1/",
    "http://0x7f.1/",
    "http://0177.0.0.1/",
    "http://2130706433/",
    "http://4294967295/",
    "http://4294967296/",
    "http://1.2.3.4.5/",
    "http://1.2.3.256/",
    "http://1.2.65536/",
    "http://1.2.65535/",
    "http://09.1.1.1/",
    "http://0x/",
    "http://foo.1/",
    "http://foo.0x10/",
    "http://1.2.3.4./",
    "http://１２７.0.0.1/",
    "http://[::1]/",
    "http://[::1]:8080/x",
    "http://[2001:db8::192.168.0.1]/",
    "http://[2001:db8:0:0:0:0:0:1]/",
    "http://[1:2:3:4:5:6:7:8:9]/",
    "http://[::1::2]/",
    "http://[::ffff:1.2.3]/",
    "http://[::1.2.3.04]/",
    "http://[::1/",
    "http://[::1]x/",
    "http://[g::1]/",
    "http:\\\\example.com\\path",
    "http:example.com",
    "https:/example.com",
    "http:////example.com/",
    "http://example.com:65535/",
    "http://example.com:65536/",
    "http://example.com:99999999999/",
    "http://example.com:/",
    "http://example.com:8a/",
    "http://:80/",
    "http://",
    "http:///",
    "http://@example.com/",
    "http://:@example.com/",
    "http://a@b@example.com/",
    "http://example.com@/",
    "http://example.com/@user",
    "http://example.com/%zz%",
    "https://example.com/?q=%",
    "javascript:alert(1)",
    "data:text/html,hi",
    "file:///etc/passwd",
    "ws://example.com/",
    "//example.com/",
    "example.com",
    "1http://example.com/",
    "ht~tp://example.com/",
};

TEST(ValidWebUrl, DecidesAsNodeDoes) {
    const auto verdicts = orvo::test_support::run_node_script(
        std::string(ORVO_SHARE_NODE_DIR) + "/url_verdicts.js", kAddresses);
    ASSERT_TRUE(verdicts.has_value()) << verdicts.error();
    ASSERT_EQ(verdicts->size(), kAddresses.size());
    int accepted = 0;
    for (std::size_t i = 0; i < kAddresses.size(); ++i) {
        const auto& v = (*verdicts)[i];
        const bool node = v["ok"].get<bool>() &&
                          (v["protocol"] == "http:" || v["protocol"] == "https:") && v["hostname"] != "" &&
                          v["username"] == "" && v["password"] == "";
        accepted += node;
        EXPECT_EQ(valid_web_url(kAddresses[i]), node) << kAddresses[i] << " node: " << v.dump();
    }
    // Both kinds are well represented.
    EXPECT_GT(accepted, 20);
    EXPECT_LT(accepted, static_cast<int>(kAddresses.size()) - 20);
}

// Labels the bidi rule refuses (node lets some of them through), and joiners outside the
// contexts that allow them.
TEST(ValidWebUrl, BidiAndJoinerRules) {
    struct Case {
        std::string url;
        bool ok;
    } cases[] = {
        {"https://١٢٣.com/", false},       // Arabic-Indic digits alone: no right-to-left letter first
        {"https://a١.com/", false},        // left-to-right label with an Arabic-Indic digit
        {"https://مثال.com/", true},       // right-to-left label beside a left-to-right one
        {"https://مثال1.com/", true},      // European digit after right-to-left letters
        {"https://مثالa.com/", false},     // left-to-right letter in a right-to-left label
        {"https://a\u200db.com/", false},  // zero width joiner without a virama before it
        {"https://क्\u200dष.com/", true},   // after a virama
    };
    for (const auto& c : cases) EXPECT_EQ(valid_web_url(c.url), c.ok) << c.url;
}

}  // namespace
}  // namespace orvo::share
