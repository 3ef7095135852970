/*
 * Hands folder picking and opening to Qt, converting GBK texts to Qt strings on the way in and
 * back on the way out.
 */
#include "gui/qt_shell.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

#include "gui/qt_text.h"

namespace taotu::gui
{

app::GbkText QtShell::ShellPickFolder(std::string_view title)
{
    const QString picked = QFileDialog::getExistingDirectory(m_parent, toQt(title));
    if (picked.isEmpty())
        return {};
    return toGbk(QDir::toNativeSeparators(picked));
}

bool QtShell::ShellOpen(std::string_view target)
{
    const QString text = toQt(target);
    if (text.isEmpty())
        return false;
    // Without a web scheme the text is taken as a path, so "#" in a file name is not parsed as a
    // fragment.
    const bool web =
        text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"));
    return QDesktopServices::openUrl(web ? QUrl(text) : QUrl::fromLocalFile(text));
}

} // namespace taotu::gui
