#include <gtest/gtest.h>

#include <string>

#include "app/text_catalogue.h"
#include "fixture/test_paths.h"
#include "package/package_format.h"

namespace taotu::testing
{
namespace
{

using namespace package;

TEST(PackageFormat, HeaderIsTheSellerToolsThreeLinesInGbk)
{
    const std::string header = app::texts().packageHeader;
    const std::string english =
        "title,cid,seller_cids,stuff_status,location_state,location_city,item_type,price,"
        "auction_increment,num,valid_thru,freight_payer,post_fee,ems_fee,express_fee,has_invoice,"
        "has_warranty,approve_status,has_showcase,list_time,description,cateProps,postage_id,"
        "has_discount,modified,upload_fail_msg,picture_status,auction_point,picture,video,"
        "skuProps,inputPids,inputValues,outer_id,propAlias,auto_fill,num_id,local_cid,"
        "navigation_type,user_name,syncStatus,is_lighting_consigment,is_xinpin,foodparame,"
        "features,buyareatype,global_stock_type,global_stock_country,sub_stock_type,item_size,"
        "item_weight,sell_promise,custom_design_flag,wireless_desc,barcode,sku_barcode,newprepay,"
        "subtitle";
    // The header text is GBK. The English line needs no conversion because ASCII has the same
    // bytes there.
    const std::string chinese = gbk(
        "宝贝名称,宝贝类目,店铺类目,新旧程度,省,城市,出售方式,宝贝价格,加价幅度,宝贝数量,有效期,"
        "运费承担,平邮,EMS,快递,发票,保修,放入仓库,橱窗推荐,开始时间,宝贝描述,宝贝属性,邮费模版ID,"
        "会员打折,修改时间,上传状态,图片状态,返点比例,新图片,视频,销售属性组合,用户输入ID串,"
        "用户输入名-值对,商家编码,销售属性别名,代充类型,数字ID,本地ID,宝贝分类,用户名称,宝贝状态,"
        "闪电发货,新品,食品专项,尺码库,采购地,库存类型,国家地区,库存计数,物流体积,物流重量,"
        "退换货承诺,定制工具,无线详情,商品条形码,sku 条形码,7天退货,宝贝卖点");
    // No line break follows the third line; whoever appends a record adds it.
    EXPECT_EQ(header, "version 1.00\r\n" + english + "\r\n" + chinese);
}

TEST(PackageFormat, SerializeRecordShrinksQuoteRunsAndTurnsMarkersIntoQuotes)
{
    // Runs of three or more quotes shrink to two, and this has to happen before markers become
    // quotes: |||""x||| must give """x", whose opening quote would otherwise be counted into the
    // run. In a run of bars, an opening marker takes the first three and a closing one the last
    // three. So the five bars in |||a|||||, leave two inside the field, giving "a||".
    struct Case {
        const char* what;
        std::string record;
        std::string file;
    } cases[] = {
        {"marker pair", "|||a|||,1", "\"a\",1"},
        {"empty quoted field", "||||||,", "\"\","},
        {"three quotes", "a\"\"\"b", "a\"\"b"},
        {"four quotes (an empty attribute doubled)", "a\"\"\"\"b", "a\"\"b"},
        {"a long run", "a" + std::string(40, '"') + "b", "a\"\"b"},
        {"two quotes stay", "a\"\"b", "a\"\"b"},
        {"a description beginning with a doubled quote", "|||\"\"x|||", "\"\"\"x\""},
        {"a run of bars", "||||", "\"|"},
        {"a text ending in bars keeps them inside its field", "|||a|||||,|||b|||", "\"a||\",\"b\""},
        {"a text beginning with a bar", "|||||a|||,1", "\"||a\",1"},
        {"a quoted text holding commas", "|||a,|b|||,2", "\"a,|b\",2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SerializeRecord(c.record), c.file) << c.what;
    // A single package ends without a line break, while the text from CombinedPackage ends with
    // one.
    EXPECT_EQ(SerializePackage("|||t|||"), app::texts().packageHeader + "\r\n\"t\"");
    // A lead byte that makes no character with the quote, comma or line break after it would
    // hide that byte from the quoting; it becomes "?". A bar ending a character is no marker.
    EXPECT_EQ(SerializeRecord(QuotedField("a\xea\"b\xff") + "," + BareField("x\xea,y")),
              "\"a?\"\"b?\",\"x?,y\"");
    // 0x81 and the first bar form one GBK character, so only two real bars stand before the comma.
    // A search by bytes would see |||, there and close the field too early.
    EXPECT_EQ(SerializeRecord(QuotedField("\xd6\xd0\x81|||,x") + ",1"), "\"\xd6\xd0\x81|||,x\",1");
    // A title such as "brand|" quoted and written keeps its bar and its column.
    EXPECT_EQ(SerializeRecord(QuotedField("brand|") + ",1," + QuotedField("||x||")),
              "\"brand|\",1,\"||x||\"");
}

TEST(PackageFormat, FieldsThatWouldSplitTheRecordAreQuoted)
{
    // BareField adds markers only for a comma, a quote, a line break or the marker itself, so
    // 12.50 stays as it is and 1,2 becomes |||1,2|||. QuotedField adds them always. Both turn a
    // ||| inside the text into a doubled quote, since it would otherwise end the field.
    struct Case {
        const char* what;
        std::string got;
        std::string expected;
    } cases[] = {
        {"plain bare", BareField("12.50"), "12.50"},
        {"empty bare", BareField(""), ""},
        {"bare with a comma", BareField("1,2"), "|||1,2|||"},
        {"bare with a quote", BareField("a\"b"), "|||a\"\"b|||"},
        {"bare with a line break", BareField("a\r\nb"), "|||a\r\nb|||"},
        {"bare with the marker", BareField("a|||b"), "|||a\"\"b|||"},
        {"quoted", QuotedField("x"), "|||x|||"},
        {"quoted doubles quotes", QuotedField("9.50:\"7\""), "|||9.50:\"\"7\"\"|||"},
        {"quoted marker becomes a quote the reader sees", QuotedField("a|||b"), "|||a\"\"b|||"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(PackageFormat, CombinedPackageHoldsTheNewestRecordFirstAndStartsEmptyAgain)
{
    CombinedPackage combined;
    const std::string& header = app::texts().packageHeader;
    combined.addNewest(1, "\"1\"");
    EXPECT_EQ(combined.contents(), header + "\r\n\"1\"\r\n");
    combined.addNewest(2, "\"2\"");
    EXPECT_EQ(combined.contents(), header + "\r\n\"2\"\r\n\"1\"\r\n");
    combined.reset();
    combined.addNewest(1, "\"3\"");
    EXPECT_EQ(combined.contents(), header + "\r\n\"3\"\r\n");
}

TEST(PackageFormat, ACombinedPackageThatGoesOnKeepsTheRecordsBeforeItsLine)
{
    CombinedPackage combined;
    const std::string& header = app::texts().packageHeader;
    combined.addNewest(1, "\"one\"");
    combined.addNewest(3, "\"three\"");
    combined.addNewest(4, "\"four\"");
    combined.dropFrom(3);
    combined.addNewest(3, "\"3\"");
    EXPECT_EQ(combined.contents(), header + "\r\n\"3\"\r\n\"one\"\r\n");
    combined.dropFrom(9);
    combined.dropFrom(1);
    combined.addNewest(1, "\"1\"");
    EXPECT_EQ(combined.contents(), header + "\r\n\"1\"\r\n");
}

// The journal holds the records in list order as they came; the package is written from it
// newest first, and a crash in the middle of an entry loses that entry alone.
TEST(PackageFormat, AJournalGivesThePackageOfEveryWholeRecordItHolds)
{
    CombinedPackage combined;
    const std::string& header = app::texts().packageHeader;
    const std::string description = "\"a\r\nb,\"\"c\"\"\"";
    combined.addNewest(1, "\"one\"");
    combined.addNewest(2, description);
    combined.addNewest(4, "\"four\"");
    const std::string journal =
        JournalEntry(1, "\"one\"") + JournalEntry(2, description) + JournalEntry(4, "\"four\"");
    EXPECT_EQ(JournalEntry(2, "ab"), "#2 2\r\nab\r\n");
    EXPECT_EQ(combined.journal(), journal);
    EXPECT_EQ(PackageFromJournal(journal), combined.contents());
    const auto records = ReadJournal(journal);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1], (std::pair<int, std::string>{2, description}));

    for (std::size_t cut = 1; cut < JournalEntry(4, "\"four\"").size(); ++cut)
        EXPECT_EQ(PackageFromJournal(journal.substr(0, journal.size() - cut)),
                  header + "\r\n" + description + "\r\n\"one\"\r\n")
            << cut;
    EXPECT_TRUE(ReadJournal("").empty());
    EXPECT_TRUE(ReadJournal("#x 2\r\nab\r\n").empty());
    EXPECT_TRUE(ReadJournal("#1 99999999999999999\r\nab\r\n").empty());

    combined.dropFrom(2);
    EXPECT_EQ(combined.journal(), JournalEntry(1, "\"one\""));
}

} // namespace
} // namespace taotu::testing
