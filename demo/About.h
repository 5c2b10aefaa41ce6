// The about box: program name, version, description, notice and the maker's
// web address; Enter and Escape close it through its OK button.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TfmAbout : public QDialog {
  Q_OBJECT

 public:
  explicit TfmAbout(QWidget* Parent = nullptr);

  QLabel* lblURL;
  QPushButton* btnOK;

  void lblURLClick();

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
};

// The about box of the program, created once at start-up and shown modally
// by the main window's "About..." button.
extern TfmAbout* fmAbout;
