/*
 * Converts between GBK bytes and Qt strings by way of UTF-8, adjusting line ends in both
 * directions.
 */
#include "gui/qt_text.h"

#include <QList>

#include "app/main_window_model.h"
#include "runtime/encoding.h"

namespace taotu::gui
{

QString toQt(std::string_view gbk)
{
    QString text = QString::fromStdString(runtime::GbkToUtf8Lossy(gbk));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

runtime::GbkText toGbk(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    if (auto whole = runtime::Utf8ToGbk(std::string_view(utf8.constData(), utf8.size())))
        return app::ToListLineEnds(*whole);
    // The whole text did not convert, so each character is tried alone and only the failing ones
    // are replaced: "a", an emoji, "b" gives "a?b". Working on code points makes a surrogate pair
    // one "?", not two.
    runtime::GbkText out;
    const QList<uint> codes = text.toUcs4();
    for (const uint code : codes) {
        const char32_t one32 = code;
        const QByteArray one = QString::fromUcs4(&one32, 1).toUtf8();
        auto converted = runtime::Utf8ToGbk(std::string_view(one.constData(), one.size()));
        out += converted && !converted->empty() ? *converted : runtime::GbkText("?");
    }
    return app::ToListLineEnds(out);
}

} // namespace taotu::gui
