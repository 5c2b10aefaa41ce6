// The main window: connection, session and message controls, the event log
// and the one UCP component it drives.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "EventLog.h"
#include "bcTellvaneUCP.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSocketNotifier;
class TbcUnicodeMemo;

// The conversion error of StrToInt.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The platform's text-to-integer conversion: optional leading blanks and
// sign, then decimal digits (32-bit signed range), or hexadecimal digits
// (at most 0xFFFFFFFF, taken as 32 bits) after "$", "x" or "0x" in either
// case. Anything else raises EConvertError with the message
// "'<text>' is not a valid integer value".
int32_t StrToInt(const QString& Text);

// The application's handling of an error that leaves a handler: a message box
// with the application title as caption, the error icon, an OK button and the
// message followed by a full stop. Tests replace the box; nullptr restores it.
using TErrorBox = std::function<void(QWidget* Parent, const QString& Caption, const QString& Message)>;
void SetErrorBox(TErrorBox Box);
void ShowException(QWidget* Parent, const std::exception& Error);

class TfmMain : public QWidget {
  Q_OBJECT

 public:
  explicit TfmMain(QWidget* Parent = nullptr);
  ~TfmMain() override;

  // Controls, in tab order.
  QLineEdit* ebHost;
  QLineEdit* ebPort;
  QPushButton* btnConnect;
  QPushButton* btnDisconnect;
  QLineEdit* ebAccount;
  QLineEdit* ebTON;
  QLineEdit* ebPassword;
  QLineEdit* ebNPI;
  QCheckBox* cbUseAuthentication;
  QPushButton* btnInitialize;
  QLineEdit* ebOriginator;
  QLineEdit* ebDestination;
  TbcUnicodeMemo* memoSubmit;
  QLineEdit* ebUDH;
  QComboBox* cbEncoding;
  QCheckBox* cbStatusReport;
  QCheckBox* cbDirectDisplay;
  QPushButton* btnSubmit;
  QPushButton* btnAbout;
  QPlainTextEdit* memoLog;
  // Decoration.
  QLabel* imgBackground;
  QLabel* imgLogo;
  QFrame* Bevel1;
  QWidget* Shape1;
  QWidget* Shape2;
  QWidget* Shape3;

  std::unique_ptr<TbcTellvaneUCP> bcTellvaneUCP1;

  // Handlers.
  void FormCreate();
  void FormDestroy();
  void btnConnectClick();
  void btnDisconnectClick();
  void btnInitializeClick();
  void btnSubmitClick();
  void btnAboutClick();
  void imgLogoClick();
  void bcTellvaneUCP1Disconnected(TObject* Sender, int32_t Reason);
  void bcTellvaneUCP1MessageReceived(TObject* Sender, const std::string& Destination, const std::string& Originator,
                                     const std::u16string& SMText, TbcEncodingType Encoding,
                                     const std::string& UserDataHeader, TDateTime TimeStamp);
  void bcTellvaneUCP1StatusReportReceived(TObject* Sender, TDateTime MessageTimeStamp, const std::string& Destination,
                                          const std::string& Originator, uint8_t SMStatus, int32_t FailureReason,
                                          TDateTime TimeStamp);

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

 private:
  void CreateControls();
  void LinkComponent();
  // Runs a handler as the application runs event handlers: an error that
  // leaves it is shown in the error box.
  void Guarded(const std::function<void()>& Handler);
  // Fires the component's posted events (queue descriptor readable); an
  // error that leaves a handler is shown here.
  void DeliverComponentEvents();

  // Tests put a failing log in its place to make a handler raise.
  friend class MainWindowTest;
  std::unique_ptr<TEventLog> FLog;
  QSocketNotifier* FComponentEvents = nullptr;
  bool FCentred = false;
};
