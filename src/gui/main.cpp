/*
 * Hands the command line to StartUp and returns its status.
 */
#include "gui/desktop_program.h"

int main(int argc, char** argv)
{
    return taotu::gui::StartUp(argc, argv);
}
