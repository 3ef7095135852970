#include <gtest/gtest.h>

#include <string>

#include "runtime/picture_format.h"

namespace
{

using taotu::runtime::PictureFormat;
using taotu::runtime::pictureFormatExtension;
using taotu::runtime::pictureFormatOf;
using taotu::runtime::pictureFormatOfName;
using namespace std::string_literals;

struct SignatureCase {
    const char* what;
    std::string head;
    PictureFormat format;
};

// A BMP file header: "BM", the file size, two zero reserved words, the pixel offset, then the
// info header's size.
std::string bmpHead(unsigned infoSize, unsigned reserved = 0)
{
    std::string head = "BM"s + "\x46\x00\x00\x00"s;
    for (int i = 0; i < 4; ++i)
        head.push_back(static_cast<char>((reserved >> (8 * i)) & 0xFF));
    head += "\x36\x00\x00\x00"s;
    for (int i = 0; i < 4; ++i)
        head.push_back(static_cast<char>((infoSize >> (8 * i)) & 0xFF));
    return head + "\x01\x00\x00\x00"s;
}

TEST(PictureFormat, EachSignatureIsTold)
{
    const SignatureCase cases[] = {
        {"JPEG JFIF", "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00"s, PictureFormat::Jpeg},
        {"JPEG Exif",
         "\xFF\xD8\xFF\xE1\x12\x34"
         "Exif"s,
         PictureFormat::Jpeg},
        {"JPEG bare", "\xFF\xD8\xFF\xDB"s, PictureFormat::Jpeg},
        {"PNG", "\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR"s, PictureFormat::Png},
        {"GIF87a", "GIF87a\x01\x00"s, PictureFormat::Gif},
        {"GIF89a", "GIF89a\x01\x00"s, PictureFormat::Gif},
        {"WebP lossy", "RIFF\x24\x00\x00\x00WEBPVP8 "s, PictureFormat::WebP},
        {"WebP lossless", "RIFF\x24\x00\x00\x00WEBPVP8L"s, PictureFormat::WebP},
        {"AVIF",
         "\x00\x00\x00\x1C"
         "ftypavif\x00\x00\x00\x00"
         "avifmif1"s,
         PictureFormat::Avif},
        {"AVIF sequence",
         "\x00\x00\x00\x1C"
         "ftypavis\x00\x00\x00\x00"s,
         PictureFormat::Avif},
        {"AVIF behind mif1",
         "\x00\x00\x00\x20"
         "ftypmif1\x00\x00\x00\x00"
         "mif1avif"s,
         PictureFormat::Avif},
        {"BMP v3", bmpHead(40), PictureFormat::Bmp},
        {"BMP OS/2", bmpHead(12), PictureFormat::Bmp},
        {"BMP v5", bmpHead(124), PictureFormat::Bmp},
    };
    for (const SignatureCase& c : cases)
        EXPECT_EQ(pictureFormatOf(c.head), c.format) << c.what;
}

TEST(PictureFormat, WhatIsNoPictureIsNone)
{
    const SignatureCase cases[] = {
        {"empty", "", PictureFormat::None},
        {"HTML", "<!DOCTYPE html><html><head><title>您的访问受限</title>", PictureFormat::None},
        {"HTML with BOM", "\xEF\xBB\xBF<html>"s, PictureFormat::None},
        {"JSON", R"({"ret":["FAIL_SYS_USER_VALIDATE"]})", PictureFormat::None},
        {"text", "Not Found", PictureFormat::None},
        {"JPEG cut to two bytes", "\xFF\xD8"s, PictureFormat::None},
        {"PNG cut", "\x89PNG\r\n"s, PictureFormat::None},
        {"GIF of another version", "GIF88a"s, PictureFormat::None},
        {"RIFF of a sound", "RIFF\x24\x00\x00\x00WAVEfmt "s, PictureFormat::None},
        {"RIFF cut", "RIFF\x24\x00"s, PictureFormat::None},
        {"MP4",
         "\x00\x00\x00\x18"
         "ftypmp42\x00\x00\x00\x00"
         "isommp42"s,
         PictureFormat::None},
        {"HEIC",
         "\x00\x00\x00\x18"
         "ftypheic\x00\x00\x00\x00"
         "mif1heic"s,
         PictureFormat::None},
        {"a text beginning with BM", "BMW 3 series, in stock now", PictureFormat::None},
        {"BM with reserved words set", bmpHead(40, 0x01020304), PictureFormat::None},
        {"BM with an unknown info header", bmpHead(41), PictureFormat::None},
        {"NUL bytes", std::string(32, '\0'), PictureFormat::None},
    };
    for (const SignatureCase& c : cases)
        EXPECT_EQ(pictureFormatOf(c.head), c.format) << c.what;
}

TEST(PictureFormat, ExtensionsAndNames)
{
    struct Case {
        const char* name;
        PictureFormat format;
    };
    const Case cases[] = {
        {"3.jpg", PictureFormat::Jpeg},        {"a.b.JPEG", PictureFormat::Jpeg},
        {"x.png", PictureFormat::Png},         {"x.GIF", PictureFormat::Gif},
        {"x.jpg_.webp", PictureFormat::WebP},  {"x.avif", PictureFormat::Avif},
        {"x.bmp", PictureFormat::Bmp},         {"1.tbi", PictureFormat::None},
        {"no-extension", PictureFormat::None}, {"x.jpg.html", PictureFormat::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pictureFormatOfName(c.name), c.format) << c.name;
    // Every format's own extension names that format again.
    for (PictureFormat format : {PictureFormat::Jpeg, PictureFormat::Png, PictureFormat::Gif,
                                 PictureFormat::WebP, PictureFormat::Avif, PictureFormat::Bmp})
        EXPECT_EQ(pictureFormatOfName(pictureFormatExtension(format)), format);
    EXPECT_TRUE(pictureFormatExtension(PictureFormat::None).empty());
}

} // namespace

namespace
{

TEST(PictureFormat, DocumentsAreToldFromPicturesOfUnknownFormats)
{
    using taotu::runtime::isDocumentBody;
    struct Case {
        const char* head;
        const char* contentType;
        bool document;
    };
    const Case cases[] = {
        {"", "image/jpeg", true},
        {"<html>", "image/jpeg", true},
        {"\xEF\xBB\xBF \r\n<!DOCTYPE html>", "", true},
        {"{\"ret\":[]}", "application/octet-stream", true},
        {"[1]", "", true},
        {"Not Found", "text/plain", true},
        {"anything", "application/json;charset=UTF-8", true},
        {"anything", "Text/HTML; charset=gbk", true},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml", false},
        {"II*\x00", "image/tiff", false},
        {"\x7F\x01\x02", "", false},
        {"AAA", "application/octet-stream", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isDocumentBody(c.head, c.contentType), c.document) << c.head;
}

} // namespace
