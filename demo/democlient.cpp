// The demonstration client: one window that drives a UCP/EMI component by
// hand.
//
//   democlient                     runs the program
//   democlient --screenshot DIR    renders the main window and the about box
//                                  to DIR/main.png and DIR/about.png, then ends
#include <QApplication>
#include <QDir>
#include <QIcon>

#include "About.h"
#include "Main.h"
#include "Pictures.h"
#include "Settings.h"

namespace {

int Screenshots(TfmMain& Main, TfmAbout& About, const QString& Directory) {
  QDir().mkpath(Directory);
  Main.show();
  About.show();
  QApplication::processEvents();
  const bool saved = Main.grab().save(QDir(Directory).filePath(QStringLiteral("main.png"))) &&
                     About.grab().save(QDir(Directory).filePath(QStringLiteral("about.png")));
  About.hide();
  return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(ApplicationTitle);
  QApplication::setWindowIcon(QIcon(ProgramIcon()));

  TfmMain main;
  TfmAbout about;
  fmAbout = &about;

  const QStringList arguments = QApplication::arguments();
  const qsizetype screenshot = arguments.indexOf(QStringLiteral("--screenshot"));
  int result;
  if (screenshot > 0 && screenshot + 1 < arguments.size()) {
    result = Screenshots(main, about, arguments[screenshot + 1]);
  } else {
    main.show();
    result = QApplication::exec();
  }
  fmAbout = nullptr;
  return result;
}
