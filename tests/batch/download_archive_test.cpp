#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "batch/download_archive.h"
#include "fixture/test_paths.h"
#include "lines/item_archive.h"

namespace taotu::batch
{
namespace
{

namespace fs = std::filesystem;
using testing::readFile;

TEST(DownloadArchive, ReadsLinesAsWordsAndAddsEachItemOnceOnALineOfItsOwn)
{
    testing::TempFolder folder;
    const fs::path path = folder.path() / "archive.txt";
    // Edited by hand: CR LF, tabs, blanks, a note, and a last line a killed run left unfinished.
    std::ofstream(path, std::ios::binary) << "taobao 1\r\n# my shop\r\n\ttmall   2  \r\n\r\n1688 3";
    DownloadArchive archive;
    ASSERT_TRUE(archive.open(path));
    EXPECT_TRUE(archive.contains("taobao 1"));
    EXPECT_TRUE(archive.contains("tmall 2"));
    EXPECT_TRUE(archive.contains("1688 3"));
    EXPECT_FALSE(archive.contains("# my shop"));
    EXPECT_FALSE(archive.contains("taobao 2"));
    EXPECT_FALSE(archive.contains(""));

    EXPECT_TRUE(archive.add("taobao 4"));
    EXPECT_TRUE(archive.add("taobao 4"));
    EXPECT_TRUE(archive.add("tmall 2"));
    EXPECT_EQ(readFile(path), "taobao 1\r\n# my shop\r\n\ttmall   2  \r\n\r\n1688 3\ntaobao 4\n");
    EXPECT_TRUE(archive.contains("taobao 4"));

    // A second archive over the same file sees what the first wrote.
    DownloadArchive again;
    ASSERT_TRUE(again.open(path));
    EXPECT_TRUE(again.contains("taobao 4"));
    EXPECT_TRUE(again.contains("1688 3"));
}

TEST(DownloadArchive, AMissingFileIsAnEmptyArchiveAndAFolderIsRefused)
{
    testing::TempFolder folder;
    DownloadArchive archive;
    ASSERT_TRUE(archive.open(folder.path() / "new.txt"));
    EXPECT_FALSE(archive.contains("taobao 1"));
    EXPECT_TRUE(archive.add("taobao 1"));
    EXPECT_EQ(readFile(folder.path() / "new.txt"), "taobao 1\n");

    int error = 0;
    EXPECT_FALSE(archive.open(folder.path(), &error));
    EXPECT_NE(error, 0);
    EXPECT_FALSE(archive.isOpen());
    EXPECT_FALSE(archive.contains("taobao 1"));
    EXPECT_FALSE(archive.add("taobao 2"));
    EXPECT_FALSE(archive.open(folder.path() / "no-such-folder" / "a.txt", &error));
}

TEST(DownloadArchive, ItemsFinishingAtOnceEachLeaveOneWholeLine)
{
    testing::TempFolder folder;
    const fs::path path = folder.path() / "archive.txt";
    DownloadArchive archive;
    ASSERT_TRUE(archive.open(path));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&archive, t] {
            for (int i = 0; i < 50; ++i)
                archive.add(DownloadArchive::keyOf("taobao", std::to_string(t * 1000 + i)));
        });
    for (std::thread& thread : threads)
        thread.join();
    std::set<std::string> lines;
    std::istringstream in(readFile(path));
    int count = 0;
    for (std::string line; std::getline(in, line); ++count)
        lines.insert(line);
    EXPECT_EQ(count, 400);
    EXPECT_EQ(lines.size(), 400u);
    EXPECT_EQ(lines.count("taobao 7049"), 1u);
}

TEST(DownloadArchive, TheLineOfAnItem)
{
    struct Case {
        std::string address;
        std::string key;
    };
    const Case cases[] = {
        {"https://item.taobao.com/item.htm?id=123456", "taobao 123456"},
        {"http://item.taobao.com/item.htm?spm=a1z10&id=9&ns=1#detail", "taobao 9"},
        {"https://detail.tmall.com/item.htm?id=623456789012&skuId=1", "tmall 623456789012"},
        {"https://detail.tmall.hk/hk/item.htm?id=55", "tmallglobal 55"},
        {"https://detail.1688.com/offer/590449991333.html?spm=x", "1688 590449991333"},
        // No item number, or not one of digits: no line, the item is fetched every time.
        {"https://item.taobao.com/item.htm?id=", ""},
        {"https://item.taobao.com/item.htm?id=12%20taobao", ""},
        {"https://item.taobao.com/item.htm?xid=5", ""},
        {"https://example.com/item.htm?id=5", ""},
        {"/home/me/saved.html", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(item::archiveKeyOfAddress(c.address), c.key) << c.address;
    EXPECT_EQ(DownloadArchive::keyOf("taobao", "1 2"), "");
    EXPECT_EQ(DownloadArchive::keyOf("", "1"), "");
}

} // namespace
} // namespace taotu::batch
