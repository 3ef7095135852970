#pragma once

#include "app/shell.h"

class QWidget;

// The desktop's own folder picker and "open" through the toolkit.

namespace taotu::gui
{

class QtShell : public app::Shell
{
  public:
    // Dialogs open over parent (the main window once it exists).
    void setParent(QWidget* parent) { m_parent = parent; }
    app::GbkText ShellPickFolder(std::string_view title) override;
    bool ShellOpen(std::string_view target) override;

  private:
    QWidget* m_parent = nullptr;
};

} // namespace taotu::gui
