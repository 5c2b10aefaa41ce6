// The demonstration client's fixed settings.
#pragma once

#include <QColor>
#include <QString>

class QEvent;
class QWidget;

// The application title: the main window's caption and the error box's.
inline const QString kApplicationTitle = QStringLiteral("TellvaneUCP sample");
// The maker's web page, opened by the logo and the about box's link.
inline const QString kMakerWebAddress = QStringLiteral("https://tellvane.example.org");
// The colour of the separator lines (the classic application-workspace grey).
inline const QColor kWorkspaceColour{0xab, 0xab, 0xab};
// Opens the maker's web page with the desktop's URL opener; the outcome is
// not used.
void OpenMakerWebPage();
// True for the left button's release inside Target: the mouse-up that makes
// a click. A press that is dragged off the control before release is none.
bool IsClickRelease(const QWidget* Target, const QEvent* Event);
