/*
 * Defines the two shared helpers: opening the maker's web page, and recognising the left-button
 * release that completes a click on a widget.
 */
#include "Settings.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

void OpenMakerWebPage() { QDesktopServices::openUrl(QUrl(kMakerWebAddress)); }

bool IsClickRelease(const QWidget* Target, const QEvent* Event) {
  if (Event->type() != QEvent::MouseButtonRelease) return false;
  const auto* mouse = static_cast<const QMouseEvent*>(Event);
  // The release point is compared with rect(), whose origin is 0,0, so a release after dragging
  // off the control falls outside it.
  return mouse->button() == Qt::LeftButton && Target->rect().contains(mouse->position().toPoint());
}
