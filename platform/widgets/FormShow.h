#pragma once
// Showing windows: modally, with a nested loop until they close, or modelessly.

class QWidget;

// Shows the window application-modal and runs a nested event loop until it is hidden
// (closed). Returns at once if the window is already shown modally.
void ShowModal(QWidget* window);
// Shows the window without making it modal; brings it to the front when already shown.
void Show(QWidget* window);
