/*
 * Feeds ParseCookieFile one text that must be accepted and a table of texts that must be refused.
 * An accepted text gives back its cookie lines with badLine at 0. A refused one gives the number
 * of the offending line and a reason, and no cookie lines at all.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/cookies.h"

namespace taotu::runtime
{
namespace
{

TEST(CookieFile, ReadsWhatBrowsersCurlWgetAndYtDlpWrite)
{
    // The second cookie line starts with # and still counts as a cookie, unlike the real comments.
    // The third has six fields, so a missing value is allowed. Line ends are mixed on purpose, and
    // no \r may survive in the result.
    const std::string text = "\xEF\xBB\xBF# Netscape HTTP Cookie File\r\n"
                             "# https://curl.se/docs/http-cookies.html\r\n"
                             "\r\n"
                             ".taobao.com\tTRUE\t/\tFALSE\t1893456000\tcookie2\t1a2b3c\r\n"
                             "#HttpOnly_.tmall.com\tTRUE\t/\tTRUE\t0\t_tb_token_\tx9\n"
                             "item.taobao.com\tFALSE\t/item\tFALSE\t1893456000\tempty\n"
                             "   \n";
    const CookieFile file = ParseCookieFile(text);
    EXPECT_EQ(file.badLine, 0) << file.reason;
    EXPECT_EQ(file.lines, (std::vector<std::string>{
                              ".taobao.com\tTRUE\t/\tFALSE\t1893456000\tcookie2\t1a2b3c",
                              "#HttpOnly_.tmall.com\tTRUE\t/\tTRUE\t0\t_tb_token_\tx9",
                              "item.taobao.com\tFALSE\t/item\tFALSE\t1893456000\tempty",
                          }));
}

struct BadCase {
    std::string text;
    int line;
};

TEST(CookieFile, AWrongFormatNamesItsLine)
{
    const std::vector<BadCase> cases = {
        {"Set-Cookie: a=b; Domain=.taobao.com\n", 1},
        {"# ok\n.taobao.com TRUE / FALSE 0 a b\n", 2},
        {".taobao.com\tYES\t/\tFALSE\t0\ta\tb\n", 1},
        {".taobao.com\tTRUE\tpath\tFALSE\t0\ta\tb\n", 1},
        {".taobao.com\tTRUE\t/\tFALSE\tsoon\ta\tb\n", 1},
        {".taobao.com\tTRUE\t/\tFALSE\t0\t\tb\n", 1},
        {"\n\n.taobao.com\tTRUE\t/\tFALSE\t0\ta\tb\r\nX\n", 4},
        // A value that would add a header line of its own to every request.
        {".taobao.com\tTRUE\t/\tFALSE\t0\ta\tb\rInjected: 1\n", 1},
        {".taobao.com\tTRUE\t/\tFALSE\t0\ta\tb;c=d\n", 1},
        {"tao bao.com\tTRUE\t/\tFALSE\t0\ta\tb\n", 1},
        {".taobao.com\tTRUE\t/\tFALSE\t0\ta\tb\textra\n", 1},
    };
    for (const BadCase& c : cases) {
        const CookieFile file = ParseCookieFile(c.text);
        EXPECT_EQ(file.badLine, c.line) << c.text;
        EXPECT_FALSE(file.reason.empty()) << c.text;
        // One bad line discards the good ones before it too.
        EXPECT_TRUE(file.lines.empty()) << c.text;
    }
}

} // namespace
} // namespace taotu::runtime
