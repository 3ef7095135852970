#pragma once

#include <cstddef>
#include <vector>

#include "app/main_window_model.h"

class QApplication;
class QIcon;
class QPixmap;
class QWidget;

// The program's look: the Fusion style with a calm palette of our own and a CJK font that Debian
// ships, so that the Chinese texts render the same on every desktop.

namespace taotu::gui
{

void ApplyLook(QApplication& application);
// The program's icon (window, tray), stored in the program.
QIcon ProgramIcon();
// The picture panel's picture, drawn to the panel's size.
QPixmap PanelPicture(int width, int height);
// Shows a window model's messages from number shown on, each as a modal box over parent with one
// OK button, and moves shown past them. The boxes are shown without a nested event loop, so the
// model's changes keep arriving behind them.
void ShowNewMessages(QWidget* parent, const std::vector<app::Message>& messages,
                     std::size_t& shown);

} // namespace taotu::gui
