// The demonstration client: one window that drives a UCP/EMI component by
// hand.
//
//   democlient                     runs the program
//   democlient --screenshot DIR    renders the main window and the about box
//                                  to DIR/main.png and DIR/about.png, and the
//                                  main window with a few log entries to
//                                  DIR/main-log.png, then ends
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>

#include "About.h"
#include "Main.h"
#include "Pictures.h"
#include "Settings.h"
#include "bcDateTime.h"

namespace {

int Screenshots(TfmMain& Main, TfmAbout& About, const QString& Directory) {
  QDir().mkpath(Directory);
  Main.show();
  About.show();
  QApplication::processEvents();
  const QDir directory(Directory);
  bool saved = Main.grab().save(directory.filePath(QStringLiteral("main.png"))) &&
               About.grab().save(directory.filePath(QStringLiteral("about.png")));
  // Entries as a session writes them: a refused connection, a submission
  // without a session, and a received message (written as the event would).
  Main.ebHost->setText(QStringLiteral("127.0.0.1"));
  Main.ebPort->setText(QStringLiteral("1"));
  Main.btnConnect->click();
  Main.btnSubmit->click();
  Main.bcTellvaneUCP1MessageReceived(nullptr, "0612345678", "0687654321", u"Hello\r\nsecond line", et7BitText, "",
                                     Now());
  QApplication::processEvents();
  saved = Main.grab().save(directory.filePath(QStringLiteral("main-log.png"))) && saved;
  About.hide();
  return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(kApplicationTitle);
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
