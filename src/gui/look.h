#pragma once

class QApplication;
class QIcon;
class QPixmap;

// The program's look: the Fusion style with a calm palette of our own and a CJK font that Debian
// ships, so that the Chinese texts render the same on every desktop.

namespace taotu::gui
{

void ApplyLook(QApplication& application);
// The program's icon (window, tray), stored in the program.
QIcon ProgramIcon();
// The picture panel's picture, drawn to the panel's size.
QPixmap PanelPicture(int width, int height);

} // namespace taotu::gui
