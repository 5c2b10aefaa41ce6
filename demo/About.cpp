/*
 * Builds a fixed-size about box by hand, with every widget at set pixel coordinates: a white
 * header holding the icon and a bold name and version, a one-pixel separator, a wrapped
 * description and notice, and an underlined blue link label. The label has no click signal of its
 * own. The dialog's eventFilter watches it and sends a click release to lblURLClick, which opens
 * the maker's web page. Escape is routed through the OK button, so the dialog is always accepted.
 */
#include "About.h"

#include <algorithm>

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "Pictures.h"
#include "Settings.h"

namespace {

// The label is created as a child of Parent, so Qt deletes it with the parent. Bold copies the
// label's current font, sets bold on the copy and applies it.
QLabel* PlacedLabel(QWidget* Parent, const QString& Text, QRect Geometry, bool Bold = false) {
  auto* label = new QLabel(Text, Parent);
  label->setGeometry(Geometry);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  if (Bold) {
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
  }
  return label;
}

QFont DialogFont() {
  QFont font(QStringLiteral("Tahoma"));
  // A pixel size keeps the text at the same size in pixels whatever the screen's resolution, which
  // matches the fixed pixel geometry.
  font.setPixelSize(11);  // 8 points at 96 dots an inch
  return font;
}

}  // namespace

// The fixed-size hint together with setFixedSize stops resizing. The context-help button is then
// removed from the title bar.
TfmAbout::TfmAbout(QWidget* Parent) : QDialog(Parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("fmAbout"));
  setWindowTitle(QStringLiteral("About ") + kApplicationTitle);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setFixedSize(339, 314);
  setFont(DialogFont());

  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setGeometry(256, 276, 69, 23);
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

  auto* header = new QWidget(this);
  header->setObjectName(QStringLiteral("pnlHeader"));
  header->setGeometry(0, 0, 340, 64);
  // Without autofill, the palette's Window colour would not be painted behind the header.
  header->setAutoFillBackground(true);
  QPalette white = header->palette();
  white.setColor(QPalette::Window, Qt::white);
  header->setPalette(white);
  auto* picture = new QLabel(header);
  picture->setPixmap(ProgramIcon());
  picture->setGeometry(16, 12, 32, 32);
  PlacedLabel(header, QStringLiteral("Tellvane SDK Sample"), QRect(72, 8, 260, 14), true);
  PlacedLabel(header, QStringLiteral("Version 2.1"), QRect(72, 24, 260, 14), true);

  auto* separator = new QWidget(this);
  separator->setGeometry(0, 64, 340, 1);
  separator->setAutoFillBackground(true);
  QPalette grey = separator->palette();
  grey.setColor(QPalette::Window, kWorkspaceColour);
  separator->setPalette(grey);

  auto* description =
      PlacedLabel(this, QStringLiteral("This example application demonstrates usage of the TellvaneUCP Component."),
                  QRect(72, 76, 252, 26));
  description->setWordWrap(true);
  auto* notice = PlacedLabel(this,
                             QStringLiteral("Warning: this program is protected by copyright law. Unauthorized "
                                            "reproduction or distribution of this program, or any portion of it, "
                                            "may result in severe civil and criminal penalties."),
                             QRect(72, 136, 252, 78));
  notice->setWordWrap(true);

  // The label text is the maker's web address. Its font and palette are changed to look like a
  // link.
  lblURL = new QLabel(kMakerWebAddress, this);
  lblURL->setObjectName(QStringLiteral("lblURL"));
  lblURL->setGeometry(72, 240, 121, 14);
  lblURL->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  QFont link = lblURL->font();
  link.setUnderline(true);
  lblURL->setFont(link);
  QPalette blue = lblURL->palette();
  blue.setColor(QPalette::WindowText, Qt::blue);
  lblURL->setPalette(blue);
  lblURL->setCursor(Qt::PointingHandCursor);
  lblURL->setFixedWidth(std::max(121, lblURL->sizeHint().width()));  // the label fits its text
  // Routes the label's events through eventFilter, which is how a click on it is noticed.
  lblURL->installEventFilter(this);
}

// Stays null until the about box is created.
TfmAbout* fmAbout = nullptr;

void TfmAbout::lblURLClick() { OpenMakerWebPage(); }

// Escape presses OK like Enter does: the box always closes with the OK
// result.
void TfmAbout::keyPressEvent(QKeyEvent* Event) {
  // Only a bare Escape is redirected. Clicking btnOK emits clicked, which runs accept.
  if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
    btnOK->click();
    return;
  }
  QDialog::keyPressEvent(Event);
}

bool TfmAbout::eventFilter(QObject* Watched, QEvent* Event) {
  // Returning true consumes the click so it goes no further. Every other event goes to QDialog's
  // filter.
  if (Watched == lblURL && IsClickRelease(lblURL, Event)) {
    lblURLClick();
    return true;
  }
  return QDialog::eventFilter(Watched, Event);
}
