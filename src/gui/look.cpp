/*
 * Gives the program its appearance: style, colours, font, icon, the drawn panel picture and the
 * message boxes. ApplyLook is meant for the start, once the application object exists, because the
 * widgets and PanelPicture take up the font and palette it sets. ProgramIcon registers the
 * built-in resources on first use, so its callers need no set-up of their own. ShowNewMessages
 * keeps no state and counts in a variable of its caller.
 */
#include "gui/look.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QStyleFactory>

#include "app/text_catalogue.h"
#include "gui/qt_text.h"

// The resources of a static library are registered by hand: its static initialiser is not
// linked in when nothing refers to it.
static void registerResources()
{
    // The macro must be used outside a namespace, which is why this function stands at global
    // scope.
    Q_INIT_RESOURCE(taotu);
}

namespace taotu::gui
{

namespace
{

// Debian's CJK fonts, in order of preference; the first one installed is used.
constexpr const char* kCjkFamilies[] = {"WenQuanYi Micro Hei", "Noto Sans CJK SC",
                                        "WenQuanYi Zen Hei", "Droid Sans Fallback"};

const QColor kAccent(61, 122, 184);

} // namespace

void ApplyLook(QApplication& application)
{
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    QPalette palette;
    palette.setColor(QPalette::Window, QColor(244, 245, 247));
    palette.setColor(QPalette::WindowText, QColor(34, 34, 34));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(236, 236, 236));
    palette.setColor(QPalette::Text, QColor(34, 34, 34));
    palette.setColor(QPalette::Button, QColor(234, 237, 241));
    palette.setColor(QPalette::ButtonText, QColor(34, 34, 34));
    palette.setColor(QPalette::Highlight, kAccent);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(255, 255, 225));
    palette.setColor(QPalette::ToolTipText, QColor(34, 34, 34));
    palette.setColor(QPalette::Link, kAccent);
    // The palette calls above set a role for every state, so the disabled greys have to come after
    // them or they would be overwritten.
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(128, 128, 128));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(128, 128, 128));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(128, 128, 128));
    application.setPalette(palette);

    const QStringList installed = QFontDatabase::families();
    // With none of the families installed the loop ends without a match, and the toolkit's font
    // stays with its own size.
    for (const char* family : kCjkFamilies) {
        if (installed.contains(QLatin1String(family))) {
            QFont font{QString::fromLatin1(family)};
            // The controls have their designed pixel sizes; so has the text in them.
            font.setPixelSize(12);
            application.setFont(font);
            break;
        }
    }
    application.setWindowIcon(ProgramIcon());
}

QIcon ProgramIcon()
{
    // The static is initialised on the first call, so the resources are registered once. The comma
    // expression gives it a value to hold.
    static const bool registered = (registerResources(), true);
    Q_UNUSED(registered);
    return QIcon(QStringLiteral(":/taotu/taotu.png"));
}

// The landscape is drawn in fractions of the size, the icon and text at fixed pixels. Layers go
// from back to front, each painting over the one before: in a panel 233 high the far hills start
// at about 144, the near ones at 182 and the water at 200.
QPixmap PanelPicture(int width, int height)
{
    QPixmap picture(width, height);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(226, 236, 247));
    sky.setColorAt(1, QColor(247, 249, 252));
    p.fillRect(picture.rect(), sky);

    // Hills and a boat: the program's name is a boat on a misty mountain.
    QPainterPath far;
    far.moveTo(0, height * 0.62);
    far.cubicTo(width * 0.25, height * 0.38, width * 0.45, height * 0.52, width * 0.62,
                height * 0.42);
    far.cubicTo(width * 0.78, height * 0.34, width * 0.9, height * 0.5, width, height * 0.46);
    // The ridge line is closed through both bottom corners, so the fill reaches down to the lower
    // edge.
    far.lineTo(width, height);
    far.lineTo(0, height);
    p.fillPath(far, QColor(170, 196, 222));
    QPainterPath near;
    near.moveTo(0, height * 0.78);
    near.cubicTo(width * 0.3, height * 0.62, width * 0.6, height * 0.8, width, height * 0.66);
    near.lineTo(width, height);
    near.lineTo(0, height);
    p.fillPath(near, QColor(118, 158, 198));
    p.fillRect(QRectF(0, height * 0.86, width, height * 0.14), QColor(92, 135, 180));

    p.drawPixmap(16, 16, ProgramIcon().pixmap(48, 48));
    QFont title = QApplication::font();
    title.setPixelSize(20);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(40, 70, 110));
    // The text starts 8 pixels right of the icon, which ends at 16 + 48 = 64, and keeps 8 free at
    // the right: 72 + 240 = 312 in a panel 320 wide.
    p.drawText(QRect(72, 16, width - 80, 28), Qt::AlignLeft | Qt::AlignVCenter,
               toQt(app::texts().programName));
    QFont sub = QApplication::font();
    sub.setPixelSize(12);
    p.setFont(sub);
    p.setPen(QColor(70, 95, 130));
    p.drawText(QRect(72, 42, width - 80, 20), Qt::AlignLeft | Qt::AlignVCenter,
               toQt(app::texts().marketplacesLine));
    return picture;
}

// The caller's counter is the loop variable. With shown at 2 and five messages, boxes 2, 3 and 4
// come up and shown is left at 5, so a second call shows nothing twice.
void ShowNewMessages(QWidget* parent, const std::vector<app::Message>& messages, std::size_t& shown)
{
    for (; shown < messages.size(); ++shown) {
        const app::Message& message = messages[shown];
        auto* box = new QMessageBox(QMessageBox::NoIcon, toQt(message.caption), toQt(message.text),
                                    QMessageBox::Ok, parent);
        box->setObjectName(QStringLiteral("MessageBox"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        // show alone would leave the box modeless, so the modality is set by hand.
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
    }
}

} // namespace taotu::gui
