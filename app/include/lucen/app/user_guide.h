#pragma once

class QWidget;

namespace lucen::app {

// Shows the user guide shipped with the program in a window of its own (one per parent), so it
// opens without a browser; the same HTML is installed in the data folder.
void ShowUserGuide(QWidget* parent);

}  // namespace lucen::app
